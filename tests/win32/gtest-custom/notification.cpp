#include "gtest/internal/custom/gtest-port.h"

#include <windows.h>

#include <cstdlib>

namespace testing {
namespace internal {

Notification::Notification() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) std::abort();  // a test run that cannot wait must not pretend to
}

Notification::~Notification() { ::CloseHandle(static_cast<HANDLE>(event_)); }

void Notification::Notify() { ::SetEvent(static_cast<HANDLE>(event_)); }

void Notification::WaitForNotification() {
    ::WaitForSingleObject(static_cast<HANDLE>(event_), INFINITE);
}

}  // namespace internal
}  // namespace testing
