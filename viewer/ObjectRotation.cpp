/*
 * Turns and scales the 3D holder from touch and wheel input. OnEnable joins the gesture detector,
 * pointer events set isInView, and drags and pinches act only while it is set. Pinch and wheel
 * meet in Zoom, which has the centre measured again because scaling changes the model's world box.
 */
#include "ObjectRotation.h"

#include "ARcontroller.h"
#include "ObjectRotationController.h"
#include "TouchGesturesDetector.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"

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

void ObjectRotation::OnPointerDown(const PointerEvent&)
{
    isInView = true;
    // The spin stays off until the viewer or the watch page enables the controller again.
    if (SceneObject* holder = Holder())
        if (auto* spin = holder->GetComponent<ObjectRotationController>())
            spin->SetEnabled(false);
}

void ObjectRotation::OnPointerUp(const PointerEvent&) { isInView = false; }

void ObjectRotation::OnPointerExit(const PointerEvent&) { isInView = false; }

void ObjectRotation::OnSingleTouchDragGesture(Vector2 newDeltaDragValue, bool)
{
    SceneObject* holder = Holder();
    if (!isInView || !holder)
        return;
    const Vector3 centre = ObjectRotationController::rotateCenter;
    // A drag of (0.1, 0.05) gives 4 degrees about up, then -2 about right. A centre away from the
    // holder's origin makes these calls move the holder as well as turn it.
    holder->transform().RotateAround(centre, {0, 1, 0}, newDeltaDragValue.x * kDegreesAboutUp);
    holder->transform().RotateAround(centre, {1, 0, 0}, newDeltaDragValue.y * kDegreesAboutRight);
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
    // The floor applies to each component: 0.2 with a zoom of -0.3 would be -0.1 and becomes 0.05.
    scale = glm::max(scale + Vector3(zoom), Vector3(kMinScale));
    if (ObjectRotationController* controller = ObjectRotationController::instance.get())
        controller->CalculateCenter();
}

void ObjectRotation::ResetObjectPostitionRotation()
{
    SceneObject* holder = Holder();
    if (!holder)
        return;
    // Turn and scale have to be neutral before CalculateCenter, which measures the boxes as they
    // stand and zeroes the local position itself.
    holder->transform().SetLocalEulerAngles({0, 0, 0});
    holder->transform().localScale = Vector3(1.0f);
    if (auto* controller = holder->GetComponent<ObjectRotationController>())
        controller->CalculateCenter();
}

} // namespace velmoro
