#pragma once

// Text measurement, shared by layout (preferred sizes, wrapping) and the renderer, so that what
// layout measured is what gets drawn. The shell installs the real one (HarfBuzz and FreeType)
// in the engine's service registry; MonospaceTextEngine stands in where no font is loaded
// (headless runs without a font, unit tests), with simple, predictable metrics.

#include "DrawList.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

struct TextLayout {
    struct Line {
        std::string text; // UTF-8, the part of the text on this line
        float width = 0.0f;
    };
    std::vector<Line> lines;
    float width = 0.0f; // widest line
    float height = 0.0f; // lines * lineHeight
    float lineHeight = 0.0f;
    float ascent = 0.0f; // from a line's top to its baseline
};

class TextEngine {
public:
    virtual ~TextEngine() = default;
    // Lays out `text` at `fontSize` pixels. With wrapWidth > 0 lines break at spaces (or inside
    // a word longer than the width); "\n" always breaks. maxLines > 0 cuts the rest, ending the
    // last line with an ellipsis.
    virtual TextLayout Layout(std::string_view text, float fontSize, bool bold, float wrapWidth, int maxLines) = 0;
};

class MonospaceTextEngine final : public TextEngine {
public:
    // Every code point advances 0.6 em; lines are 1.25 em high.
    TextLayout Layout(std::string_view text, float fontSize, bool bold, float wrapWidth, int maxLines) override;
};

// The line breaking both engines share: greedy, at spaces, inside a word only when the word
// alone is wider than the line; "\n" always breaks. `measure` gives the advance width of a run.
TextLayout BreakIntoLines(std::string_view text, float wrapWidth, int maxLines, float lineHeight, float ascent,
                          const std::function<float(std::string_view)>& measure);

// UTF-8 helpers shared by the text code: decode to code points (invalid bytes become U+FFFD) and
// find code-point boundaries.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

} // namespace velmoro
