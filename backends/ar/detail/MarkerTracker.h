#pragma once

// Finds the printed marker in one picture and tells where it is: ArUco detection of the app's
// marker, its pose from the four corners (solvePnP, IPPE for squares), then the smoothing and
// hysteresis of PoseFilter.h. Not thread-safe: one tracker per tracking thread.

#include "backends/ar/detail/CameraModel.h"
#include "backends/ar/detail/PoseFilter.h"

#include <optional>
#include <vector>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>

namespace velmoro::ar {

// OpenCV's camera frame (x right, y down, looking down +z) and marker frame (z out of the
// paper, y towards the top edge) to the scene's conventions (ArTracking.h), and back.
MarkerPose PoseFromOpenCv(const cv::Vec3d& rvec, const cv::Vec3d& tvec);
void PoseToOpenCv(const MarkerPose& pose, cv::Vec3d& rvec, cv::Vec3d& tvec);

class MarkerTracker {
public:
    struct Outcome {
        std::optional<MarkerPose> raw; // this picture's own pose, when the marker is in it
        bool found = false; // after the hysteresis
        MarkerPose pose; // smoothed
    };

    explicit MarkerTracker(CameraModel camera, double markerSide = 0.08);

    // A picture (8-bit grey or BGR) taken at `seconds`.
    Outcome Track(const cv::Mat& picture, double seconds);
    // The pose in one picture alone, without smoothing or hysteresis.
    std::optional<MarkerPose> Detect(const cv::Mat& picture);

    const CameraModel& camera() const { return camera_; }

private:
    CameraModel camera_;
    cv::Matx33d matrix_;
    std::vector<cv::Point3f> objectPoints_;
    cv::Ptr<cv::aruco::Dictionary> dictionary_;
    cv::Ptr<cv::aruco::DetectorParameters> parameters_;
    PoseSmoother smoother_;
    std::optional<cv::Vec3d> lastRvec_; // to pick between IPPE's two answers for a flat view
    // Kept between pictures so detection does not allocate each time.
    cv::Mat grey_;
    std::vector<std::vector<cv::Point2f>> corners_;
    std::vector<int> ids_;
};

} // namespace velmoro::ar
