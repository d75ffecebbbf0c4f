#pragma once

// The renderer's glyph cache: one single-channel texture that glyph bitmaps are packed into in
// shelves (rows of glyphs of similar height). A glyph is rasterised once per size and weight
// and then drawn from the atlas. When the atlas is full the renderer draws what it has queued,
// clears the atlas and goes on; glyphs are then rasterised again as they are met.
//
// Needs a current OpenGL context for everything but the packing arithmetic.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmoro {

struct GlyphBitmap;

struct AtlasGlyph {
    int x = 0, y = 0; // position of the bitmap in the atlas; its top row is at y
    int width = 0, height = 0;
    int left = 0, top = 0; // bitmap offset from the pen position (left, up)
};

class GlyphAtlas {
public:
    explicit GlyphAtlas(int size = 1024);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    static std::uint64_t Key(std::uint32_t glyph, int sizeUnits, bool bold);

    const AtlasGlyph* Find(std::uint64_t key) const;
    // Packs and uploads a bitmap. Null when the atlas has no room left (call Clear and retry).
    const AtlasGlyph* Add(std::uint64_t key, const GlyphBitmap& bitmap);
    void Clear();

    unsigned texture() const { return texture_; }
    int size() const { return size_; }

    // The packing alone, without a texture: where a width × height bitmap would go, advancing
    // the packer. Exposed for tests.
    std::optional<std::pair<int, int>> Reserve(int width, int height);

private:
    struct Shelf {
        int y = 0, height = 0, x = 0;
    };
    int size_;
    unsigned texture_ = 0;
    std::vector<Shelf> shelves_;
    int nextShelfY_ = 0;
    std::unordered_map<std::uint64_t, AtlasGlyph> glyphs_;
};

} // namespace velmoro
