#pragma once

// The accessibility publisher on the desktop's accessibility bus (AT-SPI over D-Bus), where
// screen readers such as Orca read applications. It serves the AT-SPI interfaces itself, over
// GDBus: every node of the toolkit's snapshot is an object under /org/a11y/atspi/accessible
// with Accessible and Component, buttons and toggles also Action, fields and labels also Text;
// the application's root registers with the desktop's registry (Socket.Embed).
//
// What it does not do: it does not let a reader type into a field or change text (no
// EditableText), select text or move the pointer; it publishes no relations or attributes.
// Places are in the phone screen's pixels, from its top left, for window and screen alike.
//
// Threading. Everything on the bus happens on a GLib loop thread of its own
// (GlibLoopThread.h); that thread alone touches the connection and the snapshot it serves. The main
// thread hands a snapshot over (Publish) and takes what readers asked (TakeRequests); each is
// a short lock. Events (focus, states, names, text, children) come from comparing each
// snapshot with the one before, on the bus thread.
//
// Laziness. Wanted() is true while a reader has asked the registry for events, and for a few
// seconds after any call into the app: only then does the toolkit build snapshots. A call that
// comes while none is fresh waits briefly for the main thread's next one.
//
// Without a session bus, an accessibility bus or a registry, Start() fails in the background:
// the reason is logged once, as a warning, from the main thread, and nothing else changes.

#include "platform/Accessibility.h"

#include <memory>
#include <string>

namespace velmoro {

class GlibLoopThread;

class AtspiPublisher final : public AccessibilityPublisher {
public:
    explicit AtspiPublisher(std::string appName = "Velmoro");
    ~AtspiPublisher() override;
    AtspiPublisher(const AtspiPublisher&) = delete;
    AtspiPublisher& operator=(const AtspiPublisher&) = delete;

    // Whether the session names a bus to look for the accessibility bus on (without starting
    // one), and the desktop has not switched accessibility bridges off (NO_AT_BRIDGE).
    static bool SessionBusNamed();

    bool Wanted() const override;
    void Publish(AccessibleTree tree) override;
    std::vector<AccessibleRequest> TakeRequests() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<GlibLoopThread> loop_; // the bus's thread (GlibLoopThread.h)
};

} // namespace velmoro
