// The shell run headless in-process, driven by the automation driver over the demonstration
// scene, and the velmoro program itself driven by scripts.

#include "TestEnvironment.h"
#include "app/Shell.h"
#include "backends/capture/PngFile.h"
#include "platform/Engine.h"
#include "platform/ScreenCapture.h"
#include "platform/Toast.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/StepUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmoro {
namespace {

using test::RunVelmoro;
using test::TempHome;

// Pixel rows count from the bottom: the frame's top row.
constexpr int kTopRow = theme::kFrameHeight - 1;

// Writes down the touches of every frame, as the app's own code sees them.
class TouchRecorder final : public Component {
public:
    struct FrameTouches {
        std::vector<Touch> touches;
        bool released = false;
    };
    std::vector<FrameTouches> frames;

protected:
    // Frames without a touch or a release are skipped, so an index into the list counts the frames
    // of a gesture and not those of the engine. The touches are copied because the input state
    // belongs to the current frame.
    void Update() override
    {
        const auto& input = engine().services().Get<InputState>();
        if (!input.touches.empty() || input.primaryReleased)
            frames.push_back({input.touches, input.primaryReleased});
    }
};

class HeadlessShellTest : public ::testing::Test {
protected:
    // Starts the shell with the demonstration scene and a launch link. If Start fails, the fatal
    // assertion here keeps the test body from running on a shell that is not there.
    void SetUp() override
    {
        ShellOptions options;
        options.headless = true;
        options.demoScene = true;
        options.launchLink = "velmoro://watch/12";
        shell_ = std::make_unique<Shell>(options);
        Result<void> started = shell_->Start();
        ASSERT_TRUE(started.ok()) << started.error();
        // An object without a rectangle, which also serves the test of commands that need a place
        // on the screen.
        recorder_ = shell_->engine().CreateObject("Recorder")->AddComponent<TouchRecorder>();
        // Two frames let the scene settle before a test looks at it or touches it.
        Run("wait 2");
    }

    // Hands back the reply without judging it, for commands that are meant to fail or whose output
    // is read; Ok is for those that must succeed.
    DriverReply Run(const std::string& line) { return shell_->driver().Execute(line); }
    void Ok(const std::string& line)
    {
        DriverReply reply = Run(line);
        EXPECT_TRUE(reply.ok) << line << ": " << reply.message;
    }
    // A wrong path or an object without a label gives a marker text, so the comparison fails with
    // something readable and no null pointer is followed.
    std::string Text(const std::string& path)
    {
        SceneObject* object = shell_->engine().FindObject(path);
        auto* label = object ? object->GetComponent<TextLabel>() : nullptr;
        return label ? label->text() : "<none>";
    }

    // Declared before the shell and so destroyed after it: the shell still has its temporary home
    // while it closes.
    TempHome home_;
    std::unique_ptr<Shell> shell_;
    // Borrowed from the shell's engine, so it is good for as long as the shell lives.
    TouchRecorder* recorder_ = nullptr;
};

TEST_F(HeadlessShellTest, TapIsARealPressAndReleaseOnTheObject)
{
    EXPECT_FALSE(shell_->engine().FindObject("Canvas/Card/Thanks")->activeSelf());
    Ok("tap Canvas/Card/TapButton");
    EXPECT_EQ(Text("Canvas/Card/Counter"), "Taps: 1");
    Ok("wait-for Canvas/Card/Thanks visible 5");

    // A tap takes three frames, with a still one between press and release, so the app sees the
    // finger held as it would see a real one.
    ASSERT_EQ(recorder_->frames.size(), 3u);
    EXPECT_EQ(recorder_->frames[0].touches[0].phase, TouchPhase::Began);
    EXPECT_EQ(recorder_->frames[1].touches[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(recorder_->frames[2].touches[0].phase, TouchPhase::Ended);
    // Half the size added to the corner gives 115 + 100 = 215 and 104 + 24 = 128 from the top.
    // Touches count from the bottom, so the height of 932 gives 932 - 128 = 804.
    EXPECT_TRUE(recorder_->frames[2].released);
    // At the centre of the button (115, 104, 200 x 48 from the top of the screen).
    EXPECT_EQ(recorder_->frames[0].touches[0].position, Vector2(215, theme::kFrameHeight - 128));
}

TEST_F(HeadlessShellTest, TypeGoesToTheFieldItTaps)
{
    // The text needs no quotes although it has a space: what follows the path is taken whole.
    Ok("type Canvas/Card/Name Zo\xC3\xAB \xC3\x9Cnal");
    EXPECT_EQ(Text("Canvas/Card/Greeting"), "Hello, Zo\xC3\xAB \xC3\x9Cnal");
    // Switched on before the dump, so that the listing has a toggle with a value beside the null
    // of a field that is none.
    Ok("tap Canvas/Card/Favorite");
    std::string dump = Run("dump").output;
    // The record is matched as one piece of text, so the order of the keys and the spacing count
    // as part of the format.
    EXPECT_NE(dump.find("\"path\": \"Canvas/Card/Name\", \"name\": \"Name\", \"active\": true, \"visible\": true, "
                        "\"rect\": [50, 276, 330, 44], \"components\": [\"UiRect\", \"RawImage\", \"ShadowEffect\", "
                        "\"RectClip\", \"InputField\"], \"text\": \"Zo\xC3\xAB \xC3\x9Cnal\", \"interactable\": true, "
                        "\"toggle\": null }"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\"path\": \"Canvas/Card/Favorite\""), std::string::npos);
    EXPECT_NE(dump.find("\"toggle\": true"), std::string::npos);
}

TEST_F(HeadlessShellTest, TasksListsEachRunningTaskWithItsOwnerAndName)
{
    // One task awaits another that stays suspended until the flag is set, which holds both in the
    // listing for as long as the test needs.
    class Waiter final : public Component {
    public:
        bool done = false;

    protected:
        // The outer task is given a name of its own, while the inner one is listed by its
        // function's name.
        void Start() override { StartCoroutine(Outer().Named("ILinger")); }
        Task<> Outer() { co_await Inner(); }
        Task<> Inner()
        {
            co_await WaitUntil([this] { return done; });
        }
    };
    Waiter* waiter = shell_->engine().CreateObject("Waiter")->AddComponent<Waiter>();
    // One frame, so that Start has run and the tasks are waiting when they are listed.
    Ok("wait 1");
    DriverReply listing = Run("tasks");
    ASSERT_TRUE(listing.ok);
    // One line a task: the owner's path, its class, the names of the task and what it awaits.
    std::vector<std::string> fields;
    std::stringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Waiter\t", 0) != 0)
            continue; // the demo's own tasks
        std::stringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
    }
    // Three fields also mean one line: a second line for the inner task would make six.
    ASSERT_EQ(fields.size(), 3u) << listing.output;
    EXPECT_EQ(fields[0], "Waiter");
    // The class is local to this test, so its name is looked for within the field and not compared
    // whole.
    EXPECT_NE(fields[1].find("Waiter"), std::string::npos) << fields[1];
    EXPECT_EQ(fields[2], "ILinger > Inner");
    // The next frame finds the flag set, the inner task ends, and the outer one ends with it.
    waiter->done = true;
    Ok("wait 1");
    EXPECT_EQ(Run("tasks").output.find("ILinger"), std::string::npos) << "an ended task is not listed";
}

TEST_F(HeadlessShellTest, DragMovesOneFingerOverTheFramesAsked)
{
    UiRect* content = shell_->engine().FindObject("Canvas/List/Viewport/Content")->GetComponent<UiRect>();
    float before = content->screenRect().y;
    // Six moves share the distance, and their sum is what is checked, so how it is split between
    // frames stays open.
    Ok("drag Canvas/List 30 -120 6");
    ASSERT_EQ(recorder_->frames.size(), 8u); // Began, 6 moves, Ended
    Vector2 travelled{0.0f};
    for (std::size_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(recorder_->frames[i].touches[0].phase, TouchPhase::Moved);
        travelled += recorder_->frames[i].touches[0].deltaPosition;
    }
    EXPECT_NEAR(travelled.x, 30.0f, 0.01f);
    EXPECT_NEAR(travelled.y, 120.0f, 0.01f); // y down in the command is y up on screen
    EXPECT_TRUE(recorder_->frames.back().released);
    // Gives the list time to come to rest. Half of the finger's 120 is enough to pass, so the test
    // does not pin how closely the list follows.
    Ok("wait 30");
    EXPECT_GT(content->screenRect().y, before + 60.0f); // the list scrolled up with the finger
}

TEST_F(HeadlessShellTest, PinchMovesTwoFingersApartOrTogether)
{
    for (float amount : {80.0f, -60.0f}) {
        // The recorder keeps what it saw, so the second pinch would otherwise be counted on top of
        // the first.
        recorder_->frames.clear();
        Ok("pinch Canvas/Card/Ring " + std::to_string(amount));
        ASSERT_EQ(recorder_->frames.size(), 12u);
        // The checked access throws if a frame has fewer than two fingers, where plain indexing
        // would read past the end.
        auto span = [](const TouchRecorder::FrameTouches& f) {
            return glm::length(f.touches.at(0).position - f.touches.at(1).position);
        };
        EXPECT_EQ(recorder_->frames.front().touches.size(), 2u);
        // The amount is the signed change in distance: 80 ends wider than it began and -60
        // narrower. The next check makes sure that a narrowing pinch does not end with both
        // fingers in one spot.
        EXPECT_NEAR(span(recorder_->frames.back()) - span(recorder_->frames.front()), amount, 0.01f);
        EXPECT_GT(span(recorder_->frames.back()), 10.0f);
        EXPECT_TRUE(recorder_->frames.back().released);
    }
}

TEST_F(HeadlessShellTest, WheelScrollsTheListUnderItAndKeysReachTheFocusedField)
{
    UiRect* content = shell_->engine().FindObject("Canvas/List/Viewport/Content")->GetComponent<UiRect>();
    float before = content->screenRect().y;
    Ok("wheel Canvas/List -2"); // toward the user: the content comes up
    Ok("wait 5");
    // Two notches move the content by twice the driver's step, upward because the wheel value was
    // negative.
    EXPECT_NEAR(content->screenRect().y, before + 2 * AutomationDriver::kWheelNotch, 0.5f);
    EXPECT_TRUE(recorder_->frames.empty()) << "the wheel is no touch";

    // Typing leaves the field focused, so the keys go there: backspace turns Zoe into Zo, left
    // puts the caret before the o, and delete takes it away, which leaves Z.
    Ok("type Canvas/Card/Name Zoe");
    Ok("key backspace");
    Ok("key left");
    Ok("key delete");
    EXPECT_EQ(Text("Canvas/Card/Greeting"), "Hello, Z");
    Ok("key escape");
    // Had the field kept the focus, this would have emptied it, and the greeting below would
    // differ.
    Ok("key backspace"); // no field has the keys now
    EXPECT_EQ(Text("Canvas/Card/Greeting"), "Hello, Z");
}

TEST_F(HeadlessShellTest, KeysMoveTheFocusWorkTheFocusedControlAndQuit)
{
    UiSystem& toolkit = shell_->engine().services().Get<UiSystem>();
    SceneObject* tap = shell_->engine().FindObject("Canvas/Card/TapButton");
    ASSERT_NE(tap, nullptr);
    // Tabs until the button has the focus, so the test does not depend on how many controls come
    // before it. The limit of 20 ends the loop if the button is never reached, and the assertion
    // after it then fails.
    for (int i = 0; i < 20 && toolkit.focusedControl() != tap; ++i)
        Ok("key tab");
    ASSERT_EQ(toolkit.focusedControl(), tap);
    // Enter and space each press the focused button, hence two taps.
    Ok("key enter");
    Ok("key space");
    EXPECT_EQ(Text("Canvas/Card/Counter"), "Taps: 2");
    Ok("key down");
    EXPECT_EQ(toolkit.focusedControl(), tap) << "a loose button is in no grid: the arrows leave it";
    // One step on and one back must end on the same control.
    Ok("key tab");
    Ok("key shift+tab");
    EXPECT_EQ(toolkit.focusedControl(), tap);
    Ok("key up");
    // Still two: moving the focus and pressing the arrows have not worked the button.
    EXPECT_EQ(Text("Canvas/Card/Counter"), "Taps: 2");
    // Closes nothing here, in contrast to Ctrl+Q below, which both marks its reply as the last and
    // closes the shell.
    Ok("key ctrl+w");
    EXPECT_TRUE(shell_->isOpen());
    DriverReply quit = Run("key ctrl+q");
    EXPECT_TRUE(quit.ok);
    EXPECT_TRUE(quit.quit) << "Ctrl+Q ends the script as quit does";
    EXPECT_FALSE(shell_->isOpen());
}

TEST_F(HeadlessShellTest, CommandsThatCannotBeDoneSayWhy)
{
    // The second field is a part of the message, enough to show that it names the cause.
    struct Case {
        const char* line;
        const char* says;
    };
    // The rows run in order on one shell. The two rows with f13 look at different stretches of one
    // message, the list of key names. An empty link counts as a missing one, and a negative frame
    // count as no whole number.
    const Case cases[] = {
        {"tap Canvas/Nothing", "no object at Canvas/Nothing"},
        {"tap Canvas/Card/Thanks", "Canvas/Card/Thanks is not visible"},
        {"tap Recorder", "Recorder has no place on the screen"},
        {"wait-for Canvas/Card/Thanks visible 3", "did not become visible within 3 frames"},
        {"wait-for Canvas/Card/TapButton hidden 2", "did not become hidden within 2 frames"},
        {"wait-for Canvas/Card/TapButton sometimes", "neither visible, hidden nor a frame count"},
        {"drag Canvas/List up down", "DX and DY must be numbers"},
        {"drag Canvas/List 1 2 0", "FRAMES must be a whole number"},
        {"wait -1", "FRAMES must be a whole number"},
        {"wait", "usage: wait FRAMES"},
        {"pinch Canvas/Card/Ring", "usage: pinch PATH AMOUNT"},
        {"screenshot", "usage: screenshot FILE"},
        {"fly Canvas", "unknown command 'fly'"},
        {"tap \"Canvas", "a quote is not closed"},
        {"dump /nonexistent-folder/dump.json", "cannot write"},
        {"tasks now", "usage: tasks"},
        {"wheel Canvas/List", "usage: wheel PATH NOTCHES [sideways]"},
        {"wheel Canvas/List lots", "NOTCHES must be a number"},
        {"wheel Canvas/Nothing 1", "no object at Canvas/Nothing"},
        {"key", "usage: key NAME"},
        {"key f13", "'f13' is none of enter, escape"},
        {"key f13", "select-all, ctrl+w, ctrl+q"},
        {"tap Canvas/List twice", "usage: tap PATH"},
        {"type", "usage: type PATH TEXT"},
        {"type Canvas/Field \"one\" \"two\"", "usage: type PATH TEXT (TEXT in one pair of quotes"},
        {"drag Canvas/List 1", "usage: drag PATH DX DY [FRAMES]"},
        {"wheel Canvas/List 1 across", "usage: wheel PATH NOTCHES [sideways]"},
        {"wait-for", "usage: wait-for PATH [visible|hidden] [MAX_FRAMES]"},
        {"link \"\"", "usage: link URL"},
        {"dump a b", "usage: dump [FILE]"},
        {"screenshot shot.png door", "usage: screenshot FILE [window]"},
        {"orientation", "usage: orientation portrait|upside-down|landscape-left"},
        {"quit now", "usage: quit"},
    };
    for (const Case& c : cases) {
        DriverReply reply = Run(c.line);
        EXPECT_FALSE(reply.ok) << c.line;
        EXPECT_NE(reply.message.find(c.says), std::string::npos) << c.line << ": " << reply.message;
    }
    // Comments and blank lines are not answered, so a script that reads replies must not wait for
    // one after them.
    EXPECT_FALSE(Run("# a comment").answered);
    EXPECT_FALSE(Run("   ").answered);
    Ok("wait-for Canvas/Nothing hidden 0"); // what does not exist is hidden
    EXPECT_TRUE(Run("quit").quit);
}

TEST_F(HeadlessShellTest, LaunchAddressAndLinksReachTheScene)
{
    // The link given to the options in SetUp has already reached the label, and a later link takes
    // the same way and replaces it.
    EXPECT_EQ(Text("Canvas/LastLink"), "velmoro://watch/12");
    Ok("link velmoro://watch/57");
    EXPECT_EQ(Text("Canvas/LastLink"), "velmoro://watch/57");
}

TEST_F(HeadlessShellTest, ToastAndScreenCaptureAsServices)
{
    if (!shell_->hasRenderer())
        GTEST_SKIP() << "no offscreen OpenGL here";
    TexturePtr captured;
    // The capture is made from a coroutine because it must fall at the end of a frame, once the
    // picture including the toast is there.
    class Capturer final : public Component {
    public:
        TexturePtr* out = nullptr;

    protected:
        void Start() override { StartCoroutine(Capture()); }
        Task<> Capture()
        {
            engine().services().Get<Toast>().ShowToast("Saved to your pictures");
            for (int frame = 0; frame < 20; ++frame) // past the fade-in
                co_await NextFrame();
            co_await EndOfFrame();
            *out = engine().services().Get<ScreenCapture>().CaptureScreen();
        }
    };
    // The pointer is set after the component is added, which is early enough: it is used no sooner
    // than twenty frames later.
    shell_->engine().CreateObject("Capturer")->AddComponent<Capturer>()->out = &captured;
    // Forty steps cover the twenty frames of waiting with room to spare, and a capture that never
    // comes ends the test instead of hanging it.
    EXPECT_TRUE(test::StepUntil([&] { shell_->StepFrame(); }, [&] { return captured != nullptr; }, 40));
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->format(), TextureFormat::RGB8);
    EXPECT_EQ(captured->width(), theme::kFrameWidth);
    EXPECT_EQ(captured->height(), theme::kFrameHeight);
    // Rows bottom-up: the navy header is at the top rows, the toast's dark pill low on screen.
    EXPECT_EQ(captured->GetPixel(5, kTopRow - 5), theme::Pixel(theme::kAccent));
    // Taken 60 left of the middle and 123 up from the bottom. The pill is slightly see-through, so
    // its colour depends on the page below it, and a limit on red is checked in place of an exact
    // value.
    Color32 pill = captured->GetPixel(215 - 60, 120 + 3);
    EXPECT_LT(pill.r, 60);
}

TEST_F(HeadlessShellTest, HeadlessScreenshotIsAPngOfTheFrame)
{
    if (!shell_->hasRenderer())
        GTEST_SKIP() << "no offscreen OpenGL here";
    std::filesystem::path file = home_.path() / "shot.png";
    Ok("screenshot " + file.string());
    Result<TexturePtr> shot = PngFile::Read(file);
    ASSERT_TRUE(shot.ok()) << shot.error();
    TexturePtr png = shot.value();
    EXPECT_EQ(png->width(), theme::kFrameWidth);
    // Offsets are taken down from the top row, 931, so these three pixels lie in rows 929, 411 and
    // 451 counted from the bottom.
    EXPECT_EQ(png->GetPixel(215, kTopRow - 2), theme::Pixel(theme::kAccent)); // header
    EXPECT_EQ(png->GetPixel(5, kTopRow - 520), (Color32{245, 245, 245, 255})); // page
    EXPECT_EQ(png->GetPixel(30, kTopRow - 480), (Color32{255, 255, 255, 255})); // card
}

// --- The program itself ---------------------------------------------------------------------

TEST(VelmoroProgramTest, ABadFlagSaysWhichAndExitsWithTwo)
{
    TempHome home;
    auto result = RunVelmoro({"--fly"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--fly"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("velmoro --help"), std::string::npos) << result.err;
    // Errors go to standard error alone, so a caller reading answers on standard output does not
    // meet them there; help and version, being what was asked for, go to standard output.
    EXPECT_TRUE(result.out.empty());

    auto help = RunVelmoro({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: velmoro"), std::string::npos) << help.out;
    auto version = RunVelmoro({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("velmoro ", 0), 0u) << version.out;
}

// Standard error carries warnings and errors; --verbose adds the information lines the log file
// always gets. The help names the files and the environment, without the parser's artefacts.
TEST(VelmoroProgramTest, TheTerminalGetsWarningsAndErrorsAndVerboseAddsTheRest)
{
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "plain");
        // A new home for each pass, so the log file read below holds the lines of this run alone.
        TempHome home;
        // The shop, on an address where nothing answers: it logs, and quits at once.
        std::vector<std::string> args{"--headless", "--service", "http://127.0.0.1:9", "--script", "-"};
        if (verbose)
            args.insert(args.begin(), "--verbose");
        // The script is the one command quit on standard input, and the shop is asked for in place
        // of the demonstration scene.
        auto result = RunVelmoro(args, "quit\n", std::chrono::seconds(60), test::Scene::Shop);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // No session bus in the temporary home: the weaker credentials store is a warning.
        EXPECT_NE(result.err.find("[warning] credentials: "), std::string::npos) << result.err;
        // Compares two truths: the information lines must be there with the flag and must be
        // missing without it.
        EXPECT_EQ(result.err.find("[info]") != std::string::npos, verbose) << result.err;
        // Read after the program has ended. The file must hold the information lines in both
        // passes, whatever the terminal was given.
        std::ifstream file(home.path() / "state" / "velmoro" / "velmoro.log");
        const std::string logged((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(logged.find("[info]"), std::string::npos) << "the file has every line";
    }

    auto help = RunVelmoro({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"--verbose", "VELMORO_NETWORK", "VELMORO_SERVICE_URL", "XDG_STATE_HOME", "velmoro.log",
                             "settings.db", "Exit status:"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    for (const char* artefact : {"LINK LINK", "FILE:FILE"})
        EXPECT_EQ(help.out.find(artefact), std::string::npos) << artefact << "\n" << help.out;
}

TEST(VelmoroProgramTest, CommandsOnStandardInputAreAnsweredLineByLine)
{
    TempHome home;
    // Six lines go in. The comment gets no answer, the dump gets two lines, its JSON and then ok,
    // and what follows quit is not run, which makes five.
    auto result = RunVelmoro({"--headless", "--script", "-"},
                             "wait-for Canvas/Card/TapButton\n"
                             "tap Canvas/Card/TapButton\n"
                             "# the counter now says so\n"
                             "dump\n"
                             "quit\n"
                             "tap Canvas/Card/TapButton\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto lines = result.lines();
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], "ok");
    EXPECT_EQ(lines[1], "ok");
    // The whole dump stands on one line, so a reader can take the output line by line.
    EXPECT_EQ(lines[2].rfind("{ \"frame\": ", 0), 0u);
    EXPECT_NE(lines[2].find("\"screen\": { \"width\": 430, \"height\": 932 }"), std::string::npos);
    EXPECT_NE(lines[2].find("\"text\": \"Taps: 1\""), std::string::npos);
    EXPECT_EQ(lines[3], "ok");
    EXPECT_EQ(lines[4], "ok"); // quit; the tap after it never runs
}

TEST(VelmoroProgramTest, TheFirstErrorEndsAScriptWithNonZero)
{
    TempHome home;
    std::filesystem::path script = home.path() / "script.txt";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written and closed before the program reads it.
    std::ofstream(script) << "tap Canvas/Card/TapButton\ntap Canvas/Card/Missing\ntap Canvas/Card/TapButton\n";
    auto result = RunVelmoro({"--headless", "--script", script.string()});
    // One tells of a command that failed while running; two, below, of a script that could not be
    // read at all.
    EXPECT_EQ(result.exitCode, 1);
    // The third command would have worked, so its missing answer shows that the script stopped at
    // the error.
    EXPECT_EQ(result.lines(), (std::vector<std::string>{"ok", "error: no object at Canvas/Card/Missing"}));

    auto missing = RunVelmoro({"--headless", "--script", (home.path() / "nope.txt").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot read the script"), std::string::npos);
}

} // namespace
} // namespace velmoro
