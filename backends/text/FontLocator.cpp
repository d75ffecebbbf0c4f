/*
 * Asks fontconfig for the upright, scalable font nearest to a family and weight, and copies its
 * file path, face index and family name out of the match.
 */
#include "FontLocator.h"

#include <fontconfig/fontconfig.h>

namespace velmoro {

std::optional<FontFile> FontLocator::Find(const std::string& family, bool bold)
{
    // Loads the configuration if it is not loaded, including after FontTextEngine has released it
    // with FcFini.
    if (!FcInit())
        return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they add the configured aliases and fill in
    // the properties left open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;

    std::optional<FontFile> found;
    // The strings read below belong to match, so they are copied into font before it is destroyed.
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FontFile font;
        font.path = reinterpret_cast<const char*>(file);
        int index = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
            font.faceIndex = index;
        FcChar8* matchedFamily = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily)
            font.family = reinterpret_cast<const char*>(matchedFamily);
        found = std::move(font);
    }
    FcPatternDestroy(match);
    return found;
}

} // namespace velmoro
