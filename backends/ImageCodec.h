#pragma once

// PNG and JPEG pictures to and from textures, on libpng and libjpeg-turbo. Decoding is meant for
// untrusted bytes from the network: the picture's width and height are checked against the
// limits before any pixel memory is allocated, and anything that fails to decode is an error,
// never a crash. Safe to call from any thread.

#include "platform/Result.h"
#include "platform/Texture.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmoro {

struct ImageLimits {
    int maxWidth = 8192;
    int maxHeight = 8192;
    std::size_t maxPixels = std::size_t{8192} * 8192;
};

class ImageCodec {
public:
    enum class Format { Unknown, Png, Jpeg };

    // Tells the format from the first bytes, whatever the address or content type claimed.
    static Format Sniff(std::span<const std::uint8_t> bytes);

    // Decodes a PNG or JPEG picture into an RGBA8 texture, rows from the bottom up.
    static Result<TexturePtr> Decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

    // Encodes an RGBA8 or RGB8 texture as PNG.
    static Result<std::vector<std::uint8_t>> EncodePng(const Texture& texture);
};

} // namespace velmoro
