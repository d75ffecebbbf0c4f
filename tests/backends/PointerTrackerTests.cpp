/*
 * Feeds mouse and finger events to a tracker and checks the touches it emits, frame by frame.
 * Events gather in the tracker until the helper below has it emit into a new input state, so where
 * a test takes a frame between two events decides the phases and deltas it sees. The tests cover a
 * plain drag, a click shorter than a frame, a second finger mirrored from the mouse, and real
 * fingers with their ids and cancelling.
 */
#include "backends/sdl/PointerTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmoro {
namespace {

// Ends one frame. The state is new each time, so whatever lasts from frame to frame lives in the
// tracker. A call whose result is ignored still moves the tracker on.
InputState Frame(PointerTracker& tracker)
{
    InputState state;
    state.BeginFrame();
    tracker.EmitFrame(state);
    return state;
}

TEST(PointerTrackerTest, MouseDragIsOneFingerWithPhasesAndDeltas)
{
    PointerTracker tracker;
    tracker.SetScreenSize({400, 800});
    tracker.MouseDown({100, 100}, false);
    InputState a = Frame(tracker);
    ASSERT_EQ(a.touchCount(), 1);
    EXPECT_EQ(a.GetTouch(0).fingerId, 0);
    EXPECT_EQ(a.GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FALSE(a.primaryReleased);

    InputState b = Frame(tracker);
    EXPECT_EQ(b.GetTouch(0).phase, TouchPhase::Stationary);

    tracker.MouseMove({110, 95});
    tracker.MouseMove({120, 90}); // two moves in one frame add up
    InputState c = Frame(tracker);
    EXPECT_EQ(c.GetTouch(0).phase, TouchPhase::Moved);
    // Measured from the last emitted position: (120, 90) - (100, 100) = (20, -10).
    EXPECT_EQ(c.GetTouch(0).deltaPosition, Vector2(20, -10));
    EXPECT_EQ(c.GetTouch(0).position, Vector2(120, 90));

    tracker.MouseUp({125, 90});
    InputState d = Frame(tracker);
    EXPECT_EQ(d.GetTouch(0).phase, TouchPhase::Ended);
    // The release brings its own last movement, 125 - 120 = 5, in the same frame as the Ended
    // phase.
    EXPECT_EQ(d.GetTouch(0).deltaPosition, Vector2(5, 0));
    EXPECT_TRUE(d.primaryReleased);
    // An ended finger is reported for one frame and then dropped.
    EXPECT_EQ(Frame(tracker).touchCount(), 0);
}

TEST(PointerTrackerTest, AClickWithinOneFrameIsStillSeenAsPressThenRelease)
{
    PointerTracker tracker;
    tracker.MouseDown({10, 10}, false);
    // Both events arrive before the first frame. The release has to wait for the next one, or the
    // press would never be seen.
    tracker.MouseUp({10, 10});
    InputState a = Frame(tracker);
    ASSERT_EQ(a.touchCount(), 1);
    EXPECT_EQ(a.GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FALSE(a.primaryReleased);
    InputState b = Frame(tracker);
    ASSERT_EQ(b.touchCount(), 1);
    EXPECT_EQ(b.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(b.primaryReleased);
}

TEST(PointerTrackerTest, ModifierAddsAMirroredSecondFinger)
{
    PointerTracker tracker;
    tracker.SetScreenSize({400, 800});
    tracker.MouseDown({150, 300}, true);
    InputState a = Frame(tracker);
    ASSERT_EQ(a.touchCount(), 2);
    EXPECT_EQ(a.GetTouch(1).fingerId, 1);
    // The mirror is twice the centre minus the pointer: (400 - 150, 800 - 300) = (250, 500).
    EXPECT_EQ(a.GetTouch(1).position, Vector2(250, 500)); // mirrored about (200, 400)

    tracker.MouseMove({140, 300}); // moving out: the mirror moves the other way (a pinch)
    InputState b = Frame(tracker);
    EXPECT_EQ(b.GetTouch(0).deltaPosition, Vector2(-10, 0));
    EXPECT_EQ(b.GetTouch(1).deltaPosition, Vector2(10, 0));

    tracker.SetMirror(false); // modifier let go mid-drag: the second finger lifts alone
    InputState c = Frame(tracker);
    ASSERT_EQ(c.touchCount(), 2);
    EXPECT_EQ(c.GetTouch(1).phase, TouchPhase::Ended);
    // The first finger is still down, and only its release counts as the primary one.
    EXPECT_FALSE(c.primaryReleased);
    EXPECT_EQ(Frame(tracker).touchCount(), 1);

    tracker.SetMirror(true); // and back: it joins again where the mirror is
    InputState d = Frame(tracker);
    ASSERT_EQ(d.touchCount(), 2);
    EXPECT_EQ(d.GetTouch(1).phase, TouchPhase::Began);

    tracker.MouseUp({140, 300});
    InputState e = Frame(tracker);
    EXPECT_EQ(e.GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(e.GetTouch(1).phase, TouchPhase::Ended);
    EXPECT_TRUE(e.primaryReleased);
}

TEST(PointerTrackerTest, TheMirrorCentreIsAskedWhereTheSecondFingerJoinsAndKeptForTheDrag)
{
    PointerTracker tracker;
    tracker.SetScreenSize({400, 800});
    std::vector<Vector2> asked;
    tracker.mirrorCentreAt = [&](Vector2 at) -> std::optional<Vector2> {
        asked.push_back(at);
        // Only a pointer above y = 600 gets a centre of its own; the screen's centre here is (200,
        // 400).
        if (at.y > 600)
            return Vector2(200, 700); // an area near the top
        return std::nullopt; // nothing there: the screen's centre
    };
    tracker.MouseDown({250, 700}, true);
    EXPECT_EQ(Frame(tracker).GetTouch(1).position, Vector2(150, 700));
    tracker.MouseMove({300, 500}); // leaving the area: the centre stays
    // Still about (200, 700): (400 - 300, 1400 - 500) = (100, 900). The result lies outside the
    // 800 high screen and is not clamped.
    EXPECT_EQ(Frame(tracker).GetTouch(1).position, Vector2(100, 900));
    EXPECT_EQ(asked, (std::vector<Vector2>{{250, 700}}));

    tracker.SetMirror(false);
    // Lets the lift of the second finger be emitted before it joins again.
    Frame(tracker);
    tracker.SetMirror(true); // joining again asks again, here for a point with no area
    // The pointer is still at (300, 500), so about (200, 400) the mirror is (400 - 300, 800 - 500)
    // = (100, 300).
    EXPECT_EQ(Frame(tracker).GetTouch(1).position, Vector2(100, 300));
    EXPECT_EQ(asked.size(), 2u);
}

TEST(PointerTrackerTest, TouchFingersTakeTheLowestFreeIdAndReleaseOfTheFirstIsPrimary)
{
    PointerTracker tracker;
    // The device's own ids can be any number; the game sees small ones counted from 0.
    tracker.TouchDown(9001, {10, 10});
    tracker.TouchDown(9002, {20, 20});
    InputState a = Frame(tracker);
    ASSERT_EQ(a.touchCount(), 2);
    EXPECT_EQ(a.GetTouch(0).fingerId, 0);
    EXPECT_EQ(a.GetTouch(1).fingerId, 1);

    tracker.TouchUp(9002, {20, 20}); // the second finger lifts: not the primary release
    // This frame also reports the end of finger 1, after which its id is free again.
    EXPECT_FALSE(Frame(tracker).primaryReleased);
    tracker.TouchDown(9003, {30, 30}); // a new finger takes the free id 1
    InputState c = Frame(tracker);
    ASSERT_EQ(c.touchCount(), 2);
    EXPECT_EQ(c.GetTouch(1).fingerId, 1);
    EXPECT_EQ(c.GetTouch(1).position, Vector2(30, 30));

    tracker.CancelAll(); // focus lost
    InputState d = Frame(tracker);
    EXPECT_EQ(d.GetTouch(0).phase, TouchPhase::Canceled);
    // Cancelling the first finger counts as a primary release too, so a press never stays open.
    EXPECT_TRUE(d.primaryReleased);
    EXPECT_FALSE(tracker.anyDown());
}

} // namespace
} // namespace velmoro
