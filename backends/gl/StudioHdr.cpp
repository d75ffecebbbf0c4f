/*
 * Samples the procedural studio over a latitude-longitude grid and packs the floats into
 * shared-exponent bytes. Equirectangular turns a pixel centre into a direction, rotates it into
 * the studio's frame and multiplies the radiance found there by RendererScale. RadianceHdr takes
 * such an array and writes a text header followed by four bytes a pixel. Nothing is kept between
 * calls, so each map works the scale out anew from a whole cube.
 */
#include "StudioHdr.h"

#include "StudioEnvironment.h"

#include <algorithm>
#include <cmath>

namespace velmoro::studio {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr int kRendererCubeSize = 128; // StudioEnvironment.cpp's kCubeSize
} // namespace

float RendererScale()
{
    const ShCoefficients sh = IrradianceOf(CubeFaces(kRendererCubeSize), kRendererCubeSize);
    const float up = Evaluate(sh, {0, 1, 0}).g;
    // With 0.53 arriving from above the scale is 1.06 / 0.53 = 2. A studio that gives no light
    // upwards keeps its radiance unscaled instead of dividing by zero.
    return up > 0.0f ? 1.06f / up : 1.0f;
}

Vector3 EquirectangularDirection(float u, float v)
{
    // u = 0.5 gives phi = 0, which is +x; u = 0.75 gives a quarter turn, which is +z.
    const float phi = 2.0f * kPi * (u - 0.5f);
    const float theta = kPi * v;
    return {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
}

std::vector<float> Equirectangular(int width, float turnDegrees)
{
    const int height = width / 2;
    const float scale = RendererScale();
    // A direction of the turned model's own frame is that direction turned into the studio's.
    const float turn = turnDegrees * kPi / 180.0f;
    const float c = std::cos(turn), s = std::sin(turn);
    std::vector<float> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Vector3 d = EquirectangularDirection((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                                                       (static_cast<float>(y) + 0.5f) / static_cast<float>(height));
            // About +y: x' = x cos + z sin, z' = -x sin + z cos.
            const Vector3 world(d.x * c + d.z * s, d.y, -d.x * s + d.z * c);
            const Vector3 radiance = Radiance(world) * scale;
            rgb[at++] = radiance.r;
            rgb[at++] = radiance.g;
            rgb[at++] = radiance.b;
        }
    return rgb;
}

std::string RadianceHdr(const std::vector<float>& rgb, int width, int height)
{
    std::string file =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    file.reserve(file.size() + pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float r = std::max(rgb[3 * i], 0.0f), g = std::max(rgb[3 * i + 1], 0.0f),
                    b = std::max(rgb[3 * i + 2], 0.0f);
        const float largest = std::max({r, g, b});
        unsigned char texel[4] = {0, 0, 0, 0};
        // Below this the pixel stays four zero bytes, which is black in RGBE, and the division by
        // `largest` is never reached with zero.
        if (largest >= 1e-32f) {
            int exponent = 0;
            // largest = mantissa * 2^exponent, mantissa in [0.5, 1): 256 * mantissa fits a byte.
            const float mantissa = std::frexp(largest, &exponent);
            // For a largest value of 1, frexp gives 0.5 and exponent 1, so unit is 128 and the
            // bytes are 128 and 129. Read back: 128 / 256 * 2^1 = 1.
            const float unit = mantissa * 256.0f / largest;
            texel[0] = static_cast<unsigned char>(std::min(r * unit, 255.0f));
            texel[1] = static_cast<unsigned char>(std::min(g * unit, 255.0f));
            texel[2] = static_cast<unsigned char>(std::min(b * unit, 255.0f));
            texel[3] = static_cast<unsigned char>(exponent + 128);
        }
        file.append(reinterpret_cast<const char*>(texel), 4);
    }
    return file;
}

} // namespace velmoro::studio
