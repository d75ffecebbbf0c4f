#pragma once

// A text label: UTF-8 text at a font size (layout units), bold or regular, in a colour,
// aligned in its rectangle, wrapped at word boundaries when wrap is set, optionally cut to
// maxLines with an ellipsis. The renderer lays the text out with the same text engine that
// measures it here, so the preferred size that layout uses is what is drawn.

#include "platform/TextEngine.h"
#include "platform/ui/UiGraphic.h"

#include <string>

namespace velmoro {

class TextLabel final : public UiGraphic {
public:
    float fontSize = 15.0f;
    bool bold = false;
    TextAlign alignment = TextAlign::UpperLeft;
    bool wrap = true;
    int maxLines = 0;
    // Moves the text left by this many layout units inside its rectangle (an input field keeps
    // its caret in view this way); the field clips what moves out.
    float scrollX = 0.0f;

    TextLabel() { raycastTarget = false; }
    explicit TextLabel(std::string initial) : TextLabel() { text_ = std::move(initial); }

    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    // The size the text wants, in layout units: the width of its longest line unwrapped, and
    // the height of its lines when wrapped to `width` (width <= 0: unwrapped). Cached until the
    // text, the font or the width changes.
    float PreferredWidth(TextEngine& engine) const;
    float PreferredHeight(TextEngine& engine, float width) const;

    void Paint(const GraphicPaint& paint, DrawList& out) const override;

private:
    std::string text_;
    struct Measure {
        std::string text;
        float fontSize = -1.0f;
        bool bold = false;
        float width = -1.0f;
        int maxLines = 0;
        float result = 0.0f;
    };
    mutable Measure width_;
    mutable Measure height_;
};

} // namespace velmoro
