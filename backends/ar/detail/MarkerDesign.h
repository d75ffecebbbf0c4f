#pragma once

// The printed marker the app tracks, and the sheet it ships on. One marker of OpenCV's 4 × 4
// ArUco dictionary, printed with a black square of kMarkerSide on an A4 sheet that says so, with
// a ruler to check the print. The sheet is a PNG that carries its resolution, so printing it at
// "actual size" gives the stated size.

#include "platform/Result.h"

#include <filesystem>
#include <string>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>

namespace velmoro::ar {

inline constexpr int kMarkerId = 23;
inline constexpr double kMarkerSide = 0.08; // metres: the black square's side on paper
inline constexpr double kSheetWidth = 0.210; // A4, portrait
inline constexpr double kSheetHeight = 0.297;
// The marker's centre on the sheet, from its top left corner, in metres.
inline constexpr double kMarkerCentreX = kSheetWidth / 2.0;
inline constexpr double kMarkerCentreY = 0.135;

cv::Ptr<cv::aruco::Dictionary> MarkerDictionary();

// The marker's black square, `pixels` on a side, black on white (one channel).
cv::Mat DrawMarkerSquare(int pixels);

// The whole printable sheet at `dotsPerInch`, white paper with the marker, its printed size in
// words, a 50 mm ruler and the app's name (one channel).
cv::Mat DrawSheet(double dotsPerInch);

// Writes `image` as PNG with its physical resolution recorded, so printers keep the size.
Result<void> WritePngWithResolution(const cv::Mat& image, double dotsPerInch, const std::filesystem::path& file);

// "Print at actual size: the black square is 80 mm wide."
std::string PrintedSizeText();

} // namespace velmoro::ar
