#pragma once

// A picture in memory. Pixels are 8 bits a channel, rows stored from the bottom row up, so
// (0, 0) is the lower left corner, as the renderer and the screen read-back use them.
// Textures are shared: an image that shows one holds it, and it lives as long as some holder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmoro {

enum class TextureFormat { RGBA8, RGB8 };

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

class Texture {
public:
    Texture() = default;
    Texture(int width, int height, TextureFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    int channels() const { return format_ == TextureFormat::RGBA8 ? 4 : 3; }

    // The raw pixel array, rows bottom-up, width * height * channels bytes.
    std::vector<std::uint8_t>& pixels() { return pixels_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 color);

    // Identity and change count, so a renderer can cache its upload: the id never repeats
    // within a run, and MarkChanged() must be called after the pixels were written.
    std::uint64_t id() const { return id_; }
    std::uint64_t revision() const { return revision_; }
    void MarkChanged() { ++revision_; }

    // A render target: drawn into by the renderer and kept on the GPU, with no pixels here.
    bool isRenderTarget() const { return renderTarget_; }

protected:
    struct NoPixels {};
    Texture(int width, int height, TextureFormat format, NoPixels);

private:
    std::size_t Offset(int x, int y) const;

    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::RGBA8;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t id_ = NextId();
    std::uint64_t revision_ = 0;
    bool renderTarget_ = false;

    static std::uint64_t NextId();
};

using TexturePtr = std::shared_ptr<Texture>;

} // namespace velmoro
