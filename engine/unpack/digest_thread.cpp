#include "engine/unpack/digest_thread.h"

namespace vorn {

DigestThread::DigestThread() : buffers_(kBufferSize * kBuffers), thread_([this] { Work(); }) {}

DigestThread::~DigestThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handedOn_.notify_one();
    thread_.join();
}

void DigestThread::Drain(std::unique_lock<std::mutex>& lock) {
    digested_.wait(lock, [this] { return filled_ == 0; });
}

void DigestThread::Restart() {
    std::unique_lock lock(mutex_);
    Drain(lock);
    digest_.Restart();
    first_ = 0;
    refused_ = false;
}

char* DigestThread::Next() {
    std::unique_lock lock(mutex_);
    digested_.wait(lock, [this] { return filled_ < kBuffers; });
    return buffers_.data() + (first_ + filled_) % kBuffers * kBufferSize;
}

void DigestThread::Add(std::size_t size) {
    if (size == 0) return;
    {
        std::lock_guard lock(mutex_);
        sizes_[(first_ + filled_) % kBuffers] = size;
        ++filled_;
    }
    handedOn_.notify_one();
}

bool DigestThread::Final(Digest& out) {
    std::unique_lock lock(mutex_);
    Drain(lock);
    return !refused_ && digest_.Final(out);
}

void DigestThread::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        handedOn_.wait(lock, [this] { return stopping_ || filled_ > 0; });
        if (stopping_) return;
        const char* bytes = buffers_.data() + first_ * kBufferSize;
        const std::size_t size = sizes_[first_];
        // The buffer stays counted as filled while it is digested, so that
        // the producer does not fill it meanwhile.
        lock.unlock();
        const bool taken = digest_.Update(bytes, size);
        lock.lock();
        refused_ = refused_ || !taken;
        first_ = (first_ + 1) % kBuffers;
        --filled_;
        digested_.notify_one();
    }
}

}  // namespace vorn
