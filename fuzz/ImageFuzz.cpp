// The picture decoder on untrusted bytes, with the limits downloaded pictures get. Whatever the
// bytes, decoding answers a texture or a reason; a texture is RGBA8 within the limits with all
// of its pixels; the same bytes asked for at a size of their own (taken from the bytes, so that
// a finding replays) come out at the size FittedSize promises; and a decoded picture encodes as
// PNG and decodes again to the same pixels.
// Run with -malloc_limit_mb (fuzz/run.sh does) so that a small file that makes the decoder
// allocate far more than its picture is a finding too.

#include "backends/ImageCodec.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmoro;
    const std::span<const std::uint8_t> bytes(data, size);
    const ImageLimits limits;
    Result<TexturePtr> decoded = ImageCodec::Decode(bytes, limits);
    if (!decoded.ok()) {
        fuzz::Check(!decoded.error().empty(), "a failed picture without a reason");
        return 0;
    }
    const TexturePtr& texture = decoded.value();
    fuzz::Check(texture != nullptr, "a decoded picture without a texture");
    fuzz::Check(ImageCodec::Sniff(bytes) != ImageCodec::Format::Unknown, "bytes of no known format decoded");
    fuzz::Check(texture->format() == TextureFormat::RGBA8, "a decoded picture that is not RGBA8");
    const auto width = static_cast<std::size_t>(texture->width());
    const auto height = static_cast<std::size_t>(texture->height());
    fuzz::Check(texture->width() > 0 && texture->height() > 0 && texture->width() <= limits.maxWidth &&
                    texture->height() <= limits.maxHeight && width * height <= limits.maxPixels,
                "a decoded picture beyond the limits",
                std::to_string(texture->width()) + " x " + std::to_string(texture->height()));
    fuzz::Check(texture->pixels().size() == width * height * 4, "a texture whose pixels do not fill it");

    const PictureFit fit{1 + data[size - 1] % 160, 1 + data[size - 2] % 160, (data[size - 3] & 1) != 0};
    Result<TexturePtr> fitted = ImageCodec::Decode(bytes, limits, fit);
    if (fitted.ok()) {
        const auto [fittedWidth, fittedHeight] = ImageCodec::FittedSize(texture->width(), texture->height(), fit);
        fuzz::Check(fitted.value()->width() == fittedWidth && fitted.value()->height() == fittedHeight &&
                        fitted.value()->pixels().size() ==
                            static_cast<std::size_t>(fittedWidth) * static_cast<std::size_t>(fittedHeight) * 4,
                    "a picture asked for at a size comes out at another",
                    std::to_string(fitted.value()->width()) + " x " + std::to_string(fitted.value()->height()) +
                        " for " + std::to_string(fittedWidth) + " x " + std::to_string(fittedHeight));
    }

    // Small pictures only: encoding a large one would slow every run down.
    if (width * height > 64 * 64)
        return 0;
    Result<std::vector<std::uint8_t>> png = ImageCodec::EncodePng(*texture);
    if (!png.ok())
        fuzz::Fail("a decoded picture does not encode as PNG", png.error());
    Result<TexturePtr> again = ImageCodec::Decode(png.value(), limits);
    if (!again.ok())
        fuzz::Fail("a picture we encoded does not decode", again.error());
    fuzz::Check(again.value()->width() == texture->width() && again.value()->height() == texture->height() &&
                    again.value()->pixels() == texture->pixels(),
                "a picture we encoded decodes to other pixels");
    return 0;
}
