#pragma once

// Pictures for the tests of photos and files: a pattern in which every pixel differs from its
// neighbours (so a picture turned, flipped or cut short shows it), a PNG file read back, and
// the files of an album folder.
// Header-only: it needs the image codec of backends/, which a test of photos links anyway.

#include "backends/ImageCodec.h"
#include "platform/Texture.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmoro::test {

// The files in `folder`, sorted by name; none when it is missing.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Their names alone.
inline std::vector<std::string> FileNamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::path& file : FilesIn(folder))
        names.push_back(file.filename().string());
    return names;
}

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
