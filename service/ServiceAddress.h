#pragma once

// The catalogue service's address, and a small pure test of addresses the screens need.

#include <string>
#include <string_view>

namespace velmoro {

class ServiceRegistry;

// The address of the catalogue service the app talks to: a registry service like the platform's
// (engine.services()), installed by the shell (its --service, or the build's address) or a test
// before the scene is built. The registry does not own it.
struct ServiceAddress {
    std::string url;
};

// The build's address: the CMake setting VELMORO_SERVICE_URL (the reference service on
// http://127.0.0.1:8765 by default).
std::string BuildServiceUrl();

// The installed address, or the build's when none is installed.
std::string ServiceUrlOf(const ServiceRegistry& services);

// True for an absolute http or https address with a host and nothing unsafe in it (no spaces
// or control characters): what may be handed to the system's browser. Whether two addresses
// share an origin is the HTTP client's to say (HttpClient::SameOrigin), which sends them.
bool IsWebAddress(std::string_view url);

} // namespace velmoro
