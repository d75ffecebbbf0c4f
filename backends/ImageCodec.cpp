#include "ImageCodec.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmoro {

namespace {

std::string LimitsMessage(std::uint32_t width, std::uint32_t height, const ImageLimits& limits)
{
    const std::string size = "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= static_cast<std::uint32_t>(limits.maxWidth) && height <= static_cast<std::uint32_t>(limits.maxHeight))
        return size + ", more than the limit of " + std::to_string(limits.maxPixels) + " pixels";
    return size + ", larger than the limit of " + std::to_string(limits.maxWidth) + " x " +
        std::to_string(limits.maxHeight);
}

std::string TooLittleData(const char* format, std::uint32_t width, std::uint32_t height)
{
    return std::string("the ") + format + " picture claims " + std::to_string(width) + " x " + std::to_string(height) +
        " pixels but holds too little data for them";
}

// Deflate packs at most 258 bytes into two bits: no zlib stream inflates more than 1032-fold.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool WithinLimits(std::uint64_t width, std::uint64_t height, const ImageLimits& limits)
{
    return width > 0 && height > 0 && width <= static_cast<std::uint64_t>(limits.maxWidth) &&
        height <= static_cast<std::uint64_t>(limits.maxHeight) && width * height <= limits.maxPixels;
}

Result<TexturePtr> DecodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return Result<TexturePtr>::Failure(std::string("the PNG picture cannot be read: ") + image.message);
    // From here on png_image_free must run on every path that does not finish the read.
    if (!WithinLimits(image.width, image.height, limits)) {
        png_image_free(&image);
        return Result<TexturePtr>::Failure(LimitsMessage(image.width, image.height, limits));
    }
    // Even at one bit a pixel every row is a filter byte and its pixels, all of them inside the
    // file's compressed data: a header alone cannot make us allocate its picture.
    const std::uint64_t leastRaw = std::uint64_t{image.height} * ((std::uint64_t{image.width} + 7) / 8 + 1);
    if (leastRaw > bytes.size() * kMaxDeflateRatio) {
        png_image_free(&image);
        return Result<TexturePtr>::Failure(TooLittleData("PNG", image.width, image.height));
    }
    image.format = PNG_FORMAT_RGBA;
    auto texture =
        std::make_shared<Texture>(static_cast<int>(image.width), static_cast<int>(image.height), TextureFormat::RGBA8);
    // A negative stride makes libpng write the top row last, which stores rows bottom-up.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, texture->pixels().data(), stride, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return Result<TexturePtr>::Failure("the PNG picture cannot be decoded: " + reason);
    }
    return texture;
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// decoder's setjmp. Everything that needs cleaning up lives on the heap in JpegState, whose
// pointer is set before setjmp and never changed, so no automatic object is left half-updated.
struct JpegState {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    const ImageLimits* limits = nullptr;
    std::chrono::steady_clock::time_point deadline;
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    TexturePtr texture;
    std::vector<std::uint8_t> cmykRow;
    ~JpegState()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    auto* state = static_cast<JpegState*>(info->client_data);
    info->err->format_message(info, state->message);
    std::longjmp(state->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Called by libjpeg at every row of input and output, so also between any two scans. It jumps
// out as error_exit does, so nothing here may own memory.
void JpegProgress(j_common_ptr common)
{
    auto* state = static_cast<JpegState*>(common->client_data);
    const ImageLimits& limits = *state->limits;
    if (state->info.input_scan_number > limits.maxScans)
        std::snprintf(state->message, sizeof state->message, "it has more than %d scans", limits.maxScans);
    else if (std::chrono::steady_clock::now() >= state->deadline)
        std::snprintf(state->message, sizeof state->message, "it takes longer than %lld ms to decode",
                      static_cast<long long>(limits.maxDecodeTime.count()));
    else if (limits.proceed && !limits.proceed())
        std::snprintf(state->message, sizeof state->message, "its decoding was stopped");
    else
        return;
    std::longjmp(state->jump, 1);
}

// What the entropy-coded data must hold at the least: a Huffman-coded sequential picture spends
// at least two bits on every block (its DC difference and the end of its block). Progressive and
// arithmetic-coded pictures have no such floor; the pixel limit and the memory bound hold them.
bool HoldsEnoughData(const jpeg_decompress_struct& info, std::size_t bytes)
{
    if (info.progressive_mode || info.arith_code)
        return true;
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += std::uint64_t{info.comp_info[i].width_in_blocks} * info.comp_info[i].height_in_blocks;
    return blocks <= std::uint64_t{bytes} * 4;
}

Result<TexturePtr> DecodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits)
{
    const auto state = std::make_unique<JpegState>();
    JpegState* s = state.get();
    s->info.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = JpegErrorExit;
    s->errors.emit_message = JpegQuiet;
    s->info.client_data = s;
    s->limits = &limits;
    s->deadline = std::chrono::steady_clock::now() + limits.maxDecodeTime;
    s->progress.progress_monitor = JpegProgress;
    if (setjmp(s->jump) != 0)
        return Result<TexturePtr>::Failure(std::string("the JPEG picture cannot be decoded: ") + s->message);

    jpeg_create_decompress(&s->info);
    s->created = true;
    s->info.progress = &s->progress;
    jpeg_mem_src(&s->info, bytes.data(), bytes.size());
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return Result<TexturePtr>::Failure("the JPEG picture has no image");
    if (!WithinLimits(s->info.image_width, s->info.image_height, limits))
        return Result<TexturePtr>::Failure(LimitsMessage(s->info.image_width, s->info.image_height, limits));
    if (!HoldsEnoughData(s->info, bytes.size()))
        return Result<TexturePtr>::Failure(TooLittleData("JPEG", s->info.image_width, s->info.image_height));
    // A progressive picture keeps every coefficient until its last scan (two bytes each, up to
    // twice the RGBA size for four components); bound that to a small multiple of the picture.
    const auto decodedBytes = static_cast<long>(std::uint64_t{s->info.image_width} * s->info.image_height * 4);
    s->info.mem->max_memory_to_use = 2 * decodedBytes + (16L << 20);

    const bool cmyk = s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK;
    s->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&s->info);
    const int width = static_cast<int>(s->info.output_width);
    const int height = static_cast<int>(s->info.output_height);
    s->texture = std::make_shared<Texture>(width, height, TextureFormat::RGBA8);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (cmyk)
        s->cmykRow.resize(rowBytes);
    while (s->info.output_scanline < s->info.output_height) {
        // Scanlines arrive top first; the texture keeps the bottom row first.
        const std::size_t y = static_cast<std::size_t>(height) - 1 - s->info.output_scanline;
        std::uint8_t* row = s->texture->pixels().data() + y * rowBytes;
        JSAMPROW target = cmyk ? s->cmykRow.data() : row;
        jpeg_read_scanlines(&s->info, &target, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted: each channel is already 255 - ink.
            for (std::size_t x = 0; x < rowBytes; x += 4) {
                const unsigned k = s->cmykRow[x + 3];
                row[x + 0] = static_cast<std::uint8_t>(s->cmykRow[x + 0] * k / 255);
                row[x + 1] = static_cast<std::uint8_t>(s->cmykRow[x + 1] * k / 255);
                row[x + 2] = static_cast<std::uint8_t>(s->cmykRow[x + 2] * k / 255);
                row[x + 3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&s->info);
    return std::move(s->texture);
}

} // namespace

ImageCodec::Format ImageCodec::Sniff(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0)
        return Format::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return Format::Jpeg;
    return Format::Unknown;
}

Result<TexturePtr> ImageCodec::Decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits)
{
    switch (Sniff(bytes)) {
    case Format::Png: return DecodePng(bytes, limits);
    case Format::Jpeg: return DecodeJpeg(bytes, limits);
    case Format::Unknown: break;
    }
    return Result<TexturePtr>::Failure("the answer is no PNG or JPEG picture");
}

struct PictureDecoder::Impl {
    struct Job {
        std::string bytes;
        std::function<void(Result<TexturePtr>)> done;
    };
    ImageLimits limits;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    void Work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(job.bytes.data()), job.bytes.size());
            job.done(ImageCodec::Decode(bytes, limits));
        }
    }
};

PictureDecoder::PictureDecoder(ImageLimits limits, int threads) : impl_(std::make_unique<Impl>())
{
    impl_->limits = std::move(limits);
    for (int i = 0; i < std::max(1, threads); ++i)
        impl_->threads.emplace_back([impl = impl_.get()] { impl->Work(); });
}

PictureDecoder::~PictureDecoder()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    for (std::thread& thread : impl_->threads)
        thread.join();
}

void PictureDecoder::Decode(std::string bytes, std::function<void(Result<TexturePtr>)> done)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back({std::move(bytes), std::move(done)});
    }
    impl_->wake.notify_one();
}

int PictureDecoder::DefaultThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 2, 4);
}

Result<std::vector<std::uint8_t>> ImageCodec::EncodePng(const Texture& texture)
{
    using Bytes = std::vector<std::uint8_t>;
    if (texture.width() <= 0 || texture.height() <= 0)
        return Result<Bytes>::Failure("an empty texture cannot be saved as PNG");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(texture.width());
    image.height = static_cast<png_uint_32>(texture.height());
    image.format = texture.format() == TextureFormat::RGBA8 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, texture.pixels().data(), stride, nullptr))
        return Result<Bytes>::Failure(std::string("the texture cannot be encoded as PNG: ") + image.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, texture.pixels().data(), stride, nullptr))
        return Result<Bytes>::Failure(std::string("the texture cannot be encoded as PNG: ") + image.message);
    out.resize(size);
    return out;
}

} // namespace velmoro
