#pragma once

// Network reachability from the machine's interfaces: "any network" while some interface other
// than loopback is up and has an address (IPv4, or IPv6 beyond link-local), "none" otherwise.
// Tests override it: SetOverride() in process, or VELMORO_NETWORK=none|any in the environment
// for a whole app run.

#include "platform/Engine.h"
#include "platform/Reachability.h"

#include <optional>

namespace velmoro {

class SystemReachability final : public Reachability {
public:
    SystemReachability();
    ~SystemReachability() override;

    // Installs this object as the engine's Reachability service.
    void Install(Engine& engine);

    NetworkReachability internetReachability() const override;
    // What the interfaces say, whatever the override.
    static NetworkReachability FromInterfaces();

    // nullopt: back to the interfaces.
    void SetOverride(std::optional<NetworkReachability> reachability) { override_ = reachability; }

private:
    std::optional<NetworkReachability> override_;
    Engine* engine_ = nullptr;
};

} // namespace velmoro
