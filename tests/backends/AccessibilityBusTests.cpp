// The accessibility publisher where the desktop has no bus for it: the app says so once in its
// log and goes on, and the toolkit is never asked for a snapshot. (With a bus, a real reader
// reads the app in tests/app/screen-reader-check.py.)

#include "backends/system/AtspiPublisher.h"
#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace velmoro;

namespace {

class SessionBusAddress {
public:
    explicit SessionBusAddress(const char* address)
    {
        if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            had_ = true;
            saved_ = value;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    ~SessionBusAddress()
    {
        had_ ? (void)::setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1)
             : (void)::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

TEST(AccessibilityBus, WithoutABusTheLogSaysSoOnceAndNoSnapshotIsWanted)
{
    SessionBusAddress bus("unix:path=/nonexistent/velmoro-test-bus");
    test::CapturedLog log;
    {
        AtspiPublisher publisher;
        // As the main thread does every frame; the reason arrives from the bus's thread.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (log.warnings.empty() && std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(publisher.TakeRequests().empty());
            EXPECT_FALSE(publisher.Wanted());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        publisher.Publish(AccessibleTree{}); // harmless, and nobody reads it
        for (int frame = 0; frame < 10; ++frame)
            EXPECT_TRUE(publisher.TakeRequests().empty());
        EXPECT_FALSE(publisher.Wanted());
    }
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("screen readers cannot read the app"), std::string::npos) << log.warnings[0];
    EXPECT_NE(log.warnings[0].find("no session bus"), std::string::npos) << log.warnings[0];
}

} // namespace
