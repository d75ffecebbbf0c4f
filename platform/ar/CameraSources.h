#pragma once

// The picture sources AR can be offered: the cameras this computer has, as the kernel lists
// them (a capture device /dev/videoN with the name its driver gives it), and a test of any
// source a person names, so that a choice is refused with its reason when it is made rather
// than when AR starts.

#include "platform/Result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmoro {

struct FoundCamera {
    std::string device; // "/dev/video0"
    std::string name; // "Integrated Camera: Integrated C"; the device's own name when none is given
};

// The capture devices in `classes` (/sys/class/video4linux) whose node is in `devices`, in their
// number's order. A camera's second node (index 1 and up: its metadata) is left out.
std::vector<FoundCamera> FindCameras(const std::filesystem::path& devices = "/dev",
                                     const std::filesystem::path& classes = "/sys/class/video4linux");

// Whether `source` can give pictures: empty (the first camera there is), a camera device this
// user may open, a video file that can be read, or a folder with PNG or JPEG pictures. The
// reason is a sentence for the shopper.
Result<void> CheckArSource(const std::string& source);

} // namespace velmoro
