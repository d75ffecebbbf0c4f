/*
 * Steadies a marker's pose from picture to picture. A filter's first sample is taken whole; after
 * that each sample updates a smoothed speed, the speed raises the cut-off, and the held value
 * moves towards the sample by the resulting weight. PoseSmoother::Update asks the hysteresis
 * first, restarts both filters when found turns to lost, and feeds them only when there is a
 * detection.
 */
#include "PoseFilter.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace velmoro::ar {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The weight of the new sample in an exponential low-pass at `cutoff` Hz over `dt` seconds.
double Weight(double cutoff, double dt)
{
    const double tau = 1.0 / (2.0 * kPi * cutoff);
    // At 1 Hz and dt = 1/30 s, tau is about 0.159 and the weight about 0.17; a longer gap brings
    // it nearer 1.
    return 1.0 / (1.0 + tau / dt);
}

// Pictures with the same time (or out of order) count as one frame at 30 a second.
double Step(double now, double last) { return now > last ? now - last : 1.0 / 30.0; }

} // namespace

Vector3 OneEuroVector::Filter(Vector3 value, double seconds)
{
    if (!started_) {
        started_ = true;
        last_ = seconds;
        value_ = value;
        speed_ = Vector3(0.0f);
        return value_;
    }
    const double dt = Step(seconds, last_);
    last_ = seconds;
    // Speed is measured from the smoothed value, not from the last raw sample.
    const Vector3 rawSpeed = (value - value_) / static_cast<float>(dt);
    speed_ += (rawSpeed - speed_) * static_cast<float>(Weight(settings_.derivativeCutoff, dt));
    const double cutoff = settings_.minCutoff + settings_.beta * double(glm::length(speed_));
    value_ += (value - value_) * static_cast<float>(Weight(cutoff, dt));
    return value_;
}

Quaternion OneEuroRotation::Filter(Quaternion value, double seconds)
{
    if (!started_) {
        started_ = true;
        last_ = seconds;
        value_ = glm::normalize(value);
        speed_ = 0.0;
        return value_;
    }
    const double dt = Step(seconds, last_);
    last_ = seconds;
    // q and -q are the same rotation, hence the abs; the min keeps rounding above 1 from turning
    // acos into NaN.
    const float dot = std::min(1.0f, std::abs(glm::dot(value_, glm::normalize(value))));
    const double rawSpeed = 2.0 * double(std::acos(dot)) / dt;
    speed_ += (rawSpeed - speed_) * Weight(settings_.derivativeCutoff, dt);
    const double cutoff = settings_.minCutoff + settings_.beta * speed_;
    value_ = glm::normalize(glm::slerp(value_, glm::normalize(value), static_cast<float>(Weight(cutoff, dt))));
    return value_;
}

bool FoundLostHysteresis::Update(bool detected)
{
    if (detected != found_) {
        if (++run_ >= (found_ ? lostAfter_ : foundAfter_)) {
            found_ = detected;
            run_ = 0;
        }
    } else {
        run_ = 0;
    }
    return found_;
}

PoseSmoother::Output PoseSmoother::Update(const MarkerPose* detected, double seconds)
{
    const bool wasFound = hysteresis_.found();
    const bool found = hysteresis_.Update(detected != nullptr);
    if (!found && wasFound) {
        // A new sighting starts from its own first pose, not from where the marker was.
        position_.Reset();
        rotation_.Reset();
        tracking_ = false;
    }
    // The filters also run while the hysteresis still says lost, so the pose has already settled
    // when found turns true.
    if (detected) {
        pose_.position = position_.Filter(detected->position, seconds);
        pose_.rotation = rotation_.Filter(detected->rotation, seconds);
        tracking_ = true;
    }
    return {found && tracking_, pose_};
}

} // namespace velmoro::ar
