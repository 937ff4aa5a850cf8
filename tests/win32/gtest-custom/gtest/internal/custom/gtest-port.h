// GoogleTest's own hook for platform code (gtest/internal/custom/gtest-port.h), found before
// the stock one by the Windows tests' build.
//
// The Windows builds use the toolchain's Win32 thread model, whose C++ library has no
// std::mutex or std::condition_variable; GoogleTest's one use of them is Notification.
// This Notification is a Win32 manual-reset event instead. GoogleTest's Mutex is its own
// Win32 critical section on Windows and needs nothing here.
#ifndef HUZO_GTEST_CUSTOM_PORT_H
#define HUZO_GTEST_CUSTOM_PORT_H

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

private:
    void* event_;  // a Win32 event handle (<windows.h> stays out of the tests' headers)
};

}  // namespace internal
}  // namespace testing

#endif
