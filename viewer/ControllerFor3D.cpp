/*
 * Forwards the reset to the current ARcontroller, and does nothing while there is none.
 */
#include "ControllerFor3D.h"

#include "platform/SceneObject.h"
#include "viewer/ARcontroller.h"

namespace velmoro {

void ControllerFor3D::ResetObjTransform()
{
    if (ARcontroller* ar = ARcontroller::Instance.get())
        ar->PlaceModelNeutrallyIn3D();
}

} // namespace velmoro
