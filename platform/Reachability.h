#pragma once

// Whether the device has any network at all. It says nothing about whether a service answers.
// Installed as engine.services().Get<Reachability>().

namespace velmoro {

enum class NetworkReachability { None, AnyNetwork };

class Reachability {
public:
    virtual ~Reachability() = default;
    virtual NetworkReachability internetReachability() const = 0;
};

} // namespace velmoro
