/*
 * Keeps an image's size, format and pixel bytes and maps coordinates to them; the NoPixels
 * constructor makes a render target and allocates no bytes.
 */
#include "Texture.h"

#include <atomic>
#include <cassert>

namespace velmoro {

// pixels_ is sized from the clamped members, so they must be declared before it; a negative size
// counts as 0.
Texture::Texture(int width, int height, TextureFormat format)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      format_(format),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
              static_cast<std::size_t>(channels()))
{}

Texture::Texture(int width, int height, TextureFormat format, NoPixels)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      format_(format),
      renderTarget_(true)
{}

std::uint64_t Texture::NextId()
{
    // Atomic, so that textures created on several threads get different ids.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

std::size_t Texture::Offset(int x, int y) const
{
    assert(x >= 0 && y >= 0 && x < width_ && y < height_);
    // Widened before multiplying, so large sizes do not overflow int. At width 10 with 4 channels,
    // (3, 2) is byte 92.
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) *
        static_cast<std::size_t>(channels());
}

Color32 Texture::GetPixel(int x, int y) const
{
    const std::uint8_t* p = pixels_.data() + Offset(x, y);
    return {p[0], p[1], p[2], format_ == TextureFormat::RGBA8 ? p[3] : std::uint8_t{255}};
}

void Texture::SetPixel(int x, int y, Color32 color)
{
    std::uint8_t* p = pixels_.data() + Offset(x, y);
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    if (format_ == TextureFormat::RGBA8)
        p[3] = color.a;
}

} // namespace velmoro
