/*
 * Builds the pinhole matrix and lens distortion for pose solving, either from a field of view or
 * from a calibration file, and fits a model to another picture size. A loaded model holds for the
 * size named in its file, so it has to go through ScaledTo before it serves pictures of another
 * size.
 */
#include "CameraModel.h"

#include <opencv2/core/persistence.hpp>

#include <cmath>
#include <string>

namespace velmoro::ar {

cv::Matx33d CameraModel::Matrix() const
{
    return {intrinsics.fx, 0.0, intrinsics.cx, 0.0, intrinsics.fy, intrinsics.cy, 0.0, 0.0, 1.0};
}

CameraModel ModelFromFieldOfView(int width, int height, double horizontalDegrees)
{
    // Half the width over the tangent of half the angle; dividing by 360 halves the angle and
    // turns degrees into radians at once. 1280 pixels at 60 degrees give 640 / tan(30°), about
    // 1108.5.
    const double f = 0.5 * width / std::tan(horizontalDegrees * 3.14159265358979323846 / 360.0);
    return {{width, height, f, f, 0.5 * width, 0.5 * height}, {}};
}

Result<CameraModel> LoadCalibration(const std::filesystem::path& file)
{
    const std::string where = "calibration " + file.string() + ": ";
    cv::FileStorage storage;
    try {
        if (!storage.open(file.string(), cv::FileStorage::READ))
            return Error{where + "the file cannot be read"};
        cv::Mat matrix, distortion;
        int width = 0, height = 0;
        storage["camera_matrix"] >> matrix;
        storage["distortion_coefficients"] >> distortion;
        storage["image_width"] >> width;
        storage["image_height"] >> height;
        if (matrix.rows != 3 || matrix.cols != 3)
            return Error{where + "it has no 3 × 3 camera_matrix"};
        // The file may hold floats or integers, and at<double> does not convert, so this has to
        // come first.
        matrix.convertTo(matrix, CV_64F);
        CameraModel model{{width, height, matrix.at<double>(0, 0), matrix.at<double>(1, 1), matrix.at<double>(0, 2),
                           matrix.at<double>(1, 2)},
                          {}};
        if (!model.intrinsics.valid())
            return Error{where + "it needs image_width, image_height and positive focal lengths"};
        if (!distortion.empty()) {
            const int count = static_cast<int>(distortion.total());
            if (count != 4 && count != 5 && count != 8 && count != 12 && count != 14)
                return Error{where + "distortion_coefficients must hold 4, 5, 8, 12 or 14 numbers"};
            distortion.reshape(1, 1).convertTo(model.distortion, CV_64F);
        }
        return model;
    } catch (const cv::Exception& e) {
        return Error{where + "it is not a calibration in OpenCV's form (" + e.msg + ")"};
    }
}

Result<CameraModel> ScaledTo(const CameraModel& model, int width, int height)
{
    const CameraIntrinsics& in = model.intrinsics;
    if (in.width == width && in.height == height)
        return model;
    const double sx = double(width) / in.width;
    const double sy = double(height) / in.height;
    // A difference of up to 1 % passes as rounding. From 1920 × 1080, 1280 × 720 gives 0.667 both
    // ways, while 640 × 480 gives 0.333 against 0.444 and fails.
    if (std::abs(sx - sy) > 0.01 * sx)
        return Error{"the calibration was made for " + std::to_string(in.width) + " × " + std::to_string(in.height) +
                     " pictures, the camera gives " + std::to_string(width) + " × " + std::to_string(height)};
    // The distortion stays as it is: its coefficients act on normalised coordinates, not on
    // pixels.
    CameraModel scaled = model;
    scaled.intrinsics = {width, height, in.fx * sx, in.fy * sy, in.cx * sx, in.cy * sy};
    return scaled;
}

} // namespace velmoro::ar
