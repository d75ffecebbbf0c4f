#pragma once

// A toast: a short text notice shown over the scene for about two seconds, then gone by itself.
// It never takes input and never blocks the app. A new notice replaces the one on screen.
// The shell installs the implementation in the engine's service registry.

#include <string_view>

namespace velmoro {

class Toast {
public:
    virtual ~Toast() = default;
    virtual void ShowToast(std::string_view text) = 0;
};

} // namespace velmoro
