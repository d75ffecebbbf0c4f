/*
 * Computes an object's world pose from local poses by walking up the parent chain on each call. No
 * world value is stored, so a change to an ancestor shows at the next read. The world setters go
 * the other way: they convert into the parent's space and write the local fields.
 */
#include "Transform.h"

#include "SceneObject.h"

#include <glm/gtc/matrix_transform.hpp>

namespace velmoro {

Transform* Transform::parent() const
{
    SceneObject* parentObject = owner_.parent();
    return parentObject ? &parentObject->transform() : nullptr;
}

Matrix4 Transform::LocalMatrix() const
{
    Matrix4 m = glm::translate(Matrix4(1.0f), localPosition);
    m *= glm::mat4_cast(localRotation);
    return glm::scale(m, localScale);
}

Matrix4 Transform::LocalToWorldMatrix() const
{
    const Transform* up = parent();
    return up ? up->LocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

Matrix4 Transform::WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

Vector3 Transform::GetPosition() const
{
    const Transform* up = parent();
    return up ? up->TransformPoint(localPosition) : localPosition;
}

// Goes through the inverse of the parent's matrix, so no level above may have a zero scale.
void Transform::SetPosition(Vector3 world)
{
    const Transform* up = parent();
    localPosition = up ? up->InverseTransformPoint(world) : world;
}

Quaternion Transform::GetRotation() const
{
    const Transform* up = parent();
    return up ? up->GetRotation() * localRotation : localRotation;
}

void Transform::SetRotation(Quaternion world)
{
    const Transform* up = parent();
    // Takes the parent's rotation out, so that GetRotation() multiplies it back in and gives
    // `world`. Normalizing stops rounding errors from piling up over many turns.
    localRotation = glm::normalize(up ? glm::inverse(up->GetRotation()) * world : world);
}

Vector3 Transform::GetLossyScale() const
{
    const Transform* up = parent();
    return up ? up->GetLossyScale() * localScale : localScale;
}

Vector3 Transform::TransformPoint(Vector3 local) const { return Vector3(LocalToWorldMatrix() * Vector4(local, 1.0f)); }

Vector3 Transform::InverseTransformPoint(Vector3 world) const
{
    return Vector3(WorldToLocalMatrix() * Vector4(world, 1.0f));
}

Vector3 Transform::TransformDirection(Vector3 local) const { return GetRotation() * local; }

// A Self offset is rotated but not scaled: (1, 0, 0) on an object scaled by 2 still moves it one
// world unit.
void Transform::Translate(Vector3 offset, Space space)
{
    if (space == Space::World)
        SetPosition(GetPosition() + offset);
    else
        SetPosition(GetPosition() + TransformDirection(offset));
}

void Transform::Rotate(Vector3 eulerDegrees, Space space)
{
    Quaternion turn = QuaternionFromEuler(eulerDegrees);
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    if (space == Space::Self)
        localRotation = glm::normalize(localRotation * turn);
    else
        SetRotation(turn * GetRotation());
}

void Transform::RotateAround(Vector3 point, Vector3 axis, float degrees)
{
    Quaternion turn = AngleAxis(degrees, axis);
    // With point (1, 0, 0), position (3, 0, 0) and 180 degrees about y, the offset (2, 0, 0)
    // becomes (-2, 0, 0) and the object lands at (-1, 0, 0).
    SetPosition(point + turn * (GetPosition() - point));
    SetRotation(turn * GetRotation());
}

void Transform::CopyLocalPose(const Transform& other)
{
    localPosition = other.localPosition;
    localRotation = other.localRotation;
    localScale = other.localScale;
}

} // namespace velmoro
