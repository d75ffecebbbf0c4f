/*
 * Measures a label for layout and turns it into a draw command in pixels. Each measure is stored
 * with the inputs it came from, so the text engine runs again only when one of them has changed.
 */
#include "TextLabel.h"

namespace velmoro {

float TextLabel::PreferredWidth(TextEngine& engine) const
{
    if (width_.text != text_ || width_.fontSize != fontSize || width_.bold != bold) {
        width_.text = text_;
        width_.fontSize = fontSize;
        width_.bold = bold;
        width_.result = text_.empty() ? 0.0f : engine.Layout(text_, fontSize, bold, 0.0f, 0).width;
    }
    return width_.result;
}

float TextLabel::PreferredHeight(TextEngine& engine, float width) const
{
    // A label that does not wrap is stored under width 0, so resizing it leaves the cached height
    // valid.
    float wrapWidth = wrap ? width : 0.0f;
    if (height_.text != text_ || height_.fontSize != fontSize || height_.bold != bold || height_.width != wrapWidth ||
        height_.maxLines != maxLines) {
        height_.text = text_;
        height_.fontSize = fontSize;
        height_.bold = bold;
        height_.width = wrapWidth;
        height_.maxLines = maxLines;
        // An empty label still takes one line, so a field or a row does not collapse.
        height_.result = engine
                             .Layout(text_.empty() ? std::string_view(" ") : std::string_view(text_), fontSize, bold,
                                     wrapWidth > 0.0f ? wrapWidth : 0.0f, maxLines)
                             .height;
    }
    return height_.result;
}

void TextLabel::Paint(const GraphicPaint& paint, DrawList& out) const
{
    if (text_.empty())
        return;
    DrawText text;
    text.rect = paint.rect;
    text.rect.x -= scrollX * paint.scale;
    // Widening by the distance moved keeps the right edge in place: at scale 1, x 100, width 200
    // and scrollX 30 give x 70 and width 230, which still ends at 300.
    if (scrollX > 0.0f)
        text.rect.width += scrollX * paint.scale;
    text.text = text_;
    text.fontSize = fontSize * paint.scale;
    text.bold = bold;
    text.color = FinalColor(paint);
    if (text.color.a <= 0.0f)
        return;
    text.align = alignment;
    text.wrap = wrap;
    text.maxLines = maxLines;
    out.AddText(text, paint.clip);
}

} // namespace velmoro
