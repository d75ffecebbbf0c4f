// The viewer's touch area turning and scaling the 3D holder: real touches routed by the toolkit
// (pointer down, up and exit) and read by the gesture detector, on a phone-sized screen.

#include "GestureTestKit.h"

#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotation.h"
#include "viewer/ObjectRotationController.h"

#include <glm/gtc/quaternion.hpp>

using namespace velmoro;
using namespace velmoro::test;

namespace {

// The scene each test builds anew: the area receives the touches, the detector turns them into
// gestures and the holder is what moves. The listener hears the same detector, so a test can
// compare what was reported with what the holder did. touch is built from ui and must stay
// declared after it.
struct ViewerScene {
    UiFixture ui{kPhoneScreen, 1.0f};
    TouchScript touch{ui};
    TouchGesturesDetector* detector = nullptr;
    RecordingGestureListener* heard = nullptr; // what the detector reported, wherever it began
    ObjectRotation* area = nullptr;
    SceneObject* holder = nullptr;
    ObjectRotationController* spin = nullptr;
    Vector2 onArea{0.0f};
    Vector2 elsewhere{0.0f};

    ViewerScene()
    {
        ui.Load([&](Engine& e) {
            SceneObject* gestures = e.CreateObject("Gestures");
            detector = gestures->AddComponent<TouchGesturesDetector>();
            heard = gestures->AddComponent<RecordingGestureListener>();

            SceneObject* world = e.CreateObject("World");
            // The parent stands four units back, so the holder's world position (0, 0, -4) differs
            // from its local origin and a mix-up of the two spaces shows in the results.
            world->transform().localPosition = {0, 0, -4};
            holder = e.CreateObject("Holder", world);
            spin = holder->AddComponent<ObjectRotationController>();
            auto* ar = e.CreateObject("AR")->AddComponent<ARcontroller>();
            ar->ARObjectParentIn3D = holder;

            SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
            RawImage* image = ui::CreateImage(*canvas, "Area");
            // At 0.75 of a height of 2340 the area's centre is at 1755 and it reaches from 1255 to
            // 2255; the other image, centred at 468, ends at 768. The two do not overlap, so a
            // touch on one centre cannot land on the other image.
            ui::RectOf(image->object()).Place({0.5f, 0.75f}, {0, 0}, {1000, 1000});
            area = image->object().AddComponent<ObjectRotation>();
            area->gesturesDetector = detector;
            RawImage* other = ui::CreateImage(*canvas, "Elsewhere");
            ui::RectOf(other->object()).Place({0.5f, 0.2f}, {0, 0}, {1000, 600});
        });
        detector->RegisterGesturesEventHandler(*heard);
        ui.Step();
        onArea = ui.Center("Canvas/Area");
        elsewhere = ui.Center("Canvas/Elsewhere");
    }

    // A one-finger drag from `from` by `by` pixels (y up) in ten even frames, then the release.
    void Drag(Vector2 from, Vector2 by)
    {
        touch.Frame({from});
        for (int i = 1; i <= 10; ++i)
            touch.Frame({from + by * (static_cast<float>(i) / 10.0f)});
        touch.Up();
    }
    // Two fingers about `centre` on a horizontal line, their distance going from `from` to `to`.
    void Pinch(Vector2 centre, float from, float to)
    {
        for (int i = 0; i <= 10; ++i) {
            float span = from + (to - from) * (static_cast<float>(i) / 10.0f);
            // Both fingers move by the same amount in opposite directions, so their midpoint
            // rests. From 300 to 600 the span grows by 30 a frame, 15 for each finger.
            touch.Frame({centre - Vector2(span * 0.5f, 0), centre + Vector2(span * 0.5f, 0)});
        }
        touch.Up();
    }
    // The drag the detector has reported since calls was last cleared. Tests work out the expected
    // angle from this sum and not from the finger's path, so they hold even if the detector uses
    // up part of the path before it reports a drag.
    Vector2 DragSum() const
    {
        Vector2 sum{0.0f};
        for (const GestureCall& call : heard->calls)
            if (call.what == "single drag")
                sum += call.value;
        return sum;
    }
    float PinchSum() const
    {
        float sum = 0.0f;
        for (const GestureCall& call : heard->calls)
            if (call.what == "pinch")
                sum += call.amount;
        return sum;
    }
};

// A quaternion and its negative are the same rotation, hence the absolute value. The dot product
// is the cosine of half the angle between them, so 1e-5 lets through a difference of about half a
// degree.
void ExpectSameRotation(Quaternion a, Quaternion b) { EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f); }

TEST(ObjectRotation, APressOnTheAreaStopsTheSpinUntilTheControllerIsEnabledAgain)
{
    ViewerScene s;
    Quaternion before = s.holder->transform().localRotation;
    s.ui.Step(10);
    ASSERT_TRUE(s.spin->canRotate);
    EXPECT_LT(std::abs(glm::dot(before, s.holder->transform().localRotation)), 0.99999f) << "it spins";

    s.touch.Frame({s.onArea});
    EXPECT_TRUE(s.area->isInView);
    EXPECT_FALSE(s.spin->enabled());
    EXPECT_FALSE(s.spin->canRotate);
    s.touch.Up();
    EXPECT_FALSE(s.area->isInView);
    // Taken after the release and compared after three times the frames that were enough to show
    // the spin above, so a spin that resumed on lifting the finger would be seen.
    Quaternion stopped = s.holder->transform().localRotation;
    s.ui.Step(30);
    ExpectSameRotation(s.holder->transform().localRotation, stopped);

    s.spin->SetEnabled(true);
    EXPECT_TRUE(s.spin->canRotate);
    s.ui.Step(10);
    EXPECT_LT(std::abs(glm::dot(stopped, s.holder->transform().localRotation)), 0.99999f) << "it spins again";
}

TEST(ObjectRotation, DragsTurnTheHolderAboutTheCentreByFortyDegreesPerUnitWithTheFinger)
{
    ViewerScene s;
    s.touch.Frame({s.onArea}); // stop the spin first, at the neutral pose
    s.touch.Up();
    s.holder->transform().localRotation = Quaternion(1, 0, 0, 0);
    s.holder->transform().localPosition = Vector3(0.0f);
    const Vector3 centre = s.holder->transform().GetPosition() + Vector3(0.5f, 0.0f, 0.0f);
    // A static, shared by the tests in this program, so a test that depends on the pivot sets its
    // own.
    ObjectRotationController::rotateCenter = centre;
    Transform& t = s.holder->transform();
    // The side facing the cameras, which look along -z from in front.
    auto front = [&] { return t.TransformPoint({0, 0, 1}) - t.TransformPoint({0, 0, 0}); };

    // To the right: a turn about the world's up axis, pivoting on the centre; the front follows.
    s.heard->calls.clear();
    s.Drag(s.onArea, {300, 0});
    float degrees = s.DragSum().x * ObjectRotation::kDegreesAboutUp;
    ASSERT_GT(degrees, 5.0f);
    ExpectSameRotation(t.GetRotation(), AngleAxis(degrees, {0, 1, 0}));
    // The holder starts half a unit left of the pivot, and that offset turns with it. At 30
    // degrees it would be (-0.433, 0, 0.25), which puts the holder at (0.067, 0, -3.75).
    Vector3 expected = centre + AngleAxis(degrees, {0, 1, 0}) * Vector3(-0.5f, 0, 0);
    EXPECT_NEAR(glm::distance(t.GetPosition(), expected), 0.0f, 1e-4f);
    EXPECT_GT(front().x, 0.05f) << "the front moved right with the finger";

    // Upwards: a negative turn about the world's right axis, after the first; the front rises.
    Quaternion afterFirst = t.GetRotation();
    float frontHeight = front().y;
    s.heard->calls.clear();
    s.Drag(s.onArea, {0, 300});
    float pitch = s.DragSum().y * ObjectRotation::kDegreesAboutRight;
    ASSERT_LT(pitch, -5.0f);
    EXPECT_EQ(s.DragSum().x, 0.0f);
    // Multiplying from the left turns about the world's axis. The other order would turn about the
    // holder's own right axis, which the first drag has already swung round.
    ExpectSameRotation(t.GetRotation(), AngleAxis(pitch, {1, 0, 0}) * afterFirst);
    EXPECT_NEAR(glm::distance(t.GetPosition(), centre), 0.5f, 1e-4f) << "still on its circle about the centre";
    EXPECT_GT(front().y, frontHeight + 0.05f) << "the front moved up with the finger";
}

TEST(ObjectRotation, GesturesThatBeganElsewhereLeaveTheModelAlone)
{
    ViewerScene s;
    s.spin->SetEnabled(false);
    const Quaternion rotation = s.holder->transform().localRotation;
    const Vector3 scale = s.holder->transform().localScale;

    s.Drag(s.elsewhere, {300, 0});
    s.Pinch(s.elsewhere, 300, 600);
    ASSERT_FALSE(s.heard->calls.empty()) << "the detector saw the gestures";
    ExpectSameRotation(s.holder->transform().localRotation, rotation);
    EXPECT_EQ(s.holder->transform().localScale, scale);
    EXPECT_FALSE(s.area->isInView);

    // A drag that begins on the area turns the model until the finger slides off the area.
    s.touch.Frame({s.onArea});
    // The finger goes down 20 pixels a frame. With half the area's height at 500 it leaves after
    // about 25 frames; the bound at 600 ends the loop if isInView does not drop.
    Vector2 at = s.onArea;
    while (s.area->isInView) {
        ASSERT_GT(at.y, s.onArea.y - 600) << "the finger should have left the area by now";
        at.y -= 20;
        s.touch.Frame({at});
    }
    Quaternion whenLeft = s.holder->transform().localRotation;
    EXPECT_LT(std::abs(glm::dot(whenLeft, rotation)), 0.9999f) << "it turned while on the area";
    s.touch.Frame({at - Vector2(0, 60)});
    s.touch.Frame({at - Vector2(0, 120)});
    s.touch.Up();
    ExpectSameRotation(s.holder->transform().localRotation, whenLeft);
}

TEST(ObjectRotation, APinchAfterTurningScalesBringsTheHolderHomeAndRecentres)
{
    ViewerScene s;
    s.touch.Frame({s.onArea});
    s.touch.Up();
    ObjectRotationController::rotateCenter = s.holder->transform().GetPosition() + Vector3(0.5f, 0.2f, 0.0f);
    s.Drag(s.onArea, {300, 200});
    Transform& t = s.holder->transform();
    ASSERT_GT(glm::length(t.localPosition), 0.01f) << "turning about the centre moved the holder";
    const Quaternion turned = t.localRotation;

    s.heard->calls.clear();
    s.Pinch(s.onArea, 300, 600);
    const float grown = s.PinchSum();
    ASSERT_GT(grown, 0.3f);
    // A pinch adds its amount to the scale: a reported sum of 0.5 takes 1 to 1.5 on all three
    // axes.
    EXPECT_NEAR(t.localScale.x, 1.0f + grown, 1e-5f);
    EXPECT_EQ(t.localScale.x, t.localScale.y);
    EXPECT_EQ(t.localScale.x, t.localScale.z);
    EXPECT_EQ(t.localPosition, Vector3(0.0f)) << "back at its local origin";
    ExpectSameRotation(t.localRotation, turned);
    // The holder itself is back at (0, 0, -4) in the world, so this zero is the fallback for a
    // model without renderers and not the holder's position.
    EXPECT_EQ(ObjectRotationController::rotateCenter, Vector3(0.0f)) << "recentred: no renderers, the origin";
}

TEST(ObjectRotation, PinchesKeepTheScaleBetweenTheZoomLimits)
{
    ViewerScene s;
    s.spin->SetEnabled(false);
    Transform& t = s.holder->transform();
    t.localScale = {2.0f, 0.6f, 2.5f};

    s.Pinch(s.onArea, 600, 200); // only y reaches the lower limit
    float closed = s.PinchSum();
    ASSERT_LT(closed, -0.3f);
    ASSERT_GT(closed, -1.4f);
    EXPECT_NEAR(t.localScale.x, 2.0f + closed, 1e-5f);
    EXPECT_EQ(t.localScale.y, ObjectRotation::kMinScale);
    EXPECT_NEAR(t.localScale.z, 2.5f + closed, 1e-5f);

    s.Pinch(s.onArea, 900, 40); // far past zero
    EXPECT_EQ(t.localScale, Vector3(ObjectRotation::kMinScale));
    s.heard->calls.clear();
    s.Pinch(s.onArea, 300, 400); // and it grows back from there
    EXPECT_NEAR(t.localScale.x, ObjectRotation::kMinScale + s.PinchSum(), 1e-5f);
    for (int i = 0; i < 4; ++i)
        s.Pinch(s.onArea, 100, 1000); // far past the upper limit
    EXPECT_EQ(t.localScale, Vector3(ObjectRotation::kMaxScale));
}

TEST(ObjectRotation, TheWheelOverTheAreaZoomsAndTakesItBeforeAScrollViewAroundIt)
{
    ViewerScene s;
    s.spin->SetEnabled(false);
    Transform& t = s.holder->transform();
    // A notch (60 points) as a pinch spreading 10 points: 10 * 10 / 2577.2 on this phone.
    const float notch = 60.0f * ObjectRotation::kWheelSpread * 10.0f / kPhoneDiagonal;
    ASSERT_LT(1.0f - 2 * notch, 1.0f) << "the steps below stay inside the limits";
    s.ui.Wheel(s.onArea, {0, 60});
    EXPECT_NEAR(t.localScale.x, 1.0f + notch, 1e-5f);
    s.ui.Wheel(s.onArea, {0, -180});
    EXPECT_NEAR(t.localScale.x, 1.0f - 2 * notch, 1e-5f);
    EXPECT_EQ(t.localPosition, Vector3(0.0f));
    s.ui.Wheel(s.elsewhere, {0, 600});
    EXPECT_NEAR(t.localScale.x, 1.0f - 2 * notch, 1e-5f) << "not over the area";
    s.ui.Wheel(s.onArea, {0, -6000});
    EXPECT_EQ(t.localScale, Vector3(ObjectRotation::kMinScale)) << "the wheel keeps the limits too";
    s.ui.Wheel(s.onArea, {0, 60000});
    EXPECT_EQ(t.localScale, Vector3(ObjectRotation::kMaxScale));

    // A touch area inside a list takes the wheel over it; the list takes it over the rest.
    t.localScale = Vector3(1.0f);
    SceneObject& canvas = s.ui.Find("Canvas");
    ScrollView* list = ui::CreateScrollView(canvas, "List", true, 0.0f);
    ui::RectOf(list->object()).Place({0.5f, 0.2f}, {0, 0}, {1000, 600});
    for (int i = 0; i < 6; ++i) {
        RawImage* row = ui::CreateImage(list->content->object(), std::to_string(i));
        row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 300;
        if (i == 0)
            row->object().AddComponent<ObjectRotation>()->gesturesDetector = s.detector;
    }
    s.ui.Step();
    const float top = list->content->screenRect().yMax();
    s.ui.Wheel(s.ui.Center("Canvas/List/Viewport/Content/0"), {0, -60});
    EXPECT_NEAR(t.localScale.x, 1.0f - notch, 1e-5f);
    EXPECT_NEAR(list->content->screenRect().yMax(), top, 0.01f) << "the list stays";
    s.ui.Wheel(s.ui.Center("Canvas/List/Viewport/Content/1"), {0, -60});
    EXPECT_NEAR(t.localScale.x, 1.0f - notch, 1e-5f);
    EXPECT_GT(list->content->screenRect().yMax(), top + 1.0f) << "the list scrolls";
}

// A drag released while the finger moves leaves the model turning the same way, slower and
// slower, until it rests (within a frame limit); released after the finger stopped, or stopped by a
// new press, it holds still at once.
TEST(ObjectRotation, AFlungModelTurnsOnAndComesToRestAndAPressStopsIt)
{
    ViewerScene s;
    s.spin->SetEnabled(false);
    Transform& t = s.holder->transform();
    auto yaw = [&] {
        return glm::degrees(glm::angle(t.localRotation)) * (glm::axis(t.localRotation).y < 0 ? -1.0f : 1.0f);
    };

    s.Drag(s.onArea, {300, 0});
    const float released = yaw();
    ASSERT_GT(released, 5.0f);
    ASSERT_TRUE(s.area->coasting());
    s.ui.Step();
    EXPECT_GT(yaw(), released) << "it turns on the way it was flung";
    int frames = 0;
    float last = yaw(), step = 1e9f;
    while (s.area->coasting() && frames < 120) {
        s.ui.Step();
        const float now = yaw();
        EXPECT_LE(now - last, step + 1e-4f) << "each frame turns it less";
        step = now - last;
        last = now;
        ++frames;
    }
    EXPECT_FALSE(s.area->coasting()) << "at rest within 120 frames";
    EXPECT_LT(last - released, 90.0f) << "a little inertia, not a spin";
    const Quaternion rest = t.localRotation;
    s.ui.Step(10);
    ExpectSameRotation(t.localRotation, rest);

    // A press while it coasts holds it there.
    s.Drag(s.onArea, {300, 0});
    ASSERT_TRUE(s.area->coasting());
    s.touch.Frame({s.onArea});
    EXPECT_FALSE(s.area->coasting());
    const Quaternion held = t.localRotation;
    s.touch.Up();
    s.ui.Step(5);
    ExpectSameRotation(t.localRotation, held);

    // A finger that rests before it lifts leaves nothing to coast.
    s.touch.Frame({s.onArea});
    for (int i = 1; i <= 10; ++i)
        s.touch.Frame({s.onArea + Vector2(30.0f * static_cast<float>(i), 0)});
    for (int i = 0; i < 4; ++i)
        s.touch.Rest();
    s.touch.Up();
    EXPECT_FALSE(s.area->coasting());
}

// Two quick taps on the area give the neutral turn and size; taps too slow or too far apart, or a
// tap elsewhere, do not.
TEST(ObjectRotation, ADoubleTapPutsTheViewBack)
{
    struct Case {
        const char* what;
        int framesBetween; // the fixture's frames are a sixtieth of a second
        Vector2 secondAt; // from the first tap
        bool resets;
    };
    const std::vector<Case> cases = {
        {"quick, on the spot", 1, {0, 0}, true},
        {"quick, a little aside", 2, {40, -30}, true},
        {"too slow", 30, {0, 0}, false},
        {"too far apart", 1, {400, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerScene s;
        s.spin->SetEnabled(false);
        Transform& t = s.holder->transform();
        t.SetLocalEulerAngles({10, 40, 0});
        t.localScale = Vector3(2.0f);
        s.touch.Frame({s.onArea});
        s.touch.Up();
        for (int i = 1; i < c.framesBetween; ++i)
            s.ui.Step();
        s.touch.Frame({s.onArea + c.secondAt});
        s.touch.Up();
        if (c.resets) {
            ExpectSameRotation(t.localRotation, Quaternion(1, 0, 0, 0));
            EXPECT_EQ(t.localScale, Vector3(1.0f));
        } else {
            EXPECT_EQ(t.localScale, Vector3(2.0f));
        }
    }
}

TEST(ObjectRotation, TheResetControlGivesANeutralTurnAndSize)
{
    ViewerScene s;
    s.spin->SetEnabled(false);
    Transform& t = s.holder->transform();
    t.SetLocalEulerAngles({10, 40, 0});
    t.localScale = Vector3(2.5f);
    t.localPosition = {1, 2, 3};
    // The results are read with no frame in between, so the reset has to be complete when the call
    // returns.
    s.area->ResetObjectPostitionRotation();
    ExpectSameRotation(t.localRotation, Quaternion(1, 0, 0, 0));
    EXPECT_EQ(t.localScale, Vector3(1.0f));
    EXPECT_EQ(t.localPosition, Vector3(0.0f));
}

} // namespace
