#include "platform/qt/window_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>

namespace platform {

QtWindowThread::QtWindowThread(QObject* anchor) : anchor_(anchor) {}

bool QtWindowThread::OnWindowThread() const {
    return !anchor_ || QThread::currentThread() == anchor_->thread();
}

void QtWindowThread::Synchronize(const std::function<void()>& call) {
    if (OnWindowThread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    // An exception must not unwind through Qt's event loop: catch it on the
    // window thread and rethrow it on the caller's.
    QMetaObject::invokeMethod(
        anchor_.data(),
        [&call, &failure] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

void QtWindowThread::Queue(std::function<void()> call) {
    if (OnWindowThread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(
        anchor_.data(),
        [call = std::move(call)] {
            try {
                call();
            } catch (...) {
                // A queued call has no caller left to tell; progress updates
                // are all that travel this way.
            }
        },
        Qt::QueuedConnection);
}

}  // namespace platform
