#include "Camera.h"

#include "platform/SceneObject.h"

#include <glm/gtc/matrix_transform.hpp>

namespace velmoro {

Matrix4 Camera::ViewMatrix() const
{
    // The world from the camera's point of view, without its scale: looking down its -z.
    const Transform& pose = transform();
    Vector3 eye = pose.GetPosition();
    return glm::lookAt(eye, eye - pose.Forward(), pose.Up());
}

Matrix4 Camera::ProjectionMatrix(float aspect) const
{
    return glm::perspective(glm::radians(fieldOfView), aspect > 0.0f ? aspect : 1.0f, nearClipPlane, farClipPlane);
}

} // namespace velmoro
