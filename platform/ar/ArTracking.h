#pragma once

// The AR tracking engine as the app sees it: a camera picture and where the printed marker is in
// it. A backend (backends/ar) runs the camera and the detection on threads of its own; in the
// frame's services phase it publishes the newest result, and that is all the main thread ever
// sees of it, so the frame rate never waits for a detection.
//
// Frames of reference. Poses are in the scene's camera convention: x to the right of the
// picture, y up, the camera looking down its -z axis, lengths in metres. The marker's own frame
// has its origin at the marker's centre, x along its printed top edge to the right, y out of the
// paper (up, for a marker lying on a table) and z towards its printed bottom edge, so an object
// placed in it stands on the paper the way it stands on the scene's ground.

#include "platform/Math.h"
#include "platform/Texture.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoro {

// A pinhole camera: focal lengths and principal point in pixels of a width × height picture,
// with pixel (0, 0) at the top left, as cameras deliver them.
struct CameraIntrinsics {
    int width = 0;
    int height = 0;
    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;

    bool valid() const { return width > 0 && height > 0 && fx > 0.0 && fy > 0.0; }
    friend bool operator==(const CameraIntrinsics&, const CameraIntrinsics&) = default;
};

// The stored setting that names the picture source (ArTrackingEngine::source) between runs.
inline constexpr std::string_view kArSourceSetting = "ar_source";

// Where the marker's frame is in the camera's.
struct MarkerPose {
    Vector3 position{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

enum class TrackingStatus {
    Stopped, // not asked to run
    Starting, // asked to run; the camera or file is being opened
    Running, // pictures arrive and are searched for the marker
    Unavailable, // it cannot run: `message` says why in words for the shopper
};

// What the engine knows as of the current frame.
struct TrackingSnapshot {
    TrackingStatus status = TrackingStatus::Stopped;
    std::string message; // why it is unavailable; empty otherwise
    CameraIntrinsics intrinsics; // valid once the first picture arrived
    // The newest camera picture (RGBA, rows bottom-up like every texture); it keeps its
    // identity while the engine runs and its pixels change with every new picture.
    TexturePtr picture;
    std::uint64_t pictureNumber = 0; // counts the pictures taken over; 0 before the first
    bool markerFound = false; // after the found/lost hysteresis
    MarkerPose pose; // smoothed; meaningful while markerFound
};

// The service the tracking component on the AR camera drives. Start and Stop return at once:
// opening a device happens off the main thread, and a device that never answers ends as
// Unavailable, never as a wait.
class ArTrackingEngine {
public:
    virtual ~ArTrackingEngine() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Where pictures come from (a camera device, a video file or a picture folder; empty: the
    // first camera there is). A new source is used from the next Start on.
    virtual std::string source() const = 0;
    virtual void SetSource(const std::string& source) = 0;
    // Changes only in the services phase of a frame.
    virtual const TrackingSnapshot& snapshot() const = 0;
};

} // namespace velmoro
