#pragma once

// The studio the 3D is lit by (StudioEnvironment.h), written out as a picture: an
// equirectangular map of linear radiance at the brightness the renderer lights with, and its
// Radiance RGBE (.hdr) file, so that another viewer can be lit by the same light.
//
// The map's layout is the one web viewers read an environment image in: rows from straight up
// (+y) at the top to straight down at the bottom; columns once round the horizon, -x at the left
// edge, then -z, +x at the centre and +z (towards the viewer) at three quarters.

#include "platform/Math.h"

#include <string>
#include <vector>

namespace velmoro::studio {

// What StudioEnvironment::Create multiplies Radiance() by: a white matte surface facing up is
// lit to 1.06 (E / pi, from the same 128-texel cube).
float RendererScale();

// The unit direction of the map's point (u, v), both from 0 to 1 (u across, v down).
Vector3 EquirectangularDirection(float u, float v);

// `width` × `width / 2` RGB floats, rows from the top: the studio times RendererScale(), turned
// by `turnDegrees` about +y (a model turned by that much sees the studio as this map shows it).
std::vector<float> Equirectangular(int width, float turnDegrees = 0.0f);

// A Radiance file of `rgb` (`width` × `height`, rows from the top), uncompressed scanlines.
std::string RadianceHdr(const std::vector<float>& rgb, int width, int height);

} // namespace velmoro::studio
