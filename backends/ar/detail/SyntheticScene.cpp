/*
 * Draws test pictures of the marker sheet on a table. The constructor prepares the sheet and the
 * table once; Render turns a pose into OpenCV's frame, projects the sheet's four corners through
 * the lens, warps the sheet onto a copy of the table, then blurs and adds noise. The table's grain
 * and the noise draw from one generator, so a picture's noise depends on the seed and on the noisy
 * calls before it. LookingAtMarker and DemoPose supply poses in the form Render takes.
 */
#include "SyntheticScene.h"

#include "backends/ar/detail/MarkerDesign.h"
#include "backends/ar/detail/MarkerTracker.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <vector>

namespace velmoro::ar {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A light oak table top: warm base, long grain along x, a soft light fall-off.
cv::Mat Table(int width, int height, cv::RNG& rng)
{
    // The resize stretches this noise 2 times across and 8 times down, so the 6 by 0.6 blur ends
    // up about 12 by 5 pixels and the streaks run along x.
    cv::Mat grain(height / 8 + 1, width / 2 + 1, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 1.0);
    cv::GaussianBlur(grain, grain, {0, 0}, 6.0, 0.6);
    cv::resize(grain, grain, {width, height}, 0, 0, cv::INTER_CUBIC);
    cv::Mat table(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width * 0.45) / width, dy = (y - height * 0.35) / height;
            const double light = 1.0 - 0.35 * (dx * dx + dy * dy);
            const double n = double(grain.at<float>(y, x));
            const double g = n * 18.0 + 6.0 * std::sin(x * 0.02 + n * 2.0);
            table.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>((92 + g) * light), cv::saturate_cast<uchar>((140 + g) * light),
                          cv::saturate_cast<uchar>((182 + g) * light));
        }
    return table;
}

} // namespace

SyntheticScene::SyntheticScene(CameraModel camera, double sheetDotsPerInch, unsigned seed)
    : camera_(std::move(camera)),
      sheetPixelsPerMetre_(sheetDotsPerInch / 0.0254),
      rng_(seed)
{
    cv::cvtColor(DrawSheet(sheetDotsPerInch), sheet_, cv::COLOR_GRAY2BGR);
    table_ = Table(camera_.intrinsics.width, camera_.intrinsics.height, rng_);
}

void SyntheticScene::AddNoise(cv::Mat& picture, double sigma)
{
    if (sigma <= 0.0)
        return;
    // Signed 16-bit holds negative noise and sums past 255; the conversion back saturates, so 250
    // + 10 gives 255 and does not wrap.
    cv::Mat noise(picture.size(), CV_16SC3);
    rng_.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat wide;
    picture.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(picture, CV_8UC3);
}

cv::Mat SyntheticScene::Empty(double noiseSigma)
{
    cv::Mat picture = table_.clone();
    AddNoise(picture, noiseSigma);
    return picture;
}

cv::Mat SyntheticScene::Render(const MarkerPose& pose, double noiseSigma, double blurSigma)
{
    cv::Vec3d rvec, tvec;
    PoseToOpenCv(pose, rvec, tvec);
    // The sheet's corners in OpenCV's marker frame (y towards the sheet's top edge).
    const double w = sheet_.cols / sheetPixelsPerMetre_, h = sheet_.rows / sheetPixelsPerMetre_;
    // The marker's centre is the origin, so the left edge is negative, and with y upwards the
    // bottom edge is the top minus the sheet's height.
    const double left = -kMarkerCentreX, right = w - kMarkerCentreX;
    const double top = kMarkerCentreY, bottom = kMarkerCentreY - h;
    std::vector<cv::Point3d> corners = {{left, top, 0}, {right, top, 0}, {right, bottom, 0}, {left, bottom, 0}};
    std::vector<cv::Point2d> projected;
    cv::projectPoints(corners, rvec, tvec, camera_.Matrix(), camera_.distortion, projected);
    // Same corner order as above, from the top left clockwise, since the homography pairs them by
    // index.
    std::vector<cv::Point2f> from = {
        {0.0f, 0.0f}, {float(sheet_.cols), 0.0f}, {float(sheet_.cols), float(sheet_.rows)}, {0.0f, float(sheet_.rows)}};
    std::vector<cv::Point2f> to(projected.begin(), projected.end());
    const cv::Mat homography = cv::getPerspectiveTransform(from, to);

    cv::Mat picture = table_.clone();
    // The transparent border leaves the table's pixels wherever the sheet does not reach.
    cv::warpPerspective(sheet_, picture, homography, picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (blurSigma > 0.0)
        cv::GaussianBlur(picture, picture, {0, 0}, blurSigma);
    // Noise comes after the blur, as a sensor adds it, so it stays sharp from pixel to pixel.
    AddNoise(picture, noiseSigma);
    return picture;
}

MarkerPose LookingAtMarker(double distance, double elevation, double azimuth)
{
    const double e = elevation * kPi / 180.0, a = azimuth * kPi / 180.0;
    // The marker's frame: y out of the paper, z towards the sheet's bottom edge.
    const glm::vec3 eye(static_cast<float>(distance * std::cos(e) * std::sin(a)),
                        static_cast<float>(distance * std::sin(e)),
                        static_cast<float>(distance * std::cos(e) * std::cos(a)));
    // Up is the paper's normal, so the elevation must stay short of 90 degrees, where it would be
    // parallel to the line of sight.
    const glm::mat4 view = glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The marker is the origin, so the view's translation is its centre in the camera's frame: (0,
    // 0, -distance).
    return {glm::vec3(view[3]), glm::normalize(glm::quat_cast(glm::mat3(view)))};
}

MarkerPose DemoPose(double seconds)
{
    // One loop takes 6 seconds and ends where it began: distance 0.37 to 0.43 m (two swings a
    // loop), elevation 52 to 64 degrees, azimuth 18 either way.
    const double phase = 2.0 * kPi * seconds / 6.0;
    return LookingAtMarker(0.40 + 0.03 * std::sin(phase * 2.0), 58.0 + 6.0 * std::sin(phase), 18.0 * std::sin(phase));
}

} // namespace velmoro::ar
