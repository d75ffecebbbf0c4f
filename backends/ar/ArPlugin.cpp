// The entry point of the AR module (ArPlugin.h); built into velmoro-ar.so only.

#include "backends/ar/ArPlugin.h"
#include "backends/ar/OpenCvArTracking.h"

namespace velmoro {
namespace {

ArTrackingEngine* Create(const ArTrackingConfig& config) { return new OpenCvArTracking(config); }

FrameSystem* SystemOf(ArTrackingEngine* engine) { return static_cast<OpenCvArTracking*>(engine); }

void Destroy(ArTrackingEngine* engine) { delete static_cast<OpenCvArTracking*>(engine); }

constexpr ArPluginApi kApi{kArPluginAbi, &Create, &SystemOf, &Destroy};

} // namespace
} // namespace velmoro

extern "C" const velmoro::ArPluginApi* velmoro_ar_plugin() { return &velmoro::kApi; }
