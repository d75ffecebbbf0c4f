/*
 * Compresses packed rows of grey or RGB pixels into a JPEG held in memory, feeding libjpeg one row
 * at a time and returning a copy of its output.
 */
#include "JpegWriter.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace velmoro::test {

std::vector<std::uint8_t> WriteJpeg(std::span<const std::uint8_t> rows, int width, int height, int components,
                                    JpegForm form)
{
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    // Rows carry no padding: a 4 x 2 RGB picture has a stride of 12 and needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || (components != 1 && components != 3) ||
        rows.size() != stride * static_cast<std::size_t>(height))
        throw std::invalid_argument("WriteJpeg: the rows do not hold a picture of that size");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, form.quality, TRUE);
    // Must follow jpeg_set_defaults, which picks the stored colour space itself and would undo
    // this.
    if (form.greyOutput)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (form.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows it is given.
        auto* row = const_cast<JSAMPROW>(rows.data() + static_cast<std::size_t>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The size is final only after jpeg_finish_compress. The buffer was allocated by libjpeg but
    // belongs to the caller, so it is copied here and freed below.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

} // namespace velmoro::test
