/*
 * Saves textures as PNG files and loads them back as RGBA8. Write encodes in memory, stores the
 * bytes under a temporary name and renames that file once it has closed without error. Read checks
 * the signature, lets ReadHeader set up the conversion and learn the size, allocates the texture,
 * then has ReadBody decode straight into it. libpng reports failure by a long jump, which both
 * helpers turn into false, with the message left in Reader for CannotRead.
 */
#include "PngFile.h"

#include "backends/ImageCodec.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmoro {

namespace {

// At this limit an RGBA8 picture already takes 16384 * 16384 * 4 bytes, which is 1 GiB.
constexpr png_uint_32 kMaxSide = 16384;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng requires that an error handler does not return, so this one keeps the message and jumps
// to the latest setjmp.
void OnPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error)
        *error = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Owns libpng's read state on every way out of Read. libpng holds a pointer to `error`, so a
// Reader must stay where it is once ReadHeader has run.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string error;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Reads the header and sets up the conversion to 8-bit RGBA.
bool ReadHeader(Reader& reader, std::FILE* in, png_uint_32& width, png_uint_32& height)
{
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.error, OnPngError, OnPngWarning);
    if (!reader.png)
        return false;
    reader.info = png_create_info_struct(reader.png);
    // The jump target is valid only while this function runs, so ReadBody has to set its own.
    if (!reader.info || setjmp(png_jmpbuf(reader.png)))
        return false;
    png_init_io(reader.png, in);
    png_set_user_limits(reader.png, kMaxSide, kMaxSide);
    png_read_info(reader.png, reader.info);
    width = png_get_image_width(reader.png, reader.info);
    height = png_get_image_height(reader.png, reader.info);
    // Palettes, low bit depths and transparency chunks expand first, 16-bit samples drop to 8,
    // grey becomes RGB, and an opaque alpha is added where there is none.
    png_set_expand(reader.png);
    png_set_strip_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    png_set_add_alpha(reader.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    // The caller's rows are spaced width * 4 bytes apart, so any other row size is refused before
    // decoding could overrun them.
    return png_get_rowbytes(reader.png, reader.info) == static_cast<std::size_t>(width) * 4;
}

bool ReadBody(Reader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    png_read_end(reader.png, nullptr);
    return true;
}

Error CannotRead(const std::filesystem::path& file, const Reader& reader)
{
    return Error{"cannot read " + file.string() + (reader.error.empty() ? "" : ": " + reader.error), ErrorKind::Io};
}

} // namespace

Result<void> PngFile::Write(const Texture& texture, const std::filesystem::path& file)
{
    Result<std::vector<std::uint8_t>> png = ImageCodec::EncodePng(texture);
    if (!png)
        return Error{"cannot write " + file.string() + ": " + png.error(), ErrorKind::Io};
    // The temporary sits beside the target, so the rename stays within one file system; the
    // process id keeps two processes from sharing it.
    std::filesystem::path temporary = file;
    temporary += ".part" + std::to_string(::getpid());
    File out(std::fopen(temporary.c_str(), "wb"));
    if (!out)
        return Error{"cannot write " + file.string(), ErrorKind::Io};
    const std::vector<std::uint8_t>& bytes = png.value();
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    // fclose flushes the last buffered bytes, so a full disk may show only here; release()
    // prevents a second close.
    bool closed = std::fclose(out.release()) == 0;
    std::error_code ignored;
    if (!written || !closed) {
        std::filesystem::remove(temporary, ignored);
        return Error{"cannot write " + file.string(), ErrorKind::Io};
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, file, renamed);
    if (renamed) {
        std::filesystem::remove(temporary, ignored);
        return Error{"cannot write " + file.string() + ": " + renamed.message(), ErrorKind::Io};
    }
    return {};
}

Result<TexturePtr> PngFile::Read(const std::filesystem::path& file)
{
    File in(std::fopen(file.c_str(), "rb"));
    if (!in)
        return Error{"cannot open " + file.string(), ErrorKind::Io};
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, in.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return Error{file.string() + " is not a PNG file", ErrorKind::Data};
    // libpng is not told that the signature was consumed, so it must find it again at the start.
    std::rewind(in.get());
    Reader reader;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!ReadHeader(reader, in.get(), width, height))
        return CannotRead(file, reader);
    auto result = std::make_shared<Texture>(static_cast<int>(width), static_cast<int>(height), TextureFormat::RGBA8);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<png_bytep> rows(height);
    // PNG's first row goes to the end of the texture: with height 3, rows 0, 1, 2 land in 2, 1, 0.
    for (png_uint_32 row = 0; row < height; ++row)
        rows[row] = result->pixels().data() + static_cast<std::size_t>(height - 1 - row) * stride;
    if (!ReadBody(reader, rows.data()))
        return CannotRead(file, reader);
    result->MarkChanged();
    return result;
}

} // namespace velmoro
