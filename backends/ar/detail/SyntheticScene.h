#pragma once

// Camera pictures made without a camera: the printable sheet lying on a table, seen through a
// known lens from a known pose. The tests use them to check the tracker against the truth, the
// benchmark to time it, and the app ships a short video of them for machines without a camera.

#include "backends/ar/detail/CameraModel.h"
#include "platform/ar/ArTracking.h"

#include <opencv2/core.hpp>

namespace velmoro::ar {

class SyntheticScene {
public:
    // Pictures of `camera`'s size. The sheet is drawn at `sheetDotsPerInch`; the table's grain
    // comes from `seed`.
    explicit SyntheticScene(CameraModel camera, double sheetDotsPerInch = 150.0, unsigned seed = 7);

    // The picture (BGR) with the marker at `pose` in the camera's frame; noise of `noiseSigma`
    // grey levels and a Gaussian blur of `blurSigma` pixels, when above zero.
    cv::Mat Render(const MarkerPose& pose, double noiseSigma = 0.0, double blurSigma = 0.0);
    // The table alone.
    cv::Mat Empty(double noiseSigma = 0.0);

    const CameraModel& camera() const { return camera_; }

private:
    // Gaussian noise of `sigma` grey levels on every channel.
    void AddNoise(cv::Mat& picture, double sigma);

    CameraModel camera_;
    cv::Mat sheet_; // BGR
    double sheetPixelsPerMetre_;
    cv::Mat table_;
    cv::RNG rng_;
};

// The marker seen from a camera at `distance` metres from its centre, `elevation` degrees above
// the paper and `azimuth` degrees round from the sheet's bottom edge, looking at the centre.
MarkerPose LookingAtMarker(double distance, double elevation, double azimuth);

// The camera's path in the shipped video: a slow sway round the sheet, `seconds` in.
MarkerPose DemoPose(double seconds);

} // namespace velmoro::ar
