#pragma once

// Which way the phone is held, and which way the app's screen is drawn. The values of
// DeviceOrientation are the phone's own and are stored as numbers by the app.
// Installed as engine.services().Get<OrientationService>().

namespace velmoro {

enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3, // the phone's top edge points to the user's left
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// The screen's orientation: fixed portrait (top edge up) or following the device.
enum class ScreenOrientation { AutoRotation, Portrait };

class OrientationService {
public:
    virtual ~OrientationService() = default;
    virtual DeviceOrientation deviceOrientation() const = 0;
    virtual ScreenOrientation screenOrientation() const = 0;
    virtual void SetScreenOrientation(ScreenOrientation orientation) = 0;
};

} // namespace velmoro
