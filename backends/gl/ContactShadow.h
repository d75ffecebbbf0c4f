#pragma once

// The soft contact shadow under a model. A ground is a plane with its own frame (two axes in
// the plane, one up from it) and a patch of it around the model's footprint. The model is drawn
// into a small map looking straight down that frame, each texel keeping how close to the
// ground the model comes there (one at the ground, fading to nothing at `fade` above it), and
// the map is blurred; the ground's shader then darkens the floor by it. Because everything is
// measured in the ground's frame, the shadow stays under the model however that frame is
// turned: on the studio floor, or on the AR marker tilted and rolled in the camera's picture.
//
// Needs a current OpenGL 3.3 context for its whole life.

#include "platform/Math.h"
#include "platform/Result.h"
#include "platform/render/Mesh.h"

#include <memory>
#include <vector>

namespace velmoro {

struct GroundFrame {
    Vector3 origin{0.0f}; // on the plane, under the middle of the patch
    Vector3 across{1, 0, 0}, up{0, 1, 0}, along{0, 0, 1}; // orthonormal
    float halfAcross = 0.0f, halfAlong = 0.0f; // the patch's half sizes, in metres
    float footAcross = 0.0f, footAlong = 0.0f; // the model's own half sizes on it
    float fade = 0.0f; // height above the ground at which the model casts nothing

    // World points to the patch's frame: x and z from -1 to 1 over the patch, y in fade units.
    Matrix4 WorldToGround() const;
    // The unit square (x, z from -1 to 1, y = 0) to the part of the patch a shadow blurred by
    // `softness` can darken: the model's footprint and the blur's reach around it, so a floor
    // drawn there shades no more of the picture than it must.
    Matrix4 PatchToWorld(float softness) const;

    // The patch under a model, on the plane through `point` with normal `up` (null `point`:
    // through the model's lowest point along `up`), from the model's corners in the world; its
    // first axis is `acrossHint` laid into the plane.
    static GroundFrame Under(const std::vector<Vector3>& corners, Vector3 up, Vector3 acrossHint, const Vector3* point);
};

struct ShadowCaster {
    unsigned vao = 0;
    unsigned firstIndex = 0, indexCount = 0;
    Matrix4 model{1.0f};
};

class ContactShadow {
public:
    static constexpr int kMapSize = 128;

    static Result<std::unique_ptr<ContactShadow>> Create();
    ~ContactShadow();
    ContactShadow(const ContactShadow&) = delete;
    ContactShadow& operator=(const ContactShadow&) = delete;

    // A texture to keep a map in (kMapSize square, one channel); the caller owns it.
    static unsigned MakeMap();

    // Draws the map of `casters` over `ground` and blurs it into `map` (from MakeMap);
    // `softness` is the blur's share of the patch. Leaves the framebuffer and viewport as it
    // found them.
    void Draw(const GroundFrame& ground, const std::vector<ShadowCaster>& casters, float softness, unsigned map);

private:
    ContactShadow() = default;
    unsigned casterProgram_ = 0, blurProgram_ = 0; // we own these GL objects
    unsigned framebuffer_[3] = {}, map_[2] = {}; // the last framebuffer draws into the caller's map
    unsigned emptyVao_ = 0;
};

} // namespace velmoro
