// Scroll views: normalized positions, dragging with the finger, elastic ends, inertia, drag
// events for neighbours on the same object, and the viewport's clip.

#include "tests/support/UiTestKit.h"

#include "platform/ui/Button.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Hears the drags of the scroll view it sits beside, as the app's pagination does.
struct DragEnds final : Component, BeginDragReceiver, EndDragReceiver {
    // The counts let a test tell a missing event from a repeated one.
    int begins = 0;
    int ends = 0;
    // The start value lies far outside what the tests accept, so a test that reads it without a
    // drag end having arrived fails.
    float positionAtEnd = 99.0f;
    void OnBeginDrag(const PointerEvent&) override { ++begins; }
    void OnEndDrag(const PointerEvent&) override
    {
        ++ends;
        // The position is taken inside the callback, because the view may start to spring back in
        // the frames that follow and a later reading would miss the overshoot.
        positionAtEnd = object().GetComponent<ScrollView>()->verticalNormalizedPosition();
    }
};

// A 300 x 400 viewport at (50, 100) over a column of 16 rows of 100: 1600 high.
struct ListScene {
    // These pointers are filled by Build and refer to objects in the fixture's scene, so they are
    // usable once the scene has been built. `rows` runs from the top of the list down.
    ScrollView* scroll = nullptr;
    DragEnds* ends = nullptr;
    std::vector<Button*> rows;
    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        // The background is created before the list, so it lies behind it and takes the touches
        // that the list does not.
        ui::CreateImage(*canvas, "Background", Color::White())->object().GetComponent<UiRect>()->Stretch();
        // The `true` makes the view scroll vertically; the strip in a later test passes false to
        // scroll sideways.
        scroll = ui::CreateScrollView(*canvas, "List", true, 0.0f);
        ui::RectOf(scroll->object()).Place({0, 0}, {50, 100}, {300, 400});
        ends = scroll->object().AddComponent<DragEnds>();
        SceneObject& content = scroll->content->object();
        for (int i = 0; i < 16; ++i) {
            Button* row = ui::CreateButton(content, std::to_string(i), "Row " + std::to_string(i));
            row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 100;
            row->colors.fadeDuration = 0;
            rows.push_back(row);
        }
    }
    // The screen y of the content's upper edge. It is 500 with the list at its top, rises as the
    // content moves up, and reaches 500 + (1600 - 400) = 1700 at the bottom.
    float contentTop() const { return scroll->content->screenRect().yMax(); }
};

TEST(ScrollView, NormalizedPositionIsZeroAtTheBottomAndOneAtTheTop)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    EXPECT_FLOAT_EQ(s.scroll->verticalNormalizedPosition(), 1.0f) << "a list starts at its top";
    EXPECT_FLOAT_EQ(s.contentTop(), 500.0f);

    std::vector<Vector2> heard;
    // The listener is added after the first layout, so `heard` holds just the changes made by the
    // loop. Each case differs from the position before it, beginning at 1, which makes four events
    // due.
    s.scroll->onValueChanged.AddListener([&](Vector2 v) { heard.push_back(v); });
    // The content's top is 500 + (1 - position) * 1200, so 0.25 gives 500 + 900.
    const struct {
        float position;
        float contentTop; // 1600 high in a 400 high viewport whose top is at 500
    } cases[] = {{0.0f, 500.0f + 1200.0f}, {0.5f, 500.0f + 600.0f}, {0.25f, 500.0f + 900.0f}, {1.0f, 500.0f}};
    for (const auto& c : cases) {
        s.scroll->SetVerticalNormalizedPosition(c.position);
        f.Step();
        EXPECT_NEAR(s.scroll->verticalNormalizedPosition(), c.position, 1e-4f);
        EXPECT_NEAR(s.contentTop(), c.contentTop, 0.01f);
    }
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_NEAR(heard[0].y, 0.0f, 1e-4f);
}

TEST(ScrollView, PositionSetBeforeTheFirstLayoutIsApplied)
{
    UiFixture f({400, 800});
    ListScene s;
    // The scene is loaded through the engine because the fixture's Load also steps a frame. Here
    // the position is set while the content has no laid-out height yet, so the view has to keep it
    // until the first layout.
    f.engine.LoadScene([&](Engine& e) { s.Build(e); });
    s.scroll->SetVerticalNormalizedPosition(0.0f);
    f.Step();
    EXPECT_NEAR(s.scroll->verticalNormalizedPosition(), 0.0f, 1e-4f);
    EXPECT_NEAR(s.contentTop(), 1700.0f, 0.01f);
}

TEST(ScrollView, DragMovesContentWithTheFingerAndNeighboursHearBeginAndEnd)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    // Without this the content would glide on after the release and the check for 750 would not
    // hold.
    s.scroll->inertia = false;
    int clicks = 0;
    // All rows share one counter, so a click on the wrong row would be counted too.
    for (Button* row : s.rows)
        row->onClick.AddListener([&] { ++clicks; });

    f.Press({200, 200});
    // The finger travels 250 in ten steps of 25, and the content's top must travel the same 250.
    f.MoveTo({200, 450}, 10);
    f.Step();
    // The content stays under the finger, from where it went down.
    EXPECT_NEAR(s.contentTop(), 500.0f + 250.0f, 0.01f);
    EXPECT_TRUE(s.scroll->isDragging());
    EXPECT_EQ(s.ends->begins, 1);
    f.Release();
    f.Step();
    EXPECT_EQ(s.ends->ends, 1);
    EXPECT_EQ(clicks, 0) << "a drag that began on a row is not a click on it";
    EXPECT_NEAR(s.contentTop(), 750.0f, 0.01f) << "without inertia it stays where it was let go";
    EXPECT_GT(s.scroll->verticalNormalizedPosition(), 0.0f);
    EXPECT_LT(s.scroll->verticalNormalizedPosition(), 1.0f);

    // With the top at 750, row 5 spans y 150 to 250, so the tap lands in its middle.
    f.Tap({200, 200});
    EXPECT_EQ(clicks, 1) << "a tap on a row still clicks it";
}

TEST(ScrollView, PastTheEndItStretchesBelowZeroAndSpringsBack)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    s.scroll->SetVerticalNormalizedPosition(0.0f);
    f.Step();
    // Pull the end of the list up by 300 more points.
    f.Press({200, 150});
    // The list already rests at its bottom, so the whole movement goes into the overshoot. An
    // overshoot of 60, for example, would read as 1 - 1260 / 1200 = -0.05.
    f.MoveTo({200, 458}, 10);
    f.Step();
    float held = s.scroll->verticalNormalizedPosition();
    EXPECT_LT(held, 0.0f) << "past the end reads below 0";
    float overshoot = s.contentTop() - 1700.0f;
    EXPECT_GT(overshoot, 20.0f);
    EXPECT_LT(overshoot, 300.0f) << "the content follows the finger less than one to one";
    f.Release();
    // Release steps a single frame, so the end of the drag has to be heard in the frame that lifts
    // the finger.
    EXPECT_EQ(s.ends->ends, 1);
    EXPECT_LT(s.ends->positionAtEnd, 0.0f) << "at the end of the drag the view is past its end";
    // The 120 frames are two seconds at 60 a second. A position within 0.001 still allows 1.2
    // points of 1200, so ten more frames follow before the closer check.
    ASSERT_TRUE(f.StepUntil([&] { return std::abs(s.scroll->verticalNormalizedPosition()) < 1e-3f; }, 120))
        << "springs back within two seconds";
    f.Step(10);
    EXPECT_NEAR(s.contentTop(), 1700.0f, 0.1f);
}

TEST(ScrollView, AFlickGlidesOnAfterReleaseAndSlowsDown)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    f.Press({200, 150});
    f.MoveTo({200, 350}, 4); // fast: 50 points a frame
    // Taken before the finger lifts, so the glide is measured from where the drag itself left the
    // content.
    float atRelease = s.contentTop();
    f.Release();
    f.Step(5);
    float soon = s.contentTop();
    EXPECT_GT(soon, atRelease + 20.0f) << "it keeps moving";
    // The velocity has to become exactly zero and not just shrink. The exact comparison of two
    // positions ten frames apart, below, depends on that.
    ASSERT_TRUE(f.StepUntil([&] { return s.scroll->velocity() == Vector2(0.0f); }, 1200));
    float stopped = s.contentTop();
    f.Step(10);
    EXPECT_EQ(s.contentTop(), stopped);
    EXPECT_GT(stopped, soon);
    EXPECT_LE(stopped, 1700.0f + 0.1f) << "never left past the end";
}

TEST(ScrollView, ViewportClipsDrawingAndTouches)
{
    UiFixture f({400, 800});
    ListScene s;
    int backgroundTaps = 0;
    f.Load([&](Engine& e) { s.Build(e); });
    // The button is added once the scene is loaded, to make the background answer taps; its count
    // shows where a touch outside the viewport ends up.
    f.Find("Canvas/Background").AddComponent<Button>()->onClick.AddListener([&] { ++backgroundTaps; });
    int row4 = 0;
    s.rows[4]->onClick.AddListener([&] { ++row4; });
    f.Step();

    // Rows 0-3 are in the viewport; row 4 lies below it, where the background shows.
    EXPECT_TRUE(f.ui->IsDrawn(s.rows[3]->object()));
    EXPECT_FALSE(f.ui->IsDrawn(s.rows[4]->object()));
    // ScreenRect gives the laid-out rectangle without the clip: row 4 spans y 0 to 100, just under
    // the viewport's lower edge at 100.
    Rect row4Rect = *f.ui->ScreenRect(s.rows[4]->object());
    EXPECT_EQ(row4Rect, (Rect{50, 0, 300, 100}));
    for (const DrawItem& item : f.ui->drawList().items) {
        if (item.kind == DrawItem::Kind::Quad && item.quad.rect == row4Rect)
            ADD_FAILURE() << "row 4 is drawn outside the viewport";
        // Row 0 is inside the viewport, and its quad must still carry the viewport as its clip,
        // since scrolling can push it across the edge.
        if (item.kind == DrawItem::Kind::Quad && item.quad.rect == *f.ui->ScreenRect(s.rows[0]->object())) {
            EXPECT_TRUE(item.clipped);
            EXPECT_EQ(item.clip, (Rect{50, 100, 300, 400}));
        }
    }
    // The point (60, 50) is inside row 4's rectangle but below the viewport, so the background
    // gets the tap.
    f.Tap({row4Rect.x + 10, row4Rect.y + 50});
    EXPECT_EQ(row4, 0);
    EXPECT_EQ(backgroundTaps, 1);
    EXPECT_EQ(f.ui->ObjectAt({row4Rect.x + 10, row4Rect.y + 50}), &f.Find("Canvas/Background"));
}

} // namespace

TEST(ScrollView, TheWheelScrollsTheViewUnderThePointerAndGivesWayPastItsEnds)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    // The middle of the viewport. The first wheel goes to x 380 instead, which is past the list's
    // right edge at 350.
    const Vector2 over{200, 300};

    f.Wheel({380, 300}, {0, -120}); // beside the list: nothing there scrolls
    EXPECT_NEAR(s.contentTop(), 500.0f, 0.01f);
    f.Wheel(over, {0, -120}); // toward the bottom of the content: it moves up, at once
    EXPECT_NEAR(s.contentTop(), 620.0f, 0.01f);
    f.Wheel(over, {0, 60});
    EXPECT_NEAR(s.contentTop(), 560.0f, 0.01f);

    // Past the top: each step gives less, and the view springs back once the wheel rests.
    f.Wheel(over, {0, 60});
    EXPECT_NEAR(s.contentTop(), 500.0f, 0.01f);
    std::vector<float> overshoots;
    for (int i = 0; i < 6; ++i) {
        f.Wheel(over, {0, 120});
        // Past the top the content's upper edge sinks below 500, so the difference is taken the
        // other way round from the bottom end.
        overshoots.push_back(500.0f - s.contentTop());
    }
    EXPECT_GT(overshoots.front(), 10.0f);
    EXPECT_LT(overshoots.front(), 120.0f);
    // The gain of each later step is compared with the first step's gain, for the same 120 of
    // wheel.
    for (std::size_t i = 1; i < overshoots.size(); ++i)
        EXPECT_LT(overshoots[i] - overshoots[i - 1], overshoots[0]) << "step " << i;
    EXPECT_LT(overshoots.back(), 400.0f) << "never more than the viewport";
    EXPECT_GT(s.scroll->verticalNormalizedPosition(), 1.0f);
    ASSERT_TRUE(f.StepUntil([&] { return std::abs(s.contentTop() - 500.0f) < 0.05f; }, 120));

    // At the bottom the same, the other way round.
    s.scroll->SetVerticalNormalizedPosition(0.0f);
    f.Step();
    // At the bottom a step of 200 must move the content by something between 0 and 200.
    f.Wheel(over, {0, -200});
    EXPECT_GT(s.contentTop(), 1700.0f);
    EXPECT_LT(s.contentTop(), 1900.0f);
    ASSERT_TRUE(f.StepUntil([&] { return std::abs(s.contentTop() - 1700.0f) < 0.05f; }, 120));

    // A clamped view stops at its end.
    s.scroll->movementType = ScrollView::MovementType::Clamped;
    f.Wheel(over, {0, -200});
    EXPECT_NEAR(s.contentTop(), 1700.0f, 0.01f);
}

TEST(ScrollView, AWheelBurstEndsLikeADragOnceTheWheelRests)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    // Five steps of 400 ask for 2000 where the list has 1200 to scroll, so the burst runs past the
    // bottom.
    for (int i = 0; i < 5; ++i)
        f.Wheel({200, 300}, {0, -400});
    EXPECT_EQ(s.ends->ends, 0) << "not while the wheel turns";
    // kWheelRest is in seconds and is turned into frames at 60 a second. The two extra frames
    // cover the rounding down and the frame in which the end is sent.
    f.Step(static_cast<int>(UiSystem::kWheelRest * 60.0f) + 2);
    EXPECT_EQ(s.ends->ends, 1) << "the paging list beside it hears the end";
    EXPECT_LT(s.ends->positionAtEnd, 0.05f) << "at the end of the list";
    // A wheel burst sends an end with no begin before it, so a listener must not wait for a pair.
    EXPECT_EQ(s.ends->begins, 0);
    f.Step(30);
    EXPECT_EQ(s.ends->ends, 1) << "once a burst";
}

// A horizontal strip of 6 tiles of 150 inside the first row of a vertical list, as the home
// feed's carousels sit in the page.
TEST(ScrollView, TheWheelGoesToTheNearestViewThatMovesOnItsAxis)
{
    UiFixture f({400, 800});
    ListScene s;
    ScrollView* strip = nullptr;
    f.Load([&](Engine& e) {
        s.Build(e);
        // The strip lies in row 0, which spans y 400 to 500, so the point (200, 450) is over both
        // views and the strip is the nearer one.
        strip = ui::CreateScrollView(s.rows[0]->object(), "Strip", false, 0.0f);
        ui::RectOf(strip->object()).Stretch();
        for (int i = 0; i < 6; ++i)
            ui::CreateImage(strip->content->object(), "Tile" + std::to_string(i), Color::White())
                ->object()
                .AddComponent<LayoutSizeHint>()
                ->preferredWidth = 150;
    });
    f.Step();
    const Vector2 onStrip{200, 450};
    float stripLeft = strip->content->screenRect().x;
    // A positive x moves the content left: the strip has 6 * 150 = 900 of tiles in a width of 300,
    // so 80 is well within its range.
    f.Wheel(onStrip, {80, 0});
    EXPECT_NEAR(strip->content->screenRect().x, stripLeft - 80.0f, 0.01f) << "the horizontal wheel moves the strip";
    EXPECT_NEAR(s.contentTop(), 500.0f, 0.01f);
    f.Wheel(onStrip, {0, -100});
    EXPECT_NEAR(s.contentTop(), 600.0f, 0.01f) << "the vertical wheel passes the strip to the list";
    EXPECT_NEAR(strip->content->screenRect().x, stripLeft - 80.0f, 0.01f);
}

TEST(ScrollView, AThinIndicatorShowsWhileTheContentMovesAndFadesAfter)
{
    UiFixture f({400, 800});
    ListScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    // The indicator is recognised by its width of 3. The result points into the current draw list,
    // so the lambda is called again after each step instead of keeping an old pointer.
    auto indicator = [&]() -> const DrawQuad* {
        for (const DrawItem& item : f.ui->drawList().items)
            if (item.kind == DrawItem::Kind::Quad && item.quad.rect.width == 3.0f)
                return &item.quad;
        return nullptr;
    };
    f.Step(60);
    EXPECT_EQ(indicator(), nullptr) << "a list at rest shows none";

    // Of the 1200 to scroll, 600 is half. The bar is then 400 * 400 / 1600 = 100 high and centred
    // at 300, the middle of the viewport.
    f.Wheel({200, 300}, {0, -600}); // halfway down
    const DrawQuad* bar = indicator();
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->rect.xMax(), 350.0f - 2.0f, 0.01f) << "on the viewport's right edge";
    EXPECT_NEAR(bar->rect.height, 100.0f, 0.01f) << "the viewport's share of the content";
    EXPECT_NEAR(bar->rect.y + bar->rect.height * 0.5f, 300.0f, 0.01f) << "halfway down";

    // Two frames short of the hold time the bar must still be there, and its alpha then is the
    // mark that the fade is compared with.
    f.Step(static_cast<int>(ScrollView::kIndicatorHold * 60.0f) - 2);
    ASSERT_NE(indicator(), nullptr);
    float held = indicator()->color.a;
    f.Step(static_cast<int>(ScrollView::kIndicatorFade * 60.0f * 0.5f));
    ASSERT_NE(indicator(), nullptr);
    EXPECT_LT(indicator()->color.a, held) << "fading";
    // With the half above, this makes one and a half fade times, enough for the bar to be gone.
    f.Step(static_cast<int>(ScrollView::kIndicatorFade * 60.0f));
    EXPECT_EQ(indicator(), nullptr);
}
