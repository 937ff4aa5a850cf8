#include "platform/win32/win32_command_thread.h"

#include "platform/win32/windows_api.h"

namespace huzo {

bool Win32CommandThread::Start() {
    if (thread_ != nullptr) return true;
    work_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    done_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (work_ == nullptr || done_ == nullptr) {
        if (work_ != nullptr) ::CloseHandle(work_);
        if (done_ != nullptr) ::CloseHandle(done_);
        work_ = done_ = nullptr;
        return false;
    }
    stopping_ = 0;
    DWORD id = 0;
    thread_ = ::CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(&Win32CommandThread::Main), this,
                             0, &id);
    if (thread_ == nullptr) {
        ::CloseHandle(work_);
        ::CloseHandle(done_);
        work_ = done_ = nullptr;
        return false;
    }
    threadId_ = id;
    return true;
}

void Win32CommandThread::Stop() {
    if (thread_ == nullptr) return;
    ::InterlockedExchange(&stopping_, 1);
    ::SetEvent(work_);
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
    ::CloseHandle(work_);
    ::CloseHandle(done_);
    thread_ = work_ = done_ = nullptr;
    threadId_ = 0;
}

unsigned long __stdcall Win32CommandThread::Main(void* raw) {
    auto& self = *static_cast<Win32CommandThread*>(raw);
    for (;;) {
        ::WaitForSingleObject(self.work_, INFINITE);
        // A job handed over is always carried out, even when the end was asked meanwhile.
        if (self.call_ != nullptr) {
            self.call_(self.context_);
            self.call_ = nullptr;
            ::InterlockedExchange(&self.busy_, 0);
            ::SetEvent(self.done_);
        }
        if (self.stopping_ != 0) return 0;
    }
}

void Win32CommandThread::WaitDone() {
    while (busy_ != 0) ::WaitForSingleObject(done_, INFINITE);
}

void Win32CommandThread::Run(PlatformServices::BlockingCall call, void* context, void (*pass)(void*),
                             void* passContext, std::uint32_t sliceMs) {
    // A call from inside a pass while another is under way (the drive layer refuses such
    // commands before they get here) waits for that one to return first: two calls never
    // overlap. Without the thread the call runs here.
    if (busy_ != 0) WaitDone();
    if (thread_ == nullptr || stopping_ != 0) {
        call(context);
        return;
    }
    call_ = call;
    context_ = context;
    ::InterlockedExchange(&busy_, 1);  // a full barrier: the job is visible before the event
    ::SetEvent(work_);
    for (;;) {
        if (::WaitForSingleObject(done_, sliceMs) == WAIT_OBJECT_0 && busy_ == 0) return;
        if (busy_ == 0) return;
        try {
            pass(passContext);
        } catch (...) {
            WaitDone();
            throw;
        }
    }
}

}  // namespace huzo
