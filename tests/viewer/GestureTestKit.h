#pragma once

// A touch screen of 1080 x 2340 pixels (a common phone; diagonal 2577.2) with the gesture
// detector on it and a listener that records every call. Each step of the script is one frame
// of touches as the platform reports them: positions, per-frame deltas and phases.

#include "tests/support/UiTestKit.h"
#include "viewer/ITouchGesturesHandler.h"
#include "viewer/TouchGesturesDetector.h"

#include <string>
#include <vector>

namespace velmoro::test {

using Gestures = TouchGesturesDetector::Gestures;

inline constexpr Vector2 kPhoneScreen{1080.0f, 2340.0f};
inline const float kPhoneDiagonal = glm::length(kPhoneScreen);

struct GestureCall {
    std::string what;
    Vector2 value{0.0f};
    float amount = 0.0f;
    bool isFirstDrag = false;
    Gestures during = Gestures::noInputDetected; // the detector's currentGesture at the call
};

class RecordingGestureListener final : public Component, public ITouchGesturesHandler {
public:
    std::vector<GestureCall> calls;
    Ref<TouchGesturesDetector> detector;

    void OnMultiTouchDragGesture(Vector2 value) override { Note({"multi drag", value}); }
    void OnSingleTouchDragGesture(Vector2 value, bool isFirstDrag) override
    {
        Note({"single drag", value, 0.0f, isFirstDrag});
    }
    void OnRotateAroundGesture(float value) override { Note({"turn", {}, value}); }
    void OnPinchZoomGesture(float value) override { Note({"pinch", {}, value}); }
    void OnEndSingleDrag() override { Note({"end single drag"}); }
    void OnEndAnyTouchGesture() override { Note({"end any"}); }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const GestureCall& call : calls)
            names.push_back(call.what);
        return names;
    }

private:
    void Note(GestureCall call)
    {
        if (TouchGesturesDetector* d = detector.get())
            call.during = d->currentGesture;
        calls.push_back(std::move(call));
    }
};

// Fingers on the screen, one frame per call. Finger i is touch i; fingers lift from the last.
class TouchScript {
public:
    explicit TouchScript(UiFixture& ui) : ui_(ui) {}

    // The fingers at these positions this frame: new ones begin, present ones move (or rest
    // where they stay), missing ones end. A lifted finger 0 is the primary release.
    void Frame(const std::vector<Vector2>& at)
    {
        std::vector<Touch> touches;
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (i >= fingers_.size()) {
                touches.push_back(MakeTouch(at[i], {}, TouchPhase::Began, static_cast<int>(i)));
                continue;
            }
            Vector2 delta = at[i] - fingers_[i];
            TouchPhase phase = delta == Vector2(0.0f) ? TouchPhase::Stationary : TouchPhase::Moved;
            touches.push_back(MakeTouch(at[i], delta, phase, static_cast<int>(i)));
        }
        for (std::size_t i = at.size(); i < fingers_.size(); ++i)
            touches.push_back(MakeTouch(fingers_[i], {}, TouchPhase::Ended, static_cast<int>(i)));
        fingers_ = at;
        ui_.feeder.frames.push_back(std::move(touches));
        ui_.Step();
    }
    void Frames(const std::vector<std::vector<Vector2>>& frames)
    {
        for (const auto& at : frames)
            Frame(at);
    }
    void Up() { Frame({}); }
    // Every finger stays where it is for a frame.
    void Rest() { Frame(fingers_); }

private:
    UiFixture& ui_;
    std::vector<Vector2> fingers_;
};

} // namespace velmoro::test
