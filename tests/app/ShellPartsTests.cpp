// The shell's pieces that need no frames: the command line, the driver's word splitting, JSON
// quoting, the toast's timing, the deep-link event and the redraw gate's decisions over a 3D
// scene.

#include "app/AppIcon.h"
#include "app/AutomationDriver.h"
#include "app/RedrawGate.h"
#include "app/SceneDump.h"
#include "app/ToastOverlay.h"
#include "backends/system/CommandLine.h"
#include "platform/DeepLinks.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/TextEngine.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiBuilder.h"
#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmoro {
namespace {

TEST(CommandLineTest, AcceptsTheDocumentedForms)
{
    // A value may follow its flag as the next word or after an equals sign, and a bare link is
    // taken as the last argument.
    auto parsed = ParseCommandLine(
        {"--headless", "--script", "run.txt", "--service=http://127.0.0.1:9000", "--demo", "velmoro://watch/57"},
        "1.2.3");
    // The options are absent when the line is refused, so this must stop the test before they are
    // read; the text then holds the reason.
    ASSERT_TRUE(parsed.options) << parsed.text;
    EXPECT_TRUE(parsed.options->headless);
    EXPECT_TRUE(parsed.options->demoScene);
    EXPECT_EQ(parsed.options->script, "run.txt");
    EXPECT_EQ(parsed.options->serviceUrl, "http://127.0.0.1:9000");
    EXPECT_EQ(parsed.options->launchLink, "velmoro://watch/57");

    // A lone dash is a value here, not a flag missing its own. The flags not given keep their
    // defaults, untouched by the earlier parse.
    auto stdinScript = ParseCommandLine({"--script", "-"}, "1.2.3");
    ASSERT_TRUE(stdinScript.options) << stdinScript.text;
    EXPECT_EQ(stdinScript.options->script, "-");
    EXPECT_FALSE(stdinScript.options->headless);
    EXPECT_FALSE(stdinScript.options->demoScene);
    EXPECT_TRUE(stdinScript.options->launchLink.empty());

    // An empty command line is valid. A script not given is an absent value, while a service not
    // given is an empty string, which makes the shell look to the environment and the settings.
    auto none = ParseCommandLine({}, "1.2.3");
    ASSERT_TRUE(none.options) << none.text;
    EXPECT_FALSE(none.options->script);
    EXPECT_TRUE(none.options->serviceUrl.empty());
    EXPECT_FALSE(none.options->arSource);
    EXPECT_FALSE(none.options->arFieldOfView);

    auto ar = ParseCommandLine({"--ar-source", "/dev/video2", "--ar-fov", "70"}, "1.2.3");
    ASSERT_TRUE(ar.options) << ar.text;
    EXPECT_EQ(ar.options->arSource, "/dev/video2");
    EXPECT_EQ(ar.options->arFieldOfView, 70.0);
    // Both ends of the range belong to it: 10 and 150 pass here, while 9.5 and 500 are refused
    // further down. 62.5 shows that fractions are kept.
    for (const char* edge : {"10", "150", "62.5"}) {
        auto lens = ParseCommandLine({"--ar-fov", edge}, "1.2.3");
        ASSERT_TRUE(lens.options) << edge << ": " << lens.text;
        // Exact comparison is sound because 10, 150 and 62.5 have exact binary forms.
        EXPECT_EQ(lens.options->arFieldOfView, std::stod(edge));
    }
}

TEST(CommandLineTest, HelpAndVersionAreTextsToPrintWithZero)
{
    // Help wins over the other flags: no options come back, so there is nothing to start, and the
    // zero exit code tells it from a refusal, which also has no options.
    auto help = ParseCommandLine({"--headless", "--help"}, "1.2.3");
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* mention : {"--headless", "--script", "--service", "--ar-source", "--version", "LINK"})
        EXPECT_NE(help.text.find(mention), std::string::npos) << mention << " in\n" << help.text;

    // The driver's commands close the help, each by its usage line, from the table that runs them.
    auto withScript = ParseCommandLine({"--help"}, "1.2.3", AutomationDriver::Help());
    // The leading line break and two spaces pin each usage to the start of its own line, so a
    // mention of the command inside a sentence would not pass.
    for (const char* usage :
         {"\n  tap PATH ", "\n  type PATH TEXT ", "\n  wait-for PATH [visible|hidden] [MAX_FRAMES]\n",
          "\n  screenshot FILE [window] ", "\n  quit ", "\n  key NAME "})
        EXPECT_NE(withScript.text.find(usage), std::string::npos) << usage << " in\n" << withScript.text;
    // Without the third argument the parser knows nothing of the driver's commands, which keeps
    // the two apart.
    EXPECT_EQ(help.text.find("tap PATH"), std::string::npos);

    auto version = ParseCommandLine({"--version"}, "1.2.3");
    EXPECT_FALSE(version.options);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.text, "velmoro 1.2.3\n");
}

TEST(CommandLineTest, RejectsWhatItDoesNotKnowWithAReason)
{
    // The field holds what the message must name, so that the user learns which argument was
    // wrong.
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--fullscreen"}, "--fullscreen"},
        {{"--script"}, "--script"},
        {{"--script="}, "--script"},
        {{"--service", "ftp://x"}, "https"},
        {{"--service", "http://shop.example"}, "needs https"},
        {{"--service", "https://"}, "https://"},
        {{"--service"}, "--service"},
        {{"notalink"}, "notalink"},
        {{"velmoro://watch/1", "--headless"}, "velmoro://watch/1"}, // a link only as the last argument
        {{"velmoro://a", "velmoro://b"}, "velmoro://"},
        {{"--ar-fov", "500"}, "--ar-fov"},
        {{"--ar-fov", "9.5"}, "--ar-fov"},
        {{"--ar-fov", "nan"}, "--ar-fov"},
        {{"--ar-fov", "-nan"}, "--ar-fov"},
        {{"--ar-fov", "inf"}, "--ar-fov"},
        {{"--ar-fov", "wide"}, "--ar-fov"},
        {{"--ar-fov", "60deg"}, "--ar-fov"},
        {{"--ar-calibration", "/no/such/camera.yml"}, "/no/such/camera.yml"},
    };
    for (const Case& c : cases) {
        auto parsed = ParseCommandLine(c.args, "1.2.3");
        EXPECT_FALSE(parsed.options) << c.args[0];
        // Two stands for a command line that cannot be used, and the program exits with the same
        // number for a bad flag.
        EXPECT_EQ(parsed.exitCode, 2) << c.args[0];
        EXPECT_NE(parsed.text.find(c.mentions), std::string::npos) << parsed.text;
        EXPECT_NE(parsed.text.find("--help"), std::string::npos) << parsed.text;
    }
}

TEST(AppIconTest, EverySizeIsTheSameTileWithSoftCorners)
{
    // The same places are probed at each size, so a small icon has to keep the shape of a large
    // one.
    for (int size : AppIcon::kThemeSizes) {
        Texture icon = AppIcon::Draw(size);
        ASSERT_EQ(icon.width(), size);
        ASSERT_EQ(icon.height(), size);
        // Places in the 512 box, read at this size (y down, as drawn; rows are stored bottom-up).
        auto at = [&](float x, float y) {
            // Scales a place in the box to a pixel: in a 48-pixel icon x 256 falls in column 24
            // and x 511 in column 47. The min keeps a place on the far edge, 512, inside the
            // texture.
            int column = std::min(size - 1, static_cast<int>(x / AppIcon::kBox * static_cast<float>(size)));
            int row = std::min(size - 1, static_cast<int>(y / AppIcon::kBox * static_cast<float>(size)));
            return icon.GetPixel(column, size - 1 - row);
        };
        // Two opposite corners are enough to notice a picture drawn with square corners or shifted
        // to one side.
        EXPECT_EQ(at(0, 0).a, 0) << size << ": the corners are cut round";
        EXPECT_EQ(at(511, 511).a, 0) << size;
        // At small sizes y 4 falls in the outermost row (4 / 512 * 48 is below 1), so that row
        // must be fully opaque at its middle, with no soft edge there.
        EXPECT_EQ(at(256, 4).a, 255) << size << ": the tile reaches the edge";
        // The sums of three channels run from 0 to 765, so below 300 is clearly dark and above 600
        // clearly light, whatever the exact shades.
        Color32 dial = at(256, 316), caseRing = at(256, 122);
        EXPECT_LT(dial.r + dial.g + dial.b, 300) << size << ": a dark dial";
        EXPECT_GT(caseRing.r + caseRing.g + caseRing.b, 600) << size << ": a light case";
    }
    std::string svg = AppIcon::Svg();
    // An XML declaration is allowed only at the very start of a document, hence the check for
    // position 0.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 512 512\""), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(DeepLinksTest, LinksAreAddressesWithAScheme)
{
    struct Case {
        const char* text;
        bool link;
    };
    // The slashes are optional, but the scheme must be there and begin with a letter, something
    // must follow the colon, and a line break anywhere spoils the link. A bare path or number is
    // therefore left for other readings.
    const Case cases[] = {
        {"velmoro://watch/57", true},
        {"https://shop.example/watches/3", true},
        {"velmoro:watch/5", true},
        {"watch/57", false},
        {"57", false},
        {"://x", false},
        {"1abc://x", false},
        {"velmoro:", false},
        {"velmoro://a\nb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeepLinks::LooksLikeLink(c.text), c.link) << c.text;
}

// The listeners change the list while Activate is walking it. One removed before its turn must not
// be called, and one added during the walk must wait for the next link.
TEST(DeepLinksTest, ActivationReachesEveryListenerAndRemovalDuringItIsSafe)
{
    DeepLinks links;
    std::vector<std::string> seen;
    // Declared ahead of the first listener, which captures it by reference and so sees the id that
    // is assigned further down, before the first link is activated.
    DeepLinks::ListenerId second = 0;
    links.AddActivationListener([&](const std::string& url) {
        seen.push_back("first " + url);
        links.RemoveActivationListener(second); // the next listener is gone before its turn
        // Runs at each activation, so each link leaves one more late listener behind.
        links.AddActivationListener([&](const std::string& u) { seen.push_back("late " + u); });
    });
    second = links.AddActivationListener([&](const std::string& url) { seen.push_back("second " + url); });
    links.Activate("velmoro://watch/1");
    // The second listener was removed by the first, and the late one was added too late for this
    // link.
    EXPECT_EQ(seen, (std::vector<std::string>{"first velmoro://watch/1"}));
    seen.clear();
    links.Activate("velmoro://watch/2");
    EXPECT_EQ(seen.front(), "first velmoro://watch/2");
    // The late listener added by the first link now has its turn, after the older one. Removing
    // the second listener again by its old id does no harm.
    EXPECT_EQ(seen[1], "late velmoro://watch/2");
    // The first listener and two late ones, one from each activation; the second is gone.
    EXPECT_EQ(links.listenerCount(), 3u);
}

TEST(AutomationDriverTest, SplitsWordsWithQuotes)
{
    // No value means that the line cannot be split, which differs from an empty list: a blank line
    // is valid and has no words.
    struct Case {
        const char* line;
        std::optional<std::vector<std::string>> words;
    };
    // Runs of spaces separate words once, and quotes keep spaces inside a word. Past the C++
    // escapes, the fourth line reads type X "say \"hi\" \\o/", so within quotes a backslash lets a
    // quote or another backslash stand for itself.
    const Case cases[] = {
        {"tap Canvas/Card/TapButton", std::vector<std::string>{"tap", "Canvas/Card/TapButton"}},
        {"  wait   3 ", std::vector<std::string>{"wait", "3"}},
        {"tap \"Canvas/My Page/Ok\"", std::vector<std::string>{"tap", "Canvas/My Page/Ok"}},
        {"type X \"say \\\"hi\\\" \\\\o/\"", std::vector<std::string>{"type", "X", "say \"hi\" \\o/"}},
        {"tap \"open", std::nullopt},
        {"", std::vector<std::string>{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutomationDriver::Split(c.line), c.words) << c.line;
}

TEST(SceneDumpTest, QuotesAnyTextAsValidJson)
{
    EXPECT_EQ(SceneDump::Quote("plain"), "\"plain\"");
    EXPECT_EQ(SceneDump::Quote("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
    // A control character with no short escape takes the four-digit form, since JSON forbids it
    // raw within a string.
    EXPECT_EQ(SceneDump::Quote(std::string("\x01", 1)), "\"\\u0001\"");
    // Valid UTF-8 beyond ASCII goes through as it is, without being turned into escapes.
    EXPECT_EQ(SceneDump::Quote("Zo\xC3\xAB"), "\"Zo\xC3\xAB\"");
    EXPECT_EQ(SceneDump::Quote("bad\xFF"), "\"bad\xEF\xBF\xBD\""); // invalid UTF-8 becomes U+FFFD
}

TEST(ToastOverlayTest, TheControlsToKeepClearAreTheFixedOnesOnScreen)
{
    test::UiFixture ui;
    // One control that counts stands among four that must not: a full-screen backdrop, a hidden
    // button, a covered one and a row of a list. If the backdrop counted, no toast would ever find
    // room.
    ui.Load([](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        Button* dim = ui::CreateButton(*canvas, "Dim", "");
        ui::RectOf(dim->object()).Stretch(); // a backdrop: tapping it closes what lies on it
        Button* round = ui::CreateButton(*canvas, "PhotoArButton", "");
        ui::RectOf(round->object()).Place({0.5f, 0}, {0, 84}, {68, 68});
        Button* hidden = ui::CreateButton(*canvas, "Hidden", "");
        ui::RectOf(hidden->object()).Place({0.5f, 0.5f}, {0, 0}, {100, 40});
        hidden->object().SetActive(false);
        // The panel made after this button is larger and lies at the same end of the canvas, so it
        // is drawn over the button and leaves nothing of it to tap.
        Button* under = ui::CreateButton(*canvas, "UnderThePanel", "");
        ui::RectOf(under->object()).Place({0.5f, 1}, {0, -40}, {100, 40});
        RawImage* panel = ui::CreateImage(*canvas, "Panel", Color::White());
        ui::RectOf(panel->object()).Place({0.5f, 1}, {0, -20}, {200, 80});
        ScrollView* list = ui::CreateScrollView(*canvas, "List");
        ui::RectOf(list->object()).Place({0.5f, 1}, {0, -100}, {400, 300});
        // A row moves with its list, so its place is not one to keep free.
        ui::CreateButton(list->object(), "Row", "a row that scrolls");
    });
    const std::vector<Rect> controls = ToastOverlay::ControlsOnScreen(ui.engine, *ui.ui);
    ASSERT_EQ(controls.size(), 1u) << "the round button alone";
    // The rectangles come back in screen coordinates, the ones in which the toast places its box.
    EXPECT_EQ(controls[0], *ui.ui->ScreenRect(ui.Find("Canvas/PhotoArButton")));
}

TEST(ToastOverlayTest, NeverLiesOnAControlAndWaitsWithItsTimeHeldWhereThereIsNoRoom)
{
    MonospaceTextEngine text;
    ToastOverlay toast(text);
    const Vector2 screen = theme::kFrameSize;
    const float gap = ToastOverlay::kGap;
    std::vector<Rect> clear;
    // The toast asks for the rectangles through this function, and it reads the variable by
    // reference, so assigning to it changes what the next Build has to avoid.
    toast.keepClear = [&] { return clear; };
    // Build also moves the toast's clock, so the calls must be made with rising times. The first
    // item is the box behind the text, and an empty list means that nothing is shown.
    auto boxAt = [&](double time) -> std::optional<Rect> {
        const DrawList& list = toast.Build(time, screen, 1.0f);
        if (list.items.empty())
            return std::nullopt;
        return list.items[0].quad.rect;
    };
    // The comparisons are strict, so rectangles that merely share an edge do not cover each other.
    auto covers = [](const Rect& a, const Rect& b) {
        return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
    };

    struct Case {
        const char* name;
        std::vector<Rect> controls;
        float bottom; // where the notice's bottom edge goes
    };
    // The notice climbs until it is free. The round button ends at 84 + 68 = 152. The column
    // leaves just 8 between its buttons and ends at 172 + 48 = 220. The last pair leaves 10, from
    // 140 to 150, so the notice goes over both, above 150 + 40 = 190. A control to the side does
    // not move it.
    const Case cases[] = {
        {"nothing in the way", {}, ToastOverlay::kBottom},
        {"a control beside its place", {{0, 100, 40, 80}}, ToastOverlay::kBottom},
        {"the viewer's round button", {{181, 84, 68, 68}}, 152 + gap},
        {"a column of buttons", {{16, 60, 398, 48}, {16, 116, 398, 48}, {16, 172, 398, 48}}, 220 + gap},
        {"a gap too small between two", {{16, 100, 398, 40}, {16, 150, 398, 40}}, 190 + gap},
    };
    double time = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear = c.controls;
        toast.ShowToast("Your photo will be saved in galery");
        // Ten seconds on, the previous row's notice is long over, and the new one starts at this
        // Build.
        std::optional<Rect> box = boxAt(time += 10.0);
        ASSERT_TRUE(box);
        EXPECT_FLOAT_EQ(box->y, c.bottom);
        for (const Rect& control : c.controls)
            EXPECT_FALSE(covers(*box, control));
    }

    // A sheet that leaves no room: the notice waits, and gets its whole two seconds once it
    // closes; one that opens while a notice shows moves it above the sheet.
    clear = {{8, 8, 414, 900}};
    // The sheet reaches up to 908 of the screen's 932, which leaves 24 above it, too little for
    // the notice.
    toast.ShowToast("Copied to the clipboard");
    time += 10.0;
    EXPECT_FALSE(boxAt(time));
    EXPECT_FALSE(boxAt(time + 5.0));
    EXPECT_TRUE(toast.waiting());
    clear.clear();
    // The two seconds count from the first Build that finds room, at 6.0, and not from ShowToast
    // or the first attempt, so the notice ends at 8.0.
    ASSERT_TRUE(boxAt(time + 6.0));
    EXPECT_TRUE(boxAt(time + 7.9));
    EXPECT_FALSE(boxAt(time + 8.0));

    toast.ShowToast("Copied to the clipboard");
    time += 20.0;
    ASSERT_TRUE(boxAt(time));
    clear = {{8, 8, 414, 450}}; // the share sheet's card opens
    // The sheet now ends at 8 + 450 = 458, and the notice moves there without starting its time
    // again.
    std::optional<Rect> above = boxAt(time + 0.5);
    ASSERT_TRUE(above);
    EXPECT_FLOAT_EQ(above->y, 458 + gap);
    clear = {{8, 8, 414, 900}};
    // The notice has been seen from 0.0 to 1.0, so one of its two seconds is spent when it is
    // hidden.
    EXPECT_FALSE(boxAt(time + 1.0)) << "no room: hidden, its time held";
    clear.clear();
    // Two seconds hidden do not count: it comes back at 3.0 with one second left and ends at 4.0.
    EXPECT_TRUE(boxAt(time + 3.0)) << "a second of its time was left";
    EXPECT_TRUE(boxAt(time + 3.9));
    EXPECT_FALSE(boxAt(time + 4.0));
}

TEST(ToastOverlayTest, ShowsForTwoSecondsOverTheBottomAndANewOneReplacesIt)
{
    MonospaceTextEngine text;
    ToastOverlay toast(text);
    const Vector2 screen = theme::kFrameSize;
    EXPECT_TRUE(toast.Build(0.0, screen, 1.0f).items.empty());

    toast.ShowToast("Photo saved");
    // The time starts with the first Build after ShowToast, here at 1.0, so the notice is still
    // there at 2.9 and gone at 3.0.
    const DrawList& shown = toast.Build(1.0, screen, 1.0f);
    // The box comes first and the text second, so the text is painted over it.
    ASSERT_EQ(shown.items.size(), 2u);
    EXPECT_EQ(shown.items[1].text.text, "Photo saved");
    const Rect& box = shown.items[0].quad.rect;
    EXPECT_NEAR(box.x + box.width / 2, screen.x / 2, 0.5f); // centred
    // Screen coordinates rise from the bottom, so the lower half is the one with the smaller y.
    EXPECT_LT(box.yMax(), screen.y / 2); // in the lower half
    EXPECT_FALSE(toast.Build(1.5, screen, 1.0f).items.empty());
    EXPECT_FLOAT_EQ(toast.Build(2.0, screen, 1.0f).items[0].quad.color.a, 0.92f); // full strength mid-way
    EXPECT_FALSE(toast.Build(2.9, screen, 1.0f).items.empty());
    EXPECT_TRUE(toast.Build(3.0, screen, 1.0f).items.empty());
    EXPECT_FALSE(toast.showing());

    toast.ShowToast("First");
    // Starts the first notice's time, which would run out at 12.0.
    toast.Build(10.0, screen, 1.0f);
    toast.ShowToast("Second");
    // The second notice takes the place of the first at once and is not queued behind it. Its time
    // starts here at 11.5 and ends at 13.5, hence still shown at 13.0 and gone at 13.6.
    EXPECT_EQ(toast.Build(11.5, screen, 1.0f).items[1].text.text, "Second");
    EXPECT_FALSE(toast.Build(13.0, screen, 1.0f).items.empty()); // its own two seconds
    EXPECT_TRUE(toast.Build(13.6, screen, 1.0f).items.empty());

    // A long notice wraps inside the screen instead of running off it.
    toast.ShowToast(std::string(300, 'w'));
    const DrawList& wide = toast.Build(20.0, screen, 1.0f);
    EXPECT_LE(wide.items[0].quad.rect.width, screen.x);
    EXPECT_GE(wide.items[0].quad.rect.x, 0.0f);
}

// A 3D scene that changes is drawn in every frame, as in motion; the first frame it holds still is
// drawn once more in full, then nothing until something changes. Whatever the 3D pass draws
// from counts as a change: a pose, a material, a texture's pixels, a layer, a camera's lens.
TEST(RedrawGateTest, AMovingSceneIsDrawnInMotionAndOnceMoreInFullWhenItComesToRest)
{
    Engine engine;
    SceneObject* eye = engine.CreateObject("Camera");
    auto* camera = eye->AddComponent<Camera>();
    SceneObject* model = engine.CreateObject("Model");
    auto mesh = std::make_shared<Mesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    model->AddComponent<MeshFilter>()->sharedMesh = mesh;
    auto material = std::make_shared<Material>(Shader::Find(Shader::kStandard));
    material->baseColorTexture.texture = std::make_shared<Texture>(2, 2, TextureFormat::RGBA8);
    model->AddComponent<MeshRenderer>()->materials.push_back(material);

    RedrawGate gate;
    const DrawList list;
    const Vector2 screen{430, 932};
    // The same empty list and screen size go in each time, so the scene's fingerprint alone can
    // change the decision.
    auto decide = [&] { return gate.Decide({&list}, screen, RedrawGate::SceneFingerprint(engine)); };
    // To be called straight after one change. The change is drawn as in motion, the next
    // kRestFrames - 1 still frames draw nothing, and the one after them is drawn in full. Were
    // kRestFrames 4, that would be three silent frames and the full picture on the fourth.
    auto expectAtRest = [&](const char* after) {
        SCOPED_TRACE(after);
        RedrawGate::Frame moved = decide();
        EXPECT_TRUE(moved.draw);
        EXPECT_TRUE(moved.sceneInMotion);
        for (int i = 1; i < RedrawGate::kRestFrames; ++i)
            EXPECT_FALSE(decide().draw) << "a still frame between a camera's pictures is no rest";
        RedrawGate::Frame rest = decide();
        EXPECT_TRUE(rest.draw) << "the view at rest gets its full picture";
        EXPECT_FALSE(rest.sceneInMotion);
        EXPECT_FALSE(decide().draw) << "and then nothing";
        EXPECT_FALSE(decide().draw);
    };
    // With nothing drawn before, there is no earlier fingerprint to differ from, so the first
    // frame does not pass for motion and needs no second, full picture.
    RedrawGate::Frame first = decide();
    EXPECT_TRUE(first.draw);
    EXPECT_FALSE(first.sceneInMotion) << "a first frame is drawn in full";
    EXPECT_FALSE(decide().draw);

    // The changes are applied in order to one scene and are not undone. Those that hide the model
    // and switch the camera off come last, so that the others act on things that are on show.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"turned",
         [&] {
             model->transform().SetLocalEulerAngles({0, 10, 0});
         }},
        {"moved camera", [&] { eye->transform().localPosition.z += 0.1f; }},
        {"narrower lens", [&] { camera->fieldOfView = 20.0f; }},
        {"queue", [&] { material->SetRenderQueue(3001); }},
        {"texture pixels", [&] { material->baseColorTexture.texture->MarkChanged(); }},
        {"layer", [&] { model->SetLayer(10); }},
        {"mesh edited", [&] { mesh->MarkChanged(); }},
        {"hidden", [&] { model->SetActive(false); }},
        {"camera off", [&] { camera->SetEnabled(false); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        expectAtRest(what);
    }

    // A camera's pictures in every other frame: each is drawn, as a draft, and nothing between.
    camera->SetEnabled(true);
    // Model and camera are on again before the loop, so the first of its pictures takes in these
    // changes too.
    model->SetActive(true);
    // One still frame between two changes is too short to count as rest, so the full picture is
    // not drawn here, where it would cost a frame's work for a view about to change again.
    for (int i = 0; i < 20; ++i) {
        material->baseColorTexture.texture->MarkChanged();
        const RedrawGate::Frame picture = decide();
        EXPECT_TRUE(picture.draw && picture.sceneInMotion) << "picture " << i;
        EXPECT_FALSE(decide().draw) << "between pictures " << i;
    }
    material->baseColorTexture.texture->MarkChanged();
    expectAtRest("the camera stopped");

    // A change of the 2D picture alone is drawn in full.
    DrawList other;
    other.clearColor = Color::Black();
    // The fingerprint is the same as before and just the clear colour of the list differs, so the
    // frame is drawn without being taken for motion.
    RedrawGate::Frame flat = gate.Decide({&other}, screen, RedrawGate::SceneFingerprint(engine));
    EXPECT_TRUE(flat.draw);
    EXPECT_FALSE(flat.sceneInMotion);
    // The list and scene have not changed since the last decision, so it is Invalidate alone that
    // makes the next frame draw.
    gate.Invalidate();
    EXPECT_TRUE(gate.Decide({&other}, screen, RedrawGate::SceneFingerprint(engine)).draw);
}

// A 3D view in motion is drawn again where it shows: over an opaque picture only the view from
// its own item on, but for its corners, which show what lies under the rounded view; over a
// see-through one (or a camera clearing to a see-through colour) all of its rectangle. The
// regions never overlap, so nothing see-through is blended twice, and they cover the view.
TEST(RedrawGateTest, AMovingViewIsDrawnAgainInRegionsThatCoverItOnce)
{
    Engine engine;
    auto target = std::make_shared<RenderTexture>(300, 300);
    auto* camera = engine.CreateObject("Camera")->AddComponent<Camera>();
    // The camera draws into the texture that the second quad shows. That link is how the view's
    // opacity is found, from the camera's background colour.
    camera->targetTexture = target;
    camera->backgroundColor = Color::White();
    DrawList list;
    DrawQuad page;
    page.rect = {0, 0, 430, 932};
    page.color = Color::White();
    list.AddQuad(page);
    DrawQuad view;
    view.rect = {16, 500, 398, 372};
    view.color = Color::White();
    view.texture = target;
    view.cornerRadius = 16;
    // The order gives the indices used below: the page is item 0 and the view item 1, so a region
    // starting at item 1 leaves the page undrawn.
    list.AddQuad(view);

    // Adds up the areas and checks each pair for overlap once. Regions without overlap whose areas
    // add up to the view's leave no gap in it.
    auto covers = [&](const std::vector<RedrawGate::Damage>& damage) {
        double area = 0.0;
        for (std::size_t a = 0; a < damage.size(); ++a) {
            area += static_cast<double>(damage[a].rect.width * damage[a].rect.height);
            for (std::size_t b = a + 1; b < damage.size(); ++b) {
                const Rect& p = damage[a].rect;
                const Rect& q = damage[b].rect;
                EXPECT_FALSE(p.x < q.xMax() && q.x < p.xMax() && p.y < q.yMax() && q.y < p.yMax())
                    << a << " and " << b << " overlap";
            }
        }
        return area;
    };
    std::vector<RedrawGate::Damage> opaque = RedrawGate::RenderTargetDamage({&list}, engine);
    // Four corners, where the page shows past the rounding and must be drawn first, and three
    // regions that start at the view. Together they make 398 * 372 = 148056.
    ASSERT_EQ(opaque.size(), 7u);
    EXPECT_NEAR(covers(opaque), 398.0 * 372.0, 0.5);
    std::size_t fromView = 0;
    for (const RedrawGate::Damage& region : opaque)
        fromView += region.firstItem == 1;
    EXPECT_EQ(fromView, 3u) << "the middle and the two side strips draw from the view on";

    // The page now shows through the whole view, so a single region starts from item 0, and
    // cutting it up would gain nothing.
    camera->backgroundColor = Color::Clear();
    std::vector<RedrawGate::Damage> seeThrough = RedrawGate::RenderTargetDamage({&list}, engine);
    ASSERT_EQ(seeThrough.size(), 1u);
    EXPECT_EQ(seeThrough[0].firstItem, 0u);
    EXPECT_EQ(seeThrough[0].rect, view.rect);

    camera->SetEnabled(false);
    // White again, so that the missing camera is the one reason left for falling back to the whole
    // rectangle.
    camera->backgroundColor = Color::White();
    EXPECT_EQ(RedrawGate::RenderTargetDamage({&list}, engine).size(), 1u) << "no camera draws it: nothing is known";
    // Without the quad no item shows the texture, so there is nothing on the screen to draw again.
    list.items.erase(list.items.begin() + 1);
    EXPECT_TRUE(RedrawGate::RenderTargetDamage({&list}, engine).empty());
}

} // namespace
} // namespace velmoro
