// Rect layout: anchors, pivots and scale; layout groups; content-size and aspect-ratio fitters.
// Screens are 400 x 800 logical pixels, some at 2 pixels per logical pixel.

#include "tests/support/UiTestKit.h"

#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Each component is compared on its own within 0.01, so float rounding in the layout passes and a
// failure shows which of x, y, width or height is off. EXPECT rather than ASSERT lets a loop over
// a table go on to its next case, and `what` names the case that failed.
void ExpectRect(const Rect& actual, const Rect& expected, const std::string& what = {})
{
    EXPECT_NEAR(actual.x, expected.x, 0.01f) << what;
    EXPECT_NEAR(actual.y, expected.y, 0.01f) << what;
    EXPECT_NEAR(actual.width, expected.width, 0.01f) << what;
    EXPECT_NEAR(actual.height, expected.height, 0.01f) << what;
}

TEST(RectLayout, AnchorsPivotAndOffsetsPlaceTheRectangle)
{
    struct Case {
        const char* what;
        Vector2 anchorMin, anchorMax, pivot, position, sizeDelta;
        Rect expected; // pixels at 2 pixels per point, parent 400 x 800 points
    };
    // Y runs upward and a Rect starts at its lower left corner. In the second case the anchor is
    // (0, 800) in points, the offset puts the top-left pivot at (10, 780), and the 100 x 50 box
    // starts at (10, 730), which doubles to (20, 1460). Where the anchors are apart, sizeDelta is
    // added to the span between them: 400 - 40 = 360 by 800 - 100 = 700 points in the fourth case,
    // or 720 x 1400 pixels.
    const Case cases[] = {
        {"centred fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {300, 750, 200, 100}},
        {"top-left corner, pivot top-left", {0, 1}, {0, 1}, {0, 1}, {10, -20}, {100, 50}, {20, 1460, 200, 100}},
        {"bottom-right, pivot centre", {1, 0}, {1, 0}, {0.5f, 0.5f}, {-60, 40}, {100, 50}, {580, 30, 200, 100}},
        {"stretch both with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 0}, {-40, -100}, {50, 100, 720, 1400}},
        {"stretch across the top", {0, 1}, {1, 1}, {0.5f, 1.0f}, {0, -10}, {-20, 60}, {20, 1460, 760, 120}},
    };
    for (const Case& c : cases) {
        // A fixture for each case gives it its own engine and canvas, so no box from an earlier
        // case is left in the scene.
        UiFixture f({400, 800}, 2.0f);
        SceneObject* object = nullptr;
        f.Load([&](Engine& e) {
            SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
            object = ui::CreateRect(*canvas, "Box");
            UiRect& r = ui::RectOf(*object);
            r.anchorMin = c.anchorMin;
            r.anchorMax = c.anchorMax;
            r.pivot = c.pivot;
            r.anchoredPosition = c.position;
            r.sizeDelta = c.sizeDelta;
        });
        // ScreenRect answers in pixels while the fields above are in points, hence the doubled
        // table. Load has already stepped the frame that lays the box out.
        ExpectRect(*f.ui->ScreenRect(*object), c.expected, c.what);
    }
}

TEST(RectLayout, ScaleShrinksAboutThePivotAndCarriesToChildren)
{
    UiFixture f({400, 800});
    SceneObject* child = nullptr;
    SceneObject* box = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        box = ui::CreateRect(*canvas, "Box");
        ui::RectOf(*box).Place({0, 0}, {100, 100}, {200, 100}); // pivot lower left
        // The pivot stays at (100, 100) and the 200 x 100 box shrinks toward it to 100 x 50. With
        // a centred pivot the lower left corner would move as well.
        box->transform().localScale = {0.5f, 0.5f, 1.0f};
        child = ui::CreateRect(*box, "Child");
        // The margins count in the box's unscaled units: 200 x 100 less 10 on each side is 180 x
        // 80, which the box's scale turns into 90 x 40, set 5 in from its corner.
        ui::RectOf(*child).Stretch(10, 10, 10, 10);
    });
    ExpectRect(*f.ui->ScreenRect(*box), {100, 100, 100, 50});
    ExpectRect(*f.ui->ScreenRect(*child), {105, 105, 90, 40});
}

TEST(LayoutGroups, VerticalGroupStacksWithPaddingSpacingAndSkipsHiddenChildren)
{
    UiFixture f({400, 800});
    SceneObject* column = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        column = ui::CreateRect(*canvas, "Column");
        // Hung by its top-left corner, the column spans y 300 to 800, so the rows are measured
        // down from 800.
        ui::RectOf(*column).Place({0, 1}, {0, 0}, {300, 500});
        auto* group = column->AddComponent<VerticalLayoutGroup>();
        // The order is left, right, top, bottom: 300 - 10 - 20 leaves the rows 270 wide, starting
        // at x 10.
        group->padding = {10, 20, 30, 0};
        group->spacing = 5;
        group->childControlWidth = true;
        group->childForceExpandWidth = true;
        for (int i = 0; i < 4; ++i) {
            SceneObject* row = ui::CreateRect(*column, std::to_string(i));
            // The width of 50 is there to be overridden by the group. The heights 40, 50, 60 and
            // 70 stay, since the group is not told to control them.
            ui::RectOf(*row).sizeDelta = {50, 40.0f + 10.0f * static_cast<float>(i)};
        }
        // If the hidden row still took its 50 and a gap of 5, row 2 would land at y 610 instead of
        // 665.
        column->GetChild(1)->SetActive(false);
    });
    // From the top (y 800 - 30 padding): rows 0, 2, 3 of 40, 60, 70, with 5 between them.
    ExpectRect(*f.ui->ScreenRect(*column->GetChild(0)), {10, 730, 270, 40}, "row 0");
    ExpectRect(*f.ui->ScreenRect(*column->GetChild(2)), {10, 665, 270, 60}, "row 2");
    ExpectRect(*f.ui->ScreenRect(*column->GetChild(3)), {10, 590, 270, 70}, "row 3");
}

TEST(LayoutGroups, HorizontalGroupSharesSpareWidthByFlexibleSize)
{
    UiFixture f({400, 800});
    SceneObject* row = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        row = ui::CreateRect(*canvas, "Row");
        ui::RectOf(*row).Place({0, 0}, {0, 0}, {320, 40});
        auto* group = row->AddComponent<HorizontalLayoutGroup>();
        group->spacing = 10;
        group->childControlWidth = true;
        group->childControlHeight = true;
        group->childForceExpandHeight = true;
        const float flexible[] = {0, 1, 3};
        for (int i = 0; i < 3; ++i) {
            SceneObject* cell = ui::CreateRect(*row, std::to_string(i));
            auto* hint = cell->AddComponent<LayoutSizeHint>();
            hint->preferredWidth = 60;
            // A weight of 0 keeps the first cell at its preferred 60. The others get 60 + 30 and
            // 60 + 90. The hints give no height, so the 40 comes from the group expanding the
            // cells to the row.
            hint->flexibleWidth = flexible[i];
        }
    });
    // 320 - 2 * 10 spacing - 3 * 60 preferred = 120 spare, shared 1 : 3.
    ExpectRect(*f.ui->ScreenRect(*row->GetChild(0)), {0, 0, 60, 40});
    ExpectRect(*f.ui->ScreenRect(*row->GetChild(1)), {70, 0, 90, 40});
    ExpectRect(*f.ui->ScreenRect(*row->GetChild(2)), {170, 0, 150, 40});
}

TEST(LayoutGroups, GridFillsRowsAndCanShareTheWidthBetweenColumns)
{
    UiFixture f({400, 800});
    SceneObject* grid = nullptr;
    GridLayoutGroup* group = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        grid = ui::CreateRect(*canvas, "Grid");
        UiRect& r = ui::RectOf(*grid);
        r.anchorMin = {0, 1};
        r.anchorMax = {1, 1};
        r.pivot = {0.5f, 1};
        // With the anchors spread across the top, a zero delta means the full 400 of width. The
        // height of 0 is a placeholder that the fitter replaces.
        r.sizeDelta = {0, 0};
        group = grid->AddComponent<GridLayoutGroup>();
        group->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
        group->constraintCount = 2;
        group->cellSize = {0, 0}; // share the width, square cells
        group->spacing = {10, 20};
        group->padding = {15, 15, 0, 0};
        // The fitter leaves the width to the anchors, because the cell size is worked out from it,
        // and sets the height from the rows that result: 3 * 180 + 2 * 20 = 580.
        grid->AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
        for (int i = 0; i < 5; ++i)
            ui::CreateRect(*grid, std::to_string(i));
    });
    // (400 - 30 padding - 10 spacing) / 2 = 180 wide and high; three rows.
    ExpectRect(*f.ui->ScreenRect(*grid->GetChild(0)), {15, 620, 180, 180}, "cell 0");
    ExpectRect(*f.ui->ScreenRect(*grid->GetChild(1)), {205, 620, 180, 180}, "cell 1");
    ExpectRect(*f.ui->ScreenRect(*grid->GetChild(4)), {15, 220, 180, 180}, "cell 4");
    EXPECT_NEAR(grid->GetComponent<UiRect>()->size().y, 3 * 180 + 2 * 20, 0.01f);

    // The constraintCount of 2 stays set and must no longer matter. If it still did, cell 3 would
    // be in the second column, at x 125, instead of starting a row.
    group->constraint = GridLayoutGroup::Constraint::Flexible;
    group->cellSize = {100, 50};
    // Three columns need 3 * 100 + 2 * 10 = 320 and four would need 430. The second row's lower
    // edge is then at 800 - 50 - 20 - 50 = 680.
    f.Step();
    // As many 100-wide columns as fit in 370: three.
    ExpectRect(*f.ui->ScreenRect(*grid->GetChild(3)), {15, 680, 100, 50}, "cell 3 starts the second row");
}

TEST(Fitters, ContentSizeFitterFollowsTextAndChildren)
{
    UiFixture f({400, 800});
    TextLabel* label = nullptr;
    SceneObject* list = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        label = ui::CreateLabel(*canvas, "Title", "Watch", 20.0f);
        label->wrap = false;
        label->object().AddComponent<ContentSizeFitter>(FitMode::PreferredSize, FitMode::PreferredSize);
        list = ui::CreateRect(*canvas, "List");
        UiRect& r = ui::RectOf(*list);
        r.anchorMin = {0, 1};
        r.anchorMax = {1, 1};
        r.pivot = {0.5f, 1};
        auto* group = list->AddComponent<VerticalLayoutGroup>();
        group->spacing = 4;
        group->padding = {0, 0, 6, 6};
        // The group has to control the height for the hints of the items added later to count.
        group->childControlHeight = true;
        list->AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    });
    // Monospace text: 0.6 em a character, 1.25 em a line.
    Vector2 size = label->object().GetComponent<UiRect>()->size();
    EXPECT_NEAR(size.x, 5 * 12.0f, 0.01f);
    EXPECT_NEAR(size.y, 25.0f, 0.01f);
    // Seven characters of 12 make 84. The new width is read after a step, since the fitter works
    // during layout.
    label->SetText("Watches");
    f.Step();
    EXPECT_NEAR(label->object().GetComponent<UiRect>()->size().x, 7 * 12.0f, 0.01f);

    EXPECT_NEAR(list->GetComponent<UiRect>()->size().y, 12.0f, 0.01f) << "padding only";
    // These items arrive after the first layout, so the list has to notice new children as well as
    // changed text. The total is 12 of padding, 150 of items and 2 gaps of 4.
    for (int i = 0; i < 3; ++i) {
        SceneObject* item = ui::CreateRect(*list, std::to_string(i));
        item->AddComponent<LayoutSizeHint>()->preferredHeight = 50;
    }
    f.Step();
    EXPECT_NEAR(list->GetComponent<UiRect>()->size().y, 12 + 3 * 50 + 2 * 4, 0.01f);
}

TEST(Fitters, WrappedLabelInAColumnGrowsInHeight)
{
    UiFixture f({400, 800});
    TextLabel* label = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        SceneObject* column = ui::CreateRect(*canvas, "Column");
        ui::RectOf(*column).Place({0, 1}, {0, 0}, {120, 600});
        auto* group = column->AddComponent<VerticalLayoutGroup>();
        // The column fixes the label's width at 120 and the label's wrapped height follows from
        // that width, so both axes are under the group's control.
        group->childControlWidth = true;
        group->childControlHeight = true;
        label = ui::CreateLabel(*column, "Description", "one two three four", 10.0f);
    });
    // 120 wide holds 20 characters of 6: "one two three four" (18) fits one line.
    EXPECT_NEAR(label->object().GetComponent<UiRect>()->size().y, 12.5f, 0.01f);
    // At 27 characters the text passes the 20 that fit, so it breaks into two lines of 12.5.
    label->SetText("one two three four five six");
    f.Step();
    EXPECT_NEAR(label->object().GetComponent<UiRect>()->size().y, 25.0f, 0.01f);
}

TEST(Fitters, AspectRatioSetAtRunTimeIsFollowed)
{
    UiFixture f({400, 800});
    AspectRatioFitter* fitter = nullptr;
    SceneObject* picture = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        picture = ui::CreateRect(*canvas, "Picture");
        UiRect& r = ui::RectOf(*picture);
        r.anchorMin = {0, 1};
        r.anchorMax = {1, 1};
        r.pivot = {0.5f, 1};
        // The width is 400 - 40 = 360. The height of 10 is overwritten by the fitter, at ratio 1
        // with 360 and at ratio 2 with 180.
        r.sizeDelta = {-40, 10};
        fitter = picture->AddComponent<AspectRatioFitter>(AspectMode::WidthControlsHeight, 1.0f);
    });
    EXPECT_NEAR(picture->GetComponent<UiRect>()->size().y, 360.0f, 0.01f);
    fitter->SetAspectRatio(1024.0f / 512.0f); // a 1024 x 512 picture arrived
    f.Step();
    EXPECT_NEAR(picture->GetComponent<UiRect>()->size().y, 180.0f, 0.01f);
    fitter->SetAspectRatio(0.0f); // a picture of no size: ignored
    fitter->SetAspectRatio(std::numeric_limits<float>::infinity());
    f.Step();
    // Both bad values must leave the ratio of 2 in place; dividing the width by 0 would give no
    // usable height.
    EXPECT_NEAR(fitter->aspectRatio, 2.0f, 1e-6f);

    // In this mode the parent decides the size, so the -40 margin no longer shows: the largest
    // square in 400 x 800 is 400 wide, centred with (800 - 400) / 2 = 200 below it.
    fitter->aspectMode = AspectMode::FitInParent;
    fitter->SetAspectRatio(1.0f);
    f.Step();
    ExpectRect(*f.ui->ScreenRect(*picture), {0, 200, 400, 400}, "square fitted in 400 x 800");
}

} // namespace
