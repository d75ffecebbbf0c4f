#pragma once

// PNG and JPEG pictures to and from textures, on libpng and libjpeg-turbo. Decoding is meant for
// untrusted bytes from the network: no pixel memory is allocated before the picture's width and
// height are checked against the limits and the bytes hold enough data to be that large, a
// progressive JPEG may have only so many scans and take only so long, and anything that fails
// to decode is an error, never a crash. A large picture asked for at a smaller size (PictureFit)
// is decoded straight to about that size: a JPEG by its own scaled decoding, a PNG row by row,
// so neither holds the picture at full size. Safe to call from any thread.
//
// PictureDecoder runs decoding on worker threads of its own, so that a slow picture holds back
// neither a network thread nor a frame.

#include "platform/Result.h"
#include "platform/Texture.h"
#include "platform/WebRequest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmoro {

struct ImageLimits {
    int maxWidth = 8192;
    int maxHeight = 8192;
    std::size_t maxPixels = std::size_t{4096} * 4096; // 16 megapixels, 64 MiB as RGBA
    // A progressive JPEG is refined scan by scan; each scan walks the whole picture again.
    int maxScans = 100;
    std::chrono::milliseconds maxDecodeTime{5'000};
    // Asked now and then while a JPEG, or a PNG decoded smaller, decodes; answering false stops
    // it as a failed picture.
    std::function<bool()> proceed;
    // Asked once a picture's header is read and has passed the checks above, before any of its
    // pixel memory is allocated, with about the most its decoding will hold at once (the
    // picture, the decoder's buffers and, for a progressive JPEG, its coefficients). A failure
    // refuses the picture with that reason. PictureDecoder answers it from its memory budget.
    std::function<Result<void>(std::size_t bytes)> reserve;
};

class ImageCodec {
public:
    enum class Format { Unknown, Png, Jpeg };

    // Tells the format from the first bytes, whatever the address or content type claimed.
    static Format Sniff(std::span<const std::uint8_t> bytes);

    // Decodes a PNG or JPEG picture into an RGBA8 texture, rows from the bottom up, at the size
    // FittedSize gives for `fit`.
    static Result<TexturePtr> Decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {},
                                     PictureFit fit = {});

    // The width and height a PNG or JPEG picture's header gives, read without decoding any of
    // its pixels, for a caller that decodes it another way but within the same limits.
    static Result<std::pair<int, int>> ReadSize(std::span<const std::uint8_t> bytes);
    // Whether a `width` x `height` picture is within `limits` (a failure says how it is not).
    static Result<void> CheckSize(int width, int height, const ImageLimits& limits = {});

    // The size a `width` x `height` picture is decoded at for `fit`: its own size when `fit`
    // asks for nothing smaller; otherwise scaled to it, in proportion, at least one pixel.
    static std::pair<int, int> FittedSize(int width, int height, PictureFit fit);

    // Encodes an RGBA8 or RGB8 texture as PNG.
    static Result<std::vector<std::uint8_t>> EncodePng(const Texture& texture);
};

// Decodes pictures in the order given on `threads` worker threads. `done` runs on a worker
// thread, once the picture's bytes have been freed. Pictures still waiting when the decoder goes are dropped without `done`; it waits for
// those being decoded, which the limits' decode time bounds.
//
// The workers share a memory budget, so what decoding holds stays bounded whatever the number
// of threads: a decode reserves what its header says it needs (ImageLimits::reserve) and gives it
// back when it ends; one that does not fit waits, first come first served, for others to end,
// and one that needs more than the whole budget is a failed picture.
//
//     PictureDecoder decoder(limits);
//     decoder.Decode(std::move(body), [](Result<TexturePtr> texture) { ... });
class PictureDecoder {
public:
    // Room for one picture at the limits' worst (a 16-megapixel progressive CMYK JPEG holds
    // about 210 MiB) beside a few ordinary ones.
    static constexpr std::size_t kDefaultMemoryBudget = std::size_t{256} << 20;

    explicit PictureDecoder(ImageLimits limits = {}, int threads = DefaultThreads(),
                            std::size_t memoryBudget = kDefaultMemoryBudget);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // `bytes` as they came off the network (an HTTP body), decoded at about `fit`. Once `wanted`
    // (when given) answers false, the picture is not decoded, or its decoding stops where it
    // is, and `done` has a failure.
    void Decode(std::string bytes, std::function<void(Result<TexturePtr>)> done, PictureFit fit = {},
                std::function<bool()> wanted = {});

    // One fewer than the machine's cores, at least two and at most eight.
    static int DefaultThreads();

    // The budget as it stands: what decodes under way hold, the most they ever held together,
    // and how many wait for room.
    struct MemoryUse {
        std::size_t budget = 0;
        std::size_t reserved = 0;
        std::size_t peak = 0;
        int waiting = 0;
    };
    MemoryUse memoryUse() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmoro
