#pragma once

// The AR tracking engine on OpenCV. Two threads of its own while it runs:
//   capture  opens the source (a device may take seconds, or never answer) and reads pictures
//            into a one-picture mailbox; a picture not yet taken is overwritten by the next
//            one, so the newest always wins and nothing queues up behind a slow detection;
//   tracking takes the newest picture, finds the marker (MarkerTracker), turns the picture into
//            an upright RGBA texture image, and leaves the outcome in a second one-place mailbox.
// The main thread only looks into that mailbox, in the frame's services phase: it swaps the
// picture's pixels into the texture the AR camera shows and copies the pose. Start and Stop
// never wait for the threads: a stopped session finishes on its own and is joined by a later
// frame (or when the engine goes, with a bounded wait).
//
// A source that cannot be opened, stops, or sends no picture within `startTimeout` makes the
// engine Unavailable with a message for the shopper; it never hangs the app.

#include "platform/Engine.h"
#include "platform/ar/ArTracking.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoro {

struct ArTrackingConfig {
    std::string source; // detail/FrameSource.h; empty: the first camera there is
    std::string calibrationFile; // OpenCV YAML; empty: from the field of view
    double fieldOfView = 60.0; // horizontal degrees, without a calibration
    double startTimeout = 8.0; // seconds until the first picture must be there
};

struct ArTrackingStats {
    std::uint64_t captured = 0; // pictures read from the source
    std::uint64_t dropped = 0; // overwritten before tracking took them
    std::uint64_t tracked = 0; // searched for the marker
    std::uint64_t shown = 0; // taken over by the main thread
};

class OpenCvArTracking final : public ArTrackingEngine, public FrameSystem {
public:
    explicit OpenCvArTracking(ArTrackingConfig config = {});
    ~OpenCvArTracking() override;
    OpenCvArTracking(const OpenCvArTracking&) = delete;
    OpenCvArTracking& operator=(const OpenCvArTracking&) = delete;

    const ArTrackingConfig& config() const { return config_; }

    void Start() override;
    void Stop() override;
    std::string source() const override { return config_.source; }
    void SetSource(const std::string& source) override { config_.source = source; }
    const TrackingSnapshot& snapshot() const override { return snapshot_; }

    // Registered for FramePhase::Services.
    void RunPhase(FramePhase phase, Engine& engine) override;

    ArTrackingStats stats() const;

private:
    struct Session;
    static void Capture(const std::shared_ptr<Session>& session);
    static void Track(const std::shared_ptr<Session>& session);
    void TakeNewest();
    void Reap(bool wait);

    ArTrackingConfig config_;
    std::shared_ptr<Session> session_; // the running one, or null
    std::vector<std::shared_ptr<Session>> retired_; // stopped, threads still finishing
    TrackingSnapshot snapshot_;
    TexturePtr picture_; // kept across sessions of the same size
    ArTrackingStats finishedStats_;
};

} // namespace velmoro
