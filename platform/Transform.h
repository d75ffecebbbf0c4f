#pragma once

// The pose of a scene object: local position, rotation and scale relative to its parent, and
// the world pose derived from them. It is part of its SceneObject and cannot exist alone.

#include "Math.h"

namespace velmoro {

class SceneObject;

enum class Space { Self, World };

class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& object() const { return owner_; }
    Transform* parent() const;

    Vector3 localPosition{0.0f};
    Quaternion localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 localScale{1.0f};

    Vector3 GetLocalEulerAngles() const { return EulerFromQuaternion(localRotation); }
    void SetLocalEulerAngles(Vector3 degrees) { localRotation = QuaternionFromEuler(degrees); }

    Matrix4 LocalMatrix() const;
    Matrix4 LocalToWorldMatrix() const;
    Matrix4 WorldToLocalMatrix() const;

    Vector3 GetPosition() const;
    void SetPosition(Vector3 world);
    Quaternion GetRotation() const;
    void SetRotation(Quaternion world);
    Vector3 GetEulerAngles() const { return EulerFromQuaternion(GetRotation()); }
    // The world scale as the product of the local scales up the chain (exact without rotation
    // between non-uniformly scaled levels, an approximation otherwise).
    Vector3 GetLossyScale() const;

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    Vector3 TransformDirection(Vector3 local) const;

    Vector3 Forward() const { return GetRotation() * Vector3(0, 0, 1); }
    Vector3 Up() const { return GetRotation() * Vector3(0, 1, 0); }
    Vector3 Right() const { return GetRotation() * Vector3(1, 0, 0); }

    void Translate(Vector3 offset, Space space = Space::Self);
    void Rotate(Vector3 eulerDegrees, Space space = Space::Self);
    // Turns the object about the world-space line through `point` along `axis` by `degrees`:
    // position and orientation move together as one rigid turn; the scale is untouched.
    void RotateAround(Vector3 point, Vector3 axis, float degrees);

    // Copies the local pose of another transform (used by template copies).
    void CopyLocalPose(const Transform& other);

private:
    SceneObject& owner_;
};

} // namespace velmoro
