#pragma once

// The engine's vector vocabulary: 32-bit float vectors, world y up, angles in degrees at every
// public interface (radians only inside the math).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace velmoro {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;
using Matrix4 = glm::mat4;

// Euler angles in degrees, applied about z first, then x, then y (yaw last), so that
// "turn left/right" is a change of y alone whatever the pitch.
Quaternion QuaternionFromEuler(Vector3 degrees);
// The inverse of QuaternionFromEuler, each angle in [0, 360).
Vector3 EulerFromQuaternion(Quaternion rotation);
Quaternion AngleAxis(float degrees, Vector3 axis);

} // namespace velmoro
