/*
 * Finds the printed marker in a picture and turns its four corners into a pose in the scene's
 * axes. Track is the step for each picture: Detect searches and solves, then the smoother receives
 * the raw pose, or null, with the picture's time. Detect remembers its last rotation and reuses
 * its buffers, so pictures have to come in order and from one thread at a time.
 */
#include "MarkerTracker.h"

#include "backends/ar/detail/MarkerDesign.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace velmoro::ar {

namespace {

// Scene camera from OpenCV camera: y and z flip. Scene marker from OpenCV marker:
// (x, y, z) -> (x, z, -y). Both are proper rotations.
const cv::Matx33d kCameraFlip(1, 0, 0, 0, -1, 0, 0, 0, -1);
const cv::Matx33d kMarkerAxes(1, 0, 0, 0, 0, 1, 0, -1, 0);

Quaternion ToQuaternion(const cv::Matx33d& r)
{
    glm::mat3 m;
    // glm indexes by column first and OpenCV by row first, hence the swapped indices.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m[col][row] = static_cast<float>(r(row, col));
    return glm::normalize(glm::quat_cast(m));
}

cv::Matx33d ToMatrix(const Quaternion& q)
{
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    cv::Matx33d r;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            r(row, col) = double(m[col][row]);
    return r;
}

// The angle in radians of the rotation leading from a to b, which is the length of its Rodrigues
// vector. Subtracting the vectors themselves would mislead: turns of 179 and -179 degrees about
// one axis are 2 degrees apart, not 358.
double AngleBetween(const cv::Vec3d& a, const cv::Vec3d& b)
{
    cv::Matx33d ra, rb;
    cv::Rodrigues(a, ra);
    cv::Rodrigues(b, rb);
    cv::Vec3d d;
    cv::Rodrigues(ra.t() * rb, d);
    return cv::norm(d);
}

} // namespace

MarkerPose PoseFromOpenCv(const cv::Vec3d& rvec, const cv::Vec3d& tvec)
{
    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    // The position needs only the camera flip: a marker 0.5 m ahead has z = 0.5 in OpenCV and -0.5
    // in the scene. The rotation below also needs the marker's axes, transposed to lead from scene
    // marker back to OpenCV marker.
    const cv::Vec3d t = kCameraFlip * tvec;
    return {Vector3(static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2])),
            ToQuaternion(kCameraFlip * r * kMarkerAxes.t())};
}

// The inverse of PoseFromOpenCv. Both constant matrices are rotations, so their transposes undo
// them.
void PoseToOpenCv(const MarkerPose& pose, cv::Vec3d& rvec, cv::Vec3d& tvec)
{
    const cv::Matx33d r = kCameraFlip.t() * ToMatrix(pose.rotation) * kMarkerAxes;
    cv::Rodrigues(r, rvec);
    tvec = kCameraFlip.t() * cv::Vec3d(double(pose.position.x), double(pose.position.y), double(pose.position.z));
}

// matrix_ is made from the member, as the parameter has been moved from, so camera_ has to be
// declared before matrix_.
MarkerTracker::MarkerTracker(CameraModel camera, double markerSide)
    : camera_(std::move(camera)),
      matrix_(camera_.Matrix()),
      dictionary_(MarkerDictionary()),
      parameters_(cv::aruco::DetectorParameters::create())
{
    parameters_->cornerRefinementMethod = cv::aruco::CORNER_REFINE_SUBPIX;
    const auto h = static_cast<float>(markerSide / 2.0);
    // The order IPPE_SQUARE asks for: top left, top right, bottom right, bottom left.
    objectPoints_ = {{-h, h, 0.0f}, {h, h, 0.0f}, {h, -h, 0.0f}, {-h, -h, 0.0f}};
}

std::optional<MarkerPose> MarkerTracker::Detect(const cv::Mat& picture)
{
    if (picture.empty())
        return std::nullopt;
    const cv::Mat* grey = &picture;
    if (picture.channels() != 1) {
        cv::cvtColor(picture, grey_, picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        grey = &grey_;
    }
    cv::aruco::detectMarkers(*grey, dictionary_, corners_, ids_, parameters_);
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        // The first marker with the right id decides; a second copy in the picture is not tried,
        // even if this one gives no pose.
        if (ids_[i] != kMarkerId)
            continue;
        std::vector<cv::Mat> rvecs, tvecs;
        cv::Mat errors;
        const int solutions =
            cv::solvePnPGeneric(objectPoints_, corners_[i], matrix_, camera_.distortion, rvecs, tvecs, false,
                                cv::SOLVEPNP_IPPE_SQUARE, cv::noArray(), cv::noArray(), errors);
        if (solutions < 1)
            return std::nullopt;
        errors.convertTo(errors, CV_64F);
        // OpenCV sorts the solutions by reprojection error, so 0 is the best fit. The second is
        // considered only when close: errors of 0.2 and 0.3 qualify (0.3 < 0.35), 0.2 and 0.5 do
        // not. The added 0.05 keeps the test usable when the best error is almost zero.
        int pick = 0;
        // Seen nearly face on, the square's two poses explain the corners almost equally well;
        // the one nearer the last picture's keeps the watch from flipping.
        if (solutions > 1 && lastRvec_ && errors.at<double>(1) < 1.5 * errors.at<double>(0) + 0.05 &&
            AngleBetween(*lastRvec_, cv::Vec3d(rvecs[1])) < AngleBetween(*lastRvec_, cv::Vec3d(rvecs[0])))
            pick = 1;
        const cv::Vec3d rvec(rvecs[static_cast<std::size_t>(pick)]);
        const cv::Vec3d tvec(tvecs[static_cast<std::size_t>(pick)]);
        // A marker at or behind the camera cannot have been seen. NaN passes the first comparison,
        // so isfinite has to catch it.
        if (tvec[2] <= 0.0 || !std::isfinite(tvec[2]))
            return std::nullopt;
        // Kept in OpenCV's axes and replaced only on success, so missed pictures do not erase it.
        lastRvec_ = rvec;
        return PoseFromOpenCv(rvec, tvec);
    }
    return std::nullopt;
}

MarkerTracker::Outcome MarkerTracker::Track(const cv::Mat& picture, double seconds)
{
    Outcome outcome;
    outcome.raw = Detect(picture);
    // Misses are passed on too, as null, and the smoother's `found`, not the raw detection, is
    // what callers get.
    const PoseSmoother::Output smoothed = smoother_.Update(outcome.raw ? &*outcome.raw : nullptr, seconds);
    outcome.found = smoothed.found;
    outcome.pose = smoothed.pose;
    return outcome;
}

} // namespace velmoro::ar
