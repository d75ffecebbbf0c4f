#include "Math.h"

#include <cmath>

namespace velmoro {

namespace {
float Wrap360(float degrees)
{
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f)
        wrapped += 360.0f;
    // fmod of a value just below 0 can round up to exactly 360.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}
} // namespace

Quaternion AngleAxis(float degrees, Vector3 axis)
{
    float length = glm::length(axis);
    if (length <= 0.0f)
        return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    return glm::angleAxis(glm::radians(degrees), axis / length);
}

Quaternion QuaternionFromEuler(Vector3 degrees)
{
    Quaternion qx = AngleAxis(degrees.x, {1, 0, 0});
    Quaternion qy = AngleAxis(degrees.y, {0, 1, 0});
    Quaternion qz = AngleAxis(degrees.z, {0, 0, 1});
    return qy * qx * qz;
}

Vector3 EulerFromQuaternion(Quaternion rotation)
{
    // With R = Ry * Rx * Rz: R[1][2] = -sin x, R[0][2] = sin y cos x, R[2][2] = cos y cos x,
    // R[1][0] = cos x sin z, R[1][1] = cos x cos z (row, column). glm stores columns first.
    glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    auto at = [&](int row, int col) { return m[col][row]; };
    float sinX = -at(1, 2);
    float x, y, z;
    if (std::abs(sinX) >= 0.99999f) {
        x = std::copysign(glm::half_pi<float>(), sinX);
        y = std::atan2(-at(2, 0), at(0, 0));
        z = 0.0f;
    } else {
        x = std::asin(sinX);
        y = std::atan2(at(0, 2), at(2, 2));
        z = std::atan2(at(1, 0), at(1, 1));
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

} // namespace velmoro
