#pragma once

// The 2D draw list: what the user-interface toolkit wants on screen this frame, in drawing
// order (first drawn first, so later items cover earlier ones). The toolkit builds it in the
// layout phase; the shell's renderer draws it in the render phase. Nothing here knows about
// OpenGL. Coordinates are pixels with the origin at the lower left, like input positions.

#include "Math.h"
#include "Texture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoro {

struct Color {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    static constexpr Color FromRgb(int r, int g, int b, float a = 1.0f)
    {
        return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
    }
    Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0; // lower-left corner and size
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Rect Intersect(const Rect& o) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// How much of an image shows: all of it, or a part filled horizontally, vertically or as a
// clockwise sweep from the top (a progress ring).
enum class FillMethod { None, Horizontal, Vertical, Radial };

struct DrawQuad {
    Rect rect;
    Color color;
    TexturePtr texture; // null: a flat colour
    Rect uv{0, 0, 1, 1}; // part of the texture, 0..1, lower-left origin
    float cornerRadius = 0.0f; // pixels; rounded corners are anti-aliased
    float outlineWidth = 0.0f; // > 0: only an outline of this width in pixels
    FillMethod fill = FillMethod::None;
    float fillAmount = 1.0f; // 0..1
};

struct DrawText {
    Rect rect; // the box the text is laid out in
    std::string text; // UTF-8
    float fontSize = 15.0f; // pixels
    bool bold = false;
    Color color;
    TextAlign align = TextAlign::UpperLeft;
    bool wrap = true; // wrap at word boundaries to the box width
    int maxLines = 0; // 0: no limit; otherwise the rest is cut with an ellipsis
};

struct DrawItem {
    enum class Kind { Quad, Text } kind = Kind::Quad;
    DrawQuad quad;
    DrawText text;
    bool clipped = false;
    Rect clip; // when clipped: nothing outside is drawn (scroll views)
};

class DrawList {
public:
    std::vector<DrawItem> items;
    Color clearColor = Color::White();
    void Clear() { items.clear(); }
    void AddQuad(const DrawQuad& quad, const Rect* clip = nullptr);
    void AddText(const DrawText& text, const Rect* clip = nullptr);
};

} // namespace velmoro
