// The demonstration scene as the shell and the automation driver use it: paths, what shows,
// taps on its buttons, its scroll view and its sliding panel.

#include "tests/support/UiTestKit.h"

#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/Toggle.h"
#include "scene/DemoScene.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Each test loads the demonstration scene into its own fixture, finds objects by path, acts on
// them and reads the result back from components or from what the UI reports as drawn. No state
// passes between tests, but inside one the order counts: taps add up, and animations need more
// frames before their end can be checked.
TEST(DemoScene, BuildsAPortraitPageWithReadablePaths)
{
    UiFixture f(theme::kFrameSize, 3.0f);
    f.Load(BuildDemoScene);
    for (const char* path :
         {"Canvas/Header/Title", "Canvas/Card/Price", "Canvas/Card/OpenPanel", "Canvas/Card/TapButton",
          "Canvas/Card/Disabled", "Canvas/Card/Favorite", "Canvas/Card/Email", "Canvas/Card/Password",
          "Canvas/Card/Ring", "Canvas/Header/Picture", "Canvas/List/Viewport/Content/3/Name"}) {
        EXPECT_TRUE(f.ui->IsDrawn(f.Find(path))) << path;
    }
    EXPECT_EQ(f.Find("Canvas/Card/Price").GetComponent<TextLabel>()->text(), kDemoUtf8Text);
    SceneObject& content = f.Find("Canvas/List/Viewport/Content");
    EXPECT_EQ(content.childCount(), static_cast<std::size_t>(kDemoItemCount));
    // The index is written out, so it has to stay within kDemoItemCount and far enough down the
    // list to start below the viewport.
    EXPECT_FALSE(f.ui->IsDrawn(*content.GetChild(29))) << "the end of the list is scrolled out of view";
    EXPECT_FALSE(f.ui->IsDrawn(f.Find("Canvas/Panel"))) << "the panel waits outside the screen";
    Rect screen = *f.ui->ScreenRect(f.Find("Canvas/Background"));
    // Screen rectangles are in pixels: at 3 pixels per point this is a frame of 430 by 932 points.
    EXPECT_EQ(screen, (Rect{0, 0, 1290, 2796}));
}

TEST(DemoScene, ButtonsToggleAndProgressRingWork)
{
    UiFixture f;
    f.Load(BuildDemoScene);
    auto* status = f.Find("Canvas/Card/Status").GetComponent<TextLabel>();
    f.Tap("Canvas/Card/TapButton");
    f.Tap("Canvas/Card/TapButton");
    EXPECT_EQ(status->text(), "Tapped 2 times");
    // The unchanged count shows that the tap did not run a counting handler.
    f.Tap("Canvas/Card/Disabled");
    EXPECT_EQ(status->text(), "Tapped 2 times");
    f.Tap("Canvas/Card/Favorite");
    EXPECT_TRUE(f.Find("Canvas/Card/Favorite").GetComponent<Toggle>()->isOn());
    EXPECT_EQ(status->text(), "Added to favorites");

    f.Step(120); // two seconds of the four-second fill
    float fill = f.Find("Canvas/Card/Ring").GetChild(1)->GetComponent<FilledImage>()->fillAmount();
    // Two of four seconds gives about 0.5; the band is wider above because the ring may also have
    // moved during the taps before.
    EXPECT_GT(fill, 0.4f);
    EXPECT_LT(fill, 0.7f);
    // The ring's children are read by index, so their order matters: 1 is the fill, 2 the label.
    // The label must round as lround does, so a fill of 0.504 reads "50%".
    EXPECT_EQ(f.Find("Canvas/Card/Ring").GetChild(2)->GetComponent<TextLabel>()->text(),
              std::to_string(static_cast<int>(std::lround(fill * 100.0f))) + "%");
}

TEST(DemoScene, PanelSlidesInAndOutByTheBoolPattern)
{
    UiFixture f;
    f.Load(BuildDemoScene);
    SceneObject& panel = f.Find("Canvas/Panel");
    auto* machine = panel.GetComponent<AnimationStateMachine>();
    f.Tap("Canvas/Card/OpenPanel");
    EXPECT_TRUE(machine->GetCurrentStateInfo(0).IsName("OpenPanel"));
    // The bool acts as a one-time request: the tap sets it, and entering the state clears it, so
    // it cannot start the same move again later.
    EXPECT_FALSE(machine->GetBool("OpenPanel")) << "the state hook reset the bool";
    // The exact comparison requires the slide to end on 0 itself, not merely near it, within 60
    // frames. The Close button is tapped only after that, when it has stopped moving.
    ASSERT_TRUE(f.StepUntil([&] { return f.ui->ScreenRect(panel)->x == 0.0f; }, 60));
    EXPECT_TRUE(f.ui->IsDrawn(panel));

    f.Tap("Canvas/Panel/Close");
    EXPECT_TRUE(machine->GetCurrentStateInfo(0).IsName("ClosePanel"));
    ASSERT_TRUE(f.StepUntil([&] { return !f.ui->IsDrawn(panel); }, 60));
    EXPECT_FALSE(machine->GetBool("ClosePanel"));
}

TEST(DemoScene, TheListScrollsUnderTheFinger)
{
    UiFixture f;
    f.Load(BuildDemoScene);
    SceneObject& content = f.Find("Canvas/List/Viewport/Content");
    SceneObject& scroll = f.Find("Canvas/List");
    auto* view = scroll.GetComponent<ScrollView>();
    EXPECT_FLOAT_EQ(view->verticalNormalizedPosition(), 1.0f);
    Vector2 start = f.Center("Canvas/List");
    // Y grows upwards, so dragging by +400 pushes the content up and brings later rows into view.
    for (int flick = 0; flick < 6; ++flick)
        f.Drag(start, start + Vector2(0, 400), 4);
    // The position is checked only once the velocity is exactly zero, as a list still gliding
    // could pass or miss the end by chance. 1 is the top of the list, 0 its end.
    ASSERT_TRUE(f.StepUntil([&] { return view->velocity() == Vector2(0.0f); }, 1200));
    EXPECT_NEAR(view->verticalNormalizedPosition(), 0.0f, 1e-3f) << "flicked to the end and settled there";
    EXPECT_TRUE(f.ui->IsDrawn(*content.GetChild(29)));
}

} // namespace
