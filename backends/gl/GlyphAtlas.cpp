/*
 * Packs glyph bitmaps into one GL_R8 texture and remembers by key where each landed. Add takes a
 * spot from Reserve, uploads the coverage there and records the placement for later Find calls.
 * Glyphs are not removed singly: Clear drops map, shelves and pixels together, so pointers from
 * Find or Add end with it.
 */
#include "GlyphAtlas.h"

#include "GlHeaders.h"
#include "backends/text/FontTextEngine.h"

namespace velmoro {

namespace {
constexpr int kPadding = 1; // empty texels between glyphs, so sampling never bleeds
}

GlyphAtlas::GlyphAtlas(int size) : size_(size)
{
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Clear();
}

GlyphAtlas::~GlyphAtlas()
{
    if (texture_)
        glDeleteTextures(1, &texture_);
}

std::uint64_t GlyphAtlas::Key(std::uint32_t glyph, int sizeUnits, bool bold)
{
    // Weight is bit 0, size starts at bit 1, glyph at bit 32: glyph 5, size 12, bold gives 5 *
    // 2^32 + 25.
    return (static_cast<std::uint64_t>(glyph) << 32) | (static_cast<std::uint64_t>(sizeUnits) << 1) | (bold ? 1u : 0u);
}

const AtlasGlyph* GlyphAtlas::Find(std::uint64_t key) const
{
    auto it = glyphs_.find(key);
    return it == glyphs_.end() ? nullptr : &it->second;
}

std::optional<std::pair<int, int>> GlyphAtlas::Reserve(int width, int height)
{
    int w = width + kPadding;
    int h = height + kPadding;
    // Fails before any shelf changes; a bitmap this big does not fit an empty atlas either.
    if (w > size_ || h > size_)
        return std::nullopt;
    // The lowest shelf that is tall enough without wasting much, and has room on the right.
    Shelf* best = nullptr;
    // For h = 11, shelves 11 to 18 high qualify (11 + 5 + 2).
    for (Shelf& shelf : shelves_)
        if (shelf.height >= h && shelf.height <= h + h / 2 + 2 && shelf.x + w <= size_ &&
            (!best || shelf.height < best->height))
            best = &shelf;
    if (!best) {
        if (nextShelfY_ + h > size_)
            return std::nullopt;
        shelves_.push_back({nextShelfY_, h, 0});
        nextShelfY_ += h;
        best = &shelves_.back();
    }
    std::pair<int, int> at{best->x, best->y};
    best->x += w;
    return at;
}

const AtlasGlyph* GlyphAtlas::Add(std::uint64_t key, const GlyphBitmap& bitmap)
{
    auto at = Reserve(bitmap.width, bitmap.height);
    if (!at)
        return nullptr;
    AtlasGlyph glyph;
    glyph.x = at->first;
    glyph.y = at->second;
    glyph.width = bitmap.width;
    glyph.height = bitmap.height;
    glyph.left = bitmap.left;
    glyph.top = bitmap.top;
    // A blank glyph uploads nothing but still gets an entry, so Find answers it next time.
    if (bitmap.width > 0 && bitmap.height > 0) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, glyph.x, glyph.y, bitmap.width, bitmap.height, GL_RED, GL_UNSIGNED_BYTE,
                        bitmap.coverage.data());
    }
    return &glyphs_.emplace(key, glyph).first->second;
}

void GlyphAtlas::Clear()
{
    glyphs_.clear();
    shelves_.clear();
    nextShelfY_ = 0;
    // Real zeros are uploaded because a null pointer would leave the texels, padding included,
    // undefined.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_), 0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, size_, size_, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
}

} // namespace velmoro
