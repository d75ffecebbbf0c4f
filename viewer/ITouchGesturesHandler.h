#pragma once

// A listener of the touch gesture detector. The detector calls these on the main thread, in the
// frame step, once per frame while its gesture lasts. Values are fractions of the screen
// diagonal times the detector's speed for the kind, so they mean the same on every phone.
//
// A listener is a scene component (an Object): the detector holds it weakly, and a listener
// removed from the scene is skipped.

#include "platform/Math.h"

namespace velmoro {

class ITouchGesturesHandler {
public:
    virtual ~ITouchGesturesHandler() = default;

    // Two fingers moving the same way: their mean movement in this frame.
    virtual void OnMultiTouchDragGesture(Vector2 newDeltaDragValue) = 0;
    // One finger: its movement in this frame (one axis zero when the drag is locked to the other).
    // isFirstDrag is true on the first report of a drag, false on the frames after it.
    virtual void OnSingleTouchDragGesture(Vector2 newDeltaDragValue, bool isFirstDrag) = 0;
    // Two fingers turning about each other: the turn of the line through them, signed.
    virtual void OnRotateAroundGesture(float rotationValue) = 0;
    // Two fingers apart (positive) or together (negative): the change of their distance.
    virtual void OnPinchZoomGesture(float zoomValue) = 0;
    // The fingers were lifted at the end of a one-finger drag; OnEndAnyTouchGesture follows.
    virtual void OnEndSingleDrag() = 0;
    // The fingers were lifted, whatever was going on.
    virtual void OnEndAnyTouchGesture() = 0;
};

} // namespace velmoro
