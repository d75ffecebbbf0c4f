#pragma once

// Screenshots as PNG files, through libpng (encoded by ImageCodec). Textures keep rows bottom-up; PNG rows run top-down,
// so both directions flip. Writing goes to a temporary file that is renamed into place, so a
// half-written screenshot never appears under the asked-for name.

#include "platform/Result.h"
#include "platform/Texture.h"

#include <filesystem>

namespace velmoro {

class PngFile {
public:
    // Writes an RGB8 or RGBA8 texture.
    static Result<void> Write(const Texture& texture, const std::filesystem::path& file);
    // Reads a PNG as RGBA8 (rows bottom-up). Fails when the file is missing, not a PNG, or larger
    // than 16384 pixels a side, and says which.
    static Result<TexturePtr> Read(const std::filesystem::path& file);
};

} // namespace velmoro
