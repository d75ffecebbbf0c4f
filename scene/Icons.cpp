/*
 * Draws icons in code at run time. Most functions make a Sketch, lay strokes and fills on a
 * 24-unit grid with y down, and end with Paint, which turns the gathered coverage into the alpha
 * of a new texture. Polyline, Arc and Circle come down to Line and then Segment, while Dot and
 * Triangle fill directly; all of them write through Cover. Marker skips the sketch and sets
 * hard-edged, opaque pixels.
 */
#include "Icons.h"

#include "platform/Math.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmoro::icons {

namespace {

// A canvas of coverage values that strokes are drawn into, then turned into a texture.
class Sketch {
public:
    // Both arguments are in texture pixels. Shapes scale with the size but the stroke does not: 4
    // px on a 48 px canvas is 2 grid units, 5 px on 160 only 0.75.
    Sketch(int size, float strokeWidth)
        : size_(size),
          width_(strokeWidth),
          cover_(static_cast<std::size_t>(size * size), 0.0f)
    {}

    // Points in a 24 x 24 design grid, y down.
    void Line(float x0, float y0, float x1, float y1)
    {
        const float s = static_cast<float>(size_) / 24.0f;
        Segment(x0 * s, y0 * s, x1 * s, y1 * s);
    }
    void Polyline(std::initializer_list<Vector2> points)
    {
        // Null until the first point, so a list of one point draws nothing. Shapes do not close by
        // themselves: repeat the first point at the end.
        const Vector2* previous = nullptr;
        for (const Vector2& point : points) {
            if (previous)
                Line(previous->x, previous->y, point.x, point.y);
            previous = &point;
        }
    }
    // With y down the angles run clockwise: 0 is right, 90 down, 180 left, 270 up. The arc is 48
    // straight chords, 7.5 degrees each for a full circle, and toDegrees may pass 360.
    void Arc(float cx, float cy, float r, float fromDegrees, float toDegrees)
    {
        const int steps = 48;
        for (int i = 0; i < steps; ++i) {
            const float a0 = Radians(fromDegrees + (toDegrees - fromDegrees) * static_cast<float>(i) / steps);
            const float a1 = Radians(fromDegrees + (toDegrees - fromDegrees) * static_cast<float>(i + 1) / steps);
            Line(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1));
        }
    }
    void Circle(float cx, float cy, float r) { Arc(cx, cy, r, 0.0f, 360.0f); }
    void Dot(float cx, float cy, float r)
    {
        const float s = static_cast<float>(size_) / 24.0f;
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const float d =
                    std::hypot(static_cast<float>(x) + 0.5f - cx * s, static_cast<float>(y) + 0.5f - cy * s);
                // Here r is the edge of the fill itself, with no stroke width added; a pixel
                // centre exactly on it gets 0.5.
                Cover(x, y, std::clamp(r * s - d + 0.5f, 0.0f, 1.0f));
            }
    }

    // A filled triangle, edges softened over one pixel.
    void Triangle(Vector2 a, Vector2 b, Vector2 c)
    {
        const float s = static_cast<float>(size_) / 24.0f;
        a *= s;
        b *= s;
        c *= s;
        // Inside is where all three edge distances are positive, whichever way the corners run.
        const float winding = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0.0f ? -1.0f : 1.0f;
        auto edge = [winding](Vector2 from, Vector2 to, float px, float py) {
            Vector2 along = to - from;
            float length = std::hypot(along.x, along.y);
            // Cross product over edge length: the signed distance from the edge in pixels. The
            // lower bound on the length avoids dividing by zero when two corners coincide.
            return winding * (along.x * (py - from.y) - along.y * (px - from.x)) / std::max(length, 1e-6f);
        };
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                float inside = std::min({edge(a, b, px, py), edge(b, c, px, py), edge(c, a, px, py)});
                Cover(x, y, std::clamp(inside + 0.5f, 0.0f, 1.0f));
            }
    }

    TexturePtr Paint(Color color) const
    {
        auto texture = std::make_shared<Texture>(size_, size_, TextureFormat::RGBA8);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const float c = cover_[static_cast<std::size_t>(y * size_ + x)];
                // Coverage goes into alpha only; untouched pixels keep the icon's colour at alpha
                // 0, so filtering across an edge mixes in no other colour.
                Color32 pixel{ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a * c)};
                // The design grid has y down; texture rows go bottom up.
                texture->SetPixel(x, size_ - 1 - y, pixel);
            }
        texture->MarkChanged();
        return texture;
    }

private:
    static float Radians(float degrees) { return degrees * 3.14159265f / 180.0f; }
    static std::uint8_t ToByte(float value)
    {
        // Clamped before the cast, which would wrap a larger value: 1.2 gives 255, not 306 - 256 =
        // 50.
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
    }

    // Keeps the larger value instead of adding, so joints where strokes overlap get no denser. x
    // and y are not checked: callers must stay inside the canvas.
    void Cover(int x, int y, float amount)
    {
        float& cell = cover_[static_cast<std::size_t>(y * size_ + x)];
        cell = std::max(cell, amount);
    }

    void Segment(float x0, float y0, float x1, float y1)
    {
        const float half = width_ * 0.5f;
        // The box reaches a pixel past the half width to take in the softened edge, and is clipped
        // because Cover does not check.
        const int minX = std::max(0, static_cast<int>(std::floor(std::min(x0, x1) - half - 1)));
        const int maxX = std::min(size_ - 1, static_cast<int>(std::ceil(std::max(x0, x1) + half + 1)));
        const int minY = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - half - 1)));
        const int maxY = std::min(size_ - 1, static_cast<int>(std::ceil(std::max(y0, y1) + half + 1)));
        const float dx = x1 - x0, dy = y1 - y0;
        const float length2 = dx * dx + dy * dy;
        for (int y = minY; y <= maxY; ++y)
            for (int x = minX; x <= maxX; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                // Where along the segment the nearest point lies; the clamp below holds it to the
                // ends, which rounds them off. A segment of no length becomes a round dot.
                float t = length2 > 0.0f ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                const float d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
                // With a 4 px stroke, half is 2: full coverage up to 1.5 px from the centre line,
                // 0.5 at 2, none from 2.5.
                Cover(x, y, std::clamp(half - d + 0.5f, 0.0f, 1.0f));
            }
    }

    int size_;
    float width_;
    std::vector<float> cover_;
};

// Icons are 48 px (24 grid units at 2x): a 2 px stroke at the size they are shown.
constexpr int kIcon = 48;
constexpr float kStroke = 4.0f;

} // namespace

TexturePtr Home(Color color)
{
    Sketch s(kIcon, kStroke);
    s.Polyline({{3, 11}, {12, 3}, {21, 11}});
    s.Polyline({{5, 9.5f}, {5, 21}, {19, 21}, {19, 9.5f}});
    s.Polyline({{10, 21}, {10, 15}, {14, 15}, {14, 21}});
    return s.Paint(color);
}

TexturePtr Catalogue(Color color)
{
    Sketch s(kIcon, kStroke);
    for (float x : {3.0f, 13.0f})
        for (float y : {3.0f, 13.0f})
            s.Polyline({{x, y}, {x + 8, y}, {x + 8, y + 8}, {x, y + 8}, {x, y}});
    return s.Paint(color);
}

TexturePtr Profile(Color color)
{
    Sketch s(kIcon, kStroke);
    s.Circle(12, 8, 4);
    s.Arc(12, 22, 8, 180, 360);
    return s.Paint(color);
}

TexturePtr Settings(Color color)
{
    Sketch s(kIcon, kStroke);
    s.Circle(12, 12, 3);
    s.Circle(12, 12, 7.5f);
    for (int i = 0; i < 8; ++i) {
        const float a = static_cast<float>(i) * 45.0f * 3.14159265f / 180.0f;
        s.Line(12 + 7.5f * std::cos(a), 12 + 7.5f * std::sin(a), 12 + 10 * std::cos(a), 12 + 10 * std::sin(a));
    }
    return s.Paint(color);
}

TexturePtr BackArrow(Color color)
{
    Sketch s(kIcon, kStroke);
    s.Polyline({{14, 5}, {7, 12}, {14, 19}});
    s.Line(7, 12, 20, 12);
    return s.Paint(color);
}

namespace {

// The favorites heart: two lobes and the point below.
void HeartOutline(Sketch& s)
{
    // At 135 degrees the left lobe starts near (4.8, 12.2); at 405, a full turn plus 45, the right
    // one ends near (19.2, 12.2), so both meet the polyline. Writing 45 instead would sweep back
    // through the bottom.
    s.Arc(8, 9, 4.5f, 135, 360);
    s.Arc(16, 9, 4.5f, 180, 405);
    s.Polyline({{4.8f, 12.2f}, {12, 20}, {19.2f, 12.2f}});
}

} // namespace

TexturePtr Heart(Color color)
{
    Sketch s(kIcon, kStroke);
    HeartOutline(s);
    return s.Paint(color);
}

TexturePtr HeartFilled(Color color)
{
    // The outline, filled: its two lobes, the point below, and the dip between.
    Sketch s(kIcon, kStroke);
    HeartOutline(s);
    s.Dot(8, 9, 4.5f);
    s.Dot(16, 9, 4.5f);
    s.Triangle({4.8f, 12.2f}, {12, 20}, {19.2f, 12.2f});
    // Closes a gap in the middle: at x = 12 the discs reach down to about y = 11.1, and the
    // triangle above begins at 12.2.
    s.Triangle({8, 9}, {16, 9}, {12, 20});
    return s.Paint(color);
}

TexturePtr Bag(Color color)
{
    // A shopping bag: its body, and the handle over it.
    Sketch s(kIcon, kStroke);
    s.Polyline({{5, 8}, {19, 8}, {20, 21}, {4, 21}, {5, 8}});
    s.Arc(12, 8, 3.5f, 180, 360);
    return s.Paint(color);
}

TexturePtr Close(Color color)
{
    Sketch s(kIcon, kStroke);
    s.Line(6, 6, 18, 18);
    s.Line(18, 6, 6, 18);
    return s.Paint(color);
}

TexturePtr Share(Color color)
{
    Sketch s(kIcon, kStroke);
    // Left open from x = 9 to 15, so that the arrow's shaft at x = 12 passes through.
    s.Polyline({{9, 10}, {5, 10}, {5, 20}, {19, 20}, {19, 10}, {15, 10}});
    s.Line(12, 3.5f, 12, 14);
    s.Polyline({{8, 7.5f}, {12, 3.5f}, {16, 7.5f}});
    return s.Paint(color);
}

TexturePtr NoConnection(Color color)
{
    Sketch s(128, 6.0f);
    s.Dot(12, 19, 1.6f);
    s.Arc(12, 19, 5, 225, 315);
    s.Arc(12, 19, 9, 225, 315);
    s.Arc(12, 19, 13, 225, 315);
    s.Line(3, 3, 21, 21);
    return s.Paint(color);
}

TexturePtr LogIn(Color color)
{
    Sketch s(128, 6.0f);
    s.Arc(7, 8, 3.5f, 135, 360);
    s.Arc(13, 8, 3.5f, 180, 405);
    s.Polyline({{4.5f, 10.5f}, {10, 16.5f}, {15.5f, 10.5f}});
    s.Circle(18, 14, 2.5f);
    s.Arc(18, 23, 5, 200, 340);
    return s.Paint(color);
}

TexturePtr HelpBrowse(Color color)
{
    Sketch s(160, 5.0f);
    s.Polyline({{4, 3}, {20, 3}, {20, 21}, {4, 21}, {4, 3}});
    for (float y : {7.0f, 11.0f, 15.0f})
        s.Line(7, y, 17, y);
    return s.Paint(color);
}

TexturePtr HelpWatch(Color color)
{
    Sketch s(160, 5.0f);
    s.Circle(12, 12, 6);
    // The strap ends lie about 6.2 from the centre, close enough to the radius of 6 for the
    // strokes to join.
    s.Polyline({{9, 6.6f}, {9.5f, 2}, {14.5f, 2}, {15, 6.6f}});
    s.Polyline({{9, 17.4f}, {9.5f, 22}, {14.5f, 22}, {15, 17.4f}});
    s.Polyline({{12, 8.5f}, {12, 12}, {14.5f, 13.5f}});
    return s.Paint(color);
}

TexturePtr HelpTry(Color color)
{
    Sketch s(160, 5.0f);
    s.Polyline({{3, 8}, {3, 4}, {7, 4}});
    s.Polyline({{17, 4}, {21, 4}, {21, 8}});
    s.Polyline({{21, 16}, {21, 20}, {17, 20}});
    s.Polyline({{7, 20}, {3, 20}, {3, 16}});
    s.Circle(12, 12, 4.5f);
    return s.Paint(color);
}

TexturePtr Camera(Color color)
{
    Sketch s(kIcon, kStroke);
    s.Polyline({{3, 8}, {7, 8}, {9, 5}, {15, 5}, {17, 8}, {21, 8}, {21, 19}, {3, 19}, {3, 8}});
    s.Circle(12, 13, 3.5f);
    return s.Paint(color);
}

TexturePtr Marker(Color color, int size)
{
    // The app's marker: a black border around four rows of four cells (1: white).
    constexpr int kCells[4][4] = {{1, 1, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    auto texture = std::make_shared<Texture>(size, size, TextureFormat::RGBA8);
    // The caller's colour fills the border and the 0 cells; its alpha is ignored and 255 written.
    const Color32 ink{static_cast<std::uint8_t>(std::lround(color.r * 255.0f)),
                      static_cast<std::uint8_t>(std::lround(color.g * 255.0f)),
                      static_cast<std::uint8_t>(std::lround(color.b * 255.0f)), 255};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Six cells across, border included. Multiplying first lets sizes that 6 does not
            // divide work: at 100 the first cell takes x 0 to 16, the third 34 to 49.
            const int cx = x * 6 / size, cy = y * 6 / size; // cells, y down
            // The border tests must come first: they keep cx - 1 and cy - 1 within 0 to 3 before
            // kCells is read.
            const bool paper = cx > 0 && cx < 5 && cy > 0 && cy < 5 && kCells[cy - 1][cx - 1] == 1;
            texture->SetPixel(x, size - 1 - y, paper ? Color32{255, 255, 255, 255} : ink);
        }
    texture->MarkChanged();
    return texture;
}

} // namespace velmoro::icons
