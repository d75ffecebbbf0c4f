// The gesture detector fed with scripted touches on a phone-sized screen: which gesture two
// samples make, when they are taken, the values the listeners see, the release, and the cases in
// which the detector must stay still.

#include "GestureTestKit.h"

#include "platform/ui/Button.h"
#include "platform/ui/UiBuilder.h"
#include "tests/support/CapturedLog.h"

#include <cmath>

using namespace velmoro;
using namespace velmoro::test;

namespace {

// Builds a small scene with one detector and one recording listener, plays touch positions to it
// frame by frame, and compares the detector's state and the recorded calls with worked values. In
// the usual run the first frame puts the fingers down, the second gives the first sample, the
// third crosses the threshold and gives the second, and the fourth classifies the gesture and
// brings the first report. Many tests rely on that rhythm, so leaving out a frame shifts what they
// check. The touch script works on the fixture declared before it, and that order of members has
// to stay.
struct DetectorScene {
    UiFixture ui{kPhoneScreen, 1.0f};
    TouchScript touch{ui};
    TouchGesturesDetector* detector = nullptr;
    RecordingGestureListener* listener = nullptr;

    explicit DetectorScene(bool register_listener = true, bool lockAxis = false)
    {
        // The scene owns both components; the pointers kept here are plain observers.
        ui.Load([&](Engine& e) {
            SceneObject* object = e.CreateObject("Gestures");
            detector = object->AddComponent<TouchGesturesDetector>();
            listener = object->AddComponent<RecordingGestureListener>();
        });
        detector->ignoreOtherActionsForSingleTouch = lockAxis;
        // Set even when the listener is not registered, because a test may register it later.
        listener->detector = detector;
        if (register_listener)
            detector->RegisterGesturesEventHandler(*listener);
    }
};

// Two fingers on a circle about `centre`, opposite each other, the line through them at `degrees`.
std::vector<Vector2> Opposite(Vector2 centre, float radius, float degrees)
{
    // At radius 200 and 0 degrees about (540, 1000) the fingers are at (340, 1000) and (740,
    // 1000). Changing the angle keeps their span and their midpoint, so a sequence of these frames
    // is a pure turn with no pinch or drag in it.
    float r = glm::radians(degrees);
    Vector2 arm = radius * Vector2(std::cos(r), std::sin(r));
    return {centre - arm, centre + arm};
}

// One row of the classification table. The name becomes part of the test's name, so it must be
// unique and made of letters and digits. The last frame is the one expected to classify; every
// frame before it must leave the detector without a gesture.
struct ClassificationCase {
    const char* name;
    bool lockAxis;
    std::vector<std::vector<Vector2>> frames; // the first puts the fingers down
    Gestures expected;
};

// On 1080 x 2340 the one-finger threshold (3 % of the diagonal) is 77.3 pixels from the first
// sample, the two-finger one (5 %) is 128.9 pixels of summed travel.
const std::vector<ClassificationCase>& ClassificationCases()
{
    // Distances run from the second frame, not from the touch down. The finger at 580 has gone 70
    // pixels from 510 and stays below the threshold, while the one at 588 has gone 78 and passes.
    // Two fingers moving 70 each make 140 and pass, moving 60 each make 120 and do not. In the far
    // apart case the span grows from 1720 to 1860, about 8 %, whereas the pinch grows from 320 to
    // 460. A local static is built on first use, so the table is ready when the suite is
    // instantiated during start-up.
    static const std::vector<ClassificationCase> cases = {
        {"OneFingerReportsBothAxes",
         false,
         {{{500, 1000}}, {{510, 1000}}, {{600, 1000}}, {{610, 1005}}},
         Gestures::SingleTouchDrag_Both},
        {"LockedMostlySideways",
         true,
         {{{500, 1000}}, {{510, 1000}}, {{600, 1020}}, {{610, 1020}}},
         Gestures::SingleTouchDrag_X},
        {"LockedMostlyUpwards",
         true,
         {{{500, 1000}}, {{500, 1010}}, {{520, 1100}}, {{520, 1110}}},
         Gestures::SingleTouchDrag_Y},
        {"LockedTieGoesVertical",
         true,
         {{{500, 1000}}, {{510, 1010}}, {{570, 1070}}, {{575, 1075}}},
         Gestures::SingleTouchDrag_Y},
        {"OneFingerUnderThreeHundredths",
         false,
         {{{500, 1000}}, {{510, 1000}}, {{580, 1000}}, {{585, 1000}}, {{586, 1000}}, {{560, 1000}}},
         Gestures::noInputDetected},
        {"OneFingerJustOverThreeHundredths",
         false,
         {{{500, 1000}}, {{510, 1000}}, {{588, 1000}}, {{589, 1000}}},
         Gestures::SingleTouchDrag_Both},
        {"TwoFingersTheSameWay",
         false,
         {{{400, 1000}, {700, 1000}},
          {{410, 1000}, {710, 1000}},
          {{480, 1000}, {780, 1000}},
          {{490, 1000}, {790, 1000}}},
         Gestures::MultiTochDragGesture},
        {"OneOfTwoFingersNeverMoves",
         false,
         {{{400, 1000}, {700, 1000}},
          {{400, 1000}, {710, 1000}},
          {{400, 1000}, {850, 1300}},
          {{400, 1000}, {860, 1310}}},
         Gestures::MultiTochDragGesture},
        {"TwoFingersApartAlongTheirLine",
         false,
         {{{400, 1000}, {700, 1000}},
          {{390, 1000}, {710, 1000}},
          {{320, 1000}, {780, 1000}},
          {{310, 1000}, {790, 1000}}},
         Gestures::PinchGesture},
        {"TwoFingersTogetherAlongTheirLine",
         false,
         {{{300, 1000}, {800, 1000}},
          {{310, 1000}, {790, 1000}},
          {{380, 1000}, {720, 1000}},
          {{385, 1000}, {715, 1000}}},
         Gestures::PinchGesture},
        // Far apart, the same spread is under a tenth of the span: a turn, not a pinch.
        {"TwoFingersApartByLessThanATenth",
         false,
         {{{540, 300}, {540, 2000}}, {{540, 290}, {540, 2010}}, {{540, 220}, {540, 2080}}, {{540, 215}, {540, 2085}}},
         Gestures::MultiTochRotateAroundGesture},
        {"TwoFingersTurningAboutEachOther",
         false,
         {Opposite({540, 1000}, 200, 0), Opposite({540, 1000}, 200, 2), Opposite({540, 1000}, 200, 25),
          Opposite({540, 1000}, 200, 27)},
         Gestures::MultiTochRotateAroundGesture},
        {"TwoFingersUnderFiveHundredths",
         false,
         {{{400, 1000}, {700, 1000}},
          {{410, 1000}, {710, 1000}},
          {{460, 1000}, {760, 1000}},
          {{470, 1000}, {770, 1000}}},
         Gestures::noInputDetected},
    };
    return cases;
}

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failures instead of its raw bytes.
void PrintTo(const ClassificationCase& c, std::ostream* out) { *out << c.name; }

class Classification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(Classification, TwoSamplesMakeTheGesture)
{
    const ClassificationCase& c = GetParam();
    DetectorScene s(true, c.lockAxis);
    // Feeds all frames but the last, checking after each one that nothing has been decided yet;
    // the last is played separately below.
    for (std::size_t i = 0; i + 1 < c.frames.size(); ++i) {
        s.touch.Frame(c.frames[i]);
        EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected) << "classified early, at frame " << i;
    }
    s.touch.Frame(c.frames.back());
    EXPECT_EQ(s.detector->currentGesture, c.expected);
    // The previous kind is already brought level within the classifying frame, not one frame
    // later.
    EXPECT_EQ(s.detector->previousGesture, c.expected);
    // The first report comes in the frame of the classification.
    EXPECT_EQ(s.listener->calls.empty(), c.expected == Gestures::noInputDetected);
}

INSTANTIATE_TEST_SUITE_P(Gestures, Classification, ::testing::ValuesIn(ClassificationCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(TouchGesturesDetector, SamplesAreTakenAtTheFirstMoveAndAtTheThreshold)
{
    DetectorScene s;
    // The press alone takes no sample, and neither do the still frames after it; the first sample
    // needs a movement.
    s.touch.Frame({{500, 1000}}); // down
    s.touch.Rest();
    s.touch.Rest();
    EXPECT_FALSE(s.detector->initial_touches) << "a resting finger takes no sample";

    s.touch.Frame({{505, 1000}});
    ASSERT_TRUE(s.detector->initial_touches);
    ASSERT_EQ(s.detector->initial_touches->size(), 1u);
    EXPECT_EQ((*s.detector->initial_touches)[0].position, Vector2(505, 1000));
    // 55 pixels from the first sample at 505, short of the 77.3 needed, and resting there does not
    // help.
    s.touch.Frame({{560, 1000}});
    s.touch.Rest();
    EXPECT_FALSE(s.detector->next_touches);
    s.touch.Frame({{583, 1000}}); // 78 pixels from the first sample
    ASSERT_TRUE(s.detector->next_touches);
    EXPECT_EQ((*s.detector->next_touches)[0].position, Vector2(583, 1000));
    // Taking the second sample and naming the gesture are separate steps, so a frame that crosses
    // the threshold still reports no gesture.
    EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected);
    s.touch.Rest(); // classification waits for a frame in which the finger moves
    EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected);
    s.touch.Frame({{584, 1000}});
    EXPECT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both);
}

TEST(TouchGesturesDetector, ValuesAreFractionsOfTheDiagonalTimesTheSpeed)
{
    DetectorScene s;
    // The square root of 1080² + 2340² is 2577.2, and the factor beside it is its inverse, which
    // turns pixels into fractions of the diagonal.
    EXPECT_NEAR(s.detector->screen_diagonal_size, 2577.2f, 0.1f);
    EXPECT_NEAR(s.detector->screen_pixel_kaef, 1.0f / 2577.2f, 1e-8f);

    s.touch.Frames({{{100, 1000}}, {{101, 1000}}, {{200, 1000}}});
    // The second sample was at 200, so this frame classifies and reports 100 pixels: 100 / 2577.2
    // times the speed of 10 gives 0.388.
    s.touch.Frame({{300, 1000}}); // 100 pixels in one frame, reported at once
    s.touch.Frame({{300, 950}});
    // Changed in the middle of a drag to show that the speed is read anew for the next report: 10
    // pixels now give 10 * 20 / 2577.2, about 0.078.
    s.detector->singleTouchDragSpeed = 20.0f;
    s.touch.Frame({{310, 950}});
    const auto& calls = s.listener->calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NEAR(calls[0].value.x, 0.388f, 0.0005f);
    EXPECT_EQ(calls[0].value.y, 0.0f);
    EXPECT_NEAR(calls[1].value.y, -0.194f, 0.0005f);
    EXPECT_NEAR(calls[2].value.x, 10.0f * 20.0f / kPhoneDiagonal, 1e-6f);
}

TEST(TouchGesturesDetector, TheAxisLockReportsOnlyItsAxis)
{
    DetectorScene s(true, true);
    // Between the samples the finger goes 90 pixels across and 10 up, which locks the drag to x.
    // The last frame moves by (50, 30), and the 30 must be dropped from the report.
    s.touch.Frames({{{500, 1000}}, {{510, 1000}}, {{600, 1010}}, {{650, 1040}}});
    ASSERT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_X);
    ASSERT_EQ(s.listener->calls.size(), 1u);
    EXPECT_NEAR(s.listener->calls[0].value.x, 50.0f * 10.0f / kPhoneDiagonal, 1e-6f);
    EXPECT_EQ(s.listener->calls[0].value.y, 0.0f);
}

TEST(TouchGesturesDetector, TwoFingerValuesMeasureSpanTurnAndMeanMovement)
{
    {
        // A pinch's first report covers the spread since the second sample, later ones one frame.
        DetectorScene s;
        s.touch.Frames({{{400, 1000}, {700, 1000}}, {{390, 1000}, {710, 1000}}, {{320, 1000}, {780, 1000}}});
        // The span goes from 460 at the second sample to 500 here, so 40 is reported, and then to
        // 480, so -20: spreading is positive, closing negative.
        s.touch.Frame({{300, 1000}, {800, 1000}});
        s.touch.Frame({{310, 1000}, {790, 1000}});
        ASSERT_EQ(s.detector->currentGesture, Gestures::PinchGesture);
        ASSERT_EQ(s.listener->Names(), (std::vector<std::string>{"pinch", "pinch"}));
        EXPECT_NEAR(s.listener->calls[0].amount, 40.0f * 10.0f / kPhoneDiagonal, 1e-5f);
        EXPECT_NEAR(s.listener->calls[1].amount, -20.0f * 10.0f / kPhoneDiagonal, 1e-5f);
    }
    {
        // Counter-clockwise is a positive angle, reported negative; one "Roate_Y" per turn frame.
        DetectorScene s;
        test::CapturedLog log;
        const Vector2 centre{540, 1000};
        s.touch.Frames({Opposite(centre, 200, 0), Opposite(centre, 200, 2), Opposite(centre, 200, 25)});
        // From 25 to 30 degrees is a turn of +5, reported as about -0.194; the step back from 30
        // to 20 is -10 and is reported as about +0.388.
        s.touch.Frame(Opposite(centre, 200, 30));
        s.touch.Frame(Opposite(centre, 200, 20));
        // Resting fingers still produce a report during a turn, with the amount 0, and a log line
        // with it.
        s.touch.Rest();
        ASSERT_EQ(s.detector->currentGesture, Gestures::MultiTochRotateAroundGesture);
        ASSERT_EQ(s.listener->Names(), (std::vector<std::string>{"turn", "turn", "turn"}));
        EXPECT_NEAR(s.listener->calls[0].amount, 5.0f * -10.0f * 10.0f / kPhoneDiagonal, 1e-4f);
        EXPECT_NEAR(s.listener->calls[1].amount, -10.0f * -10.0f * 10.0f / kPhoneDiagonal, 1e-4f);
        EXPECT_EQ(s.listener->calls[2].amount, 0.0f);
        EXPECT_EQ(log.CountInfo("Roate_Y"), 3);
    }
    {
        DetectorScene s;
        s.touch.Frames({{{400, 1000}, {700, 1000}}, {{410, 1000}, {710, 1000}}, {{480, 1000}, {780, 1000}}});
        // The fingers move by (20, 40) and (10, 20), so the mean is (15, 30); a sum or a single
        // finger's movement would give other values.
        s.touch.Frame({{500, 1040}, {790, 1020}});
        ASSERT_EQ(s.detector->currentGesture, Gestures::MultiTochDragGesture);
        ASSERT_EQ(s.listener->calls.size(), 1u);
        EXPECT_NEAR(s.listener->calls[0].value.x, 15.0f * 10.0f / kPhoneDiagonal, 1e-6f);
        EXPECT_NEAR(s.listener->calls[0].value.y, 30.0f * 10.0f / kPhoneDiagonal, 1e-6f);
    }
}

TEST(TouchGesturesDetector, OnlyTheFirstReportOfADragIsTheFirst)
{
    DetectorScene s;
    for (int round = 0; round < 2; ++round) {
        // Clears only the test's record. The detector keeps its state between the rounds, so the
        // second round shows that the release made the next drag start with a first report again.
        s.listener->calls.clear();
        s.touch.Frames({{{100, 1000}}, {{110, 1000}}, {{200, 1000}}, {{210, 1000}}, {{220, 1000}}, {{230, 1000}}});
        s.touch.Up();
        std::vector<bool> first;
        // The release adds end events to the record, which carry no first-drag meaning and are
        // filtered out.
        for (const GestureCall& call : s.listener->calls)
            if (call.what == "single drag")
                first.push_back(call.isFirstDrag);
        EXPECT_EQ(first, (std::vector<bool>{true, false, false})) << "round " << round;
    }
}

TEST(TouchGesturesDetector, TheReleaseEndsWhatIsGoingOnInOrder)
{
    DetectorScene s;
    // A press without movement has no sample and no gesture, yet its release is still announced.
    s.touch.Frame({{100, 1000}});
    s.touch.Up();
    EXPECT_EQ(s.listener->Names(), (std::vector<std::string>{"end any"})) << "no gesture: only the general end";

    s.listener->calls.clear();
    s.touch.Frames({{{100, 1000}}, {{110, 1000}}, {{200, 1000}}, {{210, 1000}}});
    s.touch.Up();
    EXPECT_EQ(s.listener->Names(), (std::vector<std::string>{"single drag", "end single drag", "end any"}));
    // The drag's own end is sent while the gesture is still set, the general end after it has been
    // reset. A listener asking the detector for the current kind gets different answers in the two
    // calls.
    EXPECT_EQ(s.listener->calls[1].during, Gestures::SingleTouchDrag_Both);
    EXPECT_EQ(s.listener->calls[2].during, Gestures::noInputDetected);
    EXPECT_EQ(s.detector->previousGesture, Gestures::noInputDetected);
    // Both samples are dropped on release, otherwise the next press would be measured from the old
    // positions.
    EXPECT_FALSE(s.detector->initial_touches);
    EXPECT_FALSE(s.detector->next_touches);

    s.listener->calls.clear();
    s.touch.Frames({{{400, 1000}, {700, 1000}},
                    {{390, 1000}, {710, 1000}},
                    {{320, 1000}, {780, 1000}},
                    {{310, 1000}, {790, 1000}}});
    s.touch.Up();
    // A pinch has no end event of its own, so the general one is the sole sign that it is over.
    EXPECT_EQ(s.listener->Names(), (std::vector<std::string>{"pinch", "end any"}));
}

TEST(TouchGesturesDetector, ListenersHearEveryEventInTheOrderTheyRegistered)
{
    DetectorScene s;
    RecordingGestureListener* second = nullptr;
    RecordingGestureListener* gone = nullptr;
    second = s.ui.engine.CreateObject("Second")->AddComponent<RecordingGestureListener>();
    gone = s.ui.engine.CreateObject("Gone")->AddComponent<RecordingGestureListener>();
    s.detector->RegisterGesturesEventHandler(*gone);
    s.detector->RegisterGesturesEventHandler(*second);
    s.detector->RegisterGesturesEventHandler(*s.listener); // twice: heard twice
    // The removed listener is not unregistered, so its entry stays in the list with nothing behind
    // it, and the reports below must pass over it.
    s.ui.engine.Destroy(gone->object());
    s.ui.Step();

    std::vector<std::string> order;
    // Writes its tag into a list shared by two instances, which shows the order across listeners
    // that separate records could not.
    struct Tagger final : Component, ITouchGesturesHandler {
        std::vector<std::string>* order = nullptr;
        std::string tag;
        void OnMultiTouchDragGesture(Vector2) override {}
        void OnSingleTouchDragGesture(Vector2, bool) override { order->push_back(tag); }
        void OnRotateAroundGesture(float) override {}
        void OnPinchZoomGesture(float) override {}
        void OnEndSingleDrag() override {}
        void OnEndAnyTouchGesture() override {}
    };
    auto* a = s.ui.engine.CreateObject("A")->AddComponent<Tagger>();
    auto* b = s.ui.engine.CreateObject("B")->AddComponent<Tagger>();
    a->order = b->order = &order;
    a->tag = "a";
    b->tag = "b";
    // Registered against the order of creation, so the expected b, a can come only from the order
    // of registration.
    s.detector->RegisterGesturesEventHandler(*b);
    s.detector->RegisterGesturesEventHandler(*a);

    s.touch.Frames({{{100, 1000}}, {{110, 1000}}, {{200, 1000}}, {{210, 1000}}});
    // There is one report in these four frames; the listener registered twice receives it twice,
    // the second one once.
    EXPECT_EQ(s.listener->calls.size(), 2u);
    EXPECT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));

    // Each removal takes the first entry of that very listener; the last one leaving stops the
    // detector.
    const std::vector<Ref<ITouchGesturesHandler>> entries = s.detector->registeredHandlers;
    // The loop walks a copy, since each removal changes the detector's own list. The entry of the
    // destroyed listener gives null and is skipped, so it is left over and the detector stays
    // enabled.
    for (const Ref<ITouchGesturesHandler>& entry : entries)
        if (ITouchGesturesHandler* h = entry.get())
            s.detector->UnregisterGesturesEventHandler(*h);
    EXPECT_TRUE(s.detector->enabled()) << "the entry of the listener removed from the scene still stands";
    // Emptying the list directly removes the leftover entry, so that the next listener is alone
    // and its leaving is what switches the detector off. Registering again switches it back on.
    s.detector->registeredHandlers.clear();
    s.detector->RegisterGesturesEventHandler(*a);
    s.detector->UnregisterGesturesEventHandler(*a);
    EXPECT_FALSE(s.detector->enabled());
    s.detector->RegisterGesturesEventHandler(*a);
    EXPECT_TRUE(s.detector->enabled());
}

TEST(TouchGesturesDetector, WithoutListenersTouchesChangeNothing)
{
    DetectorScene s(false);
    // Enough movement for a drag and its reports if anyone were listening; without a listener not
    // even the first sample is taken.
    s.touch.Frames({{{100, 1000}}, {{110, 1000}}, {{200, 1000}}, {{210, 1000}}, {{300, 1000}}});
    EXPECT_FALSE(s.detector->initial_touches);
    EXPECT_FALSE(s.detector->next_touches);
    EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected);
    s.touch.Up();

    // A gesture under way stays as it was, previous kind included, once its listener is gone.
    s.detector->RegisterGesturesEventHandler(*s.listener);
    s.touch.Frames({{{100, 1000}}, {{110, 1000}}, {{200, 1000}}, {{210, 1000}}});
    ASSERT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both);
    s.detector->UnregisterGesturesEventHandler(*s.listener);
    // Removing the last listener disables the detector, so it is switched on again to show that an
    // empty list alone holds the gesture still, even through the release.
    s.detector->SetEnabled(true); // even if the scene keeps it running
    s.touch.Frame({{300, 1000}});
    s.touch.Up();
    EXPECT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both);
    EXPECT_EQ(s.detector->previousGesture, Gestures::SingleTouchDrag_Both);
    // The single call is the report from before the listener left; neither the later movement nor
    // the release reached it.
    EXPECT_EQ(s.listener->calls.size(), 1u);
}

TEST(TouchGesturesDetector, ASecondFingerJoiningADragPausesItsReports)
{
    DetectorScene s;
    s.touch.Frames({{{100, 1000}}, {{110, 1000}}, {{200, 1000}}, {{210, 1000}}});
    ASSERT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both);
    // Two fingers travelling far enough for a gesture of their own do not reclassify a drag that
    // is under way.
    s.touch.Frames({{{220, 1000}, {600, 1500}},
                    {{230, 1000}, {650, 1500}},
                    {{240, 1000}, {700, 1500}},
                    {{250, 1000}, {750, 1500}}});
    EXPECT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both) << "the gesture stays";
    EXPECT_EQ(s.listener->calls.size(), 1u) << "two touches do not fit a one-finger drag";
    s.touch.Frame({{250, 1000}}); // the second finger lifts: not the primary release
    s.touch.Frame({{270, 1000}});
    ASSERT_EQ(s.listener->calls.size(), 2u);
    EXPECT_FALSE(s.listener->calls[1].isFirstDrag);
    // The movement is 270 - 250 = 20 pixels. The 40 pixels the finger made while reports were
    // paused are not caught up, and the drag carries on without a new first report.
    EXPECT_NEAR(s.listener->calls[1].value.x, 20.0f * 10.0f / kPhoneDiagonal, 1e-6f);
}

TEST(TouchGesturesDetector, AFingerOnASelectedControlIsNoGesture)
{
    DetectorScene s;
    SceneObject* canvas = ui::CreateCanvas(s.ui.engine, "Canvas");
    Button* button = ui::CreateButton(*canvas, "Button", "Buy");
    ui::RectOf(button->object()).Place({0.5f, 0.5f}, {0, 0}, {400, 200});
    s.ui.Step();
    const Vector2 on = s.ui.Center("Canvas/Button");

    // Pressed, the button is selected; a drag from it turns nothing.
    s.touch.Frames({{on}, {on + Vector2(10, 0)}, {on + Vector2(150, 0)}, {on + Vector2(160, 0)}});
    EXPECT_EQ(s.ui.ui->currentSelected(), &button->object());
    EXPECT_FALSE(s.detector->initial_touches);
    EXPECT_EQ(s.detector->currentGesture, Gestures::noInputDetected);
    s.touch.Up();
    EXPECT_EQ(s.listener->Names(), (std::vector<std::string>{"end any"})) << "the release still ends";

    // A touch elsewhere clears the selection and is a gesture again.
    const Vector2 off{200, 300};
    s.touch.Frames({{off}, {off + Vector2(10, 0)}, {off + Vector2(150, 0)}, {off + Vector2(160, 0)}});
    EXPECT_EQ(s.detector->currentGesture, Gestures::SingleTouchDrag_Both);

    // A control selected during a drag holds its reports; the kind it had stays.
    s.ui.ui->SetSelected(&button->object());
    s.listener->calls.clear();
    s.touch.Frame({off + Vector2(200, 0)});
    EXPECT_TRUE(s.listener->calls.empty());
    // Because the previous kind survives the pause, the report after it counts as a continuation
    // and not as a first drag.
    EXPECT_EQ(s.detector->previousGesture, Gestures::SingleTouchDrag_Both);
    s.ui.ui->SetSelected(nullptr);
    s.touch.Frame({off + Vector2(210, 0)});
    ASSERT_EQ(s.listener->calls.size(), 1u);
    EXPECT_FALSE(s.listener->calls[0].isFirstDrag);
}

} // namespace
