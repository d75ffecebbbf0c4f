#pragma once

// The system's OpenGL driver (Mesa's DRI module) is loaded by the GL libraries when the first
// context is made and unloaded again at exit. Leak reports of a debug build cannot name a module
// that is gone, so after a context exists the driver is kept loaded for the process's life;
// the driver's own allocations at exit are then recognised by name and set aside (only those:
// the suppression names the driver module and nothing of ours).

namespace velmoro {

void KeepGlDriverLoaded();

// Software OpenGL (Mesa's llvmpipe, what a machine without a graphics driver draws with) starts
// a drawing thread for every core. The app's frames are small, and the threads cost more
// processor time handing tiles to one another and waking up than they save: a spinning watch
// page cost 18 ms of processor time a frame with fifteen threads, 12 with one, and a busy
// machine has no cores to spare. So a process that has not chosen a number itself
// (LP_NUM_THREADS) draws with kSoftwareRasterThreads, which still draws beside the app's own
// thread. The driver reads the number when it first starts: call this before the first context
// or window is made. Other drivers do not read it.
inline constexpr int kSoftwareRasterThreads = 1;
void LimitSoftwareRasterThreads();

} // namespace velmoro
