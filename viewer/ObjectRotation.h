#pragma once

// A touch area of the 3D viewer (the watch page's preview, the full-screen viewer): the model
// under it turns with one finger and grows or shrinks with two, and a press on it stops the
// model's slow spin.
//
// The area listens to two sources. The toolkit's pointer events tell it whether the finger that
// is down went down on it (isInView: from pointer-down to pointer-up or pointer-exit); the
// gesture detector tells it what the fingers do. Gestures act only while isInView holds, so a
// drag that began on a button or a list leaves the model alone even though the detector sees it.
//
// On the desktop the mouse wheel over the area zooms as a pinch does, without a press. Zooming
// keeps the holder's scale between kMinScale and kMaxScale of the framed size.
//
// A one-finger drag that ends while the finger still moves leaves the model turning on at the
// speed it had, slowing to rest within about half a second; a new press stops it at once. Two
// taps in quick succession (kDoubleTapSeconds apart at most, near each other) put the view back:
// the neutral turn and size.
//
// Whatever object carries the area, it turns the 3D holder (ARcontroller's ARObjectParentIn3D),
// about the centre that the holder's ObjectRotationController found.

#include "ITouchGesturesHandler.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ui/PointerEvents.h"

#include <cstdint>

namespace velmoro {

class TouchGesturesDetector;

class ObjectRotation final : public Component,
                             public ITouchGesturesHandler,
                             public PointerDownReceiver,
                             public PointerUpReceiver,
                             public PointerExitReceiver,
                             public PointerClickReceiver,
                             public ScrollWheelReceiver {
public:
    // Degrees the holder turns per unit of one-finger drag value (a drag value of 0.388, 100
    // pixels on a 2577-pixel diagonal, turns it by 15.5 degrees): about the world's up axis for
    // the drag's x, then about its right axis for its y. The cameras look at the model from the
    // front (from +z, along -z) in this right-handed world, where a positive angle turns
    // counter-clockwise seen from the axis' tip: so a drag to the right turns positively about
    // up and a drag upwards negatively about right, and the side facing the shopper moves with
    // the finger both ways.
    static constexpr float kDegreesAboutUp = 40.0f;
    static constexpr float kDegreesAboutRight = -40.0f;
    // Zoom limits of each scale component of the holder: from half the framed size (a pinch that
    // closed far would otherwise turn the model inside out through zero) to three times it.
    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 3.0f;
    // The turn left after a drag slows by e every kCoastSeconds, and stops below kRestSpeed
    // (degrees a second).
    static constexpr float kCoastSeconds = 0.08f;
    static constexpr float kRestSpeed = 2.0f;
    // A finger that did not move for this long before it lifted leaves the model still.
    static constexpr double kStillBeforeRelease = 0.05;
    // Two taps at most this far apart in time, and in screen pixels (a share of the diagonal),
    // are a double tap.
    static constexpr double kDoubleTapSeconds = 0.35;
    static constexpr float kDoubleTapReach = 0.05f;
    // A wheel notch (60 points) zooms as far as two fingers spreading by a sixth of that would.
    static constexpr float kWheelSpread = 1.0f / 6.0f;

    Ref<TouchGesturesDetector> gesturesDetector; // set by the scene
    bool isInView = false;

    void OnPointerDown(const PointerEvent& eventData) override;
    void OnPointerUp(const PointerEvent& eventData) override;
    void OnPointerExit(const PointerEvent& eventData) override;
    void OnPointerClick(const PointerEvent& eventData) override;
    void OnScrollWheel(const PointerEvent& eventData, Vector2 wheel) override;

    void OnMultiTouchDragGesture(Vector2) override {}
    void OnSingleTouchDragGesture(Vector2 newDeltaDragValue, bool isFirstDrag) override;
    void OnRotateAroundGesture(float) override {}
    void OnPinchZoomGesture(float zoomValue) override;
    void OnEndSingleDrag() override;
    void OnEndAnyTouchGesture() override {}

    // Neutral turn and size for the holder, recentred; for a control of the scene and the double
    // tap.
    void ResetObjectPostitionRotation();

    // True while the model turns on after a drag.
    bool coasting() const { return coasting_; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    // Adds `zoom` to each scale component, kept between kMinScale and kMaxScale, and recentres.
    void Zoom(float zoom);
    // Turns the holder about the centre by a drag value.
    void Turn(Vector2 dragValue);

    bool registered_ = false;
    // The drag's speed (drag value a second, smoothed over its last frames) and whether it turns
    // on after the drag ended.
    Vector2 velocity_{0.0f};
    bool dragging_ = false;
    bool coasting_ = false;
    std::uint64_t coastFrom_ = 0; // the frame of the release: the coast starts in the next one
    double lastMoved_ = -1.0; // when the drag last moved the model
    double lastTap_ = -1.0;
    Vector2 lastTapAt_{0.0f};
};

} // namespace velmoro
