/*
 * Shapes text with HarfBuzz and draws its glyphs with FreeType, from one regular and one bold font
 * file. Each file is opened by both libraries, so the glyph numbers Shape returns are the ones
 * Rasterize takes. Sizes are turned into whole 1/64 pixels at the entrance, and that number keys
 * both the HarfBuzz fonts and the cache of shaped runs. The buffer, the caches and FreeType's
 * current size are shared and changed without locking, so calls on one engine must not overlap.
 */
#include "FontTextEngine.h"

#include "FontLocator.h"
#include "platform/Log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace velmoro {

namespace {

// Number of shaped runs kept before the whole cache is emptied.
constexpr std::size_t kShapeCacheLimit = 8192;

// One font file as both libraries see it. The pointers are released by Impl's destructor, not
// here.
struct Face {
    std::filesystem::path path;
    FT_Face ft = nullptr;
    hb_face_t* hb = nullptr;
    std::map<int, hb_font_t*> fonts; // by size in 1/64 pixel
    // Starts at -1, which no real size equals, so the first Rasterize sets it.
    int ftSize = -1; // the size FreeType is set to now
};

// Everything a shaped run depends on. The size is in 1/64 pixel, so 16.0 and 16.001 both become
// 1024 and share an entry.
struct ShapeKey {
    std::string text;
    int size;
    bool bold;
    bool operator==(const ShapeKey&) const = default;
};

struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& key) const
    {
        std::size_t h = std::hash<std::string>()(key.text);
        // Size and weight go into one number without clashing: 1024 gives 2048 for regular and
        // 2049 for bold.
        h ^= std::hash<int>()(key.size * 2 + (key.bold ? 1 : 0)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

} // namespace

struct FontTextEngine::Impl {
    FT_Library library = nullptr;
    Face faces[2]; // regular, bold
    hb_buffer_t* buffer = nullptr;
    std::unordered_map<ShapeKey, ShapedRun, ShapeKeyHash> shapes;

    // Also cleans up after a Create or FromFiles that failed halfway, hence the null checks. Faces
    // go before the library, since FT_Done_FreeType would free them itself and leave these
    // pointers dangling.
    ~Impl()
    {
        for (Face& face : faces) {
            for (auto& [size, font] : face.fonts)
                hb_font_destroy(font);
            if (face.hb)
                hb_face_destroy(face.hb);
            if (face.ft)
                FT_Done_Face(face.ft);
        }
        if (buffer)
            hb_buffer_destroy(buffer);
        if (library)
            FT_Done_FreeType(library);
        // The font lookup's configuration is only needed while fonts are found.
        FcFini();
    }

    // On failure, what was opened so far stays in face for the destructor. Path and index must be
    // the same for both libraries, or their glyph numbers would differ.
    bool Load(Face& face, const std::filesystem::path& path, int index)
    {
        face.path = path;
        if (FT_New_Face(library, path.c_str(), index, &face.ft) != 0) {
            face.ft = nullptr;
            return false;
        }
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
        if (!blob)
            return false;
        face.hb = hb_face_create(blob, static_cast<unsigned>(index));
        // The HarfBuzz face holds its own reference to the data, so ours can go.
        hb_blob_destroy(blob);
        // HarfBuzz makes an empty face from data it cannot read instead of reporting an error;
        // having no glyphs gives it away.
        return hb_face_get_glyph_count(face.hb) > 0;
    }

    // Makes the HarfBuzz font for a size on first use and keeps it for the engine's life; the
    // caller must not destroy it.
    hb_font_t* Font(bool bold, int size)
    {
        Face& face = faces[bold ? 1 : 0];
        auto it = face.fonts.find(size);
        if (it != face.fonts.end())
            return it->second;
        hb_font_t* font = hb_font_create(face.hb);
        hb_ot_font_set_funcs(font);
        // This scale makes HarfBuzz answer in 1/64 pixel: at 16 pixels it is 1024, and an advance
        // of 640 means 10 pixels.
        hb_font_set_scale(font, size, size);
        face.fonts.emplace(size, font);
        return font;
    }
};

FontTextEngine::FontTextEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontTextEngine::~FontTextEngine() = default;

Result<std::unique_ptr<FontTextEngine>> FontTextEngine::Create(const std::string& family)
{
    auto regular = FontLocator::Find(family, false);
    auto bold = FontLocator::Find(family, true);
    if (!regular)
        return Error{"fontconfig found no font for \"" + family + "\""};
    // Without a bold match, bold text is drawn from the regular file.
    if (!bold)
        bold = regular;
    if (regular->family != family)
        Log::Info("text: \"", family, "\" is not installed; using \"", regular->family, "\"");
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0)
        return Error{"FreeType did not start"};
    if (!impl->Load(impl->faces[0], regular->path, regular->faceIndex) ||
        !impl->Load(impl->faces[1], bold->path, bold->faceIndex))
        return Error{"could not load " + regular->path.string() + " or " + bold->path.string()};
    impl->buffer = hb_buffer_create();
    return std::unique_ptr<FontTextEngine>(new FontTextEngine(std::move(impl)));
}

Result<std::unique_ptr<FontTextEngine>> FontTextEngine::FromFiles(const std::filesystem::path& regular,
                                                                  const std::filesystem::path& bold)
{
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0)
        return Error{"FreeType did not start"};
    // Takes the first face of each file; unlike Create, there is no lookup and no fallback for
    // bold.
    if (!impl->Load(impl->faces[0], regular, 0) || !impl->Load(impl->faces[1], bold, 0))
        return Error{"could not load " + regular.string() + " or " + bold.string()};
    impl->buffer = hb_buffer_create();
    return std::unique_ptr<FontTextEngine>(new FontTextEngine(std::move(impl)));
}

const std::filesystem::path& FontTextEngine::fontPath(bool bold) const { return impl_->faces[bold ? 1 : 0].path; }

// Sizes outside 1 to 512 are pulled to the nearer end: 0.5 gives 64, 16 gives 1024 and 1000 gives
// 32768.
int FontTextEngine::SizeUnits(float fontSize)
{
    float clamped = std::clamp(fontSize, 1.0f, 512.0f);
    return static_cast<int>(std::lround(clamped * 64.0f));
}

// The result lives in the cache. Adding other runs does not move it, but emptying the cache
// destroys it, so a caller must not hold the reference across another call to Shape.
const ShapedRun& FontTextEngine::Shape(std::string_view run, float fontSize, bool bold)
{
    int size = SizeUnits(fontSize);
    ShapeKey key{std::string(run), size, bold};
    auto it = impl_->shapes.find(key);
    if (it != impl_->shapes.end())
        return it->second;
    if (impl_->shapes.size() >= kShapeCacheLimit)
        impl_->shapes.clear();

    hb_buffer_t* buffer = impl_->buffer;
    // The one buffer serves every run; this also drops the script and direction left from the last
    // one, which are then guessed anew from the text.
    hb_buffer_clear_contents(buffer);
    // HarfBuzz replaces invalid UTF-8 bytes with U+FFFD itself.
    hb_buffer_add_utf8(buffer, run.data(), static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(impl_->Font(bold, size), buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    ShapedRun shaped;
    shaped.glyphs.reserve(count);
    // The pen adds up in whole 1/64 pixels, so no rounding gathers along a run. Advances of 640
    // and 512 put the glyphs at 0 and 10 and give a run advance of 18.
    std::int64_t penX = 0;
    std::int64_t penY = 0;
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph glyph;
        // After shaping, codepoint holds the font's glyph number, no longer a character.
        glyph.glyph = infos[i].codepoint;
        // An offset shifts this glyph alone, as for an accent; the pen moves by advances only.
        glyph.x = static_cast<float>(penX + positions[i].x_offset) / 64.0f;
        glyph.y = static_cast<float>(penY + positions[i].y_offset) / 64.0f;
        shaped.glyphs.push_back(glyph);
        penX += positions[i].x_advance;
        penY += positions[i].y_advance;
    }
    shaped.advance = static_cast<float>(penX) / 64.0f;
    return impl_->shapes.emplace(std::move(key), std::move(shaped)).first->second;
}

FontMetrics FontTextEngine::Metrics(float fontSize, bool bold)
{
    hb_font_extents_t extents{};
    hb_font_get_h_extents(impl_->Font(bold, SizeUnits(fontSize)), &extents);
    FontMetrics metrics;
    metrics.ascent = static_cast<float>(extents.ascender) / 64.0f;
    // HarfBuzz measures upwards, so the descender is normally negative and is turned round.
    // Extents of 960, -256 and a gap of 64 give 15, 4 and a line height of 20.
    metrics.descent = static_cast<float>(-extents.descender) / 64.0f;
    metrics.lineHeight = metrics.ascent + metrics.descent + static_cast<float>(extents.line_gap) / 64.0f;
    return metrics;
}

TextLayout FontTextEngine::Layout(std::string_view text, float fontSize, bool bold, float wrapWidth, int maxLines)
{
    FontMetrics metrics = Metrics(fontSize, bold);
    // BreakIntoLines gets its widths through this callback, at the same size and weight as the
    // metrics.
    return BreakIntoLines(text, wrapWidth, maxLines, metrics.lineHeight, metrics.ascent,
                          [&](std::string_view run) { return Measure(run, fontSize, bold); });
}

// Draws one glyph, by its number in the font, as 8-bit coverage. If setting the size or loading
// fails, out is left as it was.
bool FontTextEngine::Rasterize(std::uint32_t glyph, float fontSize, bool bold, GlyphBitmap& out)
{
    Face& face = impl_->faces[bold ? 1 : 0];
    int size = SizeUnits(fontSize);
    if (face.ftSize != size) {
        // At 72 dots per inch a point is a pixel, so 1024 means 16 pixels; the width of 0 means
        // the same as the height.
        if (FT_Set_Char_Size(face.ft, 0, size, 72, 72) != 0)
            return false;
        face.ftSize = size;
    }
    if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
        return false;
    // The slot belongs to the face and the next load overwrites it, so the pixels are copied out.
    const FT_GlyphSlot slot = face.ft->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.coverage.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
    // A glyph without pixels, such as a space, succeeds with an empty picture. A non-empty one in
    // another pixel format fails, leaving the coverage all zero.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return out.width == 0 || out.height == 0;
    for (int row = 0; row < out.height; ++row) {
        // FreeType's rows may be padded while ours are not: with a pitch of 12 and a width of 10,
        // row 2 is read from byte 24 and written at 20.
        const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::memcpy(out.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width), source,
                    static_cast<std::size_t>(out.width));
    }
    return true;
}

} // namespace velmoro
