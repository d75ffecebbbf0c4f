#pragma once

// Pictures for the tests of photos and files: a pattern in which every pixel differs from its
// neighbours (so a picture turned, flipped or cut short shows it), and a PNG file read back.
// Header-only: it needs the image codec of backends/, which a test of photos links anyway.

#include "backends/ImageCodec.h"
#include "platform/Texture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace velmoro::test {

inline TexturePtr PatternPicture(int width, int height, TextureFormat format = TextureFormat::RGB8)
{
    auto texture = std::make_shared<Texture>(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texture->SetPixel(x, y,
                              {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>(x * 7 + y * 13), static_cast<std::uint8_t>(x + y)});
    return texture;
}

// The file's picture as RGBA8, rows from the bottom; null when it is missing or not a picture.
inline TexturePtr ReadPngFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Result<TexturePtr> decoded = ImageCodec::Decode(bytes);
    return decoded ? std::move(decoded).value() : nullptr;
}

} // namespace velmoro::test
