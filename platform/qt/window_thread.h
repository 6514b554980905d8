#pragma once
// Calls into the Qt window thread.
//
// Synchronize blocks the calling thread until the function has run on the
// window thread; an exception it throws is carried back to the caller. Queue
// posts it and returns. Either runs the function at once when the caller is
// already the window thread (as a nested blocking call would deadlock).
#include <QPointer>

#include "platform/window_thread.h"

class QObject;

namespace platform {

class QtWindowThread : public WindowThread {
public:
    // `anchor` lives in the window thread (the application object will do).
    explicit QtWindowThread(QObject* anchor);

    void Synchronize(const std::function<void()>& call) override;
    void Queue(std::function<void()> call) override;

private:
    bool OnWindowThread() const;
    QPointer<QObject> anchor_;
};

}  // namespace platform
