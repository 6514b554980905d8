#pragma once
// The seam to the window: the few controls a pass changes, reached only
// through these interfaces, which the Qt widgets, the headless console and
// test fakes implement.
#include <cstdint>
#include <string>

#include "platform/taskbar.h"

namespace vorn {

class LabelControl {
public:
    virtual ~LabelControl() = default;
    virtual void SetCaption(const std::u16string& caption) = 0;
    virtual std::u16string Caption() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual int Tag() const = 0;
    virtual void SetTag(int tag) = 0;
};

class ProgressBarControl {
public:
    virtual ~ProgressBarControl() = default;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual void SetMax(std::int64_t max) = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Max() const = 0;
};

class ButtonControl {
public:
    virtual ~ButtonControl() = default;
    virtual void SetEnabled(bool enabled) = 0;
};

// Progress on the application's taskbar entry (or dock).
using platform::TaskbarProgress;
using platform::TaskbarState;

}  // namespace vorn
