#pragma once

// JPEG files made for tests and benchmarks (the app itself only reads JPEG): rows of pixels,
// top row first, with one byte a pixel (grey) or three (RGB).

#include <cstdint>
#include <span>
#include <vector>

namespace velmoro::test {

struct JpegForm {
    int quality = 90;
    bool progressive = false;
    bool greyOutput = false; // RGB rows stored as a grey picture
};

std::vector<std::uint8_t> WriteJpeg(std::span<const std::uint8_t> rows, int width, int height, int components,
                                    JpegForm form = {});

} // namespace velmoro::test
