// The window's hold on the user's session during an update, against a double of the GNOME
// session manager on a private session bus.
#include "private_bus.h"
#include "ui/qt/session_end_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace huzo::test {
namespace {

// The guard waits for each answer as long as the test may run: a busy machine that answers
// late is still answered (the double notes each call before it answers it).
constexpr int AnswerAwaitedMs = 10 * 60 * 1000;

TEST(SessionEndGuard, InhibitsLogoutOnTheSessionBusWhileHeldAndGivesItBack) {
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty());
    // The guard's connection is the process's session bus: the private one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    FakeGnomeSession session;
    BusServices services(bus.Address(), nullptr, nullptr, &session);
    ASSERT_TRUE(services.Ready());

    ui::SessionEndGuard guard(AnswerAwaitedMs);
    guard.Hold(QStringLiteral("Updating the firmware"), 0x1234);
    EXPECT_TRUE(guard.Holding());
    EXPECT_EQ(guard.Cookie(), FakeGnomeSession::Cookie);
    guard.Hold(QStringLiteral("again"), 0x1234);  // held already: no second inhibit
    std::vector<SessionCall> calls = session.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].member, "Inhibit");
    EXPECT_EQ(calls[0].appId, "HUZOFlash");
    EXPECT_EQ(calls[0].windowId, 0x1234u);
    EXPECT_EQ(calls[0].reason, "Updating the firmware");
    EXPECT_NE(calls[0].flags & 1u, 0u) << "the logout flag";

    guard.Release();
    guard.Release();
    calls = session.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].member, "Uninhibit");
    EXPECT_EQ(calls[1].cookie, FakeGnomeSession::Cookie);
    EXPECT_FALSE(guard.Holding());
}

}  // namespace
}  // namespace huzo::test
