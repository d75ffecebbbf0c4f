#pragma once
// The look of one watch model, kept in the database so that its picture and its 3D bundle are
// generated from the same values and come out the same on every machine.

#include <cstdint>

namespace catalogue {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;

    static Rgb FromInt(std::int64_t value)
    {
        return {static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                static_cast<std::uint8_t>(value & 0xFF)};
    }
    std::int64_t ToInt() const { return (std::int64_t{r} << 16) | (std::int64_t{g} << 8) | b; }
};

enum class CaseShape : int { Round = 0, Square = 1 };
enum class StrapKind : int { Leather = 0, Bracelet = 1, Rubber = 2 };

struct WatchDesign {
    int id = 0;
    CaseShape shape = CaseShape::Round;
    int case_mm = 40; // case width across, without the crown
    Rgb case_color; // metal or ceramic of the case, lugs and crown
    bool case_metallic = true;
    Rgb dial_color;
    Rgb hand_color; // hour and minute hands, hour markers
    Rgb accent_color; // seconds hand, bezel pip
    Rgb strap_color;
    StrapKind strap = StrapKind::Leather;
    bool bezel = false; // a turning diver's bezel around the dial
};

// Where the face's rings lie, as fractions of the case's half width, so that the photo and the
// 3D model put the dial, the bezel's insert and the straps at the same places.
struct FaceLayout {
    float dial = 0.86f; // the dial's radius (half width for a square case)
    float insert_outer = 0; // a diver's bezel insert, outer and inner edge; 0 without a bezel
    float insert_inner = 0;
    float strap_half = 0.52f; // half the strap's width where it leaves the case
    float corner = 0.28f; // a square case's corner radius; its dial's is 0.22 of the dial's own size
};

inline FaceLayout LayoutOf(const WatchDesign& d)
{
    FaceLayout layout;
    if (d.bezel) {
        layout.insert_outer = 0.93f;
        layout.insert_inner = 0.76f;
        layout.dial = 0.745f;
    }
    return layout;
}

} // namespace catalogue
