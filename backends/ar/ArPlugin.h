#pragma once

// The AR tracking engine as a plugin. The camera stack (OpenCV with its video and picture
// codecs) loads some 250 shared libraries, which cost every start of the app whether or not the
// shopper ever tries a watch on; so the engine lives in a module of its own,
// `lib/velmoro/velmoro-ar.so` beside the program's `bin/`, opened the first time AR starts
// (ArTrackingPlugin.h). This header is all the two sides share: one C function that hands out a
// table of the module's entry points, and its version.
//
// The module holds the AR code alone. What it uses of the engine core it takes from the program
// that opened it (the program exports its symbols), so there is one log, one texture type and
// one copy of every global.

#include "platform/Engine.h"
#include "platform/ar/ArTracking.h"

#include <string>

namespace velmoro {

struct ArTrackingConfig;

// Grows by one whenever ArPluginApi, ArTrackingConfig or the interfaces it hands out change.
inline constexpr int kArPluginAbi = 1;

inline constexpr const char* kArPluginEntry = "velmoro_ar_plugin";
inline constexpr const char* kArPluginFile = "velmoro-ar.so";

struct ArPluginApi {
    int abi = kArPluginAbi;
    // A stopped engine; the caller owns it and gives it back to `destroy`.
    ArTrackingEngine* (*create)(const ArTrackingConfig& config) = nullptr;
    // The engine's services-phase system (the same object, seen as a FrameSystem).
    FrameSystem* (*systemOf)(ArTrackingEngine* engine) = nullptr;
    void (*destroy)(ArTrackingEngine* engine) = nullptr;
};

} // namespace velmoro

extern "C" {
using VelmoroArPluginEntry = const velmoro::ArPluginApi* (*)();
// Defined by the module alone (kArPluginEntry names it).
__attribute__((visibility("default"))) const velmoro::ArPluginApi* velmoro_ar_plugin();
}
