#pragma once

// The tracking component on the AR camera. Enabling it starts the AR tracking engine, disabling
// it stops the engine; while it runs, the camera's picture fills the view behind the 3D scene
// and `target` is kept on the printed marker, so whatever stands in `target` stands on the paper.
//
// The picture is a quad of the camera's own: the camera's image plane, unprojected through the
// engine's intrinsics far in front of the camera, so a point of the marker and the same point of
// the picture line up under any field of view. The field of view is then chosen so that the
// picture covers the whole view (cropping the sides of a landscape picture on a portrait screen).
//
// Events, all on the main thread in the update phase:
//   onTrackingEnabled(true)  once the engine runs; (false) when the component is disabled after
//   onMarkerFound            the marker is found (after the engine's hysteresis)
//   onMarkerLost             it is lost, or tracking stops while it was found

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ar/ArTracking.h"
#include "platform/ui/UiEvent.h"

#include <string>

namespace velmoro {

class Camera;
class SceneObject;

class MarkerTracking final : public Component {
public:
    static constexpr std::string_view kPictureName = "CameraPicture";
    // Where the picture sits, as a share of the camera's far plane.
    static constexpr float kPictureDepth = 0.9f;
    // The picture draws before everything else of the scene.
    static constexpr int kPictureQueue = 1000;

    Ref<SceneObject> target; // weak: kept on the marker while it is tracked

    UiEvent<bool> onTrackingEnabled;
    UiEvent<> onMarkerFound;
    UiEvent<> onMarkerLost;

    // The engine has answered since the component was enabled: it runs, or it said why it
    // cannot (`status()` tells which). False while disabled or still starting.
    bool isReady() const { return status_ == TrackingStatus::Running || status_ == TrackingStatus::Unavailable; }
    TrackingStatus status() const { return status_; }
    const std::string& message() const { return message_; }
    bool markerFound() const { return found_; }

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    void ShowPicture(const TrackingSnapshot& snapshot, Camera& camera);
    void HidePicture();
    void SetStatus(TrackingStatus status, std::string message);

    TrackingStatus status_ = TrackingStatus::Stopped;
    std::string message_;
    bool found_ = false;
    bool announced_ = false; // onTrackingEnabled(true) went out
    Ref<SceneObject> picture_;
    CameraIntrinsics pictureIntrinsics_; // what the picture's quad was made for
    float pictureDepth_ = 0.0f;
};

} // namespace velmoro
