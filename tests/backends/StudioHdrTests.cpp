// The studio written as an HDR picture for another viewer: the file decodes to the map, the map
// is laid out as web viewers read one and turned the right way, and it is as bright as the light
// the renderer draws with.

#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/StudioEnvironment.h"
#include "backends/gl/StudioHdr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmoro {
namespace {

constexpr float kPi = 3.14159265358979f;

// The pixels of an uncompressed RGBE file, and its size from the header.
std::vector<float> Decode(const std::string& file, int& width, int& height)
{
    const std::size_t headerEnd = file.find("\n\n");
    const std::size_t sizeEnd = file.find('\n', headerEnd + 2);
    if (headerEnd == std::string::npos || sizeEnd == std::string::npos ||
        std::sscanf(file.c_str() + headerEnd + 2, "-Y %d +X %d", &height, &width) != 2)
        return {};
    std::vector<float> rgb;
    for (std::size_t at = sizeEnd + 1; at + 4 <= file.size(); at += 4) {
        const auto* t = reinterpret_cast<const unsigned char*>(file.data() + at);
        const float unit = t[3] ? std::ldexp(1.0f, t[3] - 136) : 0.0f;
        for (int c = 0; c < 3; ++c)
            rgb.push_back((static_cast<float>(t[c]) + 0.5f) * unit * (t[3] ? 1.0f : 0.0f));
    }
    return rgb;
}

Vector3 At(const std::vector<float>& rgb, int width, int x, int y)
{
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

TEST(StudioHdrTest, TheFileDecodesToTheMapWithinItsPrecision)
{
    const int width = 64;
    const std::vector<float> map = studio::Equirectangular(width);
    const std::string file = studio::RadianceHdr(map, width, width / 2);
    ASSERT_EQ(file.rfind("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", 0), 0u);
    int w = 0, h = 0;
    const std::vector<float> decoded = Decode(file, w, h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, width / 2);
    ASSERT_EQ(decoded.size(), map.size());
    for (std::size_t i = 0; i < map.size(); i += 3) {
        const float largest = std::max({map[i], map[i + 1], map[i + 2]});
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(decoded[i + c], map[i + c], largest / 128.0f) << "value " << i + c;
    }
}

TEST(StudioHdrTest, RowsRunFromUpToDownAndColumnsFromMinusXThroughPlusXToTheViewer)
{
    EXPECT_NEAR(studio::EquirectangularDirection(0.3f, 0.0f).y, 1.0f, 1e-6f);
    EXPECT_NEAR(studio::EquirectangularDirection(0.3f, 1.0f).y, -1.0f, 1e-6f);
    const struct {
        float u;
        Vector3 d;
    } horizon[] = {{0.0f, {-1, 0, 0}}, {0.25f, {0, 0, -1}}, {0.5f, {1, 0, 0}}, {0.75f, {0, 0, 1}}};
    for (const auto& h : horizon) {
        const Vector3 d = studio::EquirectangularDirection(h.u, 0.5f);
        EXPECT_LT(glm::length(d - h.d), 1e-5f) << "u " << h.u;
    }
}

TEST(StudioHdrTest, AModelTurnedAQuarterSeesTheStudioTurnedWithIt)
{
    // A quarter turn about +y takes the model's +z (its face towards the viewer) to the
    // studio's +x: the model's front sees the right strip, and its back the left one. Turned the
    // wrong way, both would see a wall.
    const int width = 256, height = 128;
    const std::vector<float> turned = studio::Equirectangular(width, 90.0f);
    const float scale = studio::RendererScale();
    for (const Vector3 local : {Vector3(-0.3f, 0.15f, 1.0f), Vector3(-0.45f, 0.25f, -1.0f)}) {
        const Vector3 d = glm::normalize(local);
        const Vector3 studioWay(d.z, d.y, -d.x); // the quarter turn of d
        const Vector3 wrongWay(-d.z, d.y, d.x);
        const float u = std::atan2(d.z, d.x) / (2.0f * kPi) + 0.5f, v = std::acos(d.y) / kPi;
        const int x = std::min(width - 1, static_cast<int>(u * static_cast<float>(width)));
        const int y = std::min(height - 1, static_cast<int>(v * static_cast<float>(height)));
        const Vector3 texelDirection =
            studio::EquirectangularDirection((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                                             (static_cast<float>(y) + 0.5f) / static_cast<float>(height));
        const Vector3 expected = studio::Radiance({texelDirection.z, texelDirection.y, -texelDirection.x}) * scale;
        const Vector3 seen = At(turned, width, x, y);
        SCOPED_TRACE(::testing::Message() << "direction " << d.x << " " << d.y << " " << d.z);
        EXPECT_LT(glm::length(seen - expected), 1e-4f);
        ASSERT_GT(glm::length(studio::Radiance(studioWay) - studio::Radiance(wrongWay)), 0.3f)
            << "a direction that cannot tell the turn's sense";
    }
}

TEST(StudioHdrTest, AWhiteMatteSurfaceFacingUpIsLitAsTheRendererLightsIt)
{
    // The cosine-weighted light from above, summed over the map's own pixels, over pi: the
    // renderer scales its studio so that this is 1.06 (StudioEnvironment::Create).
    const int width = 512, height = 256;
    const std::vector<float> map = studio::Equirectangular(width);
    const double pi = 3.14159265358979;
    double sum = 0.0;
    for (int y = 0; y < height / 2; ++y) {
        const double theta = pi * (y + 0.5) / height;
        const double texel = (2.0 * pi / width) * (pi / height) * std::sin(theta);
        for (int x = 0; x < width; ++x)
            sum += static_cast<double>(At(map, width, x, y).g) * std::cos(theta) * texel;
    }
    EXPECT_NEAR(sum / pi, 1.06, 0.04);
    const Vector3 unscaled = studio::Radiance({0, 1, 0});
    EXPECT_GT(std::abs(At(map, width, 0, 0).g - unscaled.g), 0.05f) << "the map must carry the renderer's scale";
}

TEST(StudioHdrTest, TheMapIsScaledAsTheEnvironmentTheRendererBuilds)
{
    // The writer repeats how StudioEnvironment::Create scales its studio; the light that the GPU
    // side keeps says whether the two still agree.
    Result<std::unique_ptr<EglOffscreenContext>> context = EglOffscreenContext::Create();
    ASSERT_TRUE(context.ok()) << context.error();
    context.value()->MakeCurrent();
    Result<std::unique_ptr<StudioEnvironment>> environment = StudioEnvironment::Create();
    ASSERT_TRUE(environment.ok()) << environment.error();
    const ShCoefficients unscaled = studio::IrradianceOf(studio::CubeFaces(128), 128);
    const float scale = studio::RendererScale();
    for (std::size_t i = 0; i < unscaled.size(); ++i) {
        const Vector3 expected = unscaled[i] * scale, kept = environment.value()->irradiance()[i];
        EXPECT_LT(glm::length(kept - expected), 1e-4f * (glm::length(expected) + 1e-3f)) << "coefficient " << i;
    }
}

} // namespace
} // namespace velmoro
