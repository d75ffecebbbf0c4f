#pragma once

// One small picture (4 × 3 pixels of one dark blue) as PNG bytes, for scripted servers that
// answer picture requests; and a picture of any size in that blue.

#include "backends/ImageCodec.h"
#include "platform/Texture.h"

#include <string>
#include <vector>

namespace velmoro::test {

inline std::string PlainPicture(int width, int height)
{
    Texture texture(width, height, TextureFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texture.SetPixel(x, y, Color32{46, 52, 88, 255});
    const std::vector<std::uint8_t> bytes = ImageCodec::EncodePng(texture).value();
    return std::string(bytes.begin(), bytes.end());
}

inline std::string SmallPicture() { return PlainPicture(4, 3); }

} // namespace velmoro::test
