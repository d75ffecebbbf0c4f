// Input routing: which object a touch goes to, clicks, pointer down/up/exit, the current
// selection, and the queries the automation driver makes.

#include "tests/support/UiTestKit.h"

#include "platform/ui/AlphaGroup.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Records the pointer events that reach its object, as a help pager's page does.
struct PointerLog final : Component, PointerDownReceiver, PointerUpReceiver, PointerExitReceiver {
    std::vector<std::string> events;
    void OnPointerDown(const PointerEvent&) override { events.push_back("down"); }
    void OnPointerUp(const PointerEvent&) override { events.push_back("up"); }
    void OnPointerExit(const PointerEvent&) override { events.push_back("exit"); }
};

// Two buttons side by side on a full-screen page.
struct TwoButtons {
    Button* a = nullptr;
    Button* b = nullptr;
    SceneObject* page = nullptr;
    int aClicks = 0, bClicks = 0;
    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        RawImage* background = ui::CreateImage(*canvas, "Page", Color::White());
        page = &background->object();
        ui::RectOf(*page).Stretch();
        a = ui::CreateButton(*page, "A", "A");
        ui::RectOf(a->object()).Place({0, 0}, {50, 100}, {100, 50});
        b = ui::CreateButton(*page, "B", "B");
        ui::RectOf(b->object()).Place({0, 0}, {250, 100}, {100, 50});
        a->onClick.AddListener([this] { ++aClicks; });
        b->onClick.AddListener([this] { ++bClicks; });
    }
};

TEST(InputRouting, AClickIsAPressAndAReleaseOnTheSameButton)
{
    UiFixture f({400, 800});
    TwoButtons s;
    f.Load([&](Engine& e) { s.Build(e); });
    f.Tap({100, 125});
    EXPECT_EQ(s.aClicks, 1);
    EXPECT_EQ(s.bClicks, 0);

    // Down on A, slide onto B, up there: neither is clicked.
    f.Press({100, 125});
    f.MoveTo({300, 125}, 4);
    f.Release();
    EXPECT_EQ(s.aClicks, 1);
    EXPECT_EQ(s.bClicks, 0);

    // Down on A, wander off and come back: still a click, as the finger lifts over A.
    f.Press({100, 125});
    f.MoveTo({100, 300}, 3);
    EXPECT_FALSE(s.a->isPressed()) << "shows unpressed while the finger is off it";
    f.MoveTo({110, 125}, 3);
    EXPECT_TRUE(s.a->isPressed());
    f.Release();
    EXPECT_EQ(s.aClicks, 2);
}

TEST(InputRouting, PointerEventsBubbleToTheNearestReceiverAndExitFiresOnLeaving)
{
    UiFixture f({400, 800});
    TwoButtons s;
    PointerLog* log = nullptr;
    f.Load([&](Engine& e) {
        s.Build(e);
        log = s.page->AddComponent<PointerLog>();
    });
    // The page's own picture has no receivers: the page gets down, up and exit.
    f.Tap({200, 500});
    EXPECT_EQ(log->events, (std::vector<std::string>{"down", "up", "exit"}));

    // A press on a button goes to the button, not to the page; sliding off the button and the
    // page's edge keeps the page entered until the finger lifts.
    log->events.clear();
    f.Press({100, 125});
    EXPECT_TRUE(log->events.empty());
    f.MoveTo({200, 400}, 2);
    f.Release();
    EXPECT_EQ(log->events, (std::vector<std::string>{"exit"}));
}

TEST(InputRouting, TheTopmostElementTakesTheTouchUnlessItsGroupLetsTouchesThrough)
{
    UiFixture f({400, 800});
    TwoButtons s;
    AlphaGroup* overlay = nullptr;
    int overlayTaps = 0;
    f.Load([&](Engine& e) {
        s.Build(e);
        // A pop-up card covering button A, drawn after it.
        Button* card = ui::CreateButton(*s.page->parent(), "Card", "", Color::White());
        ui::RectOf(card->object()).Place({0, 0}, {0, 0}, {200, 300});
        card->onClick.AddListener([&] { ++overlayTaps; });
        overlay = card->object().AddComponent<AlphaGroup>();
    });
    f.Tap({100, 125});
    EXPECT_EQ(overlayTaps, 1);
    EXPECT_EQ(s.aClicks, 0);
    EXPECT_EQ(f.ui->ObjectAt({100, 125}), &f.Find("Canvas/Card"));

    overlay->blocksInput = false;
    f.Step();
    f.Tap({100, 125});
    EXPECT_EQ(s.aClicks, 1);

    overlay->blocksInput = true;
    overlay->alpha = 0.0f; // faded out: neither drawn nor hit
    f.Step();
    f.Tap({100, 125});
    EXPECT_EQ(s.aClicks, 2);
    EXPECT_EQ(overlayTaps, 1);
}

TEST(InputRouting, PressingAControlSelectsItAndPressingAnythingElseClearsTheSelection)
{
    UiFixture f({400, 800});
    TwoButtons s;
    f.Load([&](Engine& e) { s.Build(e); });
    EXPECT_EQ(f.ui->currentSelected(), nullptr);
    f.Tap({100, 125});
    EXPECT_EQ(f.ui->currentSelected(), &s.a->object());
    EXPECT_TRUE(s.a->isSelected());
    f.Tap({300, 125});
    EXPECT_EQ(f.ui->currentSelected(), &s.b->object());
    EXPECT_FALSE(s.a->isSelected());
    f.Tap({200, 600}); // the page's background
    EXPECT_EQ(f.ui->currentSelected(), nullptr);
    EXPECT_FALSE(s.b->isSelected());

    f.Tap({100, 125});
    s.a->object().SetActive(false);
    EXPECT_EQ(f.ui->currentSelected(), nullptr) << "a hidden control is no longer selected";
}

TEST(InputRouting, ScreenRectsVisibilityAndHitsForOutsideTools)
{
    UiFixture f({400, 800}, 3.0f);
    TwoButtons s;
    f.Load([&](Engine& e) { s.Build(e); });
    EXPECT_EQ(f.ui->ScreenRect(s.a->object()), (Rect{150, 300, 300, 150}));
    EXPECT_TRUE(f.ui->IsDrawn(s.a->object()));
    EXPECT_EQ(f.ui->ObjectAt({300, 375}), &s.a->object());
    EXPECT_EQ(f.ui->ObjectAt({1, 1}), s.page);

    s.a->object().SetActive(false);
    f.Step();
    EXPECT_FALSE(f.ui->ScreenRect(s.a->object()).has_value());
    EXPECT_FALSE(f.ui->IsDrawn(s.a->object()));
    EXPECT_EQ(f.ui->ObjectAt({300, 375}), s.page);

    ui::RectOf(s.b->object()).anchoredPosition = {1000, 100}; // moved off screen
    f.Step();
    EXPECT_TRUE(f.ui->ScreenRect(s.b->object()).has_value());
    EXPECT_FALSE(f.ui->IsDrawn(s.b->object()));
}

} // namespace
