#pragma once

// The light every lit surface of the 3D is seen in: a photo studio around the model, made of
// large soft boxes (one above, two strips at the sides, a rim light behind, a fill behind the
// viewer) in light grey walls over a light grey floor, so that metal turned away from the
// viewer still reflects a mid-tone and never a black floor.
//
// The studio is made once, on the CPU, as a cube map of radiance, and scaled so that a white
// matte surface facing up is lit exactly to white: an upward dial then shows its own colour.
// From it come the three things the lit shader reads, all made once when the environment is
// built and kept for the renderer's life:
//   - the specular cube: GGX-prefiltered mip levels, level i for roughness i / (levels - 1),
//     made on the GPU by importance sampling with filtered lookups;
//   - the irradiance of every direction as nine spherical-harmonic coefficients (of E / pi, so
//     a matte colour times it is the light it sends back);
//   - the split-sum BRDF table (scale and bias of F0 by view angle and roughness).
// The lit shader needs no loop at run time: one cube lookup a lobe, one table lookup, nine
// products.

#include "platform/Math.h"
#include "platform/Result.h"

#include <array>
#include <memory>
#include <vector>

namespace velmoro {

using ShCoefficients = std::array<Vector3, 9>;

namespace studio {

// Radiance arriving from unit direction `d` (y up, +z towards the viewer), before scaling.
Vector3 Radiance(Vector3 d);

// The unit direction through texel (x, y) of cube face `face` (OpenGL's face order and
// orientation) of a `size` × `size` face.
Vector3 CubeDirection(int face, float x, float y, int size);

// Six faces of `size` × `size` RGB floats, rows as OpenGL reads them.
std::vector<float> CubeFaces(int size);

// E / pi as spherical harmonics, from the cube faces.
ShCoefficients IrradianceOf(const std::vector<float>& faces, int size);
Vector3 Evaluate(const ShCoefficients& sh, Vector3 normal);

// The split-sum table: for n·v = (i + 0.5) / size across and roughness = (j + 0.5) / size up,
// the scale and the bias of F0, as RG pairs.
std::vector<float> BrdfTable(int size, int samples);

} // namespace studio

// The GPU side: the textures the lit shader samples. Needs a current OpenGL 3.3 context.
class StudioEnvironment {
public:
    static constexpr int kSpecularLevels = 6; // 128 down to 4 texels a side
    static constexpr int kBrdfTableSize = 32;

    static Result<std::unique_ptr<StudioEnvironment>> Create();
    ~StudioEnvironment();
    StudioEnvironment(const StudioEnvironment&) = delete;
    StudioEnvironment& operator=(const StudioEnvironment&) = delete;

    unsigned specularCube() const { return specular_; }
    unsigned brdfTable() const { return brdf_; }
    const ShCoefficients& irradiance() const { return irradiance_; }

private:
    StudioEnvironment() = default;
    unsigned specular_ = 0; // we own these GL textures
    unsigned brdf_ = 0;
    ShCoefficients irradiance_{};
};

} // namespace velmoro
