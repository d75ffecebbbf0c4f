#pragma once

// Screenshots as PNG files, through libpng. Textures keep rows bottom-up; PNG rows run top-down,
// so both directions flip. Writing goes to a temporary file that is renamed into place, so a
// half-written screenshot never appears under the asked-for name.

#include "platform/Texture.h"

#include <filesystem>
#include <string>

namespace velmoro {

class PngFile {
public:
    // Writes an RGB8 or RGBA8 texture. Returns an empty string, or what went wrong.
    static std::string Write(const Texture& texture, const std::filesystem::path& file);
    // Reads a PNG as RGBA8 (rows bottom-up). Null when the file is missing, not a PNG, or larger
    // than 16384 pixels a side; `why` says which.
    static TexturePtr Read(const std::filesystem::path& file, std::string* why = nullptr);
};

} // namespace velmoro
