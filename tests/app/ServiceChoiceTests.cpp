// The service the started app talks to, as the shell chooses it: the command line's, else
// VELMORO_SERVICE_URL's, else the address an earlier run stored in Settings; a bad one is passed
// over with a log line.

#include "app/Shell.h"
#include "backends/ProtectedCredentials.h"
#include "backends/SqliteStoredSettings.h"
#include "platform/Engine.h"
#include "service/RequestController.h"
#include "service/ServiceAddress.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace velmoro {
namespace {

TEST(ServiceChoiceShellTest, TheCommandLineThenTheEnvironmentThenTheStoredAddressReachTheRequests)
{
    test::TempHome home;
    const std::string stored = "http://127.0.0.1:9/stored";
    {
        // The block ends before the first shell starts, so the store is closed by then and the
        // address is read back as an earlier run would have left it.
        auto credentials = OpenProtectedCredentialStore();
        SqliteStoredSettings settings(SqliteStoredSettings::DefaultFile(), *credentials);
        settings.SetString(kServiceUrlSetting, stored);
        ASSERT_TRUE(settings.Save().ok());
    }
    // A refused source falls through to the next one: the ftp row ends at the stored address, with
    // its origin, and is the one row that expects the log line.
    struct Case {
        const char* environment; // null: not set
        std::string commandLine;
        std::string url;
        ServiceUrlOrigin origin;
        bool refusalLogged;
    } cases[] = {
        {nullptr, "", stored, ServiceUrlOrigin::Setting, false},
        {"http://127.0.0.1:9/environment", "", "http://127.0.0.1:9/environment", ServiceUrlOrigin::Environment, false},
        {"ftp://127.0.0.1/bad", "", stored, ServiceUrlOrigin::Setting, true},
        {"http://127.0.0.1:9/environment", "http://127.0.0.1:9/command-line", "http://127.0.0.1:9/command-line",
         ServiceUrlOrigin::CommandLine, false},
    };
    for (const Case& c : cases) {
        // The value is set or cleared anew for each row, so neither the previous row nor the
        // machine running the tests can decide the outcome.
        c.environment ? (void)::setenv(kServiceUrlEnvironment, c.environment, 1)
                      : (void)::unsetenv(kServiceUrlEnvironment);
        // The capture opens before the shell is built so that it hears the lines of Start, and is
        // new per row so that an earlier refusal is not counted again.
        test::CapturedLog log;
        ShellOptions options;
        options.headless = true;
        options.serviceUrl = c.commandLine;
        Shell shell(options);
        ASSERT_TRUE(shell.Start().ok());
        shell.StepFrame();
        const auto* address = shell.engine().services().TryGet<ServiceAddress>();
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->url, c.url) << c.url;
        EXPECT_EQ(address->origin, c.origin) << c.url;
        ASSERT_NE(RequestController::instance.get(), nullptr);
        EXPECT_EQ(RequestController::instance->ip, c.url);
        // rfind with position 0 matches at the very start of the line or not at all, so the line
        // has to open by naming the refused source.
        const bool logged = std::any_of(log.errors.begin(), log.errors.end(), [](const std::string& line) {
            return line.rfind("catalogue service not used: VELMORO_SERVICE_URL: ", 0) == 0;
        });
        EXPECT_EQ(logged, c.refusalLogged) << c.url;
    }
    ::unsetenv(kServiceUrlEnvironment);
}

} // namespace
} // namespace velmoro
