#pragma once

// Small pure helpers about addresses that the service client needs: the origin of an address
// (scheme, host and port), so the bearer token goes to the service's own origin only.

#include <optional>
#include <string>
#include <string_view>

namespace velmoro {

struct Origin {
    std::string scheme; // lower case
    std::string host;   // lower case, without brackets for IPv6 literals
    int port = 0;       // the scheme's default when the address names none
    friend bool operator==(const Origin&, const Origin&) = default;
};

// None for text that is not an absolute http(s) address with a host.
std::optional<Origin> OriginOf(std::string_view url);
// True when both addresses parse and share scheme, host and port.
bool SameOrigin(std::string_view a, std::string_view b);
// True for an absolute http or https address with a host and nothing unsafe in it (no spaces
// or control characters): what may be handed to the system's browser.
bool IsWebAddress(std::string_view url);

} // namespace velmoro
