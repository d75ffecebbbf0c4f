#pragma once

// FileChooser through the XDG desktop portal (org.freedesktop.portal.FileChooser.OpenFile on the
// session D-Bus), which shows the desktop's own dialog, sandboxed apps' too. Nothing else.
//
// Threading. The portal answers with a Response signal on a request object once the person is
// done, which may take minutes: the call and the wait run on a GLib loop thread of this class
// (GlibLoopThread), and the answer is handed to the main thread in the engine's services phase.
// One dialog at a time: asking while one is open answers the new ask with a refusal at once.
//
// Without a session bus (none is ever started for the app) or a portal, the answer is a failure
// that says so; the caller offers its own way.

#include "backends/system/GlibLoopThread.h"
#include "platform/Engine.h"
#include "platform/FileChooser.h"

#include <memory>

namespace velmoro {

class PortalFileChooser final : public FileChooser, public FrameSystem {
public:
    // Attaches to the services phase of `engine`, which must outlive this.
    explicit PortalFileChooser(Engine& engine);
    ~PortalFileChooser() override;
    PortalFileChooser(const PortalFileChooser&) = delete;
    PortalFileChooser& operator=(const PortalFileChooser&) = delete;

    void Choose(Pick pick, std::string title, Chosen done) override;
    void RunPhase(FramePhase phase, Engine& engine) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    Engine& engine_;
    GlibLoopThread loop_; // last: it starts once everything above exists
};

} // namespace velmoro
