#pragma once

// The system's OpenGL driver (Mesa's DRI module) is loaded by the GL libraries when the first
// context is made and unloaded again at exit. Leak reports of a debug build cannot name a module
// that is gone, so after a context exists the driver is kept loaded for the process's life;
// the driver's own allocations at exit are then recognised by name and set aside (only those:
// the suppression names the driver module and nothing of ours).

namespace velmoro {

void KeepGlDriverLoaded();

} // namespace velmoro
