/*
 * Gives names to componentwise vector sums and products; the float overload adds one number to
 * each component.
 */
#pragma once

// Small 3D-vector helpers.

#include "platform/Math.h"

namespace velmoro::ExtensionClass {

inline Vector3 add(Vector3 a, Vector3 b) { return a + b; }
inline Vector3 add(Vector3 a, float b) { return a + Vector3(b); }
inline Vector3 mul(Vector3 a, Vector3 b) { return a * b; }

} // namespace velmoro::ExtensionClass
