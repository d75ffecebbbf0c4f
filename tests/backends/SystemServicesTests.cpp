// Reachability from the machine's interfaces (and its overrides), starting programs and
// waiting for them (their end, error output and reaping), and handing addresses to the desktop
// through a stand-in xdg-open that records what it was given, fails or takes its time; the GLib
// loop thread that the D-Bus backends share.

#include "backends/SystemReachability.h"
#include "backends/XdgSystemOpener.h"
#include "backends/system/GlibLoopThread.h"
#include "backends/system/ProgramLauncher.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Toast.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/StandInPrograms.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

// Installs itself as the process-wide log sink for as long as it lives. The destructor sets the
// sink to null and doesn't bring back an earlier one, so two of these must not overlap. Lines
// below or above Error are dropped, and each kept line ends in a newline, so tests search the text
// with find.
struct CapturedLog final : Log::Sink {
    std::mutex mutex;
    std::string errors;
    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    void Write(Log::Level level, std::string_view line) override
    {
        // Held across the append, so that lines logged from different threads can't corrupt the
        // string.
        std::lock_guard lock(mutex);
        if (level == Log::Level::Error)
            errors += std::string(line) + "\n";
    }
};

TEST(SystemReachability, FollowsTheInterfacesUnlessOverridden)
{
    ::unsetenv("VELMORO_NETWORK");
    // The variable is cleared before anything is built, so that a value inherited from the shell
    // running the tests can't decide the first answer.
    Engine engine;
    SystemReachability reachability;
    reachability.Install(engine);
    Reachability& service = engine.services().Get<Reachability>();
    // Compared with a fresh reading of the interfaces and not with a fixed value, since the
    // machine running the test may or may not have a network.
    EXPECT_EQ(service.internetReachability(), SystemReachability::FromInterfaces());
    reachability.SetOverride(NetworkReachability::None);
    EXPECT_EQ(service.internetReachability(), NetworkReachability::None);
    reachability.SetOverride(NetworkReachability::AnyNetwork);
    EXPECT_EQ(service.internetReachability(), NetworkReachability::AnyNetwork);
    // An empty optional lifts the override, and the answer comes from the interfaces again.
    reachability.SetOverride(std::nullopt);
    EXPECT_EQ(service.internetReachability(), SystemReachability::FromInterfaces());

    for (const auto& [value, expected] :
         {std::pair{"none", NetworkReachability::None}, std::pair{"any", NetworkReachability::AnyNetwork}}) {
        ::setenv("VELMORO_NETWORK", value, 1);
        // A new object is built and asked while the variable is set. It needs no engine, as the
        // question goes straight to it.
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
        // The namespace is changed in the child alone, so the test process keeps its own network.
        // Exit code 2 is kept apart for a refused unshare, 0 means the answer was None and 1 means
        // it was something else. _exit leaves without running the exit handlers inherited from the
        // test process.
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(2);
        ::_exit(SystemReachability::FromInterfaces() == NetworkReachability::None ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal has to fail
    // here first.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not let the test make a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "with loopback alone the answer was not \"none\"";
}

// True once `pid` is no process at all: ended and reaped, not a zombie.
bool Reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A shell script in `dir`, started by its path.
std::string Script(const test::TempDir& dir, const std::string& name, const std::string& body)
{
    const std::filesystem::path file = dir.path() / name;
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // script is started. Linux also refuses to execute a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file.string();
}

TEST(ProgramLauncher, HowAProgramEndedAndWhatItSaidArriveInTheServicesPhaseAndItIsReaped)
{
    test::TempDir dir;
    Engine engine;
    ProgramLauncher launcher;
    launcher.Attach(engine);
    // One script and what its ProgramExit must report: `described` is compared with Describe(),
    // `said` with the captured error output.
    struct Case {
        const char* body;
        bool ok;
        const char* described;
        const char* said;
    };
    // echo ends its line with a newline, yet the expected texts have none: the trailing newline is
    // trimmed from the error output. In the last case $$ is the shell's own process id, so the
    // script ends itself by SIGTERM, which is signal 15, and ok() must be false though there is no
    // exit status.
    const Case cases[] = {
        {"exit 0\n", true, "exited with status 0", ""},
        {"echo 'opening in the browser' >&2\necho 'not for the terminal'\n", true, "exited with status 0",
         "opening in the browser"},
        {"echo 'xdg-open: no method available for opening' >&2\nexit 3\n", false, "exited with status 3",
         "xdg-open: no method available for opening"},
        {"kill -TERM $$\n", false, "was ended by signal 15", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Filled by the completion through a reference, so it has to outlive the wait below. Being
        // empty is how the test tells that the completion hasn't run yet.
        std::optional<ProgramExit> ended;
        Result<pid_t> started = launcher.Start({Script(dir, "program", c.body), "an argument"},
                                               [&](const ProgramExit& exit) { ended = exit; });
        ASSERT_TRUE(started.ok()) << started.error();
        // A program counts as running until its end has been told, so the count is certain here
        // even if the script has already finished.
        EXPECT_EQ(launcher.running(), 1u);
        EXPECT_FALSE(ended) << "the end is told on the main thread, in a frame";
        // Completions arrive while the engine is stepped, so sleeping here instead would wait in
        // vain. The limit turns a lost completion into a failure and not a hang.
        ASSERT_TRUE(test::StepUntil(
            engine, [&] { return ended.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(ended->pid, started.value());
        EXPECT_EQ(ended->ok(), c.ok);
        EXPECT_EQ(ended->Describe(), c.described);
        EXPECT_EQ(ended->errorOutput, c.said) << "its standard output went nowhere";
        EXPECT_EQ(launcher.running(), 0u);
        EXPECT_TRUE(Reaped(started.value())) << "no zombie is left";
    }
    // A name that can't be found and an empty argument list both fail in the result of Start
    // itself, with no completion to wait for.
    EXPECT_FALSE(launcher.Start({"velmoro-no-such-program"}).ok());
    EXPECT_FALSE(launcher.Start({}).ok());
}

TEST(ProgramLauncher, ProgramsEndInAnyOrderAndWhatTheyStartedDoesNotHoldTheirEndBack)
{
    test::TempDir dir;
    Engine engine;
    ProgramLauncher launcher;
    launcher.Attach(engine);
    // The gate for both scripts: they poll for this file, so nothing waiting on it can end before
    // the test creates it, however slow the machine is.
    const std::filesystem::path release = dir.path() / "release";
    // The first waits for the test; the second leaves a program of its own behind that holds its
    // error output open (as a browser started by xdg-open does), and ends at once.
    const std::string slow =
        Script(dir, "slow", "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\nexit 4\n");
    // The background subshell inherits the error output, which therefore stays open after the
    // starter has exited. A launcher that waited for end of file there would not report the
    // starter until the gate opened, and the wait below would time out.
    const std::string starter = Script(dir, "starter",
                                       "( while [ ! -e '" + release.string() +
                                           "' ]; do sleep 0.01; done; echo 'left behind' >&2 ) &\n"
                                           "echo 'started it' >&2\nexit 0\n");
    // Completions append in the order they are told, which lets the test check that the program
    // started second is reported first.
    std::vector<std::pair<std::string, ProgramExit>> ended;
    Result<pid_t> first = launcher.Start({slow}, [&](const ProgramExit& exit) { ended.emplace_back("slow", exit); });
    Result<pid_t> second =
        launcher.Start({starter}, [&](const ProgramExit& exit) { ended.emplace_back("starter", exit); });
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return !ended.empty(); }, std::chrono::seconds(20)));
    // Exactly one, because the slow script can't end while the gate file is absent.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, "starter") << "told while the first still runs and its own program lives on";
    EXPECT_EQ(ended[0].second.errorOutput, "started it");
    EXPECT_TRUE(Reaped(second.value()));
    // The first program still exists, so signal 0 reaches it. This also shows that Reaped can
    // answer no.
    EXPECT_FALSE(Reaped(first.value()));
    EXPECT_EQ(launcher.running(), 1u);

    // Creating the file opens the gate for the slow script and for the subshell the starter left
    // behind.
    std::ofstream(release).put('\n');
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return ended.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(ended[1].first, "slow");
    EXPECT_EQ(ended[1].second.Describe(), "exited with status 4");
    EXPECT_TRUE(Reaped(first.value()));
}

TEST(ProgramLauncher, AProgramStillRunningWhenTheLauncherGoesIsReapedAllTheSame)
{
    test::TempDir dir;
    const std::filesystem::path release = dir.path() / "release";
    // Declared outside the block, because the process is checked after the engine and the launcher
    // have been destroyed.
    pid_t child = 0;
    {
        Engine engine;
        ProgramLauncher launcher;
        launcher.Attach(engine);
        // The completion fails the test if it is called at all, since it might otherwise run on
        // objects that are already gone.
        Result<pid_t> started = launcher.Start(
            {Script(dir, "composer", "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\n")},
            [](const ProgramExit&) { ADD_FAILURE() << "no completion runs once the launcher is gone"; });
        ASSERT_TRUE(started.ok());
        child = started.value();
        launcher.Detach();
    } // gone at once, without waiting for the program
    // The script is still waiting for its gate file, so a living process here shows that the
    // launcher's end neither killed it nor waited for it.
    EXPECT_FALSE(Reaped(child));
    std::ofstream(release).put('\n');
    // There is no engine left to step, so the test sleeps and looks again. The reaping has to
    // happen without any frame running.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Reaped(child) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(Reaped(child)) << "the program was left a zombie";
}

// Copies each text, as a string_view need not stay valid after the call.
struct RecordingToast final : Toast {
    std::vector<std::string> shown;
    void ShowToast(std::string_view text) override { shown.emplace_back(text); }
};

// A stand-in for the desktop's xdg-open that writes down each call's arguments.
struct OpenerFixture : testing::Test {
    static constexpr const char* kSentinel = "https://shop.example/sentinel";
    // Part of the fixture, so each test starts with an empty record of calls. Cases looped over
    // inside one test share it.
    test::StandInPrograms programs{{"xdg-open"}};

    // The calls made up to a sentinel: opens kSentinel through `opener` (installed on `engine`)
    // and steps until every program it started has ended, so that anything started before the
    // sentinel has written its call down too. Programs run side by side: the calls are not in
    // the order the programs were started in.
    std::vector<test::StandInPrograms::Call> CallsUpToASentinel(XdgSystemOpener& opener, Engine& engine)
    {
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(opener.OpenURL(kSentinel).ok());
        EXPECT_TRUE(test::StepUntil(
            engine, [&] { return opener.running() == 0; }, std::chrono::seconds(20)));
        return programs.Calls();
    }
};

TEST_F(OpenerFixture, AnAddressOrFileNoProgramCouldOpenIsCopiedToTheClipboardAndSaid)
{
    test::TempDir dir;
    const std::filesystem::path sheet = dir.path() / "velmoro-marker.png";
    std::ofstream(sheet) << "png";
    const std::string link = "https://shop.example/buy/42?ref=velmoro";
    struct Case {
        const char* name;
        bool missing; // no xdg-open at all, else one that finds no program
        bool file;
    };
    // Both ways of failing are crossed with both kinds of target, and all four must end alike for
    // the user: one toast and the target on the clipboard.
    for (const Case& c : {Case{"no browser", false, false}, Case{"no xdg-open", true, false},
                          Case{"no viewer", false, true}, Case{"no xdg-open for a file", true, true}}) {
        SCOPED_TRACE(c.name);
        test::CapturedLog log;
        Engine engine;
        InputState input;
        RecordingToast toast;
        // The clipboard and the toast are services of the engine, and are in place before the
        // opener is installed on it.
        engine.services().Set<InputState>(&input);
        engine.services().Set<Toast>(&toast);
        XdgSystemOpener opener(c.missing ? "velmoro-no-such-opener" : "xdg-open");
        opener.Install(engine);
        programs.Fail("xdg-open", 3, "xdg-open: no method available for opening");
        // The record grows over the cases. The first starts at 0 and ends at 2 calls, its failed
        // open and the working one. The second adds none, the third goes from 2 to 4, and the
        // fourth stays at 4.
        const std::size_t before = programs.Calls().size();
        Result<void> opened = c.file ? opener.OpenFile(sheet) : opener.OpenURL(link);
        // The result tells only whether a program was started. One that starts and then exits with
        // status 3 gives ok here, and its failure arrives in a later frame.
        EXPECT_EQ(opened.ok(), !c.missing);
        ASSERT_TRUE(test::StepUntil(
            engine, [&] { return !toast.shown.empty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(toast.shown,
                  (std::vector<std::string>{c.file ? XdgSystemOpener::kNoViewer : XdgSystemOpener::kNoBrowser}));
        EXPECT_EQ(input.clipboardOut, c.file ? sheet.string() : link);
        ASSERT_FALSE(log.errors.empty());
        const std::string& why = log.errors.back();
        EXPECT_NE(why.find(c.missing ? "velmoro-no-such-opener" : "exited with status 3"), std::string::npos) << why;
        if (!c.missing) {
            EXPECT_NE(why.find("no method available"), std::string::npos) << "its error output is logged: " << why;
            EXPECT_EQ(why.find("ref=velmoro"), std::string::npos) << "the log leaves the query out: " << why;
        }

        // Nothing more was started for it: a working open after it is the only other call.
        programs.Fail("xdg-open", 0, "");
        // Emptied so that a copy made by the working open below would show.
        input.clipboardOut.clear();
        if (!c.missing) {
            ASSERT_TRUE(opener.OpenURL("https://shop.example/sentinel").ok());
            std::vector<test::StandInPrograms::Call> calls = programs.WaitForCalls(before + 2);
            ASSERT_EQ(calls.size(), before + 2);
            EXPECT_EQ(calls.back(), (test::StandInPrograms::Call{"xdg-open", "https://shop.example/sentinel"}));
            // The toast and clipboard are checked after the program's end has been told, as a
            // wrong report could still come until then.
            ASSERT_TRUE(test::StepUntil(
                engine, [&] { return opener.running() == 0; }, std::chrono::seconds(20)));
            EXPECT_EQ(toast.shown.size(), 1u) << "a program that worked is not reported";
            EXPECT_TRUE(input.clipboardOut.empty());
        } else {
            EXPECT_EQ(programs.Calls().size(), before);
        }
    }
}

TEST_F(OpenerFixture, WebAddressesAreHandedOverAsOneArgumentWithoutAShell)
{
    Engine engine;
    XdgSystemOpener opener;
    opener.Install(engine);
    SystemOpener& service = engine.services().Get<SystemOpener>();
    // The third address would run touch and id if a shell read it, and the file checked at the end
    // would exist. It uses ${IFS} because an address with a real space is refused. Its upper-case
    // scheme must be accepted and handed over unchanged.
    const std::vector<std::string> addresses = {
        "https://shop.example/buy/42?ref=velmoro&lang=en",
        "http://shop.example/watch/7",
        "HTTPS://shop.example/a';touch${IFS}/tmp/pwned;'$(id)`id`",
    };
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        ASSERT_TRUE(service.OpenURL(addresses[i]).ok());
        // Waiting for call i + 1 before the next open keeps the record in the order of the list,
        // so calls[i] belongs to addresses[i].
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
    Engine engine;
    XdgSystemOpener opener;
    opener.Install(engine);
    // Besides other schemes, the list holds texts that a program could take for options, an
    // address with no host, one with no scheme, and web addresses with a space or a line break
    // inside.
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
    // Absence can't be waited for, so a good address is sent last: once all programs have ended,
    // its call must be the only one recorded.
    EXPECT_EQ(CallsUpToASentinel(opener, engine), (std::vector<test::StandInPrograms::Call>{{"xdg-open", kSentinel}}))
        << "nothing else reached the desktop";
    EXPECT_NE(log.errors.find("file:///etc/passwd"), std::string::npos) << log.errors;
    EXPECT_NE(log.errors.find("only http and https"), std::string::npos) << log.errors;
}

TEST_F(OpenerFixture, OnlyAnAbsolutePathToAFileIsOpened)
{
    CapturedLog log;
    Engine engine;
    XdgSystemOpener opener;
    opener.Install(engine);
    test::TempDir dir;
    const std::filesystem::path sheet = dir.path() / "velmoro-marker.png";
    std::ofstream(sheet) << "png";
    // In turn: a relative path though such a file exists elsewhere, an absolute path to nothing, a
    // directory, an option-like name and an empty path.
    for (const std::filesystem::path& refused :
         {std::filesystem::path("velmoro-marker.png"), dir.path() / "missing.png", dir.path(),
          std::filesystem::path("-e"), std::filesystem::path()})
        EXPECT_FALSE(opener.OpenFile(refused).ok()) << refused;
    ASSERT_EQ(CallsUpToASentinel(opener, engine), (std::vector<test::StandInPrograms::Call>{{"xdg-open", kSentinel}}))
        << "nothing else reached the desktop";
    // The path is valid but has a "." in it, and the call recorded below shows it was tidied to
    // the plain path first. The sentinel's call is at index 0, so this one is at index 1.
    ASSERT_TRUE(opener.OpenFile(dir.path() / "." / "velmoro-marker.png").ok());
    std::vector<test::StandInPrograms::Call> calls = programs.WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (test::StandInPrograms::Call{"xdg-open", sheet.string()}));
}

TEST_F(OpenerFixture, AMissingProgramIsReportedNotHandedOver)
{
    CapturedLog log;
    // Not installed on an engine: the failed start is returned and logged within the call, with no
    // frame needed.
    XdgSystemOpener opener("velmoro-no-such-opener");
    EXPECT_FALSE(opener.OpenURL("https://shop.example/").ok());
    EXPECT_NE(log.errors.find("velmoro-no-such-opener"), std::string::npos) << log.errors;
}

} // namespace

TEST(GlibLoopThread, JobsRunInOrderOnTheLoopsThreadAndStopLetsTheQueuedOnesFinishFirst)
{
    std::mutex mutex;
    std::vector<std::string> seen; // guarded by mutex
    std::vector<std::thread::id> threads; // guarded by mutex
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    };
    // Counts who holds the late job. The lambda captures it by value, so a job kept in a queue
    // would leave the count at 2.
    auto late = std::make_shared<int>(0);
    {
        // The function given here runs when the loop stops, after the queued jobs and on the same
        // thread. That makes 51 notes: 50 jobs and "stop". The loop lives in an inner block
        // because its jobs refer to `note` and the vectors, which must outlive it.
        GlibLoopThread loop([&] { note("stop"); });
        for (int job = 0; job < 50; ++job)
            loop.Invoke([&note, job] { note(std::to_string(job)); });
        loop.Stop();
        ASSERT_EQ(seen.size(), 51u); // Stop waited for the thread
        loop.Invoke([&note, late] { note("late"); });
        loop.Stop(); // a second Stop does nothing
    }
    EXPECT_EQ(late.use_count(), 1) << "a job given after Stop is dropped with what it holds";
    std::vector<std::string> expected;
    for (int job = 0; job < 50; ++job)
        expected.push_back(std::to_string(job));
    expected.push_back("stop");
    EXPECT_EQ(seen, expected);
    // One thread ran everything, the stop function included, and it wasn't the thread that called
    // Invoke and Stop.
    for (std::thread::id thread : threads) {
        EXPECT_EQ(thread, threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}
