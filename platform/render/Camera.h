#pragma once

// A camera of the 3D scene: it looks along its object's -z axis with y up and x to the right (as
// glTF cameras do), through a perspective of `fieldOfView` degrees vertically, and draws the
// renderers whose layers are in its culling mask. With a target texture it draws into that texture (a raw image of the UI
// shows it); without one it draws to the screen, under the user interface. Cameras draw in the
// order of their depth, lower first.

#include "platform/Component.h"
#include "platform/DrawList.h"
#include "platform/Math.h"
#include "platform/render/RenderTexture.h"

#include <cstdint>

namespace velmoro {

class Camera final : public Component {
public:
    float fieldOfView = 60.0f; // vertical, degrees
    float nearClipPlane = 0.1f;
    float farClipPlane = 100.0f;
    std::uint32_t cullingMask = 0xFFFFFFFFu; // bit n: layer n is drawn
    RenderTexturePtr targetTexture; // null: the screen
    Color backgroundColor = Color::Clear(); // what a target texture is cleared to
    float depth = 0.0f;

    bool DrawsLayer(int layer) const
    {
        return layer >= 0 && layer < 32 && (cullingMask >> static_cast<unsigned>(layer) & 1u) != 0;
    }
    Matrix4 ViewMatrix() const;
    Matrix4 ProjectionMatrix(float aspect) const;
};

} // namespace velmoro
