#pragma once

// What the viewer's AR window tests share: a camera made as a video of the printed marker.
// Header-only: it needs OpenCV and the AR backend's synthetic pictures, which these tests link
// anyway.

#include "backends/ar/detail/SyntheticScene.h"

#include <opencv2/videoio.hpp>

#include <filesystem>

namespace velmoro::test {

// A phone camera held still over the sheet, 40 cm away, as a looping video. False when it
// could not be written.
inline bool WriteStillMarkerVideo(const std::filesystem::path& file)
{
    ar::SyntheticScene scene(ar::ModelFromFieldOfView(540, 960, 50.0));
    cv::VideoWriter writer(file.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           {540, 960});
    if (!writer.isOpened())
        return false;
    for (int n = 0; n < 30; ++n)
        writer.write(scene.Render(ar::LookingAtMarker(0.4, 65, 0), 1.5, 0.6));
    return true;
}

} // namespace velmoro::test
