/*
 * Turns a line of text into an 8-bit coverage mask, one byte per pixel, with the font's baseline
 * marked in it. Render decodes the UTF-8 text, opens the font file that fontconfig names, lays the
 * glyphs out at ever smaller sizes until they fit the width, then draws them at the pen positions
 * of the last layout. The font paths are the only state shared between calls; each call opens its
 * own FreeType library and face, so concurrent calls share no FreeType object.
 */
#include "server/Lettering.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace catalogue {
namespace {

// The font file of a face, looked up once.
const std::string& FontFile(Lettering::Face face)
{
    // Callers that arrive during the first lookup wait for it. Afterwards the strings are only
    // read, so the returned reference needs no lock.
    static std::once_flag found;
    static std::string files[2];
    std::call_once(found, [] {
        const char* patterns[2] = {"DejaVu Sans:style=Bold", "DejaVu Serif:style=Bold"};
        for (int i = 0; i < 2; ++i) {
            FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patterns[i]));
            if (pattern == nullptr)
                continue;
            // Both substitutions must come before the match: they fill in the configuration's
            // rules and the defaults for what the pattern leaves out.
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, pattern, &result);
            FcChar8* file = nullptr;
            if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                // The string belongs to `match`, so it is copied before the pattern is destroyed
                // below.
                files[i] = reinterpret_cast<const char*>(file);
            }
            if (match != nullptr)
                FcPatternDestroy(match);
            FcPatternDestroy(pattern);
        }
        // The files are all the service asks of fontconfig: let go of what it keeps, which the
        // leak checker would otherwise count against the service at exit.
        FcFini();
        if (files[0].empty() && files[1].empty()) {
            std::fprintf(stderr, "velmoro-catalogue: no DejaVu font found; brand and shop pictures go without names\n");
        }
    });
    // Either face stands in for the other.
    const int wanted = face == Lettering::Face::Sans ? 0 : 1;
    return files[wanted].empty() ? files[1 - wanted] : files[wanted];
}

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string CodePoints(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // ASCII, stray continuation bytes and a sequence cut off by the end of the text all
        // advance by one byte, so the loop always ends.
        if (extra <= 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
            out += static_cast<char32_t>(c);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits: 5, 4 or 3 for one, two or three further bytes. For
        // C3 A9, C3 gives 3, then 3 * 64 + 0x29 = 233, U+00E9.
        char32_t cp = c & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        out += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Owns one library and at most one face. Open is meant for one call per object, since a second
// would overwrite the face still to be released.
class FreeType {
public:
    FreeType() { ok_ = FT_Init_FreeType(&library_) == 0; }
    ~FreeType()
    {
        // The face goes first: closing the library also frees its faces, so the handle would
        // dangle.
        if (face_ != nullptr)
            FT_Done_Face(face_);
        if (ok_)
            FT_Done_FreeType(library_);
    }
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;

    FT_Face Open(const std::string& file)
    {
        if (!ok_ || file.empty() || FT_New_Face(library_, file.c_str(), 0, &face_) != 0)
            return nullptr;
        return face_;
    }

private:
    bool ok_ = false;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// A glyph index, not a code point, with its pen position in 1/64 pixel: 160 is 2.5 pixels.
struct Placed {
    FT_UInt glyph;
    long pen_x; // 26.6 fixed point
};

} // namespace

Lettering::Mask Lettering::Render(std::string_view text, Face which, float pixels, float tracking, int max_width)
{
    FreeType freetype;
    FT_Face face = freetype.Open(FontFile(which));
    const std::u32string letters = CodePoints(text);
    // No usable font or no text yields an empty mask, which callers must expect.
    if (face == nullptr || letters.empty())
        return {};

    // Lays the line out at a size; its width in pixels.
    std::vector<Placed> line;
    auto layout = [&](float size) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(size)));
        line.clear();
        long pen = 0;
        FT_UInt previous = 0;
        for (char32_t letter : letters) {
            const FT_UInt glyph = FT_Get_Char_Index(face, letter);
            // Glyph 0 is the font's missing-glyph box, so no kerning follows it.
            if (previous != 0 && FT_HAS_KERNING(face)) {
                FT_Vector kern{};
                FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
                pen += kern.x;
            }
            line.push_back({glyph, pen});
            if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0)
                pen += face->glyph->advance.x;
            // `tracking` is in pixels at the requested size and shrinks with the text: 2 at 48
            // pixels becomes 1 at 24, or 64 units.
            pen += std::lround(tracking * size / pixels * 64.0f);
            previous = glyph;
        }
        // Spacing belongs between letters, so the one added after the last is taken back; the
        // width is then rounded up to whole pixels.
        pen -= std::lround(tracking * size / pixels * 64.0f);
        return static_cast<int>((pen + 63) / 64);
    };
    float size = pixels;
    // Width 300 against a limit of 200 takes size 48 to 31.36; the extra 2% allows for hinting and
    // rounding, which keep width from scaling exactly. Shrinking stops once the size is 8 or less,
    // so the result may still exceed `max_width`.
    for (int width = layout(size); width > max_width && size > 8; width = layout(size)) {
        size *= static_cast<float>(max_width) / static_cast<float>(width) * 0.98f;
    }

    Mask mask;
    // These metrics are those of the size the last layout set. FreeType's descender is normally
    // negative, hence the sign change below.
    const int ascent = static_cast<int>((face->size->metrics.ascender + 63) / 64);
    const int descent = static_cast<int>((-face->size->metrics.descender + 63) / 64);
    mask.baseline = ascent;
    mask.height = ascent + descent;
    // Two spare columns, one on each side; the + 1 in `left` below uses the first.
    mask.width = layout(size) + 2;
    mask.alpha.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
    for (const Placed& p : line) {
        if (FT_Load_Glyph(face, p.glyph, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // The bearing can be negative, so a glyph may start left of its pen; pixels outside the
        // mask are dropped below.
        const int left = static_cast<int>(p.pen_x / 64) + slot->bitmap_left + 1;
        const int top = mask.baseline - slot->bitmap_top;
        for (int y = 0; y < static_cast<int>(bitmap.rows); ++y) {
            for (int x = 0; x < static_cast<int>(bitmap.width); ++x) {
                const int mx = left + x, my = top + y;
                if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height)
                    continue;
                unsigned char& dst = mask.alpha[static_cast<std::size_t>(my * mask.width + mx)];
                // Where neighbouring glyphs overlap, the stronger coverage wins, so a glyph's
                // empty corner cannot erase the one before it. Rows are `pitch` bytes apart, which
                // may differ from the width.
                dst = std::max(dst, bitmap.buffer[y * bitmap.pitch + x]);
            }
        }
    }
    return mask;
}

} // namespace catalogue
