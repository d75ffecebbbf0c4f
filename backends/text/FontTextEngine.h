#pragma once

// The real text engine: HarfBuzz shapes UTF-8 runs into positioned glyphs, FreeType rasterises
// them, and fontconfig finds the fonts (DejaVu Sans and DejaVu Sans Bold by default). Layout
// measures with the same shaping the renderer draws with, so a measured width is the drawn width.
//
// Sizes are pixels. Shaping results are cached per (text, size, weight), because line breaking
// measures the same runs many times.

#include "platform/Result.h"
#include "platform/TextEngine.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

struct ShapedGlyph {
    std::uint32_t glyph = 0; // glyph index in the font
    float x = 0.0f; // pen position of the glyph's origin from the run's start, pixels
    float y = 0.0f; // vertical offset, pixels, y up
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;
    float advance = 0.0f; // the run's width, pixels
};

struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0; // from the origin to the bitmap's left edge, pixels
    int top = 0; // from the baseline up to the bitmap's top row, pixels
    std::vector<std::uint8_t> coverage; // width * height bytes, rows from the top down
};

struct FontMetrics {
    float ascent = 0.0f; // baseline to the top of the line
    float descent = 0.0f; // baseline down to the bottom of the line (positive)
    float lineHeight = 0.0f; // ascent + descent + line gap
};

class FontTextEngine final : public TextEngine {
public:
    // Loads the family through fontconfig (regular and bold). Fails when no font can be loaded.
    static Result<std::unique_ptr<FontTextEngine>> Create(const std::string& family = "DejaVu Sans");
    // Loads two given font files.
    static Result<std::unique_ptr<FontTextEngine>> FromFiles(const std::filesystem::path& regular,
                                                             const std::filesystem::path& bold);
    ~FontTextEngine() override;
    FontTextEngine(const FontTextEngine&) = delete;
    FontTextEngine& operator=(const FontTextEngine&) = delete;

    TextLayout Layout(std::string_view text, float fontSize, bool bold, float wrapWidth, int maxLines) override;

    const ShapedRun& Shape(std::string_view run, float fontSize, bool bold);
    float Measure(std::string_view run, float fontSize, bool bold) { return Shape(run, fontSize, bold).advance; }
    FontMetrics Metrics(float fontSize, bool bold);
    // Renders one glyph as 8-bit coverage. False when the font has no outline for it.
    bool Rasterize(std::uint32_t glyph, float fontSize, bool bold, GlyphBitmap& out);

    const std::filesystem::path& fontPath(bool bold) const;

    // Sizes snap to 1/64 pixel, the unit fonts are scaled in.
    static int SizeUnits(float fontSize);

private:
    struct Impl;
    explicit FontTextEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmoro
