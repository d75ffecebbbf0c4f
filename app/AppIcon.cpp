/*
 * Paints a watch face from one list of filled shapes, either pixel by pixel into a texture or as
 * SVG text. Drawing builds the list on first use, and Draw and Svg both walk it in order, so later
 * shapes cover earlier ones. Draw turns a shape's distance from the pixel centre into coverage and
 * blends the shape's colour over what is already there. Svg writes one element for a shape, plus a
 * gradient where its two colours differ. A new kind of shape therefore needs both a distance and
 * an SVG element.
 */
#include "AppIcon.h"

#include "platform/ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace velmoro {

namespace {

struct Rgb {
    float r, g, b;
};

// Takes 0xRRGGBB and shifts out one byte for a channel: 0x8D93B5 gives r = 141 / 255, about 0.55.
constexpr Rgb Hex(unsigned value)
{
    return {static_cast<float>((value >> 16) & 0xff) / 255.0f, static_cast<float>((value >> 8) & 0xff) / 255.0f,
            static_cast<float>(value & 0xff) / 255.0f};
}

// One filled shape of the drawing, in the 512 box with y down. A gradient runs from `top` at
// the shape's top edge to `bottom` at its bottom edge; a solid shape has both the same.
struct Shape {
    enum class Kind { RoundRect, Circle, Capsule } kind;
    float x0, y0, x1, y1; // RoundRect: corners; Circle: centre and (x1) radius; Capsule: ends
    float radius; // RoundRect: corner radius; Capsule: half its width
    Rgb top, bottom;

    // Signed distance in box units: negative inside the shape, zero on its edge, positive outside.
    // Draw needs both the sign and the unit to soften edges, so a new kind must keep to them.
    float Distance(float px, float py) const
    {
        switch (kind) {
        case Kind::RoundRect: {
            float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            // qx and qy measure from the rectangle shrunk by the corner radius, and taking the
            // radius off at the end rounds it out again. For the tile, the half size less the
            // radius is 256 - 112 = 144, so the point (0, 0) has qx = qy = 112 and lies hypot(112,
            // 112) - 112, about 46 units, outside: the corner stays transparent. When both are
            // negative, the larger one stands for the nearest side.
            float qx = std::abs(px - cx) - ((x1 - x0) / 2 - radius);
            float qy = std::abs(py - cy) - ((y1 - y0) / 2 - radius);
            float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
            return outside + std::min(std::max(qx, qy), 0.0f) - radius;
        }
        case Kind::Circle: return std::hypot(px - x0, py - y0) - x1;
        case Kind::Capsule: {
            float dx = x1 - x0, dy = y1 - y0;
            // t is the nearest place along the bar, 0 at the first end and 1 at the second; the
            // clamp makes the ends round. The two ends must differ, since the squared length is
            // the divisor.
            float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) - radius;
        }
        }
        return 1e9f;
    }
    std::pair<float, float> VerticalExtent() const
    {
        if (kind == Kind::Circle)
            return {y0 - x1, y0 + x1};
        return {std::min(y0, y1) - radius, std::max(y0, y1) + radius};
    }
    Rgb ColourAt(float py) const
    {
        auto [from, to] = VerticalExtent();
        // The least span of 1 keeps the division finite for a shape with almost no height, and the
        // clamp holds softened edge pixels to the end colours.
        float t = std::clamp((py - from) / std::max(to - from, 1.0f), 0.0f, 1.0f);
        return {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t};
    }
};

Shape RoundRect(float x, float y, float w, float h, float r, Rgb top, Rgb bottom)
{
    return {Shape::Kind::RoundRect, x, y, x + w, y + h, r, top, bottom};
}
Shape Circle(float cx, float cy, float r, Rgb fill) { return {Shape::Kind::Circle, cx, cy, r, 0, 0, fill, fill}; }
// A rounded bar from the centre outwards, `from` to `to` along the hand of a clock at `minutes`.
Shape Hand(float minutes, float from, float to, float halfWidth, Rgb fill)
{
    float angle = minutes / 60.0f * 2.0f * std::numbers::pi_v<float>;
    // The cosine is negated because y runs down: minute 0 points up at (0, -1) and minute 15
    // points right at (1, 0).
    float sx = std::sin(angle), sy = -std::cos(angle);
    constexpr float c = AppIcon::kBox / 2;
    return {Shape::Kind::Capsule, c + sx * from, c + sy * from, c + sx * to, c + sy * to, halfWidth, fill, fill};
}

const std::vector<Shape>& Drawing()
{
    // Built once and then shared, which matters because Draw asks for the list at each pixel. The
    // order of the push_back calls is the painting order.
    static const std::vector<Shape> shapes = [] {
        const Rgb white = Hex(0xF4F5FA), navy{theme::kAccent.r, theme::kAccent.g, theme::kAccent.b},
                  strap = Hex(0x8D93B5), crown = Hex(0xDADDEA);
        constexpr float c = AppIcon::kBox / 2;
        std::vector<Shape> s;
        s.push_back(RoundRect(0, 0, 512, 512, 112, Hex(0x3D4577), Hex(0x22273F))); // the tile
        s.push_back(RoundRect(204, 34, 104, 150, 30, strap, strap)); // strap, upper half
        s.push_back(RoundRect(204, 328, 104, 150, 30, strap, strap)); // strap, lower half
        s.push_back(RoundRect(388, 234, 32, 44, 10, crown, crown)); // crown
        s.push_back(Circle(c, c, 146, white)); // case
        s.push_back(Circle(c, c, 122, navy)); // dial
        // Hour marks sit five minutes apart and end at radius 106, inside the dial's 122. Those at
        // 0, 3, 6 and 9 start further in and are thicker.
        for (int hour = 0; hour < 12; ++hour) {
            bool quarter = hour % 3 == 0;
            s.push_back(
                Hand(static_cast<float>(hour) * 5.0f, quarter ? 86.0f : 96.0f, 106.0f, quarter ? 7.0f : 5.0f, white));
        }
        s.push_back(Hand(50.8f, 0, 58, 9, white)); // hour hand at ten past ten
        s.push_back(Hand(10.0f, 0, 86, 6, white)); // minute hand
        // Painted after the hands, which start at the centre, so that this hub covers their inner
        // ends.
        s.push_back(Circle(c, c, 14, white));
        s.push_back(Circle(c, c, 5, navy));
        return s;
    }();
    return shapes;
}

std::string HexText(Rgb colour)
{
    // Room for '#', six digits and the terminator; the clamp in `byte` keeps each channel to two
    // digits.
    char text[8];
    auto byte = [](float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(colour.r), byte(colour.g), byte(colour.b));
    return text;
}

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    std::string result = text;
    // Trailing zeros go first, then a bare point: "256.00" becomes "256." and then "256". The
    // point stops the erasing, so the zeros of "100.00" before it survive.
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.')
        result.pop_back();
    return result;
}

} // namespace

Texture AppIcon::Draw(int size)
{
    Texture texture(size, size, TextureFormat::RGBA8);
    const float scale = kBox / static_cast<float>(size); // box units a pixel
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            // The half samples the pixel at its centre: at size 16 a pixel is 32 box units wide
            // and the first one is sampled at 16.
            float px = (static_cast<float>(column) + 0.5f) * scale;
            float py = (static_cast<float>(row) + 0.5f) * scale;
            // Premultiplied colour, shapes painted in order, each edge softened over one pixel.
            float r = 0, g = 0, b = 0, a = 0;
            for (const Shape& shape : Drawing()) {
                // The distance is counted in pixels here. An edge through the pixel's centre gives
                // 0.5, half a pixel inside gives 1 and half a pixel outside gives 0.
                float coverage = std::clamp(0.5f - shape.Distance(px, py) / scale, 0.0f, 1.0f);
                if (coverage <= 0.0f)
                    continue;
                Rgb colour = shape.ColourAt(py);
                r = colour.r * coverage + r * (1 - coverage);
                g = colour.g * coverage + g * (1 - coverage);
                b = colour.b * coverage + b * (1 - coverage);
                a = coverage + a * (1 - coverage);
            }
            // The texture takes straight colour, so the alpha is divided out again; a pixel no
            // shape touched has alpha 0 and becomes black instead of dividing by zero.
            auto channel = [a](float premultiplied) {
                float straight = a > 0 ? premultiplied / a : 0.0f;
                return static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255.0f));
            };
            texture.SetPixel(
                column, size - 1 - row, // rows are stored bottom-up
                Color32{channel(r), channel(g), channel(b), static_cast<std::uint8_t>(std::lround(a * 255.0f))});
        }
    }
    texture.MarkChanged();
    return texture;
}

std::string AppIcon::Svg()
{
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">\n";
    std::string gradients, body;
    int gradientCount = 0;
    for (const Shape& shape : Drawing()) {
        std::string fill = HexText(shape.top);
        // Compared as text, after rounding to bytes, so colours that would print alike get a plain
        // fill.
        if (HexText(shape.bottom) != fill) {
            std::string id = "shade" + std::to_string(++gradientCount);
            gradients += "    <linearGradient id=\"" + id +
                "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                "<stop offset=\"0\" stop-color=\"" +
                fill + "\"/><stop offset=\"1\" stop-color=\"" + HexText(shape.bottom) + "\"/></linearGradient>\n";
            fill = "url(#" + id + ")";
        }
        switch (shape.kind) {
        case Shape::Kind::RoundRect:
            body += "  <rect x=\"" + Number(shape.x0) + "\" y=\"" + Number(shape.y0) + "\" width=\"" +
                Number(shape.x1 - shape.x0) + "\" height=\"" + Number(shape.y1 - shape.y0) + "\" rx=\"" +
                Number(shape.radius) + "\" fill=\"" + fill + "\"/>\n";
            break;
        case Shape::Kind::Circle:
            body += "  <circle cx=\"" + Number(shape.x0) + "\" cy=\"" + Number(shape.y0) + "\" r=\"" +
                Number(shape.x1) + "\" fill=\"" + fill + "\"/>\n";
            break;
        // The round caps reach half the stroke width past each end, the same outline that Distance
        // gives a capsule.
        case Shape::Kind::Capsule:
            body += "  <line x1=\"" + Number(shape.x0) + "\" y1=\"" + Number(shape.y0) + "\" x2=\"" + Number(shape.x1) +
                "\" y2=\"" + Number(shape.y1) + "\" stroke=\"" + fill + "\" stroke-width=\"" +
                Number(shape.radius * 2) + "\" stroke-linecap=\"round\"/>\n";
            break;
        }
    }
    // Gradients are gathered apart from the body because they turn up while the shapes are being
    // written, yet go into the document ahead of them.
    if (!gradients.empty())
        svg += "  <defs>\n" + gradients + "  </defs>\n";
    return svg + body + "</svg>\n";
}

} // namespace velmoro
