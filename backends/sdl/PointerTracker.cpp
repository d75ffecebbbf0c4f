/*
 * Collects pointer events between frames in one list of fingers and turns that list into touches
 * at each EmitFrame. The public touch and mouse calls funnel into Down, Move and Up, which find a
 * finger by source and id; the mouse and its mirror both use id 0, under sources of their own.
 * Lifting only marks a finger, which keeps its slot until EmitFrame has reported its end.
 */
#include "PointerTracker.h"

#include <algorithm>

namespace velmoro {

// Skips lifted fingers that still wait to be reported, so a new press with the same id becomes a
// separate finger instead of reviving the old one.
PointerTracker::Finger* PointerTracker::Find(Source source, std::int64_t id)
{
    for (Finger& finger : fingers_)
        if (finger.source == source && finger.id == id && !finger.up)
            return &finger;
    return nullptr;
}

// Lifted fingers still hold their slots until they are erased: with slots 0 and 2 in the list the
// answer is 1.
int PointerTracker::FreeSlot() const
{
    for (int slot = 0;; ++slot)
        if (std::none_of(fingers_.begin(), fingers_.end(), [slot](const Finger& f) { return f.slot == slot; }))
            return slot;
}

void PointerTracker::Down(Source source, std::int64_t id, Vector2 position)
{
    if (Finger* existing = Find(source, id)) {
        existing->position = position; // a repeated press without a release: treat as a move
        return;
    }
    fingers_.push_back({source, id, FreeSlot(), position, position});
}

void PointerTracker::Move(Source source, std::int64_t id, Vector2 position)
{
    if (Finger* finger = Find(source, id))
        finger->position = position;
}

void PointerTracker::Up(Source source, std::int64_t id, Vector2 position, bool canceled)
{
    if (Finger* finger = Find(source, id)) {
        // A cancel brings no real position (TouchCancel passes an empty one), so the finger keeps
        // its last.
        if (!canceled)
            finger->position = position;
        finger->up = true;
        finger->canceled = canceled;
    }
}

void PointerTracker::TouchDown(std::int64_t id, Vector2 position) { Down(Source::Touch, id, position); }
void PointerTracker::TouchMove(std::int64_t id, Vector2 position) { Move(Source::Touch, id, position); }
void PointerTracker::TouchUp(std::int64_t id, Vector2 position) { Up(Source::Touch, id, position, false); }
void PointerTracker::TouchCancel(std::int64_t id) { Up(Source::Touch, id, {}, true); }

void PointerTracker::MouseDown(Vector2 position, bool mirror)
{
    mouseDown_ = true;
    mouse_ = position;
    mirrorHeld_ = mirror;
    Down(Source::Mouse, 0, position);
    if (mirror)
        MirrorDown(position);
}

void PointerTracker::MirrorDown(Vector2 mouse)
{
    std::optional<Vector2> centre = mirrorCentreAt ? mirrorCentreAt(mouse) : std::nullopt;
    // Must be set before Mirrored is called, which reads it. With the centre at (200, 400), a
    // mouse at (150, 380) puts the second finger at (250, 420).
    mirrorCentre_ = centre ? *centre : screen_ * 0.5f;
    Down(Source::Mirror, 0, Mirrored(mouse));
}

void PointerTracker::MouseMove(Vector2 position)
{
    mouse_ = position;
    if (!mouseDown_)
        return;
    Move(Source::Mouse, 0, position);
    Move(Source::Mirror, 0, Mirrored(position));
}

void PointerTracker::MouseUp(Vector2 position)
{
    if (!mouseDown_)
        return;
    mouseDown_ = false;
    Up(Source::Mouse, 0, position, false);
    Up(Source::Mirror, 0, Mirrored(position), false);
}

void PointerTracker::SetMirror(bool held)
{
    if (held == mirrorHeld_)
        return;
    mirrorHeld_ = held;
    if (!mouseDown_)
        return;
    // Joins at the last known mouse position, as a change of modifier brings none.
    if (held)
        MirrorDown(mouse_);
    else
        Up(Source::Mirror, 0, Mirrored(mouse_), false);
}

void PointerTracker::CancelAll()
{
    // With this cleared, motion and the button's release are ignored until the next press.
    mouseDown_ = false;
    for (Finger& finger : fingers_)
        if (!finger.up) {
            finger.up = true;
            finger.canceled = true;
        }
}

bool PointerTracker::anyDown() const
{
    return std::any_of(fingers_.begin(), fingers_.end(), [](const Finger& f) { return !f.up; });
}

void PointerTracker::EmitFrame(InputState& state)
{
    std::sort(fingers_.begin(), fingers_.end(), [](const Finger& a, const Finger& b) { return a.slot < b.slot; });
    std::vector<int> finished;
    for (Finger& finger : fingers_) {
        Touch touch;
        touch.fingerId = finger.slot;
        touch.position = finger.position;
        if (!finger.beganReported) {
            // A press is always seen as Began first, even when it was released already.
            touch.phase = TouchPhase::Began;
            touch.deltaPosition = Vector2(0.0f);
            finger.beganReported = true;
            finger.reported = finger.position;
        } else {
            // Movement since the last report, however many events came between: reported at x 100,
            // then moved to 110 and to 130, gives 30 once.
            touch.deltaPosition = finger.position - finger.reported;
            finger.reported = finger.position;
            if (finger.up) {
                touch.phase = finger.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
                finished.push_back(finger.slot);
                if (finger.slot == 0)
                    state.primaryReleased = true;
            } else {
                touch.phase = touch.deltaPosition == Vector2(0.0f) ? TouchPhase::Stationary : TouchPhase::Moved;
            }
        }
        state.touches.push_back(touch);
    }
    // Slots are unique within the list, so this removes just the fingers whose end went out in
    // this frame and frees their slots for new presses.
    std::erase_if(fingers_, [&](const Finger& finger) {
        return std::find(finished.begin(), finished.end(), finger.slot) != finished.end();
    });
}

} // namespace velmoro
