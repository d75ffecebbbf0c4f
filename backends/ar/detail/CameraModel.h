#pragma once

// What the tracker knows of the camera's lens: the pinhole intrinsics and, from a calibration,
// the lens distortion. A calibration file is OpenCV's own YAML (or XML) form as its calibration
// tool writes it: "camera_matrix", "distortion_coefficients", "image_width", "image_height".
// Without one, the intrinsics follow from the picture's size and a horizontal field of view.

#include "platform/Result.h"
#include "platform/ar/ArTracking.h"

#include <filesystem>

#include <opencv2/core.hpp>

namespace velmoro::ar {

struct CameraModel {
    CameraIntrinsics intrinsics;
    cv::Mat distortion; // empty: none

    cv::Matx33d Matrix() const;
};

// An ideal lens of `horizontalDegrees` across a width × height picture, centred.
CameraModel ModelFromFieldOfView(int width, int height, double horizontalDegrees);

// A calibration file's camera. The file's picture size may differ from the camera's actual
// one in scale (a calibration made at 1920 × 1080 used at 1280 × 720); ScaledTo adapts it.
Result<CameraModel> LoadCalibration(const std::filesystem::path& file);
// The model for pictures of width × height, or a failure when the proportions differ.
Result<CameraModel> ScaledTo(const CameraModel& model, int width, int height);

} // namespace velmoro::ar
