/*
 * Paints watches, shop scenes, brand emblems and model textures pixel by pixel and returns them as
 * PNG bytes. Pictures are built back to front on a canvas of float colours: a signed distance
 * function tells how far a pixel centre lies from a shape's edge, a paint function gives its
 * colour, and the canvas blends that over what is already there, so later calls cover earlier
 * ones. The public functions take their colours from a seeded generator or from the design, scale
 * a watch by pixels per millimetre, call the shared drawing helpers and finish by encoding the
 * canvas. An empty result means libpng failed.
 */
#include "server/PictureMaker.h"

#include "server/Lettering.h"

#include <png.h>

#include <string>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace catalogue {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Vec {
    float x = 0, y = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
float Length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Channels run from 0 to 1. The default is opaque black, which is therefore what a new canvas
// holds before anything is painted.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

// The bytes are only scaled, with no gamma conversion, so all later shading and blending works on
// the stored values as they are: 128 becomes about 0.502.
Colour FromRgb(Rgb c, float alpha = 1)
{
    return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f,
            alpha};
}

// Clamping lets callers pass factors above 1 to brighten: 0.9 at a factor of 1.15 stops at 1.
// Alpha is left alone, so shading never changes how strongly a colour covers.
Colour Shade(Colour c, float factor)
{
    return {std::clamp(c.r * factor, 0.0f, 1.0f), std::clamp(c.g * factor, 0.0f, 1.0f),
            std::clamp(c.b * factor, 0.0f, 1.0f), c.a};
}

// `t` is not clamped here; a caller that might leave 0 to 1 has to clamp it first, as the banner's
// background does.
Colour Mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The usual Rec. 709 weights, applied to the stored values without linearising them. The result
// serves as a threshold, not as a measured brightness.
float Luminance(Colour c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Small deterministic generator (splitmix) for the picture's free choices.
class Random {
public:
    // The same seed gives the same sequence, so a picture depends on the order of its draws:
    // adding or moving a draw changes every choice made after it.
    explicit Random(std::uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
    std::uint32_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // Keeps 24 bits, which a float holds exactly, so the largest result is 16777215/16777216 and
    // 1.0 is never returned.
    float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
    // `n` must be positive, since it is the divisor. The result runs from 0 to n - 1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint64_t state_;
};

// Signed distances in pixels: negative inside.
float CircleSd(Vec p, Vec c, float r) { return Length(p - c) - r; }

// Box centred on `c` with half sizes `h`, turned by `angle` (radians, clockwise on screen),
// corners rounded by `radius`.
float BoxSd(Vec p, Vec c, Vec h, float radius, float angle = 0)
{
    // The point is turned into the box's own frame and folded into one quadrant by abs, so a
    // single corner stands for all four. `h` already includes the rounding: the box is shrunk by
    // `radius` and grown again at the end. With h = (10, 5), radius 2 and a point 12 to the right,
    // q = (4, -3) and the result is 4 - 2 = 2 pixels outside.
    Vec d = p - c;
    const float cs = std::cos(angle), sn = std::sin(angle);
    const Vec q{std::abs(d.x * cs + d.y * sn) - h.x + radius, std::abs(-d.x * sn + d.y * cs) - h.y + radius};
    const float outside = Length({std::max(q.x, 0.0f), std::max(q.y, 0.0f)});
    return outside + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float SegmentSd(Vec p, Vec a, Vec b, float r)
{
    // Projects the point on the segment and clamps to its ends, which gives round caps reaching
    // `r` beyond `a` and `b`. `r` is thus half the stroke's width. When both ends coincide, the
    // zero length is caught before the division and the shape becomes a disc about `a`.
    const Vec pa = p - a, ba = b - a;
    const float len2 = ba.x * ba.x + ba.y * ba.y;
    const float t = len2 > 0 ? std::clamp((pa.x * ba.x + pa.y * ba.y) / len2, 0.0f, 1.0f) : 0.0f;
    return Length({pa.x - ba.x * t, pa.y - ba.y * t}) - r;
}

// Regular polygon of `n` sides with circumradius `r`, one corner pointing up.
float PolygonSd(Vec p, Vec c, float r, int n)
{
    // The angle is folded into the range of half a sector either side of the middle of one side,
    // so one comparison with the apothem serves every side. For n = 4 and r = 10 the sector is 90
    // degrees and the apothem 7.07. Beyond a corner the value is the distance to the side's line,
    // which is less than the true distance.
    const Vec d = p - c;
    const float sector = 2 * kPi / static_cast<float>(n);
    float a = std::atan2(d.x, -d.y) + sector / 2;
    a = a - sector * std::floor(a / sector) - sector / 2;
    const float apothem = r * std::cos(sector / 2);
    return Length(d) * std::cos(a) - apothem;
}

// Point at clock `angle` (radians from 12 o'clock, clockwise) and distance `r` from `c`.
Vec Polar(Vec c, float angle, float r) { return {c.x + std::sin(angle) * r, c.y - std::cos(angle) * r}; }

class Canvas {
public:
    // Pixels are stored row by row from the top left, so pixel (x, y) is at y * width + x
    // throughout the class.
    Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}

    // Paints every pixel of the box [x0, x1) x [y0, y1) by the shape's anti-aliased coverage.
    // `sd` gives the signed distance of a pixel centre, `paint` its colour.
    template <class Sd, class PaintFn>
    void Fill(float x0, float y0, float x1, float y1, Sd sd, PaintFn paint, float opacity = 1)
    {
        // The box is widened by a pixel so that soft edges on its border survive, then clipped to
        // the canvas, so shapes may hang over the picture's edge. The box must still enclose the
        // shape: whatever lies further outside is never visited.
        const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
        const int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
        const int ix1 = std::min(width_, static_cast<int>(std::ceil(x1)) + 1);
        const int iy1 = std::min(height_, static_cast<int>(std::ceil(y1)) + 1);
        for (int y = iy0; y < iy1; ++y) {
            for (int x = ix0; x < ix1; ++x) {
                const Vec p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                // Turns distance into coverage over a one pixel wide ramp: -0.5 or less is fully
                // covered, 0 is half covered, 0.5 or more is untouched. A distance of 0.2 gives
                // 0.3. Shapes thinner than a pixel come out faint instead of vanishing.
                const float coverage = std::clamp(0.5f - sd(p), 0.0f, 1.0f);
                if (coverage <= 0)
                    continue;
                // The paint function runs only for pixels the shape touches, so a costly one is
                // not charged for the rest of the box.
                const Colour c = paint(p);
                Blend(x, y, c, coverage * c.a * opacity);
            }
        }
    }
    template <class Sd>
    void Fill(float x0, float y0, float x1, float y1, Sd sd, Colour colour, float opacity = 1)
    {
        Fill(
            x0, y0, x1, y1, sd, [colour](Vec) { return colour; }, opacity);
    }
    // A constant distance of -1 gives every pixel full coverage. The paint's own alpha still
    // counts: an opaque colour replaces the picture, while the motifs use a low alpha to tint it.
    template <class PaintFn>
    void Cover(PaintFn paint)
    {
        Fill(
            0, 0, static_cast<float>(width_), static_cast<float>(height_), [](Vec) { return -1.0f; }, paint);
    }
    // A blurred disc: full `opacity` inside `r`, fading to nothing over `blur` pixels.
    void SoftDisc(Vec c, float r, float blur, Colour colour, float opacity)
    {
        // `blur` must be above 0, as it divides. With r = 120 and blur = 90, a point 165 pixels
        // out gets (210 - 165) / 90 = 0.5 of `opacity`.
        const float reach = r + blur;
        Fill(
            c.x - reach, c.y - reach, c.x + reach, c.y + reach, [](Vec) { return -1.0f; },
            [=](Vec p) {
                Colour out = colour;
                out.a = std::clamp((reach - Length(p - c)) / blur, 0.0f, 1.0f);
                return out;
            },
            opacity);
    }

    // Sets every pixel to `colour` at once.
    void Clear(Colour colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

    // A thin anti-aliased ring of radius `r` and half width `half` about `c`: only the pixels
    // near it are visited, row by row.
    void Ring(Vec c, float r, float half, Colour colour, float opacity = 1)
    {
        // Coverage ends half a pixel beyond `half`, so a margin of 1.5 keeps the whole soft edge
        // inside the visited spans.
        const float reach = half + 1.5f;
        const int y0 = std::max(0, static_cast<int>(std::floor(c.y - r - reach)));
        const int y1 = std::min(height_, static_cast<int>(std::ceil(c.y + r + reach)));
        for (int y = y0; y < y1; ++y) {
            const float dy = static_cast<float>(y) + 0.5f - c.y;
            const float outer = r + reach, inner = std::max(0.0f, r - reach);
            if (std::abs(dy) > outer)
                continue;
            const float x_out = std::sqrt(outer * outer - dy * dy);
            // Zero means that the row passes above or below the hole, where one span must cover
            // the whole width. For r = 100 and half = 1 the hole starts at 97.5, so a row 98 from
            // the centre takes one span and a row 50 from it takes two.
            const float x_in = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0.0f;
            // One span across the top and bottom of the ring, two spans elsewhere.
            const float spans[2][2] = {{c.x - x_out, x_in > 0 ? c.x - x_in : c.x + x_out}, {c.x + x_in, c.x + x_out}};
            for (int k = 0; k < (x_in > 0 ? 2 : 1); ++k) {
                const int xa = std::max(0, static_cast<int>(std::floor(spans[k][0])));
                const int xb = std::min(width_, static_cast<int>(std::ceil(spans[k][1])) + 1);
                for (int x = xa; x < xb; ++x) {
                    const Vec p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                    const float coverage = std::clamp(0.5f - (std::abs(Length(p - c) - r) - half), 0.0f, 1.0f);
                    if (coverage > 0)
                        Blend(x, y, colour, coverage * colour.a * opacity);
                }
            }
        }
    }

    // Paints a lettering mask in `ink`, centred on `centre_x` with its baseline at `baseline_y`.
    void Stamp(const Lettering::Mask& mask, float centre_x, float baseline_y, Colour ink)
    {
        const int left = static_cast<int>(std::lround(centre_x - static_cast<float>(mask.width) / 2));
        // `mask.baseline` counts rows down from the mask's top. Subtracting it puts that row on
        // `baseline_y`, so words with different ascents still sit on the same line.
        const int top = static_cast<int>(std::lround(baseline_y)) - mask.baseline;
        for (int y = 0; y < mask.height; ++y) {
            for (int x = 0; x < mask.width; ++x) {
                const int cx = left + x, cy = top + y;
                const unsigned char a = mask.alpha[static_cast<std::size_t>(y * mask.width + x)];
                // Clipping is done per pixel, so lettering that is wider than the canvas or hangs
                // over its edge is cut off and never written out of range.
                if (a == 0 || cx < 0 || cy < 0 || cx >= width_ || cy >= height_)
                    continue;
                Blend(cx, cy, ink, static_cast<float>(a) / 255.0f * ink.a);
            }
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // `fast` trades a little size for speed: the model's textures are drawn while a client waits.
    PictureMaker::Png Encode(bool fast = false) const;

private:
    // Makes no bounds check: Fill, Ring and Stamp clip before they call it. The stored alpha is
    // not updated, because the canvas counts as opaque and only its red, green and blue are
    // encoded.
    void Blend(int x, int y, Colour c, float alpha)
    {
        Colour& dst = pixels_[static_cast<std::size_t>(y * width_ + x)];
        dst.r += (c.r - dst.r) * alpha;
        dst.g += (c.g - dst.g) * alpha;
        dst.b += (c.b - dst.b) * alpha;
    }

    int width_, height_;
    std::vector<Colour> pixels_;
};

// libpng hands over the encoded bytes in pieces of its own choosing. They are appended to the
// vector registered with png_set_write_fn, so that vector must outlive the writing.
void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<PictureMaker::Png*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but the callback is still needed: given a null one, libpng falls
// back on its own stdio flush, which would treat the vector as a FILE.
void FlushNothing(png_structp) {}

PictureMaker::Png Canvas::Encode(bool fast) const
{
    PictureMaker::Png out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // One row buffer is reused for the whole picture. It is created before setjmp, so a jump back
    // never skips its construction.
    std::vector<unsigned char> row(static_cast<std::size_t>(width_) * 3);
    // libpng reports errors by longjmp; nothing on this frame needs unwinding past `row` and
    // `out`, whose storage stays valid and is released normally afterwards.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    // A low compression level and one fixed filter spare libpng from trying every filter on each
    // row. The pixels are the same either way; only size and time differ.
    if (fast) {
        png_set_compression_level(png, 2);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const Colour& c = pixels_[static_cast<std::size_t>(y * width_ + x)];
            unsigned char* px = &row[static_cast<std::size_t>(x) * 3];
            // Colours are clamped before scaling because the cast to a byte would wrap. Rounding
            // to nearest makes 0.5 come out as 128, since 127.5 rounds up.
            px[0] = static_cast<unsigned char>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255.0f));
            px[1] = static_cast<unsigned char>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255.0f));
            px[2] = static_cast<unsigned char>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255.0f));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Metal looks lit from the upper left: brighter there, darker to the lower right.
auto MetalPaint(Colour base, Vec centre, float radius, bool metallic)
{
    return [=](Vec p) {
        // (-0.6, -0.8) is a unit vector towards the upper left, so `t` is 1 at the rim on that
        // side, 0 at the centre and -1 opposite. For a metallic base the brightness factor runs
        // from 1.35 down to 0.65, otherwise from 1.12 to 0.88.
        const float t = ((p.x - centre.x) * -0.6f + (p.y - centre.y) * -0.8f) / radius;
        const float strength = metallic ? 0.35f : 0.12f;
        return Shade(base, 1.0f + strength * std::clamp(t, -1.0f, 1.0f));
    };
}

// The colour of a diver's bezel insert: black over a dark dial, a deep shade of a light one.
Colour InsertColour(Colour dial)
{
    return Luminance(dial) < 0.35f ? Colour{0.08f, 0.08f, 0.09f, 1} : Shade(dial, 0.55f);
}

// A diver's bezel insert around a face centred on `c`: marks every five minutes, a pip at 12.
void DrawInsert(Canvas& canvas, const WatchDesign& d, Vec c, float radius, float mm)
{
    const bool square = d.shape == CaseShape::Square;
    const Colour dial = FromRgb(d.dial_color);
    const Colour accent = FromRgb(d.accent_color);
    const FaceLayout layout = LayoutOf(d);
    // The layout gives the insert's edges as fractions of the case radius, so the same code fits
    // the small watch in a picture and the model's full size dial texture.
    const float outer = radius * layout.insert_outer, inner = radius * layout.insert_inner;
    const Colour bezel = InsertColour(dial);
    // The larger of the outer distance and the negated inner distance cuts the inner shape out of
    // the outer one. This leaves only the band and does not touch what lies inside it.
    auto ring = [=](Vec p) {
        if (square) {
            return std::max(BoxSd(p, c, {outer, outer}, outer * 0.26f), -BoxSd(p, c, {inner, inner}, inner * 0.24f));
        }
        return std::max(CircleSd(p, c, outer), -CircleSd(p, c, inner));
    };
    canvas.Fill(c.x - outer, c.y - outer, c.x + outer, c.y + outer, ring, bezel);
    for (int i = 0; i < 60; i += 5) {
        const float a = static_cast<float>(i) / 60.0f * 2 * kPi;
        const Vec p0 = Polar(c, a, inner + (outer - inner) * 0.25f);
        const Vec p1 = Polar(c, a, inner + (outer - inner) * 0.75f);
        // The mark at 12 gets no width and shrinks to a hairline, because the accent coloured pip
        // is painted at that place afterwards.
        const float w = i == 0 ? 0 : 0.35f * mm;
        canvas.Fill(
            std::min(p0.x, p1.x) - 4, std::min(p0.y, p1.y) - 4, std::max(p0.x, p1.x) + 4, std::max(p0.y, p1.y) + 4,
            [=](Vec p) { return SegmentSd(p, p0, p1, w); }, Colour{0.9f, 0.9f, 0.9f, 1});
    }
    const Vec pip = Polar(c, 0, (outer + inner) * 0.5f);
    canvas.Fill(
        pip.x - mm * 3, pip.y - mm * 3, pip.x + mm * 3, pip.y + mm * 3,
        [=](Vec p) { return CircleSd(p, pip, 1.3f * mm); }, accent);
}

// The dial: its colour with a soft sunburst, the minute track round its edge and the brand's
// name under 12, in the colour of the hands. `dial_r` is its radius in pixels, `mm` pixels per
// millimetre.
void DrawDial(Canvas& canvas, const WatchDesign& d, Vec c, float dial_r, float mm, std::string_view brand)
{
    const bool square = d.shape == CaseShape::Square;
    const Colour dial = FromRgb(d.dial_color);
    const Colour ink = FromRgb(d.hand_color);
    auto dial_sd = [=](Vec p) {
        return square ? BoxSd(p, c, {dial_r, dial_r}, dial_r * 0.22f) : CircleSd(p, c, dial_r);
    };
    canvas.Fill(c.x - dial_r, c.y - dial_r, c.x + dial_r, c.y + dial_r, dial_sd, [=](Vec p) {
        const float a = std::atan2(p.y - c.y, p.x - c.x);
        // The angle is multiplied by a whole number so that the sine meets itself where atan2
        // jumps from pi to -pi; a fraction would leave a visible seam. Doubling it gives two
        // bright and two dark lobes, each 6% from the base colour.
        const float burst = 1.0f + 0.06f * std::sin(a * 2.0f + 0.8f);
        const float fall = 1.0f - 0.12f * Length(p - c) / dial_r;
        return Shade(dial, burst * fall);
    });
    // The minute track: a fine tick a minute, a bolder one every five, on a thin ring.
    const float track = dial_r * 0.965f;
    // Below 2 pixels per millimetre the fine ticks would be under 0.3 pixels wide and only muddy
    // the dial. The small watch on a category banner has 90 / case_mm pixels per millimetre, so a
    // 40 mm case (2.25) gets its track and a 46 mm case (1.96) does not.
    if (mm >= 2.0f) {
        canvas.Ring(c, track - 0.55f * mm, 0.06f * mm, ink, 0.8f);
        for (int i = 0; i < 60; ++i) {
            const bool five = i % 5 == 0;
            const float a = static_cast<float>(i) / 60.0f * 2 * kPi;
            const Vec p0 = Polar(c, a, track - (five ? 1.1f : 0.55f) * mm);
            const Vec p1 = Polar(c, a, track);
            const float w = (five ? 0.16f : 0.07f) * mm;
            canvas.Fill(
                std::min(p0.x, p1.x) - w - 2, std::min(p0.y, p1.y) - w - 2, std::max(p0.x, p1.x) + w + 2,
                std::max(p0.y, p1.y) + w + 2, [=](Vec p) { return SegmentSd(p, p0, p1, w); }, ink, 0.9f);
        }
    }
    // The brand in capitals, set in the serif face as a maker's name is.
    if (!brand.empty() && mm >= 1.5f) {
        // Only the ASCII letters a to z are raised. Other bytes, such as those of UTF-8
        // characters, pass through unchanged, and the result does not depend on the locale.
        std::string capitals(brand);
        for (char& ch : capitals) {
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        }
        const Lettering::Mask name =
            Lettering::Render(capitals, Lettering::Face::Serif, 2.4f * mm, 0.35f * mm, static_cast<int>(dial_r * 0.8f));
        if (!name.empty())
            canvas.Stamp(name, c.x, c.y - dial_r * 0.42f, ink);
    }
}

// A watch seen from above with 12 o'clock up, centred on `c`; `mm` is pixels per millimetre.
// Straps run `strap_mm` up and down from the case.
void DrawWatch(Canvas& canvas, const WatchDesign& d, Vec c, float mm, float strap_mm, std::string_view brand = {})
{
    // Everything below is painted from back to front: shadow, straps, lugs, crown, case, bezel,
    // dial, markers, hands and glare. The straps, lugs and crown reach under the case on purpose,
    // and the case painted over them hides their inner ends, so moving the case earlier would
    // expose them.
    const float radius = static_cast<float>(d.case_mm) * 0.5f * mm;
    const bool square = d.shape == CaseShape::Square;
    const Colour metal = FromRgb(d.case_color);
    const Colour strap = FromRgb(d.strap_color);
    const Colour hands = FromRgb(d.hand_color);
    const Colour accent = FromRgb(d.accent_color);
    const float strap_half = radius * 0.52f;
    const float strap_len = strap_mm * mm;

    // Shadow under the whole watch.
    canvas.SoftDisc({c.x + radius * 0.08f, c.y + radius * 0.12f}, radius * 0.95f, radius * 0.35f, {0, 0, 0, 1}, 0.28f);
    for (int side : {-1, 1}) {
        const float sy = static_cast<float>(side);
        // With the half height on the next line, the strap runs from 0.5 to 0.7 case radii plus
        // its full length from the centre, so its inner end always starts under the case.
        const Vec sc{c.x, c.y + sy * (radius * 0.6f + strap_len * 0.5f)};
        const Vec sh{strap_half * (1.0f - 0.04f), strap_len * 0.5f + radius * 0.1f};
        auto strap_sd = [=](Vec p) {
            // The strap narrows a little away from the case.
            const float along = std::clamp((p.y - c.y) * sy / (radius + strap_len), 0.0f, 1.0f);
            return BoxSd(p, sc, {sh.x * (1.0f - 0.18f * along), sh.y}, strap_half * 0.25f);
        };
        auto strap_paint = [=](Vec p) {
            const float across = (p.x - c.x) / strap_half;
            // Darkens with the square of the distance from the middle line, down to 0.82 at the
            // edge, so the strap looks slightly domed.
            float shade = 1.0f - 0.18f * across * across;
            if (d.strap == StrapKind::Bracelet) {
                // Links: a bright band every 5 mm, darker gaps between.
                const float link = std::fmod(std::abs(p.y - c.y) / (5.0f * mm), 1.0f);
                shade *= link < 0.1f ? 0.65f : 1.0f + 0.15f * std::sin(link * kPi);
                // Two darker lines, one on each side of the middle, split the bracelet into three
                // columns of links.
                if (std::abs(across) > 0.34f && std::abs(across) < 0.38f)
                    shade *= 0.7f;
            }
            return Shade(strap, shade);
        };
        canvas.Fill(sc.x - sh.x, sc.y - sh.y, sc.x + sh.x, sc.y + sh.y, strap_sd, strap_paint);
        if (d.strap == StrapKind::Leather) {
            // Stitching along both edges.
            for (int edge : {-1, 1}) {
                const float ex = c.x + static_cast<float>(edge) * strap_half * 0.78f;
                // Stitches are 1.6 mm long and start every 3 mm. The first begins at 0.9 radii,
                // which is still under the case, so the row seems to come out from beneath it.
                for (float t = radius * 0.9f; t < radius * 0.6f + strap_len; t += 3.0f * mm) {
                    const Vec a{ex, c.y + sy * t}, b{ex, c.y + sy * (t + 1.6f * mm)};
                    canvas.Fill(
                        std::min(a.x, b.x) - 3, std::min(a.y, b.y) - 3, std::max(a.x, b.x) + 3, std::max(a.y, b.y) + 3,
                        [=](Vec p) { return SegmentSd(p, a, b, 0.25f * mm); }, Shade(strap, 1.5f), 0.8f);
                }
            }
        }
        if (side == 1 && d.strap != StrapKind::Bracelet) {
            // Holes in the lower strap.
            for (int i = 0; i < 5; ++i) {
                // Holes lie 14, 20, 26, 32 and 38 mm beyond the case, and the loop stops 4 mm
                // short of 0.6 radii plus the strap's length. A 40 mm case with a 40 mm strap has
                // holes at 34, 40 and 46 mm from the centre, within the limit of 48; the next, at
                // 52, is dropped. A 16 mm strap gets none.
                const float along = radius + (14.0f + 6.0f * static_cast<float>(i)) * mm;
                if (along > radius * 0.6f + strap_len - 4.0f * mm)
                    break;
                const Vec h{c.x, c.y + along};
                canvas.Fill(
                    h.x - mm * 2, h.y - mm * 2, h.x + mm * 2, h.y + mm * 2,
                    [=](Vec p) { return CircleSd(p, h, 0.9f * mm); }, Shade(strap, 0.45f));
            }
        }
        // Lugs.
        for (int lx : {-1, 1}) {
            const Vec lc{c.x + static_cast<float>(lx) * strap_half * 1.08f, c.y + sy * radius * 0.86f};
            const Vec lh{0.11f * radius, 0.22f * radius};
            canvas.Fill(
                lc.x - lh.x, lc.y - lh.y, lc.x + lh.x, lc.y + lh.y,
                [=](Vec p) { return BoxSd(p, lc, lh, lh.x * 0.6f); }, MetalPaint(metal, lc, lh.y, d.case_metallic));
        }
    }

    // Crown at 3 o'clock.
    const Vec crown{c.x + radius * 1.04f, c.y};
    const Vec crown_half{radius * 0.09f, radius * 0.13f};
    canvas.Fill(
        crown.x - crown_half.x, crown.y - crown_half.y, crown.x + crown_half.x, crown.y + crown_half.y,
        [=](Vec p) { return BoxSd(p, crown, crown_half, crown_half.x * 0.4f); },
        [=](Vec p) {
            // Dividing by `mm` ties the ridges to millimetres, one about every 1.57 mm, so the
            // crown keeps the same look at any picture scale.
            const float ridge = 0.85f + 0.15f * std::sin((p.y - crown.y) / mm * 4.0f);
            return Shade(metal, ridge);
        });

    // Case.
    auto case_sd = [=](Vec p) {
        return square ? BoxSd(p, c, {radius, radius}, radius * 0.28f) : CircleSd(p, c, radius);
    };
    canvas.Fill(c.x - radius, c.y - radius, c.x + radius, c.y + radius, case_sd,
                MetalPaint(metal, c, radius, d.case_metallic));

    const FaceLayout layout = LayoutOf(d);
    const float dial_r = radius * layout.dial;
    if (d.bezel) {
        DrawInsert(canvas, d, c, radius, mm);
    } else {
        // A thin polished ring between case and dial.
        canvas.Fill(
            c.x - radius, c.y - radius, c.x + radius, c.y + radius,
            [=](Vec p) {
                return square ? BoxSd(p, c, {radius * 0.9f, radius * 0.9f}, radius * 0.22f)
                              : CircleSd(p, c, radius * 0.9f);
            },
            Shade(metal, 1.15f));
    }
    // The dial is painted over the middle of the insert or polished ring, so only what lies
    // outside `dial_r` stays visible. It also has to precede the markers and hands, which lie on
    // top of it.
    DrawDial(canvas, d, c, dial_r, mm, brand);

    // Hour markers, longer at 12, 3, 6 and 9.
    for (int h = 0; h < 12; ++h) {
        const bool major = h % 3 == 0;
        const float a = static_cast<float>(h) / 12.0f * 2 * kPi;
        const Vec p0 = Polar(c, a, dial_r * (major ? 0.70f : 0.76f));
        const Vec p1 = Polar(c, a, dial_r * 0.90f);
        const float w = (major ? 0.75f : 0.45f) * mm;
        canvas.Fill(
            std::min(p0.x, p1.x) - w - 2, std::min(p0.y, p1.y) - w - 2, std::max(p0.x, p1.x) + w + 2,
            std::max(p0.y, p1.y) + w + 2, [=](Vec p) { return SegmentSd(p, p0, p1, w); }, hands);
    }

    // Hands at ten past ten, seconds at forty.
    auto hand = [&](float angle, float length, float width, Colour colour, float tail) {
        const Vec tip = Polar(c, angle, length);
        const Vec back = Polar(c, angle + kPi, tail);
        canvas.Fill(
            std::min(tip.x, back.x) - width - 2, std::min(tip.y, back.y) - width - 2,
            std::max(tip.x, back.x) + width + 2, std::max(tip.y, back.y) + width + 2,
            [=](Vec p) { return SegmentSd(p, back, tip, width); }, Shade(colour, 0.5f), 0.35f);
        canvas.Fill(
            std::min(tip.x, back.x) - width - 2, std::min(tip.y, back.y) - width - 2,
            std::max(tip.x, back.x) + width + 2, std::max(tip.y, back.y) + width + 2,
            [=](Vec p) { return SegmentSd(p, back, tip, width * 0.8f); }, colour);
    };
    // Hour, minute, second and then the cap, in stacking order. The hour hand includes the ten
    // minutes: 10.167 / 12 of a turn is 305 degrees, just past the ten. The minute hand stands at
    // 60 degrees and the second hand at 240.
    hand((10.0f + 10.0f / 60.0f) / 12.0f * 2 * kPi, dial_r * 0.5f, 1.1f * mm, hands, dial_r * 0.08f);
    hand(10.0f / 60.0f * 2 * kPi, dial_r * 0.8f, 0.8f * mm, hands, dial_r * 0.08f);
    hand(40.0f / 60.0f * 2 * kPi, dial_r * 0.86f, 0.22f * mm, accent, dial_r * 0.2f);
    canvas.Fill(
        c.x - mm * 3, c.y - mm * 3, c.x + mm * 3, c.y + mm * 3, [=](Vec p) { return CircleSd(p, c, 1.3f * mm); },
        accent);

    // A faint reflection on the crystal.
    const Vec glare{c.x - dial_r * 0.35f, c.y - dial_r * 0.4f};
    canvas.SoftDisc(glare, dial_r * 0.15f, dial_r * 0.35f, {1, 1, 1, 1}, 0.12f);
}

Colour Hsv(float h, float s, float v)
{
    // Hue is counted in turns and only its fraction is kept, so callers can add an offset such as
    // 0.5 for the opposite colour without wrapping it themselves. For h = 0.25 the sector is 1 and
    // f is 0.5, which gives a yellowish green.
    h = h - std::floor(h);
    const float i = std::floor(h * 6), f = h * 6 - i;
    const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (static_cast<int>(i) % 6) {
    case 0: return {v, t, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, t, 1};
    case 3: return {p, q, v, 1};
    case 4: return {t, p, v, 1};
    default: return {v, p, q, 1};
    }
}

void VerticalGradient(Canvas& canvas, Colour top, Colour bottom)
{
    const float h = static_cast<float>(canvas.height());
    canvas.Cover([=](Vec p) { return Mix(top, bottom, p.y / h); });
}

// One of five background motifs drawn over the whole canvas in `ink`.
void Motif(Canvas& canvas, int motif, Colour ink, float opacity)
{
    const float w = static_cast<float>(canvas.width()), h = static_cast<float>(canvas.height());
    // Callers pass their seed cast to int, so `motif` can be negative. A remainder below 0 matches
    // no case and takes the chevrons.
    switch (motif % 5) {
    case 0: // concentric rings from the lower left
        canvas.Cover([=](Vec p) {
            const float r = Length(p - Vec{0, h});
            Colour out = ink;
            // Cover has no opacity argument, so the motif's opacity goes into the alpha, replacing
            // that of `ink`. Multiplying the sine before clamping flattens its top, which gives
            // solid rings with narrow soft edges, one about every 88 pixels.
            out.a = opacity * std::clamp(std::sin(r / 14.0f) * 4.0f, 0.0f, 1.0f);
            return out;
        });
        break;
    case 1: // diagonal stripes
        canvas.Cover([=](Vec p) {
            Colour out = ink;
            out.a = opacity * std::clamp(std::sin((p.x + p.y) / 12.0f) * 3.0f, 0.0f, 1.0f);
            return out;
        });
        break;
    case 2: // dots
        for (float y = 24; y < h; y += 48) {
            for (float x = 24; x < w; x += 48) {
                canvas.Fill(
                    x - 8, y - 8, x + 8, y + 8,
                    [=](Vec p) {
                        return CircleSd(p, {x, y}, 6);
                    },
                    ink, opacity);
            }
        }
        break;
    case 3: // waves
        canvas.Cover([=](Vec p) {
            // Each 36 pixel row shifts the wave by a further 1.7 radians, so neighbouring rows do
            // not line up.
            const float wave = std::sin(p.x / 30.0f + std::floor(p.y / 36.0f) * 1.7f) * 8.0f;
            // The wave can pull the sum below zero at the top of the picture, where fmod would
            // turn negative. Adding 360, a multiple of the 36 pixel row height, prevents that
            // without moving the pattern.
            const float d = std::abs(std::fmod(p.y + wave + 360.0f, 36.0f) - 18.0f);
            Colour out = ink;
            out.a = opacity * std::clamp(3.0f - d, 0.0f, 1.0f);
            return out;
        });
        break;
    default: // chevrons
        canvas.Cover([=](Vec p) {
            // The triangle wave in x moves each 40 pixel band up and down by up to 40 pixels,
            // which bends straight lines into chevrons 80 pixels wide.
            const float v = std::fmod(p.y + std::abs(std::fmod(p.x, 80.0f) - 40.0f) + 400.0f, 40.0f);
            Colour out = ink;
            out.a = opacity * std::clamp(4.0f - std::abs(v - 20.0f), 0.0f, 1.0f);
            return out;
        });
        break;
    }
}

// The brand emblem: an outer ring, a polygon frame and a star of rays, in `ink`.
void Emblem(Canvas& canvas, Vec c, float r, std::uint32_t seed, Colour ink)
{
    // The emblem has its own generator, so it depends on the seed alone and not on how many
    // numbers the caller has drawn. That is why a brand's mark and its banner show the same emblem
    // for the same seed, at whatever size.
    Random rnd(seed * 7919u + 3u);
    // Gives 3 to 7 sides, and 4, 6, 8, 10 or 12 rays. The ray count has to be even so that long
    // and short rays still alternate where the circle closes.
    const int sides = 3 + rnd.Below(5);
    const int rays = 4 + 2 * rnd.Below(5);
    const float spin = rnd.Unit() * kPi;
    // Taking the absolute distance and subtracting a half width turns a filled shape into its
    // outline: here a band from 0.885 to 0.955 of `r`. The polygon frame below uses the same step.
    canvas.Fill(
        c.x - r, c.y - r, c.x + r, c.y + r, [=](Vec p) { return std::abs(CircleSd(p, c, r * 0.92f)) - r * 0.035f; },
        ink);
    canvas.Fill(
        c.x - r, c.y - r, c.x + r, c.y + r,
        [=](Vec p) { return std::abs(PolygonSd(p, c, r * 0.72f, sides)) - r * 0.045f; }, ink);
    for (int i = 0; i < rays; ++i) {
        const float a = spin + static_cast<float>(i) / static_cast<float>(rays) * 2 * kPi;
        const Vec tip = Polar(c, a, r * (i % 2 == 0 ? 0.42f : 0.28f));
        canvas.Fill(
            c.x - r, c.y - r, c.x + r, c.y + r, [=](Vec p) { return SegmentSd(p, c, tip, r * 0.035f); }, ink);
    }
    canvas.Fill(
        c.x - r, c.y - r, c.x + r, c.y + r, [=](Vec p) { return CircleSd(p, c, r * 0.08f); }, ink);
}

} // namespace

PictureMaker::Png PictureMaker::Watch(const WatchDesign& design, std::uint32_t seed, std::string_view brand)
{
    Canvas canvas(512, 512);
    Random rnd(seed);
    // Hue is the first draw here and in the other seeded scenes, so pictures made from one seed
    // share a hue family.
    const float hue = rnd.Unit();
    VerticalGradient(canvas, Hsv(hue, 0.06f, 0.98f), Hsv(hue, 0.12f, 0.86f));
    // The case takes about 45% of the picture's width, whatever its size in millimetres.
    const float mm = 512.0f * 0.45f / static_cast<float>(design.case_mm);
    DrawWatch(canvas, design, {256, 256}, mm, 60, brand);
    return canvas.Encode();
}

PictureMaker::Png PictureMaker::CategoryTile(std::uint32_t seed, const WatchDesign& featured)
{
    Canvas canvas(512, 384);
    Random rnd(seed);
    const float hue = rnd.Unit();
    VerticalGradient(canvas, Hsv(hue, 0.45f, 0.75f), Hsv(hue + 0.05f, 0.55f, 0.5f));
    Motif(canvas, static_cast<int>(seed), {1, 1, 1, 1}, 0.12f);
    // The scale follows the tile's height of 384, giving a case 161 pixels across. No brand is
    // passed, so the dial stays without a name.
    const float mm = 384.0f * 0.42f / static_cast<float>(featured.case_mm);
    DrawWatch(canvas, featured, {256, 192}, mm, 40);
    return canvas.Encode();
}

PictureMaker::Png PictureMaker::ShopSign(std::uint32_t seed, const WatchDesign& featured, std::string_view name)
{
    Canvas canvas(640, 360);
    Random rnd(seed);
    const float hue = rnd.Unit();
    const Colour wall = Hsv(hue, 0.18f, 0.92f);
    const Colour awning_a = Hsv(hue + 0.5f, 0.6f, 0.65f);
    const Colour awning_b{0.97f, 0.96f, 0.93f, 1};
    const Colour frame = Hsv(hue + 0.5f, 0.35f, 0.3f);
    // The scene is layered: wall, pavement, window, watch, door, fascia, awning, hanging sign. The
    // awning's scallops hang over the top of the window frame and the board overlaps the awning,
    // so this order matters.
    VerticalGradient(canvas, Shade(wall, 1.04f), Shade(wall, 0.9f));
    // Pavement.
    canvas.Fill(
        0, 320, 640, 360, [](Vec p) { return 320.0f - p.y; }, Colour{0.55f, 0.55f, 0.56f, 1});
    // Window with a watch on display, and a door beside it.
    const Vec window{250, 215}, window_half{170, 95};
    canvas.Fill(
        window.x - window_half.x - 10, window.y - window_half.y - 10, window.x + window_half.x + 10,
        window.y + window_half.y + 10,
        [=](Vec p) {
            return BoxSd(p, window, {window_half.x + 8, window_half.y + 8}, 6);
        },
        frame);
    canvas.Fill(
        window.x - window_half.x, window.y - window_half.y, window.x + window_half.x, window.y + window_half.y,
        [=](Vec p) { return BoxSd(p, window, window_half, 3); },
        [=](Vec p) {
            // The glass spans y = 120 to 310, so this fraction runs from 0 at its top to 1 at its
            // bottom.
            return Mix(Colour{0.80f, 0.88f, 0.93f, 1}, Colour{0.55f, 0.66f, 0.75f, 1}, (p.y - 120) / 190);
        });
    // The case is 100 pixels across. With a 40 mm case the 16 mm straps end 75 pixels from the
    // centre, inside the window's half height of 95.
    DrawWatch(canvas, featured, {window.x, window.y}, 100.0f / static_cast<float>(featured.case_mm), 16);
    const Vec door{520, 225}, door_half{55, 95};
    canvas.Fill(
        door.x - door_half.x - 8, door.y - door_half.y - 8, door.x + door_half.x + 8, door.y + door_half.y + 8,
        [=](Vec p) {
            return BoxSd(p, door, {door_half.x + 6, door_half.y + 6}, 4);
        },
        frame);
    canvas.Fill(
        door.x - door_half.x, door.y - door_half.y, door.x + door_half.x, door.y + door_half.y,
        [=](Vec p) { return BoxSd(p, door, door_half, 3); }, Shade(awning_a, 0.8f));
    canvas.Fill(
        door.x - 45, door.y - 10, door.x - 30, door.y + 10,
        [=](Vec p) {
            return CircleSd(p, {door.x - 38, door.y}, 5);
        },
        Colour{0.85f, 0.75f, 0.4f, 1});
    // The fascia with the shop's name, and below it a striped awning with a scalloped edge.
    const float awning_top = 62, awning_bottom = 100;
    canvas.Fill(
        0, 0, 640, awning_top, [=](Vec p) { return p.y - awning_top; }, frame);
    canvas.Fill(
        0, 6, 640, 10, [](Vec p) { return std::abs(p.y - 8.0f) - 1.0f; }, Shade(frame, 1.6f));
    const Lettering::Mask lettering = Lettering::Render(name, Lettering::Face::Sans, 34, 1.5f, 600);
    if (!lettering.empty())
        canvas.Stamp(lettering, 320, 47, Colour{0.96f, 0.90f, 0.72f, 1});
    canvas.Fill(
        0, awning_top, 640, awning_bottom + 18,
        [=](Vec p) {
            // Joins two shapes by taking the smaller distance: the straight band, and the lower
            // halves of discs of radius 20 centred on its bottom edge. Cutting the discs off at
            // `awning_bottom` leaves only their hanging part.
            float d = std::max(awning_top - p.y, p.y - awning_bottom);
            const float scallop = CircleSd(p, {std::floor(p.x / 40.0f) * 40.0f + 20.0f, awning_bottom}, 20.0f);
            return std::min(d, std::max(scallop, awning_bottom - p.y));
        },
        [=](Vec p) {
            // The stripes use the same 40 pixel grid as the scallops, so each scallop has a single
            // colour.
            const bool stripe = static_cast<int>(std::floor(p.x / 40.0f)) % 2 == 0;
            return Shade(stripe ? awning_a : awning_b, 1.0f - 0.15f * (p.y - awning_top) / 60.0f);
        });
    // Hanging sign: a round board with a clock face glyph.
    const Vec sign{575, 120};
    canvas.Fill(
        sign.x - 2, 100, sign.x + 2, sign.y, [=](Vec p) { return std::abs(p.x - sign.x) - 1.5f; }, frame);
    canvas.Fill(
        sign.x - 40, sign.y - 40, sign.x + 40, sign.y + 40, [=](Vec p) { return CircleSd(p, sign, 34); }, frame);
    canvas.Fill(
        sign.x - 40, sign.y - 40, sign.x + 40, sign.y + 40, [=](Vec p) { return CircleSd(p, sign, 28); }, awning_b);
    canvas.Fill(
        sign.x - 40, sign.y - 40, sign.x + 40, sign.y + 40,
        [=](Vec p) {
            // The smaller of the two distances joins both hands into one shape, so their overlap
            // at the centre is painted once.
            return std::min(SegmentSd(p, sign, Polar(sign, -1.0f, 14), 2.5f),
                            SegmentSd(p, sign, Polar(sign, 1.1f, 20), 2));
        },
        frame);
    return canvas.Encode();
}

PictureMaker::Png PictureMaker::BrandMark(std::uint32_t seed, std::string_view name)
{
    Canvas canvas(512, 512);
    Random rnd(seed);
    const float hue = rnd.Unit();
    const bool dark = rnd.Below(2) == 0;
    const Colour ground = dark ? Hsv(hue, 0.55f, 0.22f) : Hsv(hue, 0.08f, 0.96f);
    const Colour ink = dark ? Colour{0.86f, 0.74f, 0.46f, 1} : Hsv(hue, 0.6f, 0.35f);
    // 362 is half the diagonal of the 512 pixel square, so the ground darkens smoothly to 0.9 in
    // the corners.
    canvas.Cover([=](Vec p) { return Shade(ground, 1.0f - 0.1f * Length(p - Vec{256, 256}) / 362.0f); });
    // The name in capitals under the emblem, a rule between them, as a maker's mark is set.
    std::string capitals(name);
    for (char& c : capitals) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    const Lettering::Mask lettering = Lettering::Render(capitals, Lettering::Face::Serif, 50, 4, 440);
    // Without lettering the emblem is drawn larger and in the centre. Otherwise it moves up and
    // ends near y = 334, which leaves room for the rule at 367 and the name's baseline at 436.
    if (lettering.empty()) {
        Emblem(canvas, {256, 256}, 190, seed, ink);
        return canvas.Encode();
    }
    Emblem(canvas, {256, 200}, 140, seed, ink);
    canvas.Fill(
        196, 364, 316, 370,
        [](Vec p) {
            return BoxSd(p, {256, 367}, {56, 1.5f}, 1);
        },
        ink);
    canvas.Stamp(lettering, 256, 436, ink);
    return canvas.Encode();
}

PictureMaker::Png PictureMaker::Banner(std::uint32_t seed, BannerKind kind, const WatchDesign& featured)
{
    Canvas canvas(640, 360);
    Random rnd(seed);
    const float hue = rnd.Unit();
    const Colour from = Hsv(hue, 0.5f, 0.35f), to = Hsv(hue + 0.08f, 0.35f, 0.75f);
    // 820 is x + y / 2 at the lower right corner, 640 + 180, so the blend reaches its end colour
    // exactly there.
    canvas.Cover([=](Vec p) { return Mix(from, to, std::clamp((p.x + p.y * 0.5f) / 820.0f, 0.0f, 1.0f)); });
    // The glow must be painted before the subject, which is centred on the same point and stands
    // in front of it.
    canvas.SoftDisc({470, 180}, 120, 90, {1, 1, 1, 1}, 0.18f);
    switch (kind) {
    case BannerKind::Watch:
        DrawWatch(canvas, featured, {470, 180}, 300.0f * 0.55f / static_cast<float>(featured.case_mm), 50);
        break;
    case BannerKind::Category:
        Motif(canvas, static_cast<int>(seed), {1, 1, 1, 1}, 0.1f);
        DrawWatch(canvas, featured, {470, 180}, 300.0f * 0.45f / static_cast<float>(featured.case_mm), 50);
        // The second, smaller watch is painted last and therefore lies in front where the two
        // overlap.
        DrawWatch(canvas, featured, {300, 220}, 200.0f * 0.45f / static_cast<float>(featured.case_mm), 30);
        break;
    case BannerKind::Brand: Emblem(canvas, {470, 180}, 130, seed, {0.95f, 0.92f, 0.85f, 1}); break;
    }
    return canvas.Encode();
}

namespace {

// Value noise over a square tile, `u` and `v` from 0 to 1 across it, in `cells` lattice cells
// each way; it wraps at the tile's edges, so a tile joins its neighbours without a seam.
float TileNoise(float u, float v, int cells, std::uint32_t seed)
{
    // Very small textures can ask for 0 cells; a period of at least 1 keeps the modulo below
    // defined.
    const int period = std::max(1, cells);
    auto lattice = [&](int i, int j) {
        // The lattice wraps, so the last cell blends towards the first one; this is what hides the
        // seam. With 4 cells and u = 0.9, x is 3.6 and the right hand neighbour, column 4, becomes
        // column 0. The second modulo makes negative indices wrap as well.
        i = ((i % period) + period) % period;
        j = ((j % period) + period) % period;
        std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u + static_cast<std::uint32_t>(j) * 668265263u +
            seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    const float x = u * static_cast<float>(period), y = v * static_cast<float>(period);
    const float fx = std::floor(x), fy = std::floor(y);
    const int i = static_cast<int>(fx), j = static_cast<int>(fy);
    const float tx = x - fx, ty = y - fy;
    // Smoothstep weights have zero slope at both ends, so cells meet without creases, which a
    // normal map would make plain. A fraction of 0.6 becomes 0.648.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
    const float b = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
    return a + (b - a) * sy;
}

// Where the stitches of a leather tile lie: two rows along the edges, six stitches a tile.
constexpr float kStitchRow = 0.1f; // from each edge, as a fraction of the width
// This has to stay a whole number, or the last stitch of a tile would not meet the first of the
// next.
constexpr int kStitchesPerTile = 6;

// How far (0 to 1) a point of the tile is inside a stitch's thread; 0 between stitches.
float Stitch(float u, float v)
{
    const float row = std::min(std::abs(u - kStitchRow), std::abs(u - (1 - kStitchRow)));
    const float phase = v * kStitchesPerTile - std::floor(v * kStitchesPerTile); // 0..1 along one stitch
    const float along = std::abs(phase - 0.5f) / 0.32f; // the thread covers 64% of a stitch's length
    const float across = row / 0.016f;
    // The thread is an ellipse in tile coordinates and its height is a dome: 1 in the middle,
    // falling to 0 at the rim. At phase 0, where tiles join, `along` is about 1.56, so the seam
    // always falls in a gap.
    const float d = along * along + across * across;
    return d < 1 ? std::sqrt(1 - d) : 0.0f;
}

// The leather's relief: a fine pebbled grain, the thread standing on it, a shallow channel the
// thread lies in, and edges that roll off.
float LeatherHeight(float u, float v, int w, int)
{
    float grain = 0.65f * TileNoise(u, v, w / 5, 7) + 0.35f * TileNoise(u, v, w * 2 / 5, 11);
    // Squaring pushes low values down further than high ones, which leaves separate raised pebbles
    // on a flatter ground.
    grain = grain * grain;
    const float row = std::min(std::abs(u - kStitchRow), std::abs(u - (1 - kStitchRow)));
    // A narrow groove centred on each stitch row, 1.2 deep. The thread's 2.2 in the sum below more
    // than fills it, so a stitch stands about 1 above the base while the gaps between stitches
    // stay sunken.
    const float channel = -1.2f * std::exp(-row * row / (2 * 0.012f * 0.012f));
    const float edge = std::min(u, 1 - u);
    // The drop grows with the square of the distance into the outer 4%: nothing at 0.04, -1.5 at
    // 0.02 and -6 at the very edge. It starts with zero slope, so no line shows where it begins.
    const float roll = edge < 0.04f ? -6.0f * (0.04f - edge) / 0.04f * (0.04f - edge) / 0.04f : 0.0f;
    return grain + channel + roll + 2.2f * Stitch(u, v);
}

float RubberHeight(float u, float v, int w, int)
{
    // Eight whole ribs a tile, so the pattern repeats in v without a step. Squaring narrows the
    // crests and widens the valleys.
    const float ribs = 0.5f + 0.5f * std::cos(v * 2 * kPi * 8);
    return 0.6f * ribs * ribs + 0.15f * TileNoise(u, v, w / 3, 5);
}

// A tangent-space normal map of `height` (taking u, v in 0..1), +X towards +u, +Y towards -v.
template <class Height>
PictureMaker::Png NormalMap(int width, int height, float strength, Height relief)
{
    // All heights are computed first because each normal needs four neighbours; calling `relief`
    // for them again at every pixel would cost several times as much.
    std::vector<float> h(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            h[static_cast<std::size_t>(y * width + x)] =
                relief((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                       (static_cast<float>(y) + 0.5f) / static_cast<float>(height), width, height);
    auto at = [&](int x, int y) {
        // Adding the size before the modulo makes -1 the last column or row, so slopes at the
        // border match the repeated tile. It is meant for offsets of one pixel, not for indices
        // below minus the size.
        x = (x + width) % width;
        y = (y + height) % height;
        return h[static_cast<std::size_t>(y * width + x)];
    };
    Canvas canvas(width, height);
    canvas.Cover([&](Vec p) {
        const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        // Slopes are measured per pixel and not per unit of u or v. The rubber's ribs therefore
        // look shallower in a taller texture unless `strength` is raised to match.
        const float dx = (at(x + 1, y) - at(x - 1, y)) * 0.5f * strength;
        const float dy = (at(x, y + 1) - at(x, y - 1)) * 0.5f * strength;
        const float len = std::sqrt(dx * dx + dy * dy + 1);
        // The normal leans away from rising ground, hence the minus for x. Image rows run
        // downwards while +Y points up, which turns the sign for y. Flat ground gives (0.5, 0.5,
        // 1), and a slope of dx = 1 lowers red to about 0.146.
        return Colour{0.5f - 0.5f * dx / len, 0.5f + 0.5f * dy / len, 0.5f + 0.5f / len, 1};
    });
    return canvas.Encode(true);
}

} // namespace

PictureMaker::Png PictureMaker::DialTexture(const WatchDesign& design, std::string_view brand, int size)
{
    Canvas canvas(size, size);
    const float half = static_cast<float>(size) * 0.5f;
    // Here the full width of the texture equals the case diameter, so 1024 pixels for a 40 mm case
    // give 25.6 pixels per millimetre. Only the insert and the dial are painted; markers and hands
    // are not part of this texture.
    const float mm = static_cast<float>(size) / static_cast<float>(design.case_mm);
    const Vec c{half, half};
    // What lies beyond the dial shows only where the texture's edge is filtered in.
    const Colour ground = design.bezel ? InsertColour(FromRgb(design.dial_color)) : FromRgb(design.dial_color);
    canvas.Clear(ground);
    if (design.bezel)
        DrawInsert(canvas, design, c, half, mm);
    DrawDial(canvas, design, c, half * LayoutOf(design).dial, mm, brand);
    return canvas.Encode(true);
}

PictureMaker::Png PictureMaker::StrapColour(const WatchDesign& design, int width, int height)
{
    Canvas canvas(width, height);
    const Colour strap = FromRgb(design.strap_color);
    const bool leather = design.strap == StrapKind::Leather;
    const Colour thread = Shade(strap, 1.5f);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    canvas.Cover([=](Vec p) {
        const float u = p.x / w, v = p.y / h;
        // Leather is never one flat colour: a faint mottling, darker dyed edges.
        const float mottle = 1.0f + 0.05f * (TileNoise(p.x / w, p.y / h, width / 24, 3) - 0.5f);
        Colour out = Shade(strap, leather ? mottle : 1.0f);
        if (!leather)
            return out;
        const float edge = std::min(u, 1 - u);
        if (edge < 0.035f)
            out = Shade(out, 0.8f + 0.2f * edge / 0.035f);
        // Uses the same Stitch function as the leather relief, so the coloured thread lies exactly
        // on the raised one. Tripling before the clamp makes it solid wherever Stitch exceeds a
        // third and leaves only a thin soft rim. It is mixed in last so that the edge darkening
        // does not dull it.
        const float thread_cover = std::clamp(Stitch(u, v) * 3.0f, 0.0f, 1.0f);
        return Mix(out, thread, 0.8f * thread_cover);
    });
    return canvas.Encode(true);
}

PictureMaker::Png PictureMaker::StrapRelief(const WatchDesign& design, int width, int height)
{
    // Every strap kind other than leather, bracelets included, gets the ribbed relief.
    if (design.strap == StrapKind::Leather)
        return NormalMap(width, height, 1.1f, LeatherHeight);
    return NormalMap(width, height, 0.9f, RubberHeight);
}

} // namespace catalogue
