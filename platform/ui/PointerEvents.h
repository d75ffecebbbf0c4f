#pragma once

// The events that input routing delivers to components (UiSystem.h tells how a touch is routed).
//
// A component takes an event by implementing its receiver. The event goes to the object under
// the finger, or, when that object has no receiver of the kind, to the nearest parent that has
// one; on that object every enabled component with the receiver gets it. So an app component on
// the same object as a scroll view hears the scroll view's end of drag, and a component on a
// page hears pointer down and up on anything inside the page that does not take them itself.

#include "platform/Math.h"
#include "platform/Object.h"

namespace velmoro {

class SceneObject;

struct PointerEvent {
    int fingerId = 0;
    Vector2 position{0.0f}; // pixels, lower-left origin, as in InputState
    Vector2 delta{0.0f}; // movement since the previous frame, pixels
    Vector2 pressPosition{0.0f}; // where the finger went down
    Ref<SceneObject> target; // the object under the finger (weak; may read as none)
};

class PointerDownReceiver {
public:
    virtual ~PointerDownReceiver() = default;
    virtual void OnPointerDown(const PointerEvent& event) = 0;
};

class PointerUpReceiver {
public:
    virtual ~PointerUpReceiver() = default;
    // Sent to the object that took the pointer down, wherever the finger is lifted.
    virtual void OnPointerUp(const PointerEvent& event) = 0;
};

class PointerEnterReceiver {
public:
    virtual ~PointerEnterReceiver() = default;
    virtual void OnPointerEnter(const PointerEvent& event) = 0;
};

class PointerExitReceiver {
public:
    virtual ~PointerExitReceiver() = default;
    // Sent when the finger slides off the object, and when it is lifted (a touch screen has no
    // hovering pointer).
    virtual void OnPointerExit(const PointerEvent& event) = 0;
};

class PointerClickReceiver {
public:
    virtual ~PointerClickReceiver() = default;
    // A press and a release on the same object, with no drag in between.
    virtual void OnPointerClick(const PointerEvent& event) = 0;
};

class ScrollWheelReceiver {
public:
    virtual ~ScrollWheelReceiver() = default;
    // The mouse wheel (or a touchpad's scroll) turned over this object; `wheel` as in
    // InputState::wheel. It takes the wheel before any scroll view around it.
    virtual void OnScrollWheel(const PointerEvent& event, Vector2 wheel) = 0;
};

class BeginDragReceiver {
public:
    virtual ~BeginDragReceiver() = default;
    virtual void OnBeginDrag(const PointerEvent& event) = 0;
};

class DragReceiver {
public:
    virtual ~DragReceiver() = default;
    // The finger went down on this object: a drag may follow (a scroll view stops its glide).
    virtual void OnInitializePotentialDrag(const PointerEvent&) {}
    virtual void OnDrag(const PointerEvent& event) = 0;
};

class EndDragReceiver {
public:
    virtual ~EndDragReceiver() = default;
    virtual void OnEndDrag(const PointerEvent& event) = 0;
};

} // namespace velmoro
