#pragma once
// Message boxes of the Win32 launcher: MessageBoxW without an owner window,
// shown by the calling thread, which waits until the box is closed.
#include "platform/dialogs.h"

namespace platform::win32 {

class MessageBoxDialogs : public Dialogs {
public:
    void MessageBox(const std::string& text, const std::string& caption, Icon icon) override;
};

}  // namespace platform::win32
