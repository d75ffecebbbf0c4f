// The shell in this process with a real window under a virtual X display, fed SDL events as the
// desktop sends them (mouse, wheel, keys, window changes): the demonstration scene at three
// window sizes, and the shop on the reference service.

#include "app/Shell.h"
#include "backends/capture/PngFile.h"
#include "backends/sdl/Letterbox.h"
#include "backends/sdl/SdlInput.h"
#include "backends/sdl/SdlWindow.h"
#include "platform/Engine.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatchesPageInfo.h"
#include "tests/support/StepUntil.h"
#include "viewer/ARcontroller.h"

#include "tests/support/CatalogueServer.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualDisplayTest.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace velmoro {
namespace {

using test::TempHome;

// Xvfb on a display number it picks itself (-displayfd), for the whole suite.
class LiveWindowTest : public test::VirtualDisplayTest {};

// ---------------------------------------------------------------------------------------------
// The shell in this process, its window on the virtual display. Events are pushed into SDL's
// queue, so they take the window's whole path: its event loop, its input (letterbox, wheel,
// keys) and the toolkit's routing.

class LiveShell {
public:
    explicit LiveShell(ShellOptions options) : shell_(std::move(options)) {}

    ::testing::AssertionResult Start()
    {
        Result<void> started = shell_.Start();
        if (!started)
            return ::testing::AssertionFailure() << started.error();
        window_ = SDL_GL_GetCurrentWindow();
        if (!window_)
            return ::testing::AssertionFailure() << "no window";
        Frames(2);
        return ::testing::AssertionSuccess();
    }

    Shell& shell() { return shell_; }
    Engine& engine() { return shell_.engine(); }
    UiSystem& ui() { return engine().services().Get<UiSystem>(); }
    SDL_Window* window() { return window_; }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            shell_.StepFrame();
    }
    bool FramesUntil(const std::function<bool()>& done, int limit = 900)
    {
        return test::StepUntil([this] { shell_.StepFrame(); }, done, limit);
    }

    Vector2 drawable() const
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return {static_cast<float>(w), static_cast<float>(h)};
    }
    Letterbox letterbox() const { return Letterbox::Fit(drawable(), {Shell::kWidthPoints, Shell::kHeightPoints}); }

    // A point of the object's rectangle in window points (top-left origin); `at` from its
    // lower-left corner as a share of its size.
    Vector2 PointOf(const SceneObject& object, Vector2 at = {0.5f, 0.5f})
    {
        std::optional<Rect> r = ui().ScreenRect(object);
        EXPECT_TRUE(r) << object.Path() << " is not laid out";
        if (!r)
            return {};
        Letterbox box = letterbox();
        Vector2 pixel = box.offset + Vector2(r->x + r->width * at.x, r->y + r->height * at.y);
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        Vector2 size = drawable();
        return {pixel.x * static_cast<float>(w) / size.x, (size.y - pixel.y) * static_cast<float>(h) / size.y};
    }
    Vector2 PointOf(const std::string& path, Vector2 at = {0.5f, 0.5f}) { return PointOf(Find(path), at); }
    SceneObject& Find(const std::string& path)
    {
        SceneObject* object = engine().FindObject(path);
        if (!object)
            throw std::runtime_error("no object " + path);
        return *object;
    }

    void Push(SDL_Event event)
    {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void MoveMouse(Vector2 at)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window_);
        e.motion.x = static_cast<Sint32>(at.x);
        e.motion.y = static_cast<Sint32>(at.y);
        Push(e);
    }
    void Button(Uint32 type, Vector2 at)
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window_);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<Sint32>(at.x);
        e.button.y = static_cast<Sint32>(at.y);
        Push(e);
    }
    // A click as a mouse makes it: move there, press, release a frame later.
    void Click(Vector2 at)
    {
        MoveMouse(at);
        Button(SDL_MOUSEBUTTONDOWN, at);
        Frames(2);
        Button(SDL_MOUSEBUTTONUP, at);
        Frames(2);
    }
    void Click(const std::string& path) { Click(PointOf(path)); }
    // Wheel notches over `at`: y > 0 away from the user, x > 0 to the right.
    void Wheel(Vector2 at, float y, float x = 0.0f)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(window_);
        e.wheel.x = static_cast<Sint32>(x);
        e.wheel.y = static_cast<Sint32>(y);
        e.wheel.preciseX = x;
        e.wheel.preciseY = y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = static_cast<Sint32>(at.x);
        e.wheel.mouseY = static_cast<Sint32>(at.y);
        Push(e);
        Frames(1);
    }
    void Key(SDL_Keycode key, Uint16 mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(window_);
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        Push(e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        Push(e);
        Frames(2);
    }
    // A modifier key pressed or let go on its own (Ctrl adds the mirrored finger to a drag).
    void Modifier(SDL_Keycode key, Uint16 mod, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(window_);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = down ? mod : static_cast<Uint16>(KMOD_NONE);
        Push(e);
        Frames(1);
    }
    void Text(const std::string& text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window_);
        std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
        Push(e);
        Frames(2);
    }
    void WindowEvent(SDL_WindowEventID what)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = static_cast<Uint8>(what);
        Push(e);
    }
    bool Resize(int width, int height)
    {
        SDL_SetWindowSize(window_, width, height);
        return FramesUntil(
            [&] {
                int w = 0, h = 0;
                SDL_GetWindowSize(window_, &w, &h);
                return w == width && h == height && letterbox().size == shell_.screenSize();
            },
            300);
    }
    // The whole window as shown, bars included.
    TexturePtr WindowShot(const std::filesystem::path& file)
    {
        DriverReply reply = shell_.driver().Execute("screenshot \"" + file.string() + "\" window");
        EXPECT_TRUE(reply.ok) << reply.message;
        Result<TexturePtr> shot = PngFile::Read(file);
        EXPECT_TRUE(shot.ok()) << shot.error();
        return shot.ok() ? shot.value() : nullptr;
    }

    // Frames until nothing has been drawn for `quiet` frames in a row.
    bool Settle(int quiet = 30, int limit = 1500)
    {
        std::uint64_t drawn = shell_.drawnFrames();
        int still = 0;
        for (int i = 0; i < limit && still < quiet; ++i) {
            shell_.StepFrame();
            still = shell_.drawnFrames() == drawn ? still + 1 : 0;
            drawn = shell_.drawnFrames();
        }
        return still >= quiet;
    }

private:
    Shell shell_;
    SDL_Window* window_ = nullptr;
};

Color32 TopLeftPixel(const Texture& picture, int x, int yFromTop)
{
    return picture.GetPixel(x, picture.height() - 1 - yFromTop);
}

// Where screenshots go: VELMORO_SCREENSHOT_DIR to keep them for a look, the test's home otherwise.
std::filesystem::path ShotFile(const TempHome& home, const std::string& name)
{
    const char* keep = std::getenv("VELMORO_SCREENSHOT_DIR");
    return (keep && *keep ? std::filesystem::path(keep) : home.path()) / name;
}

ShellOptions DemoWindow()
{
    ShellOptions options;
    options.demoScene = true;
    return options;
}

TEST_F(LiveWindowTest, TheWheelTheHoveringMouseAndTheKeysComeThroughTheWindow)
{
    TempHome home;
    LiveShell live(DemoWindow());
    ASSERT_TRUE(live.Start());
    live.Frames(5);

    UiRect& content = *live.Find("Canvas/List/Viewport/Content").GetComponent<UiRect>();
    float top = content.screenRect().yMax();
    live.Wheel(live.PointOf("Canvas/List"), -2.0f); // two notches toward the user: further down
    EXPECT_NEAR(content.screenRect().yMax() - top, 2 * SdlInput::kWheelStep, 0.5f);
    live.Wheel(live.PointOf("Canvas/Card"), -2.0f); // over the card there is nothing to scroll
    EXPECT_NEAR(content.screenRect().yMax() - top, 2 * SdlInput::kWheelStep, 0.5f);

    auto& tap = *live.Find("Canvas/Card/TapButton").GetComponent<velmoro::Button>();
    live.MoveMouse(live.PointOf("Canvas/Card/TapButton"));
    live.Frames(2);
    EXPECT_EQ(tap.state(), Control::State::Highlighted);
    live.MoveMouse(live.PointOf("Canvas/Card", {0.02f, 0.02f}));
    live.Frames(2);
    EXPECT_EQ(tap.state(), Control::State::Normal);

    // Tab goes through the controls in reading order: the button, the toggle, the field.
    auto& name = *live.Find("Canvas/Card/Name").GetComponent<InputField>();
    auto& counter = *live.Find("Canvas/Card/Counter").GetComponent<TextLabel>();
    auto& favorite = *live.Find("Canvas/Card/Favorite").GetComponent<Toggle>();
    std::vector<SceneObject*> controls = live.ui().FocusableControls();
    auto tapAt = std::find(controls.begin(), controls.end(), &tap.object());
    ASSERT_NE(tapAt, controls.end());
    for (auto at = controls.begin(); at <= tapAt; ++at)
        live.Key(SDLK_TAB);
    ASSERT_EQ(live.ui().focusedControl(), &tap.object());
    EXPECT_TRUE(live.ui().focusVisible());
    live.Key(SDLK_RETURN);
    live.Key(SDLK_SPACE);
    EXPECT_EQ(counter.text(), "Taps: 2") << "Enter and Space press the focused button";
    live.Key(SDLK_TAB);
    ASSERT_EQ(live.ui().focusedControl(), &favorite.object());
    live.Key(SDLK_SPACE);
    EXPECT_TRUE(favorite.isOn());
    live.Key(SDLK_TAB);
    EXPECT_TRUE(name.isFocused()) << "Tab reaches the field and opens it for typing";
    live.Text("Zo\xC3\xAB");
    EXPECT_EQ(name.text(), "Zo\xC3\xAB");
    live.Key(SDLK_ESCAPE);
    EXPECT_FALSE(name.isFocused());
    EXPECT_EQ(live.Find("Canvas/Card/Greeting").GetComponent<TextLabel>()->text(), "Hello, Zo\xC3\xAB");
    live.Key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(live.ui().focusedControl(), &favorite.object()) << "Shift+Tab goes back";

    // A click hides the ring; Ctrl+Q quits.
    live.Click("Canvas/Card/TapButton");
    EXPECT_FALSE(live.ui().focusVisible());
    EXPECT_EQ(counter.text(), "Taps: 3");
    live.Key(SDLK_q, KMOD_LCTRL);
    EXPECT_FALSE(live.shell().isOpen()) << "Ctrl+Q ends the app";
}

TEST_F(LiveWindowTest, ThePhoneScreenScalesToAnyWindowWithThePageBesideIt)
{
    TempHome home;
    LiveShell live(DemoWindow());
    ASSERT_TRUE(live.Start());
    const Color32 page{245, 245, 245, 255}, navy{46, 52, 88, 255};
    auto& counter = *live.Find("Canvas/Card/Counter").GetComponent<TextLabel>();

    const struct {
        int width, height;
        const char* file;
    } sizes[] = {{860, 932, "wide.png"}, {430, 1100, "tall.png"}, {600, 700, "small.png"}};
    int taps = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.file);
        ASSERT_TRUE(live.Resize(size.width, size.height));
        Letterbox box = live.letterbox();
        EXPECT_FLOAT_EQ(box.scale,
                        std::min(static_cast<float>(size.width) / 430.0f, static_cast<float>(size.height) / 932.0f));
        EXPECT_EQ(live.shell().pixelsPerPoint(), box.scale);
        live.Frames(3);
        TexturePtr shot = live.WindowShot(ShotFile(home, size.file));
        ASSERT_NE(shot, nullptr);
        ASSERT_EQ(shot->width(), size.width);
        ASSERT_EQ(shot->height(), size.height);
        // The bars beside the phone's screen take the page's colour; the screen is drawn whole
        // at its scale: the navy header at its top left, the page at its bottom.
        int left = static_cast<int>(box.offset.x), top = size.height - static_cast<int>(box.offset.y + box.size.y);
        if (left > 0) {
            EXPECT_EQ(TopLeftPixel(*shot, left / 2, size.height / 2), page);
        }
        if (top > 0) {
            EXPECT_EQ(TopLeftPixel(*shot, size.width / 2, top / 2), page);
        }
        EXPECT_EQ(TopLeftPixel(*shot, left + static_cast<int>(5 * box.scale), top + static_cast<int>(5 * box.scale)),
                  navy);
        EXPECT_EQ(TopLeftPixel(*shot, left + 2, top + static_cast<int>(box.size.y) - 3), page);

        // A click lands on what is drawn under it; on the bars it touches nothing.
        live.Click(live.PointOf("Canvas/Card/TapButton"));
        EXPECT_EQ(counter.text(), "Taps: " + std::to_string(++taps));
        if (left > 2) {
            live.Click(Vector2(1.0f, static_cast<float>(size.height) * 0.2f));
            EXPECT_EQ(counter.text(), "Taps: " + std::to_string(taps));
        }
    }

    // Smaller than the smallest readable phone, the window does not go.
    SDL_SetWindowSize(live.window(), 200, 300);
    live.Frames(10);
    int w = 0, h = 0;
    SDL_GetWindowSize(live.window(), &w, &h);
    EXPECT_GE(w, static_cast<int>(430 * SdlWindow::kMinimumScale));
    EXPECT_GE(h, static_cast<int>(932 * SdlWindow::kMinimumScale));
}

// ---------------------------------------------------------------------------------------------
// The shop, on the reference service, with a stand-in for xdg-open on PATH that writes down the
// addresses it is asked to open.

// The reference service's demo account (its password is the tests' own, CatalogueServer's).
constexpr const char* kDemoEmail = "demo@velmoro.example";

class ShopWindowInputTest : public test::VirtualDisplayTest {
protected:
    static void SetUpTestSuite()
    {
        VirtualDisplayTest::SetUpTestSuite();
        service_ = new test::CatalogueServer();
        ASSERT_TRUE(service_->Start()) << service_->Stderr();
    }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
        VirtualDisplayTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        std::filesystem::path bin = home_.path() / "bin";
        std::filesystem::create_directories(bin);
        opened_ = home_.path() / "opened.txt";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened_.string() << "'\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);

        ShellOptions options;
        options.serviceUrl = service_->base_url();
        live_ = std::make_unique<LiveShell>(options);
        ASSERT_TRUE(live_->Start());
        // The first run shows the help; it is skipped as a user would.
        ASSERT_TRUE(live_->FramesUntil([&] { return ui().HomeItemContent->childCount() > 0; }));
        ASSERT_TRUE(live_->FramesUntil(
            [&] { return ui().helpSkipButton.get() && live_->ui().IsDrawn(ui().helpSkipButton->object()); }));
        live_->Click(live_->PointOf(ui().helpSkipButton->object()));
        ASSERT_TRUE(live_->FramesUntil([&] { return !live_->ui().IsDrawn(ui().helpSkipButton->object()); }));
    }
    void TearDown() override
    {
        live_.reset();
        setenv("PATH", oldPath_.c_str(), 1);
    }

    UiController& ui() { return *UiController::Instance.get(); }
    WatchesPageInfo& watchPage() { return *WatchesPageInfo::Instance.get(); }
    SceneObject& popUp() { return *WarningController::Instance->PopUpObject.get(); }
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> lines;
        std::ifstream in(opened_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Drawn(SceneObject* object) { return object && live_->ui().IsDrawn(*object); }

    // The catalogue (it opens on the brands), then the first brand's watches.
    void OpenFirstBrandsWatches()
    {
        live_->Click(live_->PointOf(ui().CategoriesButton->object()));
        SceneObject& brands = *ui().BrandPageContent.get();
        ASSERT_TRUE(live_->FramesUntil([&] { return brands.childCount() > 0 && Drawn(brands.GetChild(0)); }));
        live_->Frames(30);
        live_->Click(live_->PointOf(*brands.GetChild(0)));
        SceneObject& list = *ui().WatchesListPage.get();
        ASSERT_TRUE(live_->FramesUntil([&] { return list.childCount() > 0 && Drawn(list.GetChild(0)); }));
        live_->Frames(40); // the list has slid in
    }

    static inline test::CatalogueServer* service_ = nullptr;
    TempHome home_;
    std::filesystem::path opened_;
    std::string oldPath_;
    std::unique_ptr<LiveShell> live_;
};

TEST_F(ShopWindowInputTest, TheWheelScrollsTheCatalogueARowOpensItsWatchAndEscapeGoesBack)
{
    live_->Click(live_->PointOf(ui().CategoriesButton->object()));
    SceneObject& brands = *ui().BrandPageContent.get();
    ASSERT_TRUE(live_->FramesUntil([&] { return brands.childCount() >= 6 && Drawn(brands.GetChild(0)); }));
    live_->Frames(30);
    // The first page does not fill the screen: a turn of the wheel, once it rests, loads on as
    // a drag to the end does; then the wheel moves the tiles.
    const std::size_t firstPage = brands.childCount();
    Vector2 tiles = live_->PointOf(*brands.GetChild(0));
    live_->Wheel(tiles, -3.0f);
    ASSERT_TRUE(live_->FramesUntil([&] { return brands.childCount() > firstPage; }, 300));
    UiRect& grid = *brands.GetComponent<UiRect>();
    float before = grid.screenRect().yMax();
    ASSERT_TRUE(live_->FramesUntil(
        [&] {
            live_->Wheel(tiles, -1.0f);
            return grid.screenRect().yMax() > before + 100.0f;
        },
        300))
        << "the tiles below the first screen come up";
    live_->Wheel(tiles, 40.0f);
    ASSERT_TRUE(live_->FramesUntil([&] { return std::abs(grid.screenRect().yMax() - before) < 0.5f; }, 120))
        << "back at the top, past which it springs back";

    OpenFirstBrandsWatches();
    SceneObject& list = *ui().WatchesListPage.get();
    SceneObject& row = *list.GetChild(0);
    // The list a notch down, the mouse over its first row: a look at the hover and the indicator.
    live_->Wheel(live_->PointOf(row), -1.0f);
    live_->MoveMouse(live_->PointOf(row, {0.55f, 0.5f}));
    live_->Frames(8);
    live_->WindowShot(ShotFile(home_, "watches-list.png"));
    const std::string name = row.GetChild(1)->GetChild(0)->GetComponent<TextLabel>()->text();
    // On the row, right of its picture and clear of the heart and "Try on".
    live_->Click(live_->PointOf(row, {0.55f, 0.5f}));
    ASSERT_TRUE(live_->FramesUntil([&] {
        return Drawn(watchPage().WatchPage.get()) && watchPage().WatchNameText->text() == name;
    })) << "the whole row opens its watch";
    live_->Frames(30);

    // Three quick clicks on "Buy" open the shop's page once; a click a second later again.
    ASSERT_TRUE(watchPage().WatchBuyButton->interactable());
    Vector2 buy = live_->PointOf(watchPage().WatchBuyButton->object());
    for (int i = 0; i < 3; ++i)
        live_->Click(buy);
    ASSERT_TRUE(live_->FramesUntil([&] { return !Opened().empty(); }, 300));
    live_->Frames(70); // more than a second: a frame lasts a display refresh at least
    EXPECT_EQ(Opened().size(), 1u);
    live_->Click(buy);
    ASSERT_TRUE(live_->FramesUntil([&] { return Opened().size() == 2; }, 300));
    EXPECT_EQ(Opened()[0], Opened()[1]);

    live_->Key(SDLK_ESCAPE);
    ASSERT_TRUE(live_->FramesUntil([&] { return !watchPage().WatchPage->activeInHierarchy(); }, 120))
        << "Escape leaves the watch page by its back arrow";
    live_->Frames(10);
    EXPECT_TRUE(Drawn(&list));
    live_->Key(SDLK_ESCAPE);
    ASSERT_TRUE(live_->FramesUntil([&] { return Drawn(brands.GetChild(0)) && !Drawn(&row); }, 120))
        << "and the watches list by its own";
}

// The title bar names the page the shopper looks at.
TEST_F(ShopWindowInputTest, TheWindowsTitleNamesThePage)
{
    auto title = [&] { return std::string(SDL_GetWindowTitle(live_->window())); };
    auto becomes = [&](const std::string& wanted) {
        return live_->FramesUntil([&] { return title() == wanted; }, 300);
    };
    EXPECT_TRUE(becomes("Home \u2013 Velmoro")) << title();
    live_->Click(live_->PointOf(ui().ProfileButton->object()));
    EXPECT_TRUE(becomes("Profile \u2013 Velmoro")) << title();
    live_->Click(live_->PointOf(ui().SettingsButton->object()));
    EXPECT_TRUE(becomes("Settings \u2013 Velmoro")) << title();
    OpenFirstBrandsWatches();
    EXPECT_EQ(title(), "Catalogue \u2013 Velmoro");
    SceneObject& row = *ui().WatchesListPage->GetChild(0);
    const std::string name = row.GetChild(1)->GetChild(0)->GetComponent<TextLabel>()->text();
    live_->Click(live_->PointOf(row, {0.55f, 0.5f}));
    EXPECT_TRUE(becomes(name + " \u2013 Velmoro")) << title();
    live_->Key(SDLK_ESCAPE);
    EXPECT_TRUE(becomes("Catalogue \u2013 Velmoro")) << title();
}

TEST_F(ShopWindowInputTest, ACtrlDragOnTheWatchPagesPreviewPinchesTheModelAndLeavesTheDetailsStill)
{
    OpenFirstBrandsWatches();
    live_->Click(live_->PointOf(*ui().WatchesListPage->GetChild(0), {0.55f, 0.5f}));
    ASSERT_TRUE(live_->FramesUntil([&] { return Drawn(watchPage().WatchPage.get()); }));
    // The model is read off the main thread: the pinch needs it in place.
    ASSERT_TRUE(live_->FramesUntil([&] { return static_cast<bool>(ARcontroller::Instance->ARObject); }));
    live_->Frames(40);
    SceneObject& preview = *ARcontroller::Instance->rotateObjectIn3DMode.get();
    SceneObject& holder = *ARcontroller::Instance->ARObjectParentIn3D.get();
    UiRect& details = *watchPage().WatchInfoPanelItemsContainer->GetComponent<UiRect>();
    const Rect detailsBefore = details.screenRect();
    const float scaleBefore = holder.transform().localScale.x;

    // Pressed right of the preview's centre, Ctrl down, then outwards: the mirrored finger goes
    // the other way inside the preview, a spreading pinch. Mirrored about the window's centre it
    // would land on the details below and drag them.
    Vector2 from = live_->PointOf(preview, {0.6f, 0.5f});
    Vector2 to = live_->PointOf(preview, {0.9f, 0.5f});
    live_->MoveMouse(from);
    live_->Button(SDL_MOUSEBUTTONDOWN, from);
    live_->Frames(1);
    live_->Modifier(SDLK_LCTRL, KMOD_LCTRL, true);
    for (int step = 1; step <= 12; ++step) {
        live_->MoveMouse(from + (to - from) * (static_cast<float>(step) / 12.0f));
        live_->Frames(1);
    }
    live_->Button(SDL_MOUSEBUTTONUP, to);
    live_->Modifier(SDLK_LCTRL, KMOD_LCTRL, false);
    live_->Frames(30);

    EXPECT_GT(holder.transform().localScale.x, scaleBefore + 0.01f) << "the model grew under the pinch";
    EXPECT_EQ(details.screenRect(), detailsBefore) << "the details did not move";
}

// A turning model is drawn in every frame; once nothing moves (the press on the preview or the
// viewer stopped the spin), not one frame more is drawn, on the watch page and in the full-screen
// 3D view alike.
TEST_F(ShopWindowInputTest, AStill3DViewIsNotDrawnAgainAndATurningOneIsDrawnEveryFrame)
{
    OpenFirstBrandsWatches();
    live_->Click(live_->PointOf(*ui().WatchesListPage->GetChild(0), {0.55f, 0.5f}));
    ASSERT_TRUE(live_->FramesUntil([&] { return Drawn(watchPage().WatchModelView.get()); }, 900));
    Shell& shell = live_->shell();
    for (const bool viewer : {false, true}) {
        SCOPED_TRACE(viewer ? "the full-screen 3D view" : "the watch page's preview");
        if (viewer) {
            // Try on opens AR; its 3D button the 3D view, where the model spins again.
            live_->Click(live_->PointOf(watchPage().WatchTryButton->object()));
            ASSERT_TRUE(
                live_->FramesUntil([&] { return Drawn(&live_->Find("Canvas/AR3DPage/ScanMarker/ThreeD")); }, 900));
            live_->Frames(20);
            live_->Click("Canvas/AR3DPage/ScanMarker/ThreeD");
            ASSERT_TRUE(
                live_->FramesUntil([&] { return ARcontroller::Instance->camera3D->object().activeSelf(); }, 120));
        }
        live_->Frames(10);
        std::uint64_t drawn = shell.drawnFrames();
        live_->Frames(30);
        EXPECT_GE(shell.drawnFrames(), drawn + 29) << "the spinning model is drawn in every frame";

        live_->Click(viewer ? live_->PointOf("Canvas/AR3DPage/TouchArea")
                            : live_->PointOf(*ARcontroller::Instance->rotateObjectIn3DMode.get()));
        ASSERT_TRUE(live_->Settle()) << "the press stopped the spin and the view came to rest";
        drawn = shell.drawnFrames();
        live_->Frames(90);
        EXPECT_EQ(shell.drawnFrames(), drawn) << "a still 3D view is not drawn again";
        EXPECT_TRUE(shell.Idle());
    }
}

TEST_F(ShopWindowInputTest, PopUpsAndTheLogInFormAnswerTheKeyboard)
{
    OpenFirstBrandsWatches();
    SceneObject& row = *ui().WatchesListPage->GetChild(0);
    SceneObject& heart = row.GetComponentInChildren<Toggle>(IncludeInactive::Yes)->object();

    // Logged out, a heart asks to log in, with a close control: Escape closes it, Enter takes it.
    live_->Click(live_->PointOf(heart));
    ASSERT_TRUE(live_->FramesUntil([&] { return popUp().activeSelf(); }, 60));
    live_->Key(SDLK_ESCAPE);
    ASSERT_TRUE(live_->FramesUntil([&] { return !popUp().activeSelf(); }, 60));
    EXPECT_TRUE(Drawn(&row)) << "closed, the list is still there";
    live_->Click(live_->PointOf(heart));
    ASSERT_TRUE(live_->FramesUntil([&] { return popUp().activeSelf(); }, 60));
    live_->Key(SDLK_RETURN);
    SceneObject& email = ui().l_email->object();
    ASSERT_TRUE(live_->FramesUntil([&] { return !popUp().activeSelf() && Drawn(&email); }, 120))
        << "Enter took the pop-up's \"Log-In\" to the log-in form";

    // Tab into the form, type, Tab on, type, Enter: logged in.
    live_->Key(SDLK_TAB);
    EXPECT_TRUE(ui().l_email->isFocused());
    live_->Text(kDemoEmail);
    live_->Key(SDLK_TAB);
    EXPECT_TRUE(ui().l_password->isFocused());
    live_->Text(test::CatalogueServer::kDemoPassword);
    live_->Key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_TRUE(ui().l_email->isFocused()) << "Shift+Tab goes back";
    EXPECT_EQ(ui().l_email->text(), kDemoEmail);
    live_->Key(SDLK_TAB);
    live_->Key(SDLK_RETURN);
    ASSERT_TRUE(live_->FramesUntil([&] { return UiController::isUserLoggedIn(); }, 600))
        << "Enter in the last field logs in";
}

TEST_F(ShopWindowInputTest, TheShopIsWorkedByKeysAloneFromTheMenuToAWatchListAndBack)
{
    UiSystem& toolkit = live_->ui();
    // Tab round to a control, at most once through everything on screen.
    auto tabTo = [&](SceneObject& target) {
        for (int i = 0; i < 80 && toolkit.focusedControl() != &target; ++i)
            live_->Key(SDLK_TAB);
        return toolkit.focusedControl() == &target;
    };

    SceneObject& menuButton = ui().CategoriesButton->object();
    ASSERT_TRUE(tabTo(menuButton)) << "the bottom menu is in the Tab order";
    EXPECT_TRUE(toolkit.focusVisible());
    live_->Key(SDLK_RETURN);
    SceneObject& brands = *ui().BrandPageContent.get();
    ASSERT_TRUE(live_->FramesUntil([&] { return brands.childCount() >= 4 && Drawn(brands.GetChild(3)); }));
    live_->Frames(30);
    SceneObject* first = toolkit.focusedControl();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsChildOf(*ui().CategoriesPage.get()))
        << "the catalogue's first control has the focus, not " << first->Path();

    // Into the brands' grid, along it and down it with the arrows.
    ASSERT_TRUE(tabTo(*brands.GetChild(0)));
    live_->Key(SDLK_RIGHT);
    EXPECT_EQ(toolkit.focusedControl(), brands.GetChild(1));
    live_->Key(SDLK_DOWN);
    EXPECT_EQ(toolkit.focusedControl(), brands.GetChild(3));
    live_->Frames(10);
    live_->WindowShot(ShotFile(home_, "focus-tile.png"));

    // Enter opens the brand's watches: the list's first control takes the focus; Escape goes
    // back, and the focus with it to the tile that opened the list.
    live_->Key(SDLK_RETURN);
    SceneObject& back = ui().WatchesListBackButton->object();
    ASSERT_TRUE(live_->FramesUntil([&] { return toolkit.focusedControl() == &back; }, 180));
    SceneObject& list = *ui().WatchesListPage.get();
    ASSERT_TRUE(live_->FramesUntil([&] { return list.childCount() > 0 && Drawn(list.GetChild(0)); }));
    live_->Frames(40);
    live_->Key(SDLK_TAB);
    EXPECT_TRUE(toolkit.focusedControl() && toolkit.focusedControl()->IsChildOf(list)) << "then the rows of the list";
    live_->Key(SDLK_w, KMOD_LCTRL);
    ASSERT_TRUE(live_->FramesUntil([&] { return toolkit.focusedControl() == brands.GetChild(3); }, 180))
        << "Ctrl+W went back, and the focus to the tile, not "
        << (toolkit.focusedControl() ? toolkit.focusedControl()->Path() : "none");
    EXPECT_TRUE(toolkit.focusVisible());
}

TEST_F(ShopWindowInputTest, TypingASearchAndEnterListsTheWatchesThatMatchOrSaysNoneDo)
{
    live_->Click(live_->PointOf(ui().CategoriesButton->object()));
    SceneObject& brands = *ui().BrandPageContent.get();
    ASSERT_TRUE(live_->FramesUntil([&] { return brands.childCount() > 0 && Drawn(brands.GetChild(0)); }));
    live_->Frames(30);
    InputField& field = *ui().SearchInputFild.get();
    SceneObject& list = *ui().WatchesListPage.get();

    live_->Click(live_->PointOf(field.object()));
    ASSERT_TRUE(field.isFocused());
    live_->Text("Steel");
    live_->Key(SDLK_RETURN);
    ASSERT_TRUE(live_->FramesUntil([&] { return list.childCount() > 0 && Drawn(list.GetChild(0)); }, 600));
    live_->Frames(60); // the list has slid in, its pictures are in
    EXPECT_EQ(ui().WatchesListNameText->text(), "Search: Steel");
    EXPECT_FALSE(Drawn(&ui().WatchesListPlaceholder->object()));
    live_->WindowShot(ShotFile(home_, "search.png"));

    // Back, another tab (which empties the field), and a search that matches nothing.
    live_->Key(SDLK_ESCAPE);
    live_->Frames(30);
    live_->Click("Canvas/UIBackground/CategoriesPage/CategoryContent/Shops");
    EXPECT_EQ(field.text(), "");
    live_->Frames(30);
    live_->Click(live_->PointOf(field.object()));
    live_->Text("no such watch");
    live_->Key(SDLK_RETURN);
    TextLabel& placeholder = *ui().WatchesListPlaceholder.get();
    ASSERT_TRUE(live_->FramesUntil([&] { return Drawn(&placeholder.object()); }, 600));
    live_->Frames(40);
    EXPECT_EQ(placeholder.text(), "No watches match no such watch");
    EXPECT_EQ(list.childCount(), 0u);
    live_->WindowShot(ShotFile(home_, "search-no-match.png"));
}

TEST_F(ShopWindowInputTest, AnIdleWindowDrawsNothingUntilSomethingChanges)
{
    ASSERT_TRUE(live_->FramesUntil([&] { return ui().HomeItemContent->childCount() == 10; }));
    Shell& shell = live_->shell();
    // The feed and its pictures are in (pictures below the screen may still be on their way
    // without changing the picture); then nothing moves.
    ASSERT_TRUE(live_->FramesUntil([&] { return shell.Idle(); }, 1500));
    std::uint64_t drawn = shell.drawnFrames();
    live_->Frames(60);
    EXPECT_EQ(shell.drawnFrames(), drawn);
    EXPECT_TRUE(shell.Idle());

    Vector2 feed = live_->PointOf(*ui().HomeItemContent->GetChild(0));
    const auto wheeled = std::chrono::steady_clock::now();
    live_->Wheel(feed, -1.0f);
    EXPECT_GT(shell.drawnFrames(), drawn) << "input that changes the picture is drawn in its own frame";
    // Not idle while the frame drawn is younger than the settling time. On a machine so loaded
    // that drawing and showing that one frame took longer, the app may rightly be idle already.
    const bool idle = shell.Idle();
    if (std::chrono::steady_clock::now() - wheeled < std::chrono::duration<double>(Shell::kSettleSeconds)) {
        EXPECT_FALSE(idle);
    }
    ASSERT_TRUE(live_->Settle());

    // Minimised, it draws nothing, though the feed moves; shown again, it draws at once.
    live_->WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    live_->Frames(1);
    drawn = shell.drawnFrames();
    live_->Wheel(feed, -1.0f);
    live_->Frames(20);
    EXPECT_EQ(shell.drawnFrames(), drawn);
    EXPECT_TRUE(shell.Idle());
    live_->WindowEvent(SDL_WINDOWEVENT_RESTORED);
    live_->Frames(1);
    EXPECT_EQ(shell.drawnFrames(), drawn + 1);
}

} // namespace
} // namespace velmoro
