#include "ObjectRotation.h"

#include "ARcontroller.h"
#include "ObjectRotationController.h"
#include "TouchGesturesDetector.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

#include <cmath>

namespace velmoro {

namespace {

SceneObject* Holder()
{
    ARcontroller* ar = ARcontroller::Instance.get();
    return ar ? ar->ARObjectParentIn3D.get() : nullptr;
}

} // namespace

void ObjectRotation::OnEnable()
{
    // OnEnable runs at each enabling and nothing here unregisters, so the flag limits this to one
    // registration.
    if (registered_)
        return;
    registered_ = true;
    if (TouchGesturesDetector* detector = gesturesDetector.get())
        detector->RegisterGesturesEventHandler(*this);
}

void ObjectRotation::OnDisable()
{
    coasting_ = false;
    dragging_ = false;
    velocity_ = Vector2(0.0f);
}

void ObjectRotation::OnPointerDown(const PointerEvent&)
{
    isInView = true;
    coasting_ = false; // a press holds the model still
    velocity_ = Vector2(0.0f);
    // The spin stays off until the viewer or the watch page enables the controller again.
    if (SceneObject* holder = Holder())
        if (auto* spin = holder->GetComponent<ObjectRotationController>())
            spin->SetEnabled(false);
}

void ObjectRotation::OnPointerUp(const PointerEvent&) { isInView = false; }

void ObjectRotation::OnPointerExit(const PointerEvent&) { isInView = false; }

void ObjectRotation::OnPointerClick(const PointerEvent& eventData)
{
    // Taps of the first finger only, that did not travel: a finger lifted from a drag or a
    // pinch is no tap.
    const TouchGesturesDetector* detector = gesturesDetector.get();
    const float reach = detector ? detector->screen_diagonal_size * kDoubleTapReach : 50.0f;
    if (eventData.fingerId != 0 || glm::distance(eventData.position, eventData.pressPosition) > reach * 0.5f)
        return;
    const double now = engine().time();
    const bool second = lastTap_ >= 0.0 && now - lastTap_ <= kDoubleTapSeconds &&
        glm::distance(eventData.position, lastTapAt_) <= reach;
    if (second) {
        lastTap_ = -1.0; // a third tap starts a new pair
        ResetObjectPostitionRotation();
        return;
    }
    lastTap_ = now;
    lastTapAt_ = eventData.position;
}

void ObjectRotation::OnSingleTouchDragGesture(Vector2 newDeltaDragValue, bool)
{
    if (!isInView || !Holder()) {
        // Slid off the area: this drag no longer turns the model, nor will its end.
        dragging_ = false;
        return;
    }
    Turn(newDeltaDragValue);
    // The speed at the release is what the last frames that moved had; a finger that rested
    // for a moment before it lifted leaves none (lastMoved_).
    const auto dt = static_cast<float>(engine().deltaTime());
    if (!dragging_)
        velocity_ = Vector2(0.0f);
    if (dt > 0.0f && newDeltaDragValue != Vector2(0.0f)) {
        velocity_ =
            glm::length(velocity_) > 0.0f ? glm::mix(velocity_, newDeltaDragValue / dt, 0.5f) : newDeltaDragValue / dt;
        lastMoved_ = engine().time();
    }
    dragging_ = true;
}

void ObjectRotation::OnEndSingleDrag()
{
    if (!dragging_)
        return;
    // A drag that still turned the model when it ended (the finger on the area) coasts.
    dragging_ = false;
    coasting_ = engine().time() - lastMoved_ <= kStillBeforeRelease &&
        glm::length(velocity_) * std::abs(kDegreesAboutUp) > kRestSpeed;
    coastFrom_ = engine().frameCount();
}

void ObjectRotation::Update()
{
    if (!coasting_ || engine().frameCount() <= coastFrom_)
        return;
    const auto dt = static_cast<float>(engine().deltaTime());
    Turn(velocity_ * dt);
    velocity_ *= std::exp(-dt / kCoastSeconds);
    if (glm::length(velocity_) * std::abs(kDegreesAboutUp) < kRestSpeed) {
        coasting_ = false;
        velocity_ = Vector2(0.0f);
    }
}

void ObjectRotation::Turn(Vector2 dragValue)
{
    SceneObject* holder = Holder();
    if (!holder)
        return;
    const Vector3 centre = ObjectRotationController::rotateCenter;
    holder->transform().RotateAround(centre, {0, 1, 0}, dragValue.x * kDegreesAboutUp);
    holder->transform().RotateAround(centre, {1, 0, 0}, dragValue.y * kDegreesAboutRight);
}

void ObjectRotation::OnPinchZoomGesture(float zoomValue)
{
    if (isInView)
        Zoom(zoomValue);
}

void ObjectRotation::OnScrollWheel(const PointerEvent&, Vector2 wheel)
{
    // Measured like a pinch: pixels of spread, times the detector's speed, over the diagonal.
    const TouchGesturesDetector* detector = gesturesDetector.get();
    const InputState* input = engine().services().TryGet<InputState>();
    if (!detector || !input || wheel.y == 0.0f)
        return;
    // A wheel.y of 60 at 2 pixels per point counts as 60 / 6 * 2 = 20 pixels of spread.
    const float spread = wheel.y * kWheelSpread * input->pixelsPerPoint;
    Zoom(spread * detector->pinchSpeed * detector->screen_pixel_kaef);
}

void ObjectRotation::Zoom(float zoom)
{
    SceneObject* holder = Holder();
    if (!holder)
        return;
    Vector3& scale = holder->transform().localScale;
    scale = glm::clamp(scale + Vector3(zoom), Vector3(kMinScale), Vector3(kMaxScale));
    if (ObjectRotationController* controller = ObjectRotationController::instance.get())
        controller->CalculateCenter();
}

void ObjectRotation::ResetObjectPostitionRotation()
{
    SceneObject* holder = Holder();
    if (!holder)
        return;
    coasting_ = false;
    velocity_ = Vector2(0.0f);
    holder->transform().SetLocalEulerAngles({0, 0, 0});
    holder->transform().localScale = Vector3(1.0f);
    if (auto* controller = holder->GetComponent<ObjectRotationController>())
        controller->CalculateCenter();
}

} // namespace velmoro
