#pragma once

// The phone's orientation on a desktop: the window stays a portrait phone, and the way the
// "phone" is held is set by hand, with Shift and an arrow key (the arrow is where the phone's
// top edge points: up portrait, down upside down, left landscape left, right landscape right)
// or by the automation driver's "orientation" command, which knows the face-up and face-down
// positions too. The screen orientation is a state kept here: the desktop window never turns,
// so fixing it to portrait changes nothing that is drawn.
// Install() puts it in the registry both as the OrientationService and as itself.

#include "platform/DeviceOrientation.h"

#include <optional>
#include <string_view>

namespace velmoro {

class Engine;

class SimulatedOrientation final : public OrientationService {
public:
    SimulatedOrientation() = default;
    ~SimulatedOrientation() override;
    SimulatedOrientation(const SimulatedOrientation&) = delete;
    SimulatedOrientation& operator=(const SimulatedOrientation&) = delete;

    void Install(Engine& engine);

    DeviceOrientation deviceOrientation() const override { return device_; }
    ScreenOrientation screenOrientation() const override { return screen_; }
    void SetScreenOrientation(ScreenOrientation orientation) override;

    void SetDeviceOrientation(DeviceOrientation orientation);
    // Shift+arrow: dx -1 left, 1 right; dy 1 up, -1 down.
    void OnArrowKey(int dx, int dy);

    // The driver's names: portrait, upside-down, landscape-left, landscape-right, face-up,
    // face-down (and unknown for 0).
    static std::optional<DeviceOrientation> Parse(std::string_view name);
    static std::string_view NameOf(DeviceOrientation orientation);

private:
    Engine* engine_ = nullptr;
    DeviceOrientation device_ = DeviceOrientation::Portrait;
    ScreenOrientation screen_ = ScreenOrientation::AutoRotation;
};

} // namespace velmoro
