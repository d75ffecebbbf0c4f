#pragma once

// A texture that a camera draws into. It has a size but no pixels in memory: the renderer keeps
// its picture on the GPU, and a raw image that shows it draws that picture directly.

#include "platform/Texture.h"

#include <memory>

namespace velmoro {

class RenderTexture final : public Texture {
public:
    RenderTexture(int width, int height) : Texture(width, height, TextureFormat::RGBA8, Texture::NoPixels{}) {}

    // While the view is in motion the renderer may draw a draft into it: this share of its size,
    // without multisampling, shown scaled. A target made larger than its place on screen (for
    // smooth edges at rest) sets the share its place needs.
    float draftScale = 1.0f;
};

using RenderTexturePtr = std::shared_ptr<RenderTexture>;

} // namespace velmoro
