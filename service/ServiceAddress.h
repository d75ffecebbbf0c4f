#pragma once

// The catalogue service's address, and a small pure test of addresses the screens need.

#include "platform/Result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class ServiceRegistry;

// The stored setting that names the service from the next start on, and the environment
// variable that does the same for one run.
inline constexpr std::string_view kServiceUrlSetting = "service_url";
inline constexpr const char* kServiceUrlEnvironment = "VELMORO_SERVICE_URL";

// Where the address in use came from, most specific first.
enum class ServiceUrlOrigin { CommandLine, Environment, Setting, Build };

// Whether an address may be the service: fine, or the reason in words for the person who gave it.
using ServiceUrlCheck = std::function<Result<void>(const std::string& url)>;

// The address of the catalogue service the app talks to: a registry service like the platform's
// (engine.services()), installed by the shell or a test before the scene is built. The registry
// does not own it. The address is fixed for the run: the requests' addresses are made from it when
// the scene is built, and a signed-in account belongs to the service it signed in to.
struct ServiceAddress {
    std::string url;
    ServiceUrlOrigin origin = ServiceUrlOrigin::Build;
    // The check an address typed in Settings must pass, the command line's; none: IsWebAddress.
    ServiceUrlCheck check;
};

struct ServiceUrlChoice {
    std::string url;
    ServiceUrlOrigin origin = ServiceUrlOrigin::Build;
    std::vector<std::string> refused; // one line for each address given that failed the check
};

// The address to use: the command line's, else the environment's, else the stored setting's,
// else the build's. Empty text gives nothing; an address that fails `check` is passed over and
// its reason kept in `refused`, so a stale setting or variable never keeps the app off the
// service. The build's address is taken unchecked: it is the build's own.
ServiceUrlChoice ChooseServiceUrl(std::string_view commandLine, std::string_view environment, std::string_view setting,
                                  const ServiceUrlCheck& check);

// The check of `address`, or IsWebAddress with a plain reason when none is installed.
Result<void> CheckServiceUrl(const ServiceAddress* address, const std::string& url);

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
