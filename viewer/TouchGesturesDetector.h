#pragma once

// Turns the frame's raw touches into gestures for the 3D viewer's listeners.
//
// Recognition has two phases. While no gesture is active the detector samples the touches: a
// first sample at the first frame in which a finger moves, a second once the fingers have
// travelled far enough (3 % of the screen diagonal for one finger, 5 % summed for two). In a
// later frame it classifies what the two samples show as one of six gestures, and from then on
// it reports that gesture, and only that one, on every frame until the primary pointer is
// released. A frame whose touch count does not fit the active gesture reports nothing; the
// gesture stays.
//
// Every reported value is multiplied by the reciprocal of the screen diagonal in pixels (and by
// the gesture's speed), so a value measures movement as a fraction of the screen whatever the
// phone. The diagonal is taken once, from the first screen size the platform reports.
//
// While any finger is down and the toolkit has a selected control, the detector stands still:
// a finger on a button or a field is not a gesture.
//
// The detector runs only while it has listeners: registering enables it, removing the last one
// disables it. Listeners are called in the order they registered.

#include "ITouchGesturesHandler.h"
#include "platform/Component.h"
#include "platform/Input.h"
#include "platform/Object.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmoro {

class TouchGesturesDetector final : public Component {
public:
    enum class Gestures : std::int32_t {
        noInputDetected = 0,
        MultiTochDragGesture = 1,
        PinchGesture = 2,
        SingleTouchDrag_X = 3,
        SingleTouchDrag_Y = 4,
        SingleTouchDrag_Both = 5,
        MultiTochRotateAroundGesture = 6,
    };

    // Settings of the scene.
    float pinchSpeed = 10.0f;
    float singleTouchDragSpeed = 10.0f;
    float multiTouchDragSpeed = 10.0f;
    float multiTouchAroundRotationSpeed = 10.0f;
    // True: a one-finger drag is locked to its dominant axis (X or Y); false: it reports both.
    bool ignoreOtherActionsForSingleTouch = false;

    // The samples: one record each for one finger, two for two; none while not taken. During a
    // pinch or a turn next_touches holds the previous frame's touches.
    std::optional<std::vector<Touch>> initial_touches;
    std::optional<std::vector<Touch>> next_touches;
    Gestures currentGesture = Gestures::noInputDetected;
    // currentGesture at the end of the last frame step that ran to its end.
    Gestures previousGesture = Gestures::noInputDetected;
    // In order of registration; the same listener may stand in it twice. Weak: a listener
    // removed from the scene reads as none and is skipped.
    std::vector<Ref<ITouchGesturesHandler>> registeredHandlers;
    // 0 until the platform has reported a screen size.
    float screen_diagonal_size = 0.0f;
    float screen_pixel_kaef = 0.0f;

    // `handler` must be a scene component (or another Object) implementing the interface.
    void RegisterGesturesEventHandler(ITouchGesturesHandler& handler);
    void UnregisterGesturesEventHandler(ITouchGesturesHandler& handler);

protected:
    void Awake() override;
    void Update() override;

private:
    void MeasureScreen(const InputState& input);
    // The frame step on this frame's input.
    void Step(const InputState& input);
    void TakeSamples(const InputState& input);
    void Classify(const InputState& input);
    void Report(const InputState& input);

    void OnMultiTouchDragGesture(Vector2 value);
    void OnSingleTouchDragGesture(Vector2 value, bool isFirstDrag);
    void OnEndSingleTouchDrag();
    void OnEndAnyTouchGesture();
    void OnPinchZoomGesture(float value);
    void OnRotateAroundTouchGesture(float value);
    // Calls `call` on every live listener, first registered first. A listener registered during
    // the walk is first called by the next dispatch.
    template <class Call>
    void Dispatch(Call call);
};

} // namespace velmoro
