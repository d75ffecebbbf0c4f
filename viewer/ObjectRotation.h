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
// On the desktop the mouse wheel over the area zooms as a pinch does, without a press.
//
// Whatever object carries the area, it turns the 3D holder (ARcontroller's ARObjectParentIn3D),
// about the centre that the holder's ObjectRotationController found.

#include "ITouchGesturesHandler.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ui/PointerEvents.h"

namespace velmoro {

class TouchGesturesDetector;

class ObjectRotation final : public Component,
                             public ITouchGesturesHandler,
                             public PointerDownReceiver,
                             public PointerUpReceiver,
                             public PointerExitReceiver,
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
    // No scale component of the holder goes below this: a pinch that closes far would turn the
    // model inside out through zero.
    static constexpr float kMinScale = 0.05f;
    // A wheel notch (60 points) zooms as far as two fingers spreading by a sixth of that would.
    static constexpr float kWheelSpread = 1.0f / 6.0f;

    Ref<TouchGesturesDetector> gesturesDetector; // set by the scene
    bool isInView = false;

    void OnPointerDown(const PointerEvent& eventData) override;
    void OnPointerUp(const PointerEvent& eventData) override;
    void OnPointerExit(const PointerEvent& eventData) override;
    void OnScrollWheel(const PointerEvent& eventData, Vector2 wheel) override;

    void OnMultiTouchDragGesture(Vector2) override {}
    void OnSingleTouchDragGesture(Vector2 newDeltaDragValue, bool isFirstDrag) override;
    void OnRotateAroundGesture(float) override {}
    void OnPinchZoomGesture(float zoomValue) override;
    void OnEndSingleDrag() override {}
    void OnEndAnyTouchGesture() override {}

    // Neutral turn and size for the holder, recentred; for a control of the scene.
    void ResetObjectPostitionRotation();

protected:
    void OnEnable() override;

private:
    // Adds `zoom` to each scale component, never below kMinScale, and recentres.
    void Zoom(float zoom);

    bool registered_ = false;
};

} // namespace velmoro
