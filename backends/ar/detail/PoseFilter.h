#pragma once

// A steady pose from noisy detections. Position goes through a one-euro filter (a low-pass
// whose cut-off rises with speed: still markers stay still, moving ones do not lag), rotation
// through the same idea on the sphere, as a slerp towards each new rotation by the filter's
// weight. Found and lost pass through a hysteresis, so one missed or one stray detection does
// not make the watch blink.

#include "platform/ar/ArTracking.h"

namespace velmoro::ar {

struct OneEuroSettings {
    double minCutoff = 1.0; // Hz, at rest
    double beta = 20.0; // added Hz per unit of speed (metres or radians a second)
    double derivativeCutoff = 1.0;
};

class OneEuroVector {
public:
    explicit OneEuroVector(OneEuroSettings settings = {}) : settings_(settings) {}
    Vector3 Filter(Vector3 value, double seconds);
    void Reset() { started_ = false; }

private:
    OneEuroSettings settings_;
    bool started_ = false;
    double last_ = 0.0;
    Vector3 value_{0.0f};
    Vector3 speed_{0.0f};
};

class OneEuroRotation {
public:
    explicit OneEuroRotation(OneEuroSettings settings = {1.0, 4.0, 1.0}) : settings_(settings) {}
    Quaternion Filter(Quaternion value, double seconds);
    void Reset() { started_ = false; }

private:
    OneEuroSettings settings_;
    bool started_ = false;
    double last_ = 0.0;
    Quaternion value_{1.0f, 0.0f, 0.0f, 0.0f};
    double speed_ = 0.0; // radians a second, smoothed
};

// Found after `foundAfter` detections in a row, lost after `lostAfter` misses in a row.
class FoundLostHysteresis {
public:
    static constexpr int kFoundAfter = 3;
    static constexpr int kLostAfter = 8;

    FoundLostHysteresis(int foundAfter = kFoundAfter, int lostAfter = kLostAfter)
        : foundAfter_(foundAfter),
          lostAfter_(lostAfter)
    {}
    // Takes one picture's outcome; answers whether the marker counts as found after it.
    bool Update(bool detected);
    bool found() const { return found_; }
    void Reset() { *this = FoundLostHysteresis(foundAfter_, lostAfter_); }

private:
    int foundAfter_;
    int lostAfter_;
    int run_ = 0; // detections in a row while lost, misses in a row while found
    bool found_ = false;
};

// Both filters and the hysteresis together: the smoothed pose of the marker as it counts now.
class PoseSmoother {
public:
    struct Output {
        bool found = false;
        MarkerPose pose; // smoothed; the last one held through misses
    };
    // `detected` null: no marker in this picture. `seconds`: the picture's time.
    Output Update(const MarkerPose* detected, double seconds);

private:
    OneEuroVector position_;
    OneEuroRotation rotation_;
    FoundLostHysteresis hysteresis_;
    MarkerPose pose_;
    bool tracking_ = false; // the filters hold a pose of the current sighting
};

} // namespace velmoro::ar
