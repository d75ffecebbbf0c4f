/*
 * Turns a camera picture into a brightness and colour scale for the scene's light. Estimate
 * samples the picture on a fixed grid in linear light, averages the brightest tenth as the white
 * of the room, and splits that into a softened tint and a clamped brightness. Add blends each new
 * estimate into the running scale.
 */
#include "CameraLight.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velmoro {

namespace {

// The sRGB decoding curve for each 8-bit value, built once on first use.
const std::array<float, 256>& LinearTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            t[static_cast<std::size_t>(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table;
}

float Luminance(Vector3 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

} // namespace

Vector3 CameraLight::Estimate(const Texture& picture)
{
    const int width = picture.width(), height = picture.height();
    const int channels = picture.channels();
    const PixelArray& pixels = picture.pixels();
    if (width <= 0 || height <= 0 ||
        pixels.size() <
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels))
        return Vector3(1.0f);
    // A grid of 40 × 30 samples is plenty for the light of a room and costs nothing.
    constexpr int kAcross = 40, kUp = 30;
    const auto& linear = LinearTable();
    std::vector<Vector3> samples;
    samples.reserve(kAcross * kUp);
    for (int j = 0; j < kUp; ++j)
        for (int i = 0; i < kAcross; ++i) {
            // Samples sit at cell centres: 640 pixels wide gives x = 8, 24, up to 632. The min
            // holds for tiny pictures too.
            const int x = std::min(width - 1, (2 * i + 1) * width / (2 * kAcross));
            const int y = std::min(height - 1, (2 * j + 1) * height / (2 * kUp));
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                static_cast<std::size_t>(channels);
            samples.emplace_back(linear[pixels[at]], linear[pixels[at + 1]], linear[pixels[at + 2]]);
        }
    std::sort(samples.begin(), samples.end(),
              [](const Vector3& a, const Vector3& b) { return Luminance(a) > Luminance(b); });
    // 1200 samples make this 120.
    const std::size_t top = std::max<std::size_t>(1, samples.size() / 10);
    Vector3 white(0.0f);
    for (std::size_t i = 0; i < top; ++i)
        white += samples[i];
    white /= static_cast<float>(top);
    const float brightness = Luminance(white);
    // A nearly black picture has no usable colour and would divide by almost zero, so it gets a
    // dim neutral light.
    if (!(brightness > 1e-4f))
        return Vector3(0.05f);
    // The colour of the light, kept mild: a strongly coloured wall is not the light's colour.
    Vector3 tint = white / brightness;
    // The tint's luminance is 1 here. A channel at 1.6 mixes to 1.42 and is clamped to 1.4.
    tint = glm::clamp(glm::mix(Vector3(1.0f), tint, 0.7f), Vector3(0.6f), Vector3(1.4f));
    return tint * std::clamp(brightness, 0.05f, 1.5f);
}

void CameraLight::Add(const Texture& picture, std::uint64_t number)
{
    // last_ starts at 0, so count_ is needed to let a first picture numbered 0 through.
    if (count_ > 0 && number == last_)
        return;
    const Vector3 estimate = Estimate(picture);
    scale_ = count_ == 0 ? estimate : glm::mix(scale_, estimate, kSmoothing);
    ++count_;
    last_ = number;
}

} // namespace velmoro
