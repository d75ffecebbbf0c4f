#pragma once
// Draws the catalogue's pictures: watches seen from above, category tiles, shop signs, brand
// marks and home-feed banners. Everything is drawn from the values passed in, so the same inputs
// always give the same PNG bytes. Brand marks and shop signs carry their name, as real logos and
// shop fronts do, so that look-alike tiles can be told apart; other pictures have no text (the
// app lays its own titles over them).

#include <cstdint>
#include <string_view>
#include <vector>

#include "server/WatchDesign.h"

namespace catalogue {

class PictureMaker {
public:
    using Png = std::vector<unsigned char>;

    enum class BannerKind { Watch, Category, Brand };

    // 512 x 512: the watch on a soft background tinted by `seed`, `brand` printed on its dial.
    static Png Watch(const WatchDesign& design, std::uint32_t seed, std::string_view brand = {});

    // Textures of the 3D model. The face: `size` x `size` pixels over the case's full width seen
    // from above, 12 o'clock up: the dial with its minute track and `brand` under 12 (as the
    // photo prints them), and a diver's bezel insert with its marks around it.
    static Png DialTexture(const WatchDesign& design, std::string_view brand, int size);
    // One tile of the strap's colour, `width` across the strap and `height` along it (a
    // length of strap as long as it is wide): leather with its stitching along both edges, or
    // plain rubber.
    static Png StrapColour(const WatchDesign& design, int width, int height);
    // The same tile's relief as a tangent-space normal map: leather grain, the stitches and the
    // creased edges, or a rubber strap's fine ribs.
    static Png StrapRelief(const WatchDesign& design, int width, int height);
    // 512 x 384: a patterned tile whose motif and colours follow `seed`, with `featured` on it.
    static Png CategoryTile(std::uint32_t seed, const WatchDesign& featured);
    // 640 x 360: a shop front with `name` on its fascia, an awning, a window showing `featured`
    // and a hanging sign.
    static Png ShopSign(std::uint32_t seed, const WatchDesign& featured, std::string_view name);
    // 512 x 512: a geometric emblem above `name`.
    static Png BrandMark(std::uint32_t seed, std::string_view name);
    // 640 x 360: a home-feed banner for a watch, a category or a brand.
    static Png Banner(std::uint32_t seed, BannerKind kind, const WatchDesign& featured);
};

} // namespace catalogue
