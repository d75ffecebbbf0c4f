#pragma once

// Where the tracker's pictures come from, named by one text (the --ar-source option or the
// settings row):
//   /dev/videoN       a V4L2 camera, read as fast as it delivers
//   a video file      played at its own frame rate, from the start again at its end
//   a folder          its pictures (PNG, JPEG, BMP) in name order at kFolderRate, looping; a
//                     picture may be as large as a downloaded one (16 megapixels, 8192 pixels
//                     a side), a larger one ends the source with a message; a folder of one
//                     picture is decoded once
// Sources block in Read until a picture is due; they run on the tracking engine's capture
// thread, never on the main thread.

#include "platform/Result.h"

#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace velmoro::ar {

struct SourcePicture {
    cv::Mat bgr; // may share its pixels with the source's other pictures: read them, never write
    double seconds = 0.0; // when it was taken: the camera's clock, or its place in a file
};

class FrameSource {
public:
    static constexpr double kFolderRate = 30.0;

    virtual ~FrameSource() = default;
    // The next picture, waiting until it is due; a failure ends the source.
    virtual Result<SourcePicture> Read() = 0;
    virtual std::string description() const = 0;
};

// The first /dev/videoN that exists, or empty.
std::string FindCamera();

// Opens what `spec` names. A failure says, in words for the shopper, why nothing can be shown.
Result<std::unique_ptr<FrameSource>> OpenFrameSource(const std::string& spec);

} // namespace velmoro::ar
