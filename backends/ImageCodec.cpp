#include "ImageCodec.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

namespace velmoro {

namespace {

std::string LimitsMessage(std::uint32_t width, std::uint32_t height, const ImageLimits& limits)
{
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the limit of " + std::to_string(limits.maxWidth) + " x " +
           std::to_string(limits.maxHeight);
}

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
    image.format = PNG_FORMAT_RGBA;
    auto texture = std::make_shared<Texture>(static_cast<int>(image.width), static_cast<int>(image.height),
                                             TextureFormat::RGBA8);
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

Result<TexturePtr> DecodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits)
{
    const auto state = std::make_unique<JpegState>();
    JpegState* s = state.get();
    s->info.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = JpegErrorExit;
    s->errors.emit_message = JpegQuiet;
    s->info.client_data = s;
    if (setjmp(s->jump) != 0)
        return Result<TexturePtr>::Failure(std::string("the JPEG picture cannot be decoded: ") + s->message);

    jpeg_create_decompress(&s->info);
    s->created = true;
    jpeg_mem_src(&s->info, bytes.data(), bytes.size());
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return Result<TexturePtr>::Failure("the JPEG picture has no image");
    if (!WithinLimits(s->info.image_width, s->info.image_height, limits))
        return Result<TexturePtr>::Failure(LimitsMessage(s->info.image_width, s->info.image_height, limits));
    // Bounds what a progressive picture may allocate for its coefficients.
    s->info.mem->max_memory_to_use = 512L * 1024 * 1024;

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
