/*
 * Draws the printable marker sheet and writes pictures as PNG files that state their own
 * resolution. DrawSheet lays everything out in metres and converts to pixels at one resolution;
 * WritePngWithResolution has to be given that same value, or the printed square misses its stated
 * size. OpenCV encodes the PNG, and the resolution chunk is built by hand and spliced into its
 * bytes. The tracker uses the same MarkerDictionary and kMarkerId, so a change to either makes
 * sheets already printed useless.
 */
#include "MarkerDesign.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

namespace velmoro::ar {

namespace {

constexpr double kMetresPerInch = 0.0254;

// The table-driven CRC that PNG uses, without its final inversion: the caller has to XOR the
// result with 0xFFFFFFFF. Returning the running value lets a sum continue over a further block
// through `crc`.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

// PNG stores numbers with the highest byte first: 11811, or 0x2E23, is appended as 00 00 2E 23.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Text centred on `centreX` with its baseline at `baselineY`.
void CentredText(cv::Mat& sheet, const std::string& text, int centreX, int baselineY, double scale, int thickness)
{
    int base = 0;
    cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &base);
    cv::putText(sheet, text, {centreX - size.width / 2, baselineY}, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0),
                thickness, cv::LINE_AA);
}

} // namespace

cv::Ptr<cv::aruco::Dictionary> MarkerDictionary() { return cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_50); }

cv::Mat DrawMarkerSquare(int pixels)
{
    cv::Mat marker;
    // The last argument is the black border's width in cells. With it the 4 × 4 pattern spans 6 ×
    // 6 cells, and `pixels` covers the border too.
    cv::aruco::drawMarker(MarkerDictionary(), kMarkerId, pixels, marker, 1);
    return marker;
}

// The 80 is plain text and does not follow kMarkerSide, so the two have to be changed together.
std::string PrintedSizeText() { return "Print at actual size: the black square is 80 mm wide."; }

cv::Mat DrawSheet(double dotsPerInch)
{
    const double perMetre = dotsPerInch / kMetresPerInch;
    // Rounds to the nearest pixel: at 300 dots per inch a metre is about 11811 pixels, and the
    // 0.08 m square becomes 945.
    auto px = [perMetre](double metres) { return static_cast<int>(std::lround(metres * perMetre)); };
    cv::Mat sheet(px(kSheetHeight), px(kSheetWidth), CV_8UC1, cv::Scalar(255));

    const int side = px(kMarkerSide);
    const int left = px(kMarkerCentreX) - side / 2;
    const int top = px(kMarkerCentreY) - side / 2;
    // The rectangle is a view into the sheet, so copyTo writes the sheet's own pixels. That needs
    // equal size and type; otherwise copyTo would allocate a new buffer and leave the sheet blank.
    DrawMarkerSquare(side).copyTo(sheet(cv::Rect(left, top, side, side)));

    const int centre = sheet.cols / 2;
    const double textScale = dotsPerInch / 300.0;
    // Strokes are given for 300 dots per inch and never fall below one pixel: thick(2) at 72 is
    // 0.48, which rounds to 0 and is raised to 1.
    auto thick = [textScale](double t) { return std::max(1, static_cast<int>(std::lround(t * textScale))); };
    CentredText(sheet, "Velmoro try-on marker", centre, px(0.040), 2.6 * textScale, thick(6));
    CentredText(sheet, PrintedSizeText(), centre, top + side + px(0.018), 1.45 * textScale, thick(3));
    CentredText(sheet, "Print at 100 % (no \"fit to page\"), then check the ruler below.", centre,
                top + side + px(0.028), 1.2 * textScale, thick(2));

    // A 50 mm ruler with a tick every 10 mm.
    const int rulerY = top + side + px(0.045);
    const int rulerLeft = centre - px(0.025);
    cv::line(sheet, {rulerLeft, rulerY}, {rulerLeft + px(0.050), rulerY}, cv::Scalar(0), thick(4));
    for (int mm = 0; mm <= 50; mm += 10) {
        // Each tick is rounded from the ruler's left end, so errors do not add up: at 300 dots per
        // inch the last one lies at 591, not at 5 × 118 = 590.
        const int x = rulerLeft + px(mm / 1000.0);
        cv::line(sheet, {x, rulerY - px(0.004)}, {x, rulerY}, cv::Scalar(0), thick(4));
    }
    CentredText(sheet, "50 mm", centre, rulerY + px(0.010), 1.2 * textScale, thick(2));

    CentredText(sheet, "Lay the sheet flat, open a watch, tap Try on", centre, px(0.250), 1.3 * textScale, thick(2));
    CentredText(sheet, "and point the camera at the square.", centre, px(0.261), 1.3 * textScale, thick(2));
    return sheet;
}

Result<void> WritePngWithResolution(const cv::Mat& image, double dotsPerInch, const std::filesystem::path& file)
{
    std::vector<std::uint8_t> png;
    if (!cv::imencode(".png", image, png) || png.size() < 33)
        return Error{"the picture could not be encoded as PNG"};
    // The pHYs chunk (pixels per metre, both ways) goes right after the 8-byte signature and
    // the 25-byte IHDR chunk.
    std::vector<std::uint8_t> chunk;
    // The length counts only the data: two 4-byte numbers and the unit byte.
    PutBigEndian(chunk, 9);
    const std::size_t typeAt = chunk.size();
    for (char c : {'p', 'H', 'Y', 's'})
        chunk.push_back(static_cast<std::uint8_t>(c));
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dotsPerInch / kMetresPerInch));
    PutBigEndian(chunk, perMetre);
    PutBigEndian(chunk, perMetre);
    chunk.push_back(1); // the unit is the metre
    // The checksum covers type and data but not the length, hence typeAt.
    PutBigEndian(chunk, Crc32(chunk.data() + typeAt, chunk.size() - typeAt) ^ 0xFFFFFFFFu);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Also catches a file that could not be opened, since the stream stays failed through the
    // write.
    if (!out)
        return Error{"could not write " + file.string()};
    return {};
}

} // namespace velmoro::ar
