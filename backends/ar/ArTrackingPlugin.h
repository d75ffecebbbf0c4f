#pragma once

// The AR tracking engine the shell installs: it stands in for the engine of the AR module
// (ArPlugin.h) and opens that module the first time AR starts, on a thread of its own, so
// neither the app's start nor the frame that enters AR waits for the camera stack's libraries.
// Until the module is there the snapshot says Starting; a module that cannot be opened (not
// installed, a library of its own missing, another version) makes AR Unavailable with a message
// for the shopper and the reason in the log, and the 3D view goes on working.

#include "backends/ar/OpenCvArTracking.h"
#include "platform/Engine.h"
#include "platform/ar/ArTracking.h"

#include <filesystem>
#include <future>
#include <string>

namespace velmoro {

struct ArPluginApi;

class ArTrackingPlugin final : public ArTrackingEngine, public FrameSystem {
public:
    // What the shopper reads when the module cannot be opened.
    static constexpr std::string_view kNotInstalled =
        "AR cannot start: its camera part is missing from this installation. The 3D view still works.";

    explicit ArTrackingPlugin(ArTrackingConfig config, std::filesystem::path module = DefaultModule());
    ~ArTrackingPlugin() override;
    ArTrackingPlugin(const ArTrackingPlugin&) = delete;
    ArTrackingPlugin& operator=(const ArTrackingPlugin&) = delete;

    // lib/velmoro/velmoro-ar.so beside the program's folder: the same in the build tree
    // (build/<preset>/app/velmoro) and installed (bin/velmoro).
    static std::filesystem::path DefaultModule();

    void Start() override;
    void Stop() override;
    std::string source() const override;
    void SetSource(const std::string& source) override;
    const TrackingSnapshot& snapshot() const override;

    // Registered for FramePhase::Services: takes over the opened module, then runs its engine.
    void RunPhase(FramePhase phase, Engine& engine) override;

    // The module was opened and its engine made.
    bool loaded() const { return engine_ != nullptr; }

private:
    struct Opened {
        const ArPluginApi* api = nullptr;
        std::string error; // for the log, when api is null
    };
    static Opened Open(const std::filesystem::path& module);
    void TakeOpened();

    ArTrackingConfig config_;
    std::filesystem::path module_;
    std::future<Opened> opening_; // valid while the module is being opened
    const ArPluginApi* api_ = nullptr;
    ArTrackingEngine* engine_ = nullptr; // made by api_, destroyed by it
    FrameSystem* system_ = nullptr;
    bool failed_ = false; // the module could not be opened; it is not tried again
    bool running_ = false; // Start was asked for and Stop has not followed
    TrackingSnapshot snapshot_; // what the app sees while no engine is there
};

} // namespace velmoro
