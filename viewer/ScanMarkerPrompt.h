#pragma once

// The AR view's prompt, on ARcontroller.scanMarker: while the camera starts it says so, while
// the marker is not in the picture it asks the shopper to point the camera at it, and once the
// marker is found it steps aside. When there is no camera it shows why instead, with the way
// to the 3D view. It reads the camera's tracking component through ARcontroller.

#include "platform/Component.h"
#include "platform/Object.h"

#include <string_view>

namespace velmoro {

class SceneObject;
class TextLabel;

class ScanMarkerPrompt final : public Component {
public:
    static constexpr std::string_view kStarting = "Starting the camera…";
    static constexpr std::string_view kScan = "Point the camera at the Velmoro marker";
    static constexpr std::string_view kNoTracking = "The camera view is not available.";

    // Scene references, weak.
    Ref<SceneObject> promptCard; // the hint at the bottom
    Ref<TextLabel> promptText;
    Ref<SceneObject> noCameraCard; // why there is no camera picture, and the 3D view's button
    Ref<TextLabel> noCameraText;

protected:
    void OnEnable() override { Update(); }
    void Update() override;
};

} // namespace velmoro
