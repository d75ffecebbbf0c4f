#pragma once

// A texture that a camera draws into. It has a size but no pixels in memory: the renderer keeps
// its picture on the GPU, and a raw image that shows it draws that picture directly.

#include "platform/Texture.h"

#include <memory>

namespace velmoro {

class RenderTexture final : public Texture {
public:
    RenderTexture(int width, int height) : Texture(width, height, TextureFormat::RGBA8, Texture::NoPixels{}) {}
};

using RenderTexturePtr = std::shared_ptr<RenderTexture>;

} // namespace velmoro
