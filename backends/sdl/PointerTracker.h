#pragma once

// Turns pointer events (mouse button and motion, touch-screen fingers) into the touches of a
// frame, the way a phone reports them: each finger has a small id (the lowest free one, so the
// first finger is 0), a position, its movement since the previous frame and a phase. A finger
// that goes down and up between two frames is still reported as Began, then Ended a frame later,
// so no press is lost. The release of finger 0 (the primary pointer) is flagged in its frame.
//
// The mouse is a finger. With a modifier held while the button is down, a second finger follows
// the mouse mirrored about a centre, so a mouse can pinch and turn with two fingers. The centre
// is the screen's, or what `mirrorCentreAt` answers for the point where the second finger went
// down (the shell answers the centre of the touch area under it, so that both fingers land on
// the same area); it stays put until the second finger lifts.
//
// Positions are pixels with the origin at the lower left corner. No library is involved: the
// window backend feeds it events and the tests feed it directly.

#include "platform/Input.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmoro {

class PointerTracker {
public:
    void SetScreenSize(Vector2 size) { screen_ = size; }

    // The centre to mirror about for a second finger that joins the mouse at a point; none: the
    // screen's centre.
    std::function<std::optional<Vector2>(Vector2)> mirrorCentreAt;

    // A touch-screen finger, by the system's id for it.
    void TouchDown(std::int64_t id, Vector2 position);
    void TouchMove(std::int64_t id, Vector2 position);
    void TouchUp(std::int64_t id, Vector2 position);
    void TouchCancel(std::int64_t id);

    // The mouse's main button. `mirror`: the modifier for the second finger is held.
    void MouseDown(Vector2 position, bool mirror);
    void MouseMove(Vector2 position);
    void MouseUp(Vector2 position);
    // The modifier went down or up; while the button is down this adds or lifts the mirror finger.
    void SetMirror(bool held);

    // Writes this frame's touches and the primary release into `state` and moves on a frame.
    void EmitFrame(InputState& state);

    // Lifts every finger (the window lost focus): they end in the next frame.
    void CancelAll();
    bool anyDown() const;

private:
    enum class Source { Touch, Mouse, Mirror };
    struct Finger {
        Source source;
        std::int64_t id; // the system's id (touch), or 0
        int slot; // the finger id the app sees
        Vector2 position;
        Vector2 reported; // the position last reported
        bool beganReported = false;
        bool up = false; // lifted; reported as Ended (or Canceled) in the next frame
        bool canceled = false;
    };

    Finger* Find(Source source, std::int64_t id);
    void Down(Source source, std::int64_t id, Vector2 position);
    void Move(Source source, std::int64_t id, Vector2 position);
    void Up(Source source, std::int64_t id, Vector2 position, bool canceled);
    int FreeSlot() const;
    void MirrorDown(Vector2 mouse);
    Vector2 Mirrored(Vector2 position) const { return 2.0f * mirrorCentre_ - position; }

    std::vector<Finger> fingers_;
    Vector2 screen_{0.0f};
    bool mouseDown_ = false;
    bool mirrorHeld_ = false;
    Vector2 mouse_{0.0f};
    Vector2 mirrorCentre_{0.0f};
};

} // namespace velmoro
