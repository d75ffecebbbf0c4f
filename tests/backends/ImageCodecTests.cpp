// Decoding pictures from untrusted bytes and encoding textures as PNG. Fixtures are made here
// with the libraries' own encoders, written top row first as files are, so the bottom-up row
// order of textures is checked against an independent writer.

#include "backends/BundleCache.h"
#include "backends/ImageCodec.h"
#include "tests/support/JpegWriter.h"

#include <png.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using namespace velmoro;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture `width` x `height` whose top half is red and bottom half blue, top row first.
Bytes TopRedBottomBlue(int width, int height, int channels)
{
    // The product is worked out in int before the cast, so width * height * channels has to fit
    // one; the largest picture made here, 1024 x 1024 with 4 channels, needs 4194304.
    Bytes rows(static_cast<std::size_t>(width * height * channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rows[static_cast<std::size_t>((y * width + x) * channels)];
            // Integer division gives the odd row to the bottom half: a picture of height 1 has
            // height / 2 == 0 and is blue all over, while one of height 3 has one red row and two
            // blue ones.
            const bool top = y < height / 2;
            // With a single channel this is the whole pixel, so the "red" half becomes white (255)
            // and the "blue" half black (0), which is what the grey JPEG cases expect.
            p[0] = top ? 255 : 0;
            if (channels >= 3) {
                p[1] = 0;
                p[2] = top ? 0 : 255;
            }
            if (channels == 4)
                p[3] = 255;
        }
    }
    return rows;
}

// Encodes the RGBA test picture with libpng's simplified API in two passes: the first only
// measures, the second writes into a buffer of the measured size.
Bytes WritePng(int width, int height)
{
    png_image image;
    // The simplified API wants every field it is not told about to be zero, above all its opaque
    // pointer, before version, size and format are filled in.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const Bytes rows = TopRedBottomBlue(width, height, 4);
    png_alloc_size_t size = 0;
    // This is a macro that takes the struct itself, not its address, and runs the write without a
    // buffer to fill in `size`. The row stride of 0 says that rows follow each other without
    // padding, as TopRedBottomBlue lays them out.
    png_image_write_get_memory_size(image, size, 0, rows.data(), 0, nullptr);
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr));
    // `size` goes in as the room available and comes back as the bytes written, so the buffer is
    // cut to that.
    out.resize(size);
    return out;
}

// The picture of WritePng stored in another of libpng's simple formats (grey, grey and alpha,
// 16-bit, a palette).
Bytes WritePngAs(int width, int height, png_uint_32 format)
{
    // Works in three steps: write the picture as plain RGB, read that back in the format asked for
    // so that libpng does the conversion, then write the converted pixels out again.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const Bytes rgb = TopRedBottomBlue(width, height, 3);
    // Converted by libpng's own reader: through memory, as the format asks.
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr);
    Bytes plain(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, plain.data(), &size, 0, rgb.data(), 0, nullptr));
    png_image read;
    std::memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&read, plain.data(), size));
    // The format has to be set between begin_read and finish_read: begin_read fills in the file's
    // own, and both the buffer sizes below and the conversion in finish_read follow what stands
    // here.
    read.format = format;
    // Asks for the most colours an 8-bit index can address. It comes before the buffers are sized,
    // since the colour map's size is computed from this count.
    if (format & PNG_FORMAT_FLAG_COLORMAP)
        read.colormap_entries = 256;
    Bytes pixels(PNG_IMAGE_SIZE(read));
    Bytes colormap(PNG_IMAGE_COLORMAP_SIZE(read)); // palette formats only
    EXPECT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, colormap.data())) << read.message;
    size = 0;
    // The struct that was read into now describes the write. finish_read has let go of the
    // reader's state but left the width, height, format and number of colour map entries in place.
    png_image_write_get_memory_size(read, size, 0, pixels.data(), 0, colormap.data());
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&read, out.data(), &size, 0, pixels.data(), 0, colormap.data()));
    out.resize(size);
    return out;
}

// An Adam7-interlaced RGBA PNG of `rgba` (top row first), written with libpng's own API.
Bytes WriteInterlacedPng(int width, int height, const Bytes& rgba)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Gives libpng a sink in memory: each piece of output is appended to `out`, which the callback
    // gets back through the io pointer, so `out` must stay where it is until the write is over.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One pointer per row into the caller's buffer, nothing copied. The const_cast is there
    // because libpng's row type is not const; writing only reads the rows.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    // Only the pointer array's address is kept, so `rows` and `rgba` must both outlive
    // png_write_png.
    png_set_rows(png, info, rows.data());
    // Writes header, pixels and end in one call, and goes over the rows once for each Adam7 pass
    // by itself, so full rows are all it needs.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A grey picture comes out white over black, a colour one red over blue. JPEG is lossy even at
// quality 95, so tests compare its pixels with Near and not for equality.
Bytes WriteJpeg(int width, int height, bool gray, bool progressive = false)
{
    const int components = gray ? 1 : 3;
    return test::WriteJpeg(TopRedBottomBlue(width, height, components), width, height, components,
                           {.quality = 95, .progressive = progressive});
}

// Overwrites `width` bytes from `at` on, most significant first, and never grows the buffer, so
// they must already exist. For 60000 (0xea60) and width 2, i = 0 shifts by 8 and stores 0xea, i =
// 1 shifts by 0 and stores 0x60.
void PutBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// A progressive JPEG whose last scan is repeated until it has `scans` scans: each repeat is
// only a warning to the decoder, and walks the whole picture once more.
Bytes WithScans(const Bytes& progressive, int scans)
{
    std::vector<std::size_t> starts; // of the SOS markers; entropy data never holds 0xff 0xda
    for (std::size_t i = 0; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xff && progressive[i + 1] == 0xda)
            starts.push_back(i);
    EXPECT_FALSE(starts.empty());
    const auto last = progressive.begin() + static_cast<std::ptrdiff_t>(starts.back());
    // The end-of-image marker is the last two bytes. It is held back and put on again after the
    // repeats, since a decoder stops reading there.
    const auto eoi = progressive.end() - 2;
    Bytes out(progressive.begin(), eoi);
    // Counts from the scans already present: a file with 10 scans asked for 1000 gets 990 copies
    // of its last one, and a file that has enough gets none. Each copy runs from the SOS marker up
    // to the end marker, so it brings its own scan header.
    for (int i = static_cast<int>(starts.size()); i < scans; ++i)
        out.insert(out.end(), last, eoi);
    out.insert(out.end(), eoi, progressive.end());
    return out;
}

// A JPEG whose frame header claims `width` x `height`.
Bytes JpegClaiming(Bytes jpeg, std::uint32_t width, std::uint32_t height)
{
    // Searches byte by byte, from just after the two-byte start marker, for a baseline (0xc0) or
    // progressive (0xc2) frame header. The bound of sof + 9 keeps the size fields patched below
    // inside the buffer.
    std::size_t sof = 2;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xff && (jpeg[sof + 1] == 0xc0 || jpeg[sof + 1] == 0xc2)))
        ++sof;
    EXPECT_LT(sof + 9, jpeg.size());
    // After the marker come two bytes of length and one of precision, so height is at offset 5 and
    // width at 7, in that order. Each has 16 bits, so claims go up to 65535.
    PutBigEndian(jpeg, sof + 5, height, 2);
    PutBigEndian(jpeg, sof + 7, width, 2);
    return jpeg;
}

// A PNG whose header claims `width` x `height`, with a correct header checksum.
Bytes PngClaiming(Bytes png, std::uint32_t width, std::uint32_t height)
{
    // The signature takes 8 bytes and the IHDR length 4, so the chunk type is at 12, width at 16,
    // height at 20 and the checksum at 29.
    PutBigEndian(png, 16, width, 4);
    PutBigEndian(png, 20, height, 4);
    // Has to come after both sizes are patched, as it covers them: 4 bytes of type and 13 of data
    // make the 17. With a stale checksum a decoder could refuse the file for that and never get to
    // judge its size.
    PutBigEndian(png, 29, BundleCache::Crc32(&png[12], 17), 4); // IHDR's CRC covers type and data
    return png;
}

// Lets each colour channel be off by up to 24, for JPEG's loss and for rounding: 255 against 231
// passes, against 230 does not. Alpha must match exactly. The lambda takes ints so that the
// difference can go below zero.
bool Near(Color32 a, Color32 b)
{
    auto close = [](int x, int y) { return std::abs(x - y) <= 24; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && a.a == b.a;
}

// Looks at two opposite corners, which lie in different halves: a decoder that forgot to flip the
// rows would swap their colours and fail both checks.
TEST(ImageCodec, DecodesPngAndJpegWithTheBottomRowFirst)
{
    struct Case {
        const char* name;
        Bytes bytes;
        Color32 top, bottom;
    };
    const std::vector<Case> cases = {
        {"png", WritePng(16, 8), {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"jpeg", WriteJpeg(16, 16, false), {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"grey jpeg", WriteJpeg(16, 16, true), {255, 255, 255, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<TexturePtr> decoded = ImageCodec::Decode(c.bytes);
        // An ASSERT, not an EXPECT, because the next line dereferences the value, which a failed
        // decode does not have.
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Texture& texture = *decoded.value();
        EXPECT_EQ(texture.format(), TextureFormat::RGBA8);
        EXPECT_EQ(texture.pixels().size(), static_cast<std::size_t>(texture.width() * texture.height() * 4));
        EXPECT_TRUE(Near(texture.GetPixel(0, 0), c.bottom)) << "row 0 is the bottom row";
        EXPECT_TRUE(Near(texture.GetPixel(texture.width() - 1, texture.height() - 1), c.top));
    }
}

// The picture is 5 x 3 with red following x and green following y, so swapped axes, mirrored rows
// or shifted pixels all change some value. In RGB8 a row has 15 bytes, which also shows up a
// mistaken padding to four.
TEST(ImageCodec, PngEncodingRoundTripsEveryPixel)
{
    for (TextureFormat format : {TextureFormat::RGBA8, TextureFormat::RGB8}) {
        Texture texture(5, 3, format);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                texture.SetPixel(x, y,
                                 {static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 80), 7,
                                  static_cast<std::uint8_t>(255 - x)});
        Result<Bytes> png = ImageCodec::EncodePng(texture);
        ASSERT_TRUE(png.ok()) << png.error();
        EXPECT_EQ(ImageCodec::Sniff(png.value()), ImageCodec::Format::Png);
        Result<TexturePtr> back = ImageCodec::Decode(png.value());
        ASSERT_TRUE(back.ok()) << back.error();
        // Compares with what the texture itself gives back, not with the colours set above,
        // because RGB8 has no channel to keep the alpha of 255 - x in.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(back.value()->GetPixel(x, y), texture.GetPixel(x, y)) << x << "," << y;
    }
    // A default-made texture has to give an error, not an empty file.
    EXPECT_FALSE(ImageCodec::EncodePng(Texture()).ok());
}

TEST(ImageCodec, HugeDimensionsAreRefusedBeforeAnyPixelMemory)
{
    // Headers that claim 60000 x 60000 pixels (14 GB as RGBA) over a few bytes of data: taking
    // them at their word would fail the allocation, under the sanitizer loudly.
    const Bytes png = PngClaiming(WritePng(4, 4), 60000, 60000);
    const Bytes jpeg = JpegClaiming(WriteJpeg(8, 8, false), 60000, 60000);

    for (const Bytes* bytes : {&png, &jpeg}) {
        Result<TexturePtr> decoded = ImageCodec::Decode(*bytes);
        ASSERT_FALSE(decoded.ok());
        // The size in the message shows that the header's claim was the reason, and not the
        // missing pixel data, which would fail a decode too.
        EXPECT_NE(decoded.error().find("60000 x 60000"), std::string::npos) << decoded.error();
    }
    // The limit is inclusive: with maxWidth 10 a picture 11 wide is refused and one 10 wide
    // decodes.
    ImageLimits small;
    small.maxWidth = 10;
    EXPECT_FALSE(ImageCodec::Decode(WritePng(11, 2), small).ok());
    EXPECT_TRUE(ImageCodec::Decode(WritePng(10, 2), small).ok());
}

TEST(ImageCodec, APictureLargerThanItsDataIsRefusedBeforeItsPixelsAreAllocated)
{
    // Every one is within the width and height limits; what sets them apart is the pixel count
    // and how much data stands behind the header's claim.
    ImageLimits roomy;
    // Raises the pixel limit to exactly 8192 x 8192, so that the same header passes the count and
    // has to be caught by the check on the amount of data.
    roomy.maxPixels = std::size_t{8192} * 8192;
    const Bytes tinyPng = WritePng(1, 1); // 83 bytes
    struct Case {
        const char* name;
        Bytes bytes;
        ImageLimits limits;
        const char* error; // nullptr: decodes
    };
    // The default limit of 16777216 is 4096 x 4096. A claim of exactly that passes the count and
    // fails for its few bytes of data; 4097 x 4096 is 16781312 and fails on the count; 8192 x 8192
    // is four times the limit. The two plain 1024 x 1024 pictures are the counterweight: they
    // compress very well but are honest and must decode.
    const std::vector<Case> cases = {
        {"png header claiming 8192 x 8192",
         PngClaiming(tinyPng, 8192, 8192),
         {},
         "more than the limit of 16777216 pixels"},
        {"the same, pixel limit raised", PngClaiming(tinyPng, 8192, 8192), roomy, "too little data"},
        {"png header claiming 4096 x 4096", PngClaiming(tinyPng, 4096, 4096), {}, "too little data"},
        {"jpeg header claiming 4096 x 4096", JpegClaiming(WriteJpeg(8, 8, false), 4096, 4096), {}, "too little data"},
        {"jpeg claiming 4097 x 4096", JpegClaiming(WriteJpeg(8, 8, false), 4097, 4096), {}, "more than the limit"},
        {"progressive jpeg claiming 8192 x 8192",
         JpegClaiming(WriteJpeg(8, 8, false, true), 8192, 8192),
         {},
         "more than the limit"},
        // Pictures that pack well are not taken for liars.
        {"plain 1024 x 1024 png", WritePng(1024, 1024), {}, nullptr},
        {"plain 1024 x 1024 jpeg", WriteJpeg(1024, 1024, false), {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the decoder says it will hold, asked before any pixel memory: never for a
        // picture refused on its header, once for one that decodes.
        std::vector<std::size_t> reserved;
        ImageLimits limits = c.limits;
        // Only records the request and agrees to it. The list is made anew for each case, so its
        // length is the number of times this one decode asked.
        limits.reserve = [&](std::size_t bytes) -> Result<void> {
            reserved.push_back(bytes);
            return {};
        };
        Result<TexturePtr> decoded = ImageCodec::Decode(c.bytes, limits);
        if (!c.error) {
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ(decoded.value()->width(), 1024);
            ASSERT_EQ(reserved.size(), 1u);
            // For 1024 x 1024 in RGBA the pixels take 4194304 bytes. The figure reserved must
            // cover them, with what the decoder needs besides, yet stay under twice that, or a
            // memory budget would be used up by overestimates.
            EXPECT_GE(reserved[0], decoded.value()->pixels().size());
            EXPECT_LT(reserved[0], 2 * decoded.value()->pixels().size());
            continue;
        }
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
        EXPECT_TRUE(reserved.empty());
    }
}

TEST(ImageCodec, AProgressiveJpegMayHaveOnlySoManyScansAndTakeOnlySoLong)
{
    // Grey and progressive, 64 x 64: small enough that a thousand scans are still decoded quickly
    // when they are allowed.
    const Bytes progressive = WriteJpeg(64, 64, true, true);
    const Bytes manyScans = WithScans(progressive, 1000);
    ImageLimits patient;
    patient.maxScans = 1000;
    ImageLimits hurried;
    // A limit of zero is used up as soon as decoding starts, so the test does not depend on how
    // fast the machine is.
    hurried.maxDecodeTime = std::chrono::milliseconds(0);
    ImageLimits stopped;
    stopped.proceed = [] { return false; };
    struct Case {
        const char* name;
        // A pointer, so that cases share one picture; the pictures are declared before the list
        // and outlive it.
        const Bytes* bytes;
        ImageLimits limits;
        const char* error; // nullptr: decodes
    };
    const std::vector<Case> cases = {
        {"a thousand scans", &manyScans, {}, "more than 100 scans"},
        {"a thousand scans, allowed", &manyScans, patient, nullptr},
        {"an ordinary progressive picture", &progressive, {}, nullptr},
        {"out of time", &progressive, hurried, "longer than 0 ms"},
        {"stopped", &progressive, stopped, "stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<TexturePtr> decoded = ImageCodec::Decode(*c.bytes, c.limits);
        if (!c.error) {
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            // Rows run bottom first, so (0, 63) is the top left corner, which is white. Repeated
            // scans must not change the picture.
            EXPECT_TRUE(Near(decoded.value()->GetPixel(0, 63), {255, 255, 255, 255}));
            continue;
        }
        ASSERT_FALSE(decoded.ok());
        EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
    }
}

TEST(ImageCodec, APictureAskedSmallerComesOutAtMostThatSizeInItsProportions)
{
    // The last flag picks between fitting inside the frame and covering it. A side of 0 in the
    // cases below leaves that side free, to follow from the proportions.
    const PictureFit box{80, 80, false};
    const PictureFit cover{80, 80, true};
    struct Case {
        const char* name;
        Bytes bytes;
        PictureFit fit;
        int width, height; // what comes out
    };
    // For 400 x 300 and a frame of 80 x 80 the scales are 80 / 400 = 0.2 and 80 / 300 = 0.267.
    // Fitting inside takes the smaller, giving 80 x 60; covering takes the larger, giving 106.7 x
    // 80, rounded to 107 x 80. The 400 x 304 JPEG asked for width 100 is an exact quarter, 100 x
    // 76, so no further resizing is needed after the decoder's own scaling.
    const std::vector<Case> cases = {
        {"landscape png", WritePng(400, 300), box, 80, 60},
        {"portrait png", WritePng(300, 400), box, 60, 80},
        {"landscape jpeg", WriteJpeg(400, 300, false), box, 80, 60},
        {"portrait jpeg", WriteJpeg(300, 400, false), box, 60, 80},
        {"progressive jpeg", WriteJpeg(400, 300, false, true), box, 80, 60},
        {"grey jpeg", WriteJpeg(300, 400, true), box, 60, 80},
        {"jpeg scaled by its decoder alone", WriteJpeg(400, 304, false), {100, 0, false}, 100, 76},
        {"jpeg by its height alone", WriteJpeg(400, 300, false), {0, 30, false}, 40, 30},
        {"png by its width alone", WritePng(300, 400), {30, 0, false}, 30, 40},
        {"cropped to its frame: covers it", WriteJpeg(400, 300, false), cover, 107, 80},
        {"portrait png covering", WritePng(300, 400), cover, 80, 107},
        {"rgb png", WritePngAs(400, 300, PNG_FORMAT_RGB), box, 80, 60},
        {"grey png", WritePngAs(400, 300, PNG_FORMAT_GRAY), box, 80, 60},
        {"grey and alpha png", WritePngAs(400, 300, PNG_FORMAT_GA), box, 80, 60},
        {"16-bit png", WritePngAs(400, 300, PNG_FORMAT_LINEAR_RGB_ALPHA), box, 80, 60},
        {"palette png", WritePngAs(400, 300, PNG_FORMAT_RGB_COLORMAP), box, 80, 60},
        {"interlaced png", WriteInterlacedPng(300, 400, TopRedBottomBlue(300, 400, 4)), box, 60, 80},
        // Never made larger than it is.
        {"png already smaller", WritePng(40, 30), box, 40, 30},
        {"jpeg already smaller", WriteJpeg(30, 40, false), cover, 30, 40},
        {"jpeg exactly that size", WriteJpeg(80, 80, false), box, 80, 80},
        {"png asked nothing", WritePng(400, 300), {}, 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<TexturePtr> decoded = ImageCodec::Decode(c.bytes, {}, c.fit);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Texture& texture = *decoded.value();
        EXPECT_EQ(texture.width(), c.width);
        EXPECT_EQ(texture.height(), c.height);
        ASSERT_EQ(texture.pixels().size(), static_cast<std::size_t>(c.width * c.height * 4));
        // Still the same picture the right way up: the bottom row first.
        Result<TexturePtr> whole = ImageCodec::Decode(c.bytes);
        ASSERT_TRUE(whole.ok());
        const Texture& full = *whole.value();
        // The reference is the same file decoded whole, not a fixed colour, because the grey
        // formats do not come out red and blue. The corners are far from the line between the
        // halves, so shrinking mixes nothing into them.
        EXPECT_TRUE(Near(texture.GetPixel(0, 0), full.GetPixel(0, 0)));
        EXPECT_TRUE(
            Near(texture.GetPixel(c.width - 1, c.height - 1), full.GetPixel(full.width() - 1, full.height() - 1)));
    }
}

TEST(ImageCodec, ShrinkingWeighsPixelsByTheirAlpha)
{
    // Columns of opaque red and of fully transparent black, halved: each pixel that comes out is
    // red at half its opacity, not a darker red.
    const int width = 64;
    const int height = 32;
    Bytes rgba(static_cast<std::size_t>(width * height * 4), 0);
    // Eight bytes are two RGBA pixels: the first becomes opaque red, the second stays zero, that
    // is, transparent black. The width is even, so every row starts with red and the colours form
    // columns.
    for (std::size_t i = 0; i < rgba.size(); i += 8) {
        rgba[i] = 255;
        rgba[i + 3] = 255;
    }
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        Bytes png;
        if (interlaced) {
            png = WriteInterlacedPng(width, height, rgba);
        } else {
            Texture texture(width, height, TextureFormat::RGBA8);
            // The texture counts rows from the bottom and `rgba` from the top, but all rows are
            // alike here, so a plain copy will do.
            std::memcpy(texture.pixels().data(), rgba.data(), rgba.size());
            png = ImageCodec::EncodePng(texture).value();
        }
        Result<TexturePtr> decoded = ImageCodec::Decode(png, {}, {width / 2, 0, false});
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        ASSERT_EQ(decoded.value()->width(), width / 2);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{13, 7}, std::pair{31, 15}}) {
            const Color32 pixel = decoded.value()->GetPixel(x, y);
            // Of the four pixels behind each result two are red with alpha 255 and two are black
            // with alpha 0. Weighted by alpha, red is 255 * 255 / 255 = 255; a plain mean would
            // give about 128. Alpha itself is the plain mean, 127.5, rounded up to 128.
            EXPECT_EQ(pixel.r, 255);
            EXPECT_EQ(pixel.g, 0);
            EXPECT_EQ(pixel.a, 128);
        }
    }
}

TEST(ImageCodec, AnOpaquePictureShrinksToTheMeanOfItsPixels)
{
    // Blocks of 3 x 3 pixels whose red steps across and green steps down; shrunk to a third,
    // each pixel that comes out is its block's mean, opaque.
    const int width = 60;
    const int height = 30;
    // Red runs 60, 70, 80 across a block, with mean 70, and green 0, 20, 40 along the rows, with
    // mean 20. These are whole numbers, so the check below can be exact. Both sides are multiples
    // of 3, so blocks stay whole when rows are flipped, and the blue edge at x = 30 falls between
    // two blocks.
    Texture rgb(width, height, TextureFormat::RGB8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.SetPixel(x, y,
                         {static_cast<std::uint8_t>(60 + 10 * (x % 3)), static_cast<std::uint8_t>(20 * (y % 3)),
                          static_cast<std::uint8_t>(x < width / 2 ? 200 : 0), 255});
    const Bytes png = ImageCodec::EncodePng(rgb).value();
    Result<TexturePtr> decoded = ImageCodec::Decode(png, {}, {width / 3, 0, false});
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded.value()->width(), width / 3);
    ASSERT_EQ(decoded.value()->height(), height / 3);
    // Columns 9 and 10 lie on either side of the blue edge, where a filter reaching past its own
    // block would blend 200 with 0.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{9, 4}, std::pair{10, 5}, std::pair{19, 9}})
        EXPECT_EQ(decoded.value()->GetPixel(x, y), (Color32{70, 20, static_cast<std::uint8_t>(x < 10 ? 200 : 0), 255}))
            << x << ", " << y;
}

TEST(ImageCodec, DecodesUnderWayStayWithinTheMemoryBudgetWhateverTheThreads)
{
    // Four workers, four pictures, a budget with room for one or two of them at a time. Each
    // decode is held at its first row until the test lets them all go: the ones that do not
    // fit wait for room instead of decoding beside the others.
    const Bytes jpeg = WriteJpeg(256, 256, false);
    // Measured with a decode of its own, so the budgets below follow whatever the decoder asks for
    // and need no fixed figure.
    std::size_t cost = 0;
    ImageLimits measuring;
    measuring.reserve = [&](std::size_t bytes) -> Result<void> {
        cost = bytes;
        return {};
    };
    ASSERT_TRUE(ImageCodec::Decode(jpeg, measuring).ok());
    // More than the 262144 bytes of the finished pixels, because the decoder's working memory is
    // counted as well.
    ASSERT_GT(cost, std::size_t{256 * 256 * 4});

    for (const int fit : {1, 2}) {
        SCOPED_TRACE(std::to_string(fit) + " at a time");
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
        ImageLimits limits;
        // Called from the workers. Waiting gives up the mutex, so other workers can come in and
        // the test can read `held`. Once `open` is set the predicate holds at once, and later rows
        // pass without stopping.
        limits.proceed = [&] {
            std::unique_lock lock(mutex);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --held;
            return true;
        };
        std::atomic<int> decoded{0};
        std::atomic<int> failed{0};
        // The extra half of a picture's cost is room that must not let another one in: for `fit`
        // of 1 the budget is 1.5 times the cost, for 2 it is 2.5 times. The decoder is declared
        // after everything its callbacks refer to, so it is destroyed first.
        PictureDecoder decoder(limits, 4, cost * static_cast<std::size_t>(fit) + cost / 2);
        for (int i = 0; i < 4; ++i)
            decoder.Decode(std::string(jpeg.begin(), jpeg.end()),
                           [&](Result<TexturePtr> texture) { ++(texture.ok() ? decoded : failed); });
        // Every worker has a picture: `fit` of them decode, the others wait for room.
        const auto settled = [&] {
            std::lock_guard lock(mutex);
            // Both counts are needed: `held` alone could be right while the other workers have not
            // yet got as far as asking for memory.
            return held == fit && decoder.memoryUse().waiting == 4 - fit;
        };
        // Polls because nothing signals that a worker has begun to wait for room. It gives up
        // after 30000 tries of a millisecond or more, and goes on as soon as the state is reached.
        for (int tries = 0; tries < 30'000 && !settled(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(settled());
        EXPECT_EQ(decoder.memoryUse().reserved, cost * static_cast<std::size_t>(fit));
        {
            // Set under the mutex so that a worker which has just found `open` false cannot miss
            // the notification before it goes to sleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
        for (int tries = 0; tries < 30'000 && decoded + failed < 4; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(decoded.load(), 4);
        const PictureDecoder::MemoryUse use = decoder.memoryUse();
        // The peak has to equal what the held decodes reserved: pictures that wait are not
        // counted, and those let in later only take over room that was given back.
        EXPECT_EQ(use.peak, cost * static_cast<std::size_t>(fit));
        // Read right after the last callback has been counted, so a decode must give its memory
        // back before it reports its result.
        EXPECT_EQ(use.reserved, 0u);
        EXPECT_EQ(use.waiting, 0);
    }

    // A picture that needs more than the whole budget is refused at once, and the next decodes.
    PictureDecoder small({}, 2, cost - 1);
    std::promise<Result<TexturePtr>> refused;
    small.Decode(std::string(jpeg.begin(), jpeg.end()),
                 [&](Result<TexturePtr> texture) { refused.set_value(std::move(texture)); });
    // Blocks until the worker has called back; a picture left waiting for room would hang the test
    // here.
    Result<TexturePtr> answer = refused.get_future().get();
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("more than the"), std::string::npos) << answer.error();
    const Bytes tiny = WriteJpeg(16, 16, false);
    std::promise<Result<TexturePtr>> next;
    small.Decode(std::string(tiny.begin(), tiny.end()),
                 [&](Result<TexturePtr> texture) { next.set_value(std::move(texture)); });
    EXPECT_TRUE(next.get_future().get().ok());
    // The refused picture must not have been added to the peak, which therefore stays below its
    // cost.
    EXPECT_LT(small.memoryUse().peak, cost);
}

TEST(ImageCodec, ADecodeNoLongerWantedStopsWhereItIs)
{
    // The decoder's worker asks after every row; once the picture is no longer wanted it stops
    // there and then, instead of decoding the rest.
    struct Case {
        const char* name;
        Bytes bytes;
        PictureFit fit;
    };
    const std::vector<Case> cases = {
        {"jpeg", WriteJpeg(256, 512, false), {}},
        {"jpeg asked smaller", WriteJpeg(256, 512, false), {64, 64, false}},
        {"png asked smaller", WritePng(256, 512), {64, 64, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the worker counts and the test thread reads. The decoder lives in an
        // inner block, so it is gone before the count is checked.
        std::atomic<int> asked{0};
        std::promise<Result<TexturePtr>> result;
        {
            PictureDecoder decoder({}, 1);
            // The last argument is the question whether the picture is still wanted: it says yes
            // for the first ten asks and no on the eleventh, and after that it must not be asked
            // again.
            decoder.Decode(
                std::string(c.bytes.begin(), c.bytes.end()),
                [&](Result<TexturePtr> texture) { result.set_value(std::move(texture)); }, c.fit,
                [&] { return ++asked <= 10; });
            Result<TexturePtr> decoded = result.get_future().get();
            ASSERT_FALSE(decoded.ok());
            EXPECT_NE(decoded.error().find("stopped"), std::string::npos) << decoded.error();
        }
        EXPECT_EQ(asked.load(), 11) << "asked once more after it was last told to go on, of 512 rows";
    }

    // Not wanted before it started: not decoded at all.
    std::promise<Result<TexturePtr>> result;
    PictureDecoder decoder({}, 1);
    const Bytes jpeg = WriteJpeg(64, 64, false);
    // A plain int will do here: the one ask expected comes before the promise is set, and get()
    // makes that visible to this thread before the value is read.
    int asked = 0;
    // The very first answer is no, as 1 > 1000 is false, so exactly one ask shows that the
    // question comes before any row is decoded.
    decoder.Decode(
        std::string(jpeg.begin(), jpeg.end()),
        [&](Result<TexturePtr> texture) { result.set_value(std::move(texture)); }, {}, [&] { return ++asked > 1000; });
    EXPECT_FALSE(result.get_future().get().ok());
    EXPECT_EQ(asked, 1);
}

TEST(ImageCodec, BrokenBytesAreErrorsNotCrashes)
{
    const Bytes png = WritePng(32, 32);
    const Bytes jpeg = WriteJpeg(32, 32, false);
    // The damage starts at byte 40, past the signature and the whole IHDR chunk, which end at 33,
    // so the header is still valid and the decoder has to cope with what follows. XOR with a value
    // other than zero changes every byte it touches.
    Bytes corruptPng = png;
    for (std::size_t i = 40; i < corruptPng.size(); i += 7)
        corruptPng[i] ^= 0x5a;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"text", {'<', 'h', 't', 'm', 'l', '>'}},
        {"png signature alone", Bytes(png.begin(), png.begin() + 8)},
        {"png cut in half", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"png with damaged data", corruptPng},
        {"jpeg marker alone", {0xff, 0xd8, 0xff}},
        {"jpeg header cut short", Bytes(jpeg.begin(), jpeg.begin() + 40)},
    };
    for (const auto& [name, bytes] : cases) {
        Result<TexturePtr> decoded = ImageCodec::Decode(bytes);
        // EXPECT lets the remaining cases run after a failure, and the value is never touched
        // here. An error without any text counts as a failure too.
        EXPECT_FALSE(decoded.ok()) << name;
        EXPECT_FALSE(decoded.error().empty()) << name;
    }
}

} // namespace
