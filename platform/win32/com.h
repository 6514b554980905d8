#pragma once
// COM for the calling thread and COM interfaces held by RAII: what the
// system's codecs (WIC) need, on any thread.
#include <objbase.h>

namespace platform::win32 {

// COM for the calling thread while it lives; a thread that has it already
// (the window thread, in its own apartment) keeps it as it is.
class ComForThisCall {
public:
    ComForThisCall() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComForThisCall() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;

private:
    HRESULT result_;
};

template <typename Interface>
class Com {
public:
    Com() = default;
    ~Com() {
        if (pointer_) pointer_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** out() { return &pointer_; }
    void** out_void() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace platform::win32
