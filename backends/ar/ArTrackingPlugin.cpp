/*
 * Stands in for the AR engine until its module is open, then forwards to it. Start sends a thread
 * to open the module, RunPhase polls for the result each services phase, and TakeOpened makes the
 * engine and starts it if AR is still wanted. The thread works on a copy of the path and answers
 * through the future, so the members belong to the caller's thread and need no lock.
 */
#include "ArTrackingPlugin.h"

#include "backends/ar/ArPlugin.h"
#include "platform/Log.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>
#include <utility>

namespace velmoro {

ArTrackingPlugin::ArTrackingPlugin(ArTrackingConfig config, std::filesystem::path module)
    : config_(std::move(config)),
      module_(std::move(module))
{}

// The opening thread is detached and this future does not block when destroyed, so the wait is
// explicit. The engine goes back through the table that made it.
ArTrackingPlugin::~ArTrackingPlugin()
{
    if (opening_.valid())
        opening_.wait();
    if (engine_)
        api_->destroy(engine_);
    // The module stays mapped: the engine's threads may still be on their way out, and unmapping
    // code under them is not worth the few megabytes.
}

std::filesystem::path ArTrackingPlugin::DefaultModule()
{
    std::error_code error;
    // /opt/shop/bin/velmoro gives the root /opt/shop. If the link cannot be read, the path is
    // relative to the current directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path root = error ? std::filesystem::path(".") : program.parent_path().parent_path();
    return root / "lib" / "velmoro" / kArPluginFile;
}

ArTrackingPlugin::Opened ArTrackingPlugin::Open(const std::filesystem::path& module)
{
    // RTLD_NOW resolves the module's functions here, so a missing one is reported as a failed
    // opening rather than surfacing at a call in the middle of a frame.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return {nullptr, why ? why : "dlopen failed"};
    }
    auto entry = reinterpret_cast<VelmoroArPluginEntry>(::dlsym(handle, kArPluginEntry));
    if (!entry)
        return {nullptr, module.string() + " has no " + kArPluginEntry};
    const ArPluginApi* api = entry();
    // The version is compared before the other fields are read, as their layout holds only for a
    // matching version.
    if (!api || api->abi != kArPluginAbi || !api->create || !api->systemOf || !api->destroy)
        return {nullptr, module.string() + " is of another version of the app"};
    return {api, {}};
}

void ArTrackingPlugin::Start()
{
    running_ = true;
    if (engine_) {
        engine_->Start();
        return;
    }
    if (failed_) {
        snapshot_ = {};
        snapshot_.status = TrackingStatus::Unavailable;
        snapshot_.message = std::string(kNotInstalled);
        return;
    }
    snapshot_ = {};
    snapshot_.status = TrackingStatus::Starting;
    // Start, Stop and Start again during one opening share that opening; no second thread is made.
    if (!opening_.valid()) {
        Log::Info("AR: opening ", module_.string());
        // A thread of its own rather than std::async's pool: the call must not wait in the frame.
        std::packaged_task<Opened()> task([module = module_] { return Open(module); });
        opening_ = task.get_future();
        std::thread(std::move(task)).detach();
    }
}

// An opening under way is not cancelled. TakeOpened still makes the engine but, seeing running_
// false, leaves it stopped.
void ArTrackingPlugin::Stop()
{
    running_ = false;
    if (engine_) {
        engine_->Stop();
        return;
    }
    snapshot_ = {};
}

std::string ArTrackingPlugin::source() const { return engine_ ? engine_->source() : config_.source; }

void ArTrackingPlugin::SetSource(const std::string& source)
{
    // Kept here as well, so that an engine made later begins with the latest source.
    config_.source = source;
    if (engine_)
        engine_->SetSource(source);
}

const TrackingSnapshot& ArTrackingPlugin::snapshot() const { return engine_ ? engine_->snapshot() : snapshot_; }

void ArTrackingPlugin::TakeOpened()
{
    // get() leaves the future invalid, which is why RunPhase takes each result over only once.
    Opened opened = opening_.get();
    if (!opened.api) {
        Log::Error("AR: the camera module could not be opened: ", opened.error);
        failed_ = true;
        if (running_) {
            snapshot_.status = TrackingStatus::Unavailable;
            snapshot_.message = std::string(kNotInstalled);
        }
        return;
    }
    api_ = opened.api;
    engine_ = api_->create(config_);
    system_ = api_->systemOf(engine_);
    Log::Info("AR: camera module opened");
    if (running_)
        engine_->Start();
}

void ArTrackingPlugin::RunPhase(FramePhase phase, Engine& engine)
{
    if (phase != FramePhase::Services)
        return;
    // valid() has to come first, since waiting on a future without a state is undefined. The zero
    // wait only polls and does not hold up the frame.
    if (opening_.valid() && opening_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        TakeOpened();
    if (system_)
        system_->RunPhase(phase, engine);
}

} // namespace velmoro
