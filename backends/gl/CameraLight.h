#pragma once

// The light of the AR camera's picture, so the watch takes the light of the room it is shown
// in instead of glowing in the studio's. From each new picture: how bright a white sheet of
// paper in it looks (the brightest tenth of a grid of samples, in linear light) and the colour
// of that light (the same samples' mean, made neutral in brightness). The environment is then
// scaled by that brightness and tinted by that colour, so a white matte surface on the marker
// is drawn as bright as the paper beside it. Estimates are smoothed over pictures, so a flicker
// of the camera's exposure does not make the watch pulse.

#include "platform/Math.h"
#include "platform/Texture.h"

#include <cstdint>

namespace velmoro {

class CameraLight {
public:
    // How much of a new picture's estimate joins the running one.
    static constexpr float kSmoothing = 0.25f;

    // The estimate of one picture: the environment's scale per channel.
    static Vector3 Estimate(const Texture& picture);

    // Takes picture `number` into the running estimate once (the first one wholly).
    void Add(const Texture& picture, std::uint64_t number);
    Vector3 scale() const { return scale_; }

private:
    std::uint64_t count_ = 0;
    std::uint64_t last_ = 0;
    Vector3 scale_{1.0f};
};

} // namespace velmoro
