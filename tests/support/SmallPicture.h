#pragma once

// One small picture (4 × 3 pixels of one dark blue) as PNG bytes, for scripted servers that
// answer picture requests.

#include "backends/ImageCodec.h"
#include "platform/Texture.h"

#include <string>
#include <vector>

namespace velmoro::test {

inline std::string SmallPicture()
{
    Texture texture(4, 3, TextureFormat::RGBA8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            texture.SetPixel(x, y, Color32{46, 52, 88, 255});
    const std::vector<std::uint8_t> bytes = ImageCodec::EncodePng(texture).value();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace velmoro::test
