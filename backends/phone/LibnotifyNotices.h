#pragma once

// Desktop notices through libnotify (the freedesktop notification server over the session
// D-Bus). Implements DesktopNotices; nothing else.
//
// Threading. libnotify's calls wait for the server's answer, so they run on a GLib loop thread
// of this class (GlibLoopThread), where the server's "action invoked" and "closed" signals
// arrive too. A folder a notice's action asks to open is handed to the main thread and
// opened in the engine's services phase with xdg-open (ProgramLauncher: no shell, waited for off
// the main thread).
//
// Without a session bus or a notification server, the first notice logs one line saying so, and
// this and every later notice is dropped. The session bus is the one DBUS_SESSION_BUS_ADDRESS
// names, else $XDG_RUNTIME_DIR/bus; none is ever started for the app.

#include "backends/system/GlibLoopThread.h"
#include "backends/system/ProgramLauncher.h"
#include "platform/DesktopNotices.h"
#include "platform/Engine.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velmoro {

class LibnotifyNotices final : public DesktopNotices, public FrameSystem {
public:
    // Attaches to the services phase of `engine`, which must outlive this.
    explicit LibnotifyNotices(Engine& engine, std::string appName = "Velmoro");
    ~LibnotifyNotices() override;
    LibnotifyNotices(const LibnotifyNotices&) = delete;
    LibnotifyNotices& operator=(const LibnotifyNotices&) = delete;

    void Tell(DesktopNotice notice) override;

    // Notices handed to the worker and not yet shown, dropped or refused: a seam for tests.
    std::size_t pending() const;

    void RunPhase(FramePhase phase, Engine& engine) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Engine& engine_;
    ProgramLauncher launcher_;
    GlibLoopThread loop_; // last: it starts once everything above exists
};

} // namespace velmoro
