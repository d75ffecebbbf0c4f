#pragma once

// A picture in memory. Pixels are 8 bits a channel, rows stored from the bottom row up, so
// (0, 0) is the lower left corner, as the renderer and the screen read-back use them.
// Textures are shared: an image that shows one holds it, and it lives as long as some holder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velmoro {

enum class TextureFormat { RGBA8, RGB8 };

namespace detail {
// Large pixel blocks: a block let go is kept (two at most, 64 MiB in all) for the next array of
// the same size, whose pages are then already mapped and warm: a photo turned after the one
// before it costs the turn, not the kernel's mapping and clearing of 48 MB of fresh pages.
// Thread-safe (a texture may go on the encoder's thread). Builds with AddressSanitizer keep
// nothing, so a use after free is still caught.
void* TakePixelBlock(std::size_t bytes);
void GivePixelBlock(void* block, std::size_t bytes) noexcept;
} // namespace detail

// An allocator that leaves the bytes of a grown array as they come, where std::allocator
// clears them: a photo that a turn or a decoder is about to write whole is not written with
// zeros first. A value given to resize() or to the constructor is still written.
template <class T>
struct PixelAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = PixelAllocator<U>;
    };
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {}
    T* allocate(std::size_t n) { return static_cast<T*>(detail::TakePixelBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { detail::GivePixelBlock(p, n * sizeof(T)); }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(at)) U;
        else
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <class U>
    friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) noexcept
    {
        return true;
    }
};

// A texture's bytes. Growing it leaves the new bytes unset; say what they are where it matters.
using PixelArray = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// What a new texture's pixels hold: black (zero), or whatever the memory held, for a texture
// whose every byte is written before anything reads it (a decoded or turned picture).
enum class TexturePixels { Cleared, Unset };

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

class Texture {
public:
    Texture() = default;
    Texture(int width, int height, TextureFormat format, TexturePixels start = TexturePixels::Cleared);

    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    int channels() const { return format_ == TextureFormat::RGBA8 ? 4 : 3; }

    // The raw pixel array, rows bottom-up, width * height * channels bytes.
    PixelArray& pixels() { return pixels_; }
    const PixelArray& pixels() const { return pixels_; }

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
    PixelArray pixels_;
    std::uint64_t id_ = NextId();
    std::uint64_t revision_ = 0;
    bool renderTarget_ = false;

    static std::uint64_t NextId();
};

using TexturePtr = std::shared_ptr<Texture>;

} // namespace velmoro
