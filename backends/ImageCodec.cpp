#include "ImageCodec.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmoro {

namespace {

// A picture that cannot be decoded or read is a data error, whatever the reason says.
Error Undecodable(std::string why) { return Error{std::move(why), ErrorKind::Data}; }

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

// Beyond any limit a caller may set, and within an int: a PNG side may claim up to 2^31 - 1.
constexpr std::uint32_t kMaxSide = 1u << 30;

// Deflate packs at most 258 bytes into two bits: no zlib stream inflates more than 1032-fold.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool WithinLimits(std::uint64_t width, std::uint64_t height, const ImageLimits& limits)
{
    return width > 0 && height > 0 && width <= static_cast<std::uint64_t>(limits.maxWidth) &&
        height <= static_cast<std::uint64_t>(limits.maxHeight) && width * height <= limits.maxPixels;
}

// Why a decode under way must stop, or null to go on: written into `message` (of `size` bytes),
// which the caller owns, so that a decoder that jumps out after it leaves nothing behind.
const char* StopReason(const ImageLimits& limits, std::chrono::steady_clock::time_point deadline, char* message,
                       std::size_t size)
{
    if (std::chrono::steady_clock::now() >= deadline)
        std::snprintf(message, size, "it takes longer than %lld ms to decode",
                      static_cast<long long>(limits.maxDecodeTime.count()));
    else if (limits.proceed && !limits.proceed())
        std::snprintf(message, size, "its decoding was stopped");
    else
        return nullptr;
    return message;
}

// What a decode holds beside its picture, `width` pixels a row at most: the decoders' own rows
// (up to 16-bit RGBA, this one and the one before), ours, the shrinker's sums, and the
// inflater's window and tables.
std::uint64_t RowMemory(std::uint64_t width) { return width * 48 + (std::uint64_t{256} << 10); }

std::uint64_t PictureMemory(int width, int height) { return std::uint64_t(width) * std::uint64_t(height) * 4; }

// Takes `bytes` from the budget of whoever decodes, when there is one.
Result<void> Reserve(const ImageLimits& limits, std::uint64_t bytes)
{
    if (!limits.reserve)
        return {};
    return limits.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX)));
}

// Shrinks a picture as its rows arrive, top row first, into `out` (RGBA, rows bottom-up), so the
// full-size picture is never held: every source pixel falls into one target pixel, which takes
// the mean of those in it. Rows are RGBA, whose pixels weigh by their alpha (a transparent pixel
// lends it no colour), or RGB for an opaque picture, whose pixels weigh the same and need no
// alpha of their own on the way. Rows are summed column by column as they come (a loop the
// compiler vectorises), and each band of rows is folded into its target row once complete.
class RowShrinker {
public:
    RowShrinker(int width, int height, int channels, Texture& out)
        : height_(height),
          channels_(static_cast<std::size_t>(channels)),
          out_(out),
          firstColumn_(static_cast<std::size_t>(out.width()) + 1),
          columns_(static_cast<std::size_t>(width) * channels_)
    {
        // Target column x takes the source columns from firstColumn_[x] up to firstColumn_[x + 1].
        const std::size_t from = static_cast<std::size_t>(width);
        const std::size_t to = static_cast<std::size_t>(out.width());
        for (std::size_t x = 0; x < firstColumn_.size(); ++x)
            firstColumn_[x] = (x * from + to - 1) / to;
        perColumn_.resize(to);
        for (std::size_t x = 0; x < to; ++x)
            perColumn_[x] = 1.0 / static_cast<double>(firstColumn_[x + 1] - firstColumn_[x]);
    }

    void Add(const std::uint8_t* row)
    {
        const int band = static_cast<int>(std::int64_t{y_} * out_.height() / height_);
        if (band != band_)
            Flush();
        band_ = band;
        ++bandRows_;
        // A band of at most 8192 rows cannot overflow. Not aliased: a byte pointer could
        // otherwise be any of the sums, and the loops not vectorised.
        std::uint32_t* __restrict sum = columns_.data();
        const std::uint8_t* __restrict in = row;
        const std::size_t count = columns_.size();
        if (channels_ == 3) {
            for (std::size_t i = 0; i < count; ++i)
                sum[i] += in[i];
        } else {
            // Red, green and blue times alpha, and alpha.
            for (std::size_t i = 0; i < count; i += 4) {
                const std::uint32_t alpha = in[i + 3];
                sum[i] += in[i] * alpha;
                sum[i + 1] += in[i + 1] * alpha;
                sum[i + 2] += in[i + 2] * alpha;
                sum[i + 3] += alpha;
            }
        }
        if (++y_ == height_)
            Flush();
    }

private:
    void Flush()
    {
        if (bandRows_ == 0)
            return;
        if (channels_ == 3)
            FoldBand<3>();
        else
            FoldBand<4>();
        std::fill(columns_.begin(), columns_.end(), 0u);
        bandRows_ = 0;
    }

    // The band's sums into its target row, a division in floating point where integers would
    // take one per channel and cost more than all the summing (the sums stay well within a
    // double's exact integers); an opaque band needs none at all, only its columns' share.
    template <std::size_t Channels>
    void FoldBand()
    {
        const std::size_t width = firstColumn_.size() - 1;
        std::uint8_t* row = out_.pixels().data() + static_cast<std::size_t>(out_.height() - 1 - band_) * width * 4;
        const double perRow = 1.0 / bandRows_;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint64_t sum[Channels] = {};
            for (std::size_t from = firstColumn_[x]; from < firstColumn_[x + 1]; ++from)
                for (std::size_t c = 0; c < Channels; ++c)
                    sum[c] += columns_[from * Channels + c];
            const double perPixel = perRow * perColumn_[x];
            std::uint8_t* out = row + x * 4;
            if constexpr (Channels == 3) {
                for (std::size_t c = 0; c < 3; ++c)
                    out[c] = static_cast<std::uint8_t>(static_cast<double>(sum[c]) * perPixel + 0.5);
                out[3] = 255;
            } else {
                const auto alpha = static_cast<double>(sum[3]);
                const double perAlpha = sum[3] == 0 ? 0.0 : 1.0 / alpha;
                for (std::size_t c = 0; c < 3; ++c)
                    out[c] = static_cast<std::uint8_t>(static_cast<double>(sum[c]) * perAlpha + 0.5);
                out[3] = static_cast<std::uint8_t>(alpha * perPixel + 0.5);
            }
        }
    }

    int height_;
    std::size_t channels_; // of a source row: 4 (RGBA) or 3 (RGB, opaque)
    Texture& out_;
    std::vector<std::size_t> firstColumn_; // per target column, and one past the last
    std::vector<double> perColumn_; // per target column, one over the source columns it takes
    std::vector<std::uint32_t> columns_; // per source column and channel, the band's sums so far
    int y_ = 0; // the next source row
    int band_ = 0; // the target row being summed
    std::uint32_t bandRows_ = 0;
};

// Reads a PNG row by row with libpng's own API, shrinking it as it comes. libpng reports fatal
// errors through its error function, which jumps back to the decoder's setjmp; as for JPEG,
// everything that needs cleaning up lives on the heap here.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::jmp_buf jump{};
    char message[256] = {};
    TexturePtr texture;
    std::optional<RowShrinker> shrinker;
    std::vector<std::uint8_t> rows; // one row; every row for an interlaced picture
    ~PngState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void PngFail(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state->bytes.size() - state->at)
        png_error(png, "the data ends early");
    std::memcpy(data, state->bytes.data() + state->at, length);
    state->at += length;
}

Result<TexturePtr> DecodeSmallerPng(std::span<const std::uint8_t> bytes, const ImageLimits& limits, int outWidth,
                                    int outHeight)
{
    const auto state = std::make_unique<PngState>();
    PngState* s = state.get();
    s->bytes = bytes;
    if (setjmp(s->jump) != 0)
        return Undecodable(std::string("the PNG picture cannot be decoded: ") + s->message);
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngFail, PngQuiet);
    if (!s->png)
        return Undecodable("the PNG picture cannot be decoded: out of memory");
    s->info = png_create_info_struct(s->png);
    if (!s->info)
        return Undecodable("the PNG picture cannot be decoded: out of memory");
    png_set_read_fn(s->png, s, PngRead);
#ifdef PNG_IGNORE_ADLER32
    // Every compressed byte is already covered by its chunk's CRC, which is still checked: the
    // zlib stream's own checksum over the inflated rows would only be a second, slower one.
    png_set_option(s->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(s->png, s->info);
    // Whatever the file holds, rows come out as 8-bit RGB, with alpha when it has any.
    const int colorType = png_get_color_type(s->png, s->info);
    const bool opaque = (colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(s->png, s->info, PNG_INFO_tRNS);
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(s->png);
    if (!opaque)
        png_set_add_alpha(s->png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    const auto width = static_cast<int>(png_get_image_width(s->png, s->info));
    const auto height = static_cast<int>(png_get_image_height(s->png, s->info));
    const int channels = opaque ? 3 : 4;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    if (png_get_rowbytes(s->png, s->info) != rowBytes)
        return Undecodable("the PNG picture cannot be decoded: its rows are not RGB or RGBA");
    const std::uint64_t held = passes > 1 ? std::uint64_t{rowBytes} * static_cast<std::uint64_t>(height) : 0;
    if (Result<void> room =
            Reserve(limits, PictureMemory(outWidth, outHeight) + held + RowMemory(static_cast<std::uint64_t>(width)));
        !room)
        return Undecodable("the PNG picture cannot be decoded: " + room.error());
    const auto deadline = std::chrono::steady_clock::now() + limits.maxDecodeTime;

    s->texture = std::make_shared<Texture>(outWidth, outHeight, TextureFormat::RGBA8);
    s->shrinker.emplace(width, height, channels, *s->texture);
    // An interlaced picture comes in passes over the whole of it: it is held at full size, as
    // when it is decoded at its own size, and shrunk once whole.
    s->rows.resize(passes > 1 ? rowBytes * static_cast<std::size_t>(height) : rowBytes);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            if (const char* why = StopReason(limits, deadline, s->message, sizeof s->message))
                return Undecodable(std::string("the PNG picture cannot be decoded: ") + why);
            std::uint8_t* row = s->rows.data() + (passes > 1 ? static_cast<std::size_t>(y) * rowBytes : 0);
            png_read_row(s->png, row, nullptr);
            if (passes == 1)
                s->shrinker->Add(row);
        }
    }
    if (passes > 1)
        for (int y = 0; y < height; ++y)
            s->shrinker->Add(s->rows.data() + static_cast<std::size_t>(y) * rowBytes);
    return std::move(s->texture);
}

Result<TexturePtr> DecodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits, PictureFit fit)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return Undecodable(std::string("the PNG picture cannot be read: ") + image.message);
    // From here on png_image_free must run on every path that does not finish the read.
    if (!WithinLimits(image.width, image.height, limits)) {
        png_image_free(&image);
        return Undecodable(LimitsMessage(image.width, image.height, limits));
    }
    // Even at one bit a pixel every row is a filter byte and its pixels, all of them inside the
    // file's compressed data: a header alone cannot make us allocate its picture.
    const std::uint64_t leastRaw = std::uint64_t{image.height} * ((std::uint64_t{image.width} + 7) / 8 + 1);
    if (leastRaw > bytes.size() * kMaxDeflateRatio) {
        png_image_free(&image);
        return Undecodable(TooLittleData("PNG", image.width, image.height));
    }
    const auto [outWidth, outHeight] =
        ImageCodec::FittedSize(static_cast<int>(image.width), static_cast<int>(image.height), fit);
    if (outWidth != static_cast<int>(image.width) || outHeight != static_cast<int>(image.height)) {
        png_image_free(&image);
        return DecodeSmallerPng(bytes, limits, outWidth, outHeight);
    }
    if (Result<void> room = Reserve(limits, PictureMemory(outWidth, outHeight) + RowMemory(image.width)); !room) {
        png_image_free(&image);
        return Undecodable("the PNG picture cannot be decoded: " + room.error());
    }
    image.format = PNG_FORMAT_RGBA;
    auto texture =
        std::make_shared<Texture>(static_cast<int>(image.width), static_cast<int>(image.height), TextureFormat::RGBA8);
    // A negative stride makes libpng write the top row last, which stores rows bottom-up.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, texture->pixels().data(), stride, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return Undecodable("the PNG picture cannot be decoded: " + reason);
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
    std::vector<std::uint8_t> row; // a decoded row on its way to the shrinker
    std::optional<RowShrinker> shrinker;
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
    else if (!StopReason(limits, state->deadline, state->message, sizeof state->message))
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

Result<TexturePtr> DecodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits, PictureFit fit)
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
        return Undecodable(std::string("the JPEG picture cannot be decoded: ") + s->message);

    jpeg_create_decompress(&s->info);
    s->created = true;
    s->info.progress = &s->progress;
    jpeg_mem_src(&s->info, bytes.data(), bytes.size());
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return Undecodable("the JPEG picture has no image");
    if (!WithinLimits(s->info.image_width, s->info.image_height, limits))
        return Undecodable(LimitsMessage(s->info.image_width, s->info.image_height, limits));
    if (!HoldsEnoughData(s->info, bytes.size()))
        return Undecodable(TooLittleData("JPEG", s->info.image_width, s->info.image_height));
    // A progressive picture keeps every coefficient until its last scan (two bytes each, up to
    // twice the RGBA size for four components); bound that to a small multiple of the picture.
    const auto decodedBytes = static_cast<long>(std::uint64_t{s->info.image_width} * s->info.image_height * 4);
    s->info.mem->max_memory_to_use = 2 * decodedBytes + (16L << 20);

    const bool cmyk = s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK;
    // Smaller: the decoder's own scaling in eighths, to the smallest size still at least the one
    // asked for, then shrunk the rest of the way row by row.
    const auto [outWidth, outHeight] =
        ImageCodec::FittedSize(static_cast<int>(s->info.image_width), static_cast<int>(s->info.image_height), fit);
    const bool smaller =
        outWidth != static_cast<int>(s->info.image_width) || outHeight != static_cast<int>(s->info.image_height);
    for (unsigned eighths = 1; eighths < 8 && smaller; ++eighths) {
        s->info.scale_num = eighths;
        s->info.scale_denom = 8;
        jpeg_calc_output_dimensions(&s->info);
        if (static_cast<int>(s->info.output_width) >= outWidth && static_cast<int>(s->info.output_height) >= outHeight)
            break;
        s->info.scale_num = 8;
    }
    jpeg_calc_output_dimensions(&s->info);
    const int width = static_cast<int>(s->info.output_width);
    const int height = static_cast<int>(s->info.output_height);
    const bool shrink = width != outWidth || height != outHeight;
    // A JPEG is opaque: rows for the shrinker are RGB, rows written straight into the texture RGBA.
    const std::size_t channels = shrink ? 3 : 4;
    s->info.out_color_space = cmyk ? JCS_CMYK : shrink ? JCS_RGB : JCS_EXT_RGBA;
    // A picture in several scans is held as coefficients, up to the bound above, until its last.
    std::uint64_t coefficients = 0;
    if (jpeg_has_multiple_scans(&s->info)) {
        for (int i = 0; i < s->info.num_components; ++i)
            coefficients += std::uint64_t{s->info.comp_info[i].width_in_blocks} *
                s->info.comp_info[i].height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
        coefficients =
            std::min<std::uint64_t>(coefficients, static_cast<std::uint64_t>(s->info.mem->max_memory_to_use));
    }
    // Beside them a few rows of blocks at the full width, each coefficient two bytes.
    const std::uint64_t blockRows =
        std::uint64_t{s->info.image_width} * static_cast<std::uint64_t>(s->info.num_components) * 64;
    if (Result<void> room = Reserve(
            limits, PictureMemory(outWidth, outHeight) + coefficients + blockRows + RowMemory(s->info.image_width));
        !room)
        return Undecodable("the JPEG picture cannot be decoded: " + room.error());
    s->deadline = std::chrono::steady_clock::now() + limits.maxDecodeTime;
    jpeg_start_decompress(&s->info);
    s->texture = std::make_shared<Texture>(outWidth, outHeight, TextureFormat::RGBA8);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    if (cmyk)
        s->cmykRow.resize(static_cast<std::size_t>(width) * 4);
    if (shrink) {
        s->row.resize(rowBytes);
        s->shrinker.emplace(width, height, static_cast<int>(channels), *s->texture);
    }
    while (s->info.output_scanline < s->info.output_height) {
        // Scanlines arrive top first; the texture keeps the bottom row first.
        const std::size_t y = static_cast<std::size_t>(height) - 1 - s->info.output_scanline;
        std::uint8_t* row = shrink ? s->row.data() : s->texture->pixels().data() + y * rowBytes;
        JSAMPROW target = cmyk ? s->cmykRow.data() : row;
        jpeg_read_scanlines(&s->info, &target, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted: each channel is already 255 - ink.
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                const std::uint8_t* ink = &s->cmykRow[x * 4];
                std::uint8_t* out = &row[x * channels];
                const unsigned k = ink[3];
                out[0] = static_cast<std::uint8_t>(ink[0] * k / 255);
                out[1] = static_cast<std::uint8_t>(ink[1] * k / 255);
                out[2] = static_cast<std::uint8_t>(ink[2] * k / 255);
                if (channels == 4)
                    out[3] = 255;
            }
        }
        if (shrink)
            s->shrinker->Add(row);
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

std::pair<int, int> ImageCodec::FittedSize(int width, int height, PictureFit fit)
{
    if (width <= 0 || height <= 0 || !fit.any())
        return {width, height};
    // The scale each asked axis needs; a fit takes the smaller, a cover the larger.
    double scale = fit.cover ? 0.0 : 1.0;
    for (const auto& [asked, own] : {std::pair{fit.width, width}, std::pair{fit.height, height}}) {
        if (asked <= 0)
            continue;
        const double needed = static_cast<double>(asked) / own;
        scale = fit.cover ? std::max(scale, needed) : std::min(scale, needed);
    }
    if (scale >= 1.0)
        return {width, height};
    auto scaled = [scale](int own) { return std::max(1, static_cast<int>(std::lround(own * scale))); };
    return {std::min(width, scaled(width)), std::min(height, scaled(height))};
}

Result<std::pair<int, int>> ImageCodec::ReadSize(std::span<const std::uint8_t> bytes)
{
    using Size = std::pair<int, int>;
    switch (Sniff(bytes)) {
    case Format::Png: {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return Undecodable(std::string("the PNG picture cannot be read: ") + image.message);
        const std::uint32_t width = image.width, height = image.height;
        png_image_free(&image);
        if (width > kMaxSide || height > kMaxSide)
            return Undecodable(LimitsMessage(width, height, {}));
        return Size{static_cast<int>(width), static_cast<int>(height)};
    }
    case Format::Jpeg: {
        const auto state = std::make_unique<JpegState>();
        JpegState* s = state.get();
        const ImageLimits limits;
        s->info.err = jpeg_std_error(&s->errors);
        s->errors.error_exit = JpegErrorExit;
        s->errors.emit_message = JpegQuiet;
        s->info.client_data = s;
        s->limits = &limits;
        s->deadline = std::chrono::steady_clock::now() + limits.maxDecodeTime;
        if (setjmp(s->jump) != 0)
            return Undecodable(std::string("the JPEG picture cannot be read: ") + s->message);
        jpeg_create_decompress(&s->info);
        s->created = true;
        jpeg_mem_src(&s->info, bytes.data(), bytes.size());
        if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
            return Undecodable("the JPEG picture has no image");
        // A JPEG side is at most 65535 pixels.
        return Size{static_cast<int>(s->info.image_width), static_cast<int>(s->info.image_height)};
    }
    case Format::Unknown: break;
    }
    return Undecodable("the file is no PNG or JPEG picture");
}

Result<void> ImageCodec::CheckSize(int width, int height, const ImageLimits& limits)
{
    if (width <= 0 || height <= 0)
        return Error{"the picture has no pixels"};
    if (!WithinLimits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits))
        return Error{LimitsMessage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits)};
    return {};
}

Result<TexturePtr> ImageCodec::Decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits, PictureFit fit)
{
    switch (Sniff(bytes)) {
    case Format::Png: return DecodePng(bytes, limits, fit);
    case Format::Jpeg: return DecodeJpeg(bytes, limits, fit);
    case Format::Unknown: break;
    }
    return Undecodable("the answer is no PNG or JPEG picture");
}

struct PictureDecoder::Impl {
    struct Job {
        std::string bytes;
        std::function<void(Result<TexturePtr>)> done;
        PictureFit fit;
        std::function<bool()> wanted;
    };
    ImageLimits limits;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    // The memory budget, under `mutex`: decodes waiting for room take their turn by ticket.
    std::size_t budget = 0;
    std::size_t reserved = 0;
    std::size_t peak = 0;
    std::deque<std::uint64_t> line;
    std::uint64_t nextTicket = 0;
    std::condition_variable room;

    Result<void> Reserve(std::size_t bytes, const std::function<bool()>& wanted)
    {
        if (bytes > budget)
            return Error{"it needs " + std::to_string(bytes >> 20) + " MiB to decode, more than the " +
                         std::to_string(budget >> 20) + " MiB pictures may take"};
        std::unique_lock lock(mutex);
        const std::uint64_t ticket = nextTicket++;
        line.push_back(ticket);
        const char* gone = nullptr;
        for (;;) {
            if (stopping) {
                gone = "the decoder is closing";
                break;
            }
            if (line.front() == ticket && reserved + bytes <= budget)
                break;
            room.wait(lock);
            // Woken as another decode ended: this one may have been dropped meanwhile. Asked
            // without the lock, since the answer is the caller's.
            if (wanted) {
                lock.unlock();
                const bool still = wanted();
                lock.lock();
                if (!still) {
                    gone = "its decoding was stopped";
                    break;
                }
            }
        }
        line.erase(std::find(line.begin(), line.end(), ticket));
        room.notify_all(); // the next in line may fit beside this one, or be first now
        if (gone)
            return Error{gone};
        reserved += bytes;
        peak = std::max(peak, reserved);
        return {};
    }

    void Release(std::size_t bytes)
    {
        if (bytes == 0)
            return;
        {
            std::lock_guard lock(mutex);
            reserved -= bytes;
        }
        room.notify_all();
    }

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
            if (job.wanted && !job.wanted()) {
                std::string().swap(job.bytes);
                job.done(Undecodable("the picture is no longer wanted"));
                continue;
            }
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(job.bytes.data()), job.bytes.size());
            ImageLimits asked = limits;
            if (job.wanted)
                asked.proceed = [&job, &base = limits.proceed] { return (!base || base()) && job.wanted(); };
            std::size_t held = 0;
            asked.reserve = [&](std::size_t needed) {
                Result<void> taken = Reserve(needed, job.wanted);
                held = taken ? needed : 0;
                return taken;
            };
            Result<TexturePtr> texture = ImageCodec::Decode(bytes, asked, job.fit);
            Release(held);
            std::string().swap(job.bytes); // gone before the answer, which may count on it
            job.done(std::move(texture));
        }
    }
};

PictureDecoder::PictureDecoder(ImageLimits limits, int threads, std::size_t memoryBudget)
    : impl_(std::make_unique<Impl>())
{
    impl_->limits = std::move(limits);
    impl_->budget = memoryBudget;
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
    impl_->room.notify_all();
    for (std::thread& thread : impl_->threads)
        thread.join();
}

void PictureDecoder::Decode(std::string bytes, std::function<void(Result<TexturePtr>)> done, PictureFit fit,
                            std::function<bool()> wanted)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back({std::move(bytes), std::move(done), fit, std::move(wanted)});
    }
    impl_->wake.notify_one();
}

PictureDecoder::MemoryUse PictureDecoder::memoryUse() const
{
    std::lock_guard lock(impl_->mutex);
    return {impl_->budget, impl_->reserved, impl_->peak, static_cast<int>(impl_->line.size())};
}

int PictureDecoder::DefaultThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 2, 8);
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
