/*
 * Holds pictures as flat byte arrays and reuses the large memory blocks behind them. A texture's
 * array allocates through PixelAllocator, which calls TakePixelBlock and GivePixelBlock; both work
 * on one mutex-guarded store, so a block freed on one thread can serve another. Pixel access goes
 * through Offset, which turns a coordinate into a byte index.
 */
#include "Texture.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>
#include <new>

namespace velmoro {

namespace detail {

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORO_PIXELS_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELMORO_PIXELS_UNDER_ASAN)
constexpr std::size_t kKeptBlocks = 0;
#else
// Must not exceed the length of KeptBlocks::blocks.
constexpr std::size_t kKeptBlocks = 2;
#endif
constexpr std::size_t kSmallestKept = std::size_t{1} << 20;
constexpr std::size_t kMostKept = std::size_t{64} << 20;

struct KeptBlocks {
    std::mutex mutex;
    struct Block {
        void* data = nullptr;
        std::size_t bytes = 0;
    };
    Block blocks[2]; // guarded by mutex; the older first
    std::size_t count = 0;
    std::size_t total = 0;
};

// Never destroyed: a texture may go after static destructors have run.
KeptBlocks& Kept()
{
    static KeptBlocks* kept = new KeptBlocks;
    return *kept;
}

} // namespace

void* TakePixelBlock(std::size_t bytes)
{
    if (kKeptBlocks > 0 && bytes >= kSmallestKept) {
        KeptBlocks& kept = Kept();
        std::lock_guard lock(kept.mutex);
        // Only an exact size matches, because the array later gives the block back with its own
        // byte count. Closing the gap keeps the older block first.
        for (std::size_t i = 0; i < kept.count; ++i)
            if (kept.blocks[i].bytes == bytes) {
                void* block = kept.blocks[i].data;
                kept.total -= bytes;
                std::copy(kept.blocks + i + 1, kept.blocks + kept.count, kept.blocks + i);
                --kept.count;
                return block;
            }
    }
    return ::operator new(bytes);
}

void GivePixelBlock(void* block, std::size_t bytes) noexcept
{
    // The upper limit lets the loop below end: an empty store has room for any block that passes.
    // With 48,000,000 bytes kept, another block of that size would pass 67,108,864, so the first
    // is freed.
    if (kKeptBlocks > 0 && block && bytes >= kSmallestKept && bytes <= kMostKept) {
        KeptBlocks& kept = Kept();
        std::lock_guard lock(kept.mutex);
        // The oldest go until the newest fits.
        while (kept.count > 0 && (kept.count == kKeptBlocks || kept.total + bytes > kMostKept)) {
            ::operator delete(kept.blocks[0].data);
            kept.total -= kept.blocks[0].bytes;
            std::copy(kept.blocks + 1, kept.blocks + kept.count, kept.blocks);
            --kept.count;
        }
        kept.blocks[kept.count++] = {block, bytes};
        kept.total += bytes;
        return;
    }
    ::operator delete(block);
}

} // namespace detail

Texture::Texture(int width, int height, TextureFormat format, TexturePixels start)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      format_(format)
{
    // Widened before multiplying, so that large dimensions do not overflow int.
    const std::size_t size =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * static_cast<std::size_t>(channels());
    if (start == TexturePixels::Cleared)
        pixels_.resize(size, 0);
    else
        pixels_.resize(size);
}

// The pixel array stays empty, so GetPixel and SetPixel must not be called on such a texture.
Texture::Texture(int width, int height, TextureFormat format, NoPixels)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      format_(format),
      renderTarget_(true)
{}

std::uint64_t Texture::NextId()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

std::size_t Texture::Offset(int x, int y) const
{
    assert(x >= 0 && y >= 0 && x < width_ && y < height_);
    // At width 4 in RGB8, (2, 1) gives (1 * 4 + 2) * 3 = 18.
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) *
        static_cast<std::size_t>(channels());
}

Color32 Texture::GetPixel(int x, int y) const
{
    const std::uint8_t* p = pixels_.data() + Offset(x, y);
    return {p[0], p[1], p[2], format_ == TextureFormat::RGBA8 ? p[3] : std::uint8_t{255}};
}

// Leaves the revision alone, so a caller can write many pixels and call MarkChanged once. RGB8
// drops the alpha.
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
