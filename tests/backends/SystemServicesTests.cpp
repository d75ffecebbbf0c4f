// Reachability from the machine's interfaces (and its overrides), and handing addresses to the
// desktop through a stand-in xdg-open that records what it was given.

#include "backends/SystemReachability.h"
#include "backends/XdgSystemOpener.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "tests/support/StandInPrograms.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

// Keeps error lines only, for as long as it exists. The destructor leaves no sink set, so two of
// these must not be nested.
struct CapturedLog final : Log::Sink {
    std::mutex mutex;
    std::string errors;
    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    void Write(Log::Level level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        if (level == Log::Level::Error)
            errors += std::string(line) + "\n";
    }
};

TEST(SystemReachability, FollowsTheInterfacesUnlessOverridden)
{
    ::unsetenv("VELMORO_NETWORK");
    Engine engine;
    SystemReachability reachability;
    reachability.Install(engine);
    Reachability& service = engine.services().Get<Reachability>();
    // The network of the machine running the test is unknown, so the expected value is taken from
    // the interfaces as well.
    EXPECT_EQ(service.internetReachability(), SystemReachability::FromInterfaces());
    reachability.SetOverride(NetworkReachability::None);
    EXPECT_EQ(service.internetReachability(), NetworkReachability::None);
    reachability.SetOverride(NetworkReachability::AnyNetwork);
    EXPECT_EQ(service.internetReachability(), NetworkReachability::AnyNetwork);
    // An empty override gives the answer back to the interfaces.
    reachability.SetOverride(std::nullopt);
    EXPECT_EQ(service.internetReachability(), SystemReachability::FromInterfaces());

    for (const auto& [value, expected] :
         {std::pair{"none", NetworkReachability::None}, std::pair{"any", NetworkReachability::AnyNetwork}}) {
        ::setenv("VELMORO_NETWORK", value, 1);
        // Made after the variable is set, and new for each value, so no override from the object
        // above plays a part.
        EXPECT_EQ(SystemReachability().internetReachability(), expected) << value;
    }
    ::unsetenv("VELMORO_NETWORK");
}

TEST(SystemReachability, LoopbackAloneIsNoNetwork)
{
    // A child in a network namespace of its own sees only a loopback interface.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making a namespace needs rights the test may not have. Exit code 2 reports that, so it
        // can be told from 1, a wrong answer. The child leaves by _exit so that it does not run
        // the exit handlers it inherited from the test program.
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(2);
        ::_exit(SystemReachability::FromInterfaces() == NetworkReachability::None ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Fails if the child was killed by a signal, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not let the test make a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "with loopback alone the answer was not \"none\"";
}

// A stand-in for the desktop's xdg-open that writes down each call's arguments.
struct OpenerFixture : testing::Test {
    // Made anew for each test, so the list of calls starts empty.
    test::StandInPrograms programs{{"xdg-open"}};
};

TEST_F(OpenerFixture, WebAddressesAreHandedOverAsOneArgumentWithoutAShell)
{
    Engine engine;
    XdgSystemOpener opener;
    opener.Install(engine);
    SystemOpener& service = engine.services().Get<SystemOpener>();
    // The last address would act on a shell: its quote closes a quoted argument, and ${IFS} stands
    // for the blank in a touch command that creates /tmp/pwned. Its upper-case scheme is accepted
    // and has to arrive unchanged.
    const std::vector<std::string> addresses = {
        "https://shop.example/buy/42?ref=velmoro&lang=en",
        "http://shop.example/watch/7",
        "HTTPS://shop.example/a';touch${IFS}/tmp/pwned;'$(id)`id`",
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        ASSERT_TRUE(service.OpenURL(addresses[i]).ok());
        // The program runs as a process of its own and may write its record after OpenURL has
        // returned, so the test waits for it. Calls add up over the loop, hence i + 1.
        std::vector<test::StandInPrograms::Call> calls = programs.WaitForCalls(i + 1);
        ASSERT_EQ(calls.size(), i + 1);
        EXPECT_EQ(calls[i], (test::StandInPrograms::Call{"xdg-open", addresses[i]}))
            << "one argument, exactly as given";
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/pwned"));
}

TEST_F(OpenerFixture, AnythingButHttpAndHttpsIsRefusedWithAnErrorLine)
{
    CapturedLog log;
    XdgSystemOpener opener;
    // Covers other schemes, text that begins with a dash and could be read as an option, an
    // address with no host or no scheme, and blanks or line breaks inside one.
    const std::vector<std::string> refused = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "mailto:shop@example.com",
        "velmoro://watch/7",
        "--help",
        "-e http://x",
        "",
        "https://",
        "shop.example/buy/42",
        "-https://x",
        "https://shop.example/a b",
        "https://shop.example/\n--help",
    };
    for (const std::string& address : refused) {
        EXPECT_FALSE(opener.OpenURL(address).ok()) << address;
    }
    // A call that should not happen cannot be waited for, so this gives a program started by
    // mistake time to leave its record.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(programs.Calls().empty()) << "nothing reached the desktop";
    // The log has to name both the refused address and the reason.
    EXPECT_NE(log.errors.find("file:///etc/passwd"), std::string::npos) << log.errors;
    EXPECT_NE(log.errors.find("only http and https"), std::string::npos) << log.errors;
}

TEST_F(OpenerFixture, OnlyAnAbsolutePathToAFileIsOpened)
{
    CapturedLog log;
    XdgSystemOpener opener;
    test::TempDir dir;
    const std::filesystem::path sheet = dir.path() / "velmoro-marker.png";
    std::ofstream(sheet) << "png";
    // In order: a relative path, a file that does not exist, a folder, something that looks like
    // an option, and an empty path. The first has the name of a real file, but is refused for not
    // being absolute.
    for (const std::filesystem::path& refused :
         {std::filesystem::path("velmoro-marker.png"), dir.path() / "missing.png", dir.path(),
          std::filesystem::path("-e"), std::filesystem::path()})
        EXPECT_FALSE(opener.OpenFile(refused).ok()) << refused;
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(programs.Calls().empty()) << "nothing reached the desktop";
    // The "." in the path is gone from what the program receives, which equals `sheet`.
    ASSERT_TRUE(opener.OpenFile(dir.path() / "." / "velmoro-marker.png").ok());
    std::vector<test::StandInPrograms::Call> calls = programs.WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (test::StandInPrograms::Call{"xdg-open", sheet.string()}));
}

TEST_F(OpenerFixture, AMissingProgramIsReportedNotHandedOver)
{
    CapturedLog log;
    XdgSystemOpener opener("velmoro-no-such-opener");
    // The failure to start the program has to come back from this call itself, and the log has to
    // name the program.
    EXPECT_FALSE(opener.OpenURL("https://shop.example/").ok());
    EXPECT_NE(log.errors.find("velmoro-no-such-opener"), std::string::npos) << log.errors;
}

} // namespace
