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

} // namespace catalogue
