#pragma once

// Finds font files through fontconfig: the family the app asks for, regular or bold, or the
// closest match fontconfig offers when that family is not installed.

#include <filesystem>
#include <optional>
#include <string>

namespace velmoro {

struct FontFile {
    std::filesystem::path path;
    int faceIndex = 0;
    std::string family; // the family fontconfig matched, which may differ from the one asked for
};

class FontLocator {
public:
    static std::optional<FontFile> Find(const std::string& family, bool bold);
};

} // namespace velmoro
