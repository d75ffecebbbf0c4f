#include "ServiceAddress.h"

#include "platform/Engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace velmoro {

// The build sets VELMORO_SERVICE_URL (its CMake setting of the same name); this is the one
// place that reads it.
std::string BuildServiceUrl() { return VELMORO_SERVICE_URL; }

std::string ServiceUrlOf(const ServiceRegistry& services)
{
    const ServiceAddress* address = services.TryGet<ServiceAddress>();
    return address ? address->url : BuildServiceUrl();
}

ServiceUrlChoice ChooseServiceUrl(std::string_view commandLine, std::string_view environment, std::string_view setting,
                                  const ServiceUrlCheck& check)
{
    struct Given {
        std::string_view url;
        ServiceUrlOrigin origin;
        const char* name; // as the refusal names it
    };
    const Given given[] = {{commandLine, ServiceUrlOrigin::CommandLine, "--service"},
                           {environment, ServiceUrlOrigin::Environment, kServiceUrlEnvironment},
                           {setting, ServiceUrlOrigin::Setting, "the service setting"}};
    ServiceUrlChoice choice;
    for (const Given& one : given) {
        const std::string url(one.url);
        if (url.empty())
            continue;
        if (Result<void> fine = check ? check(url) : Result<void>{}; !fine.ok()) {
            choice.refused.push_back(std::string(one.name) + ": " + fine.error());
            continue;
        }
        choice.url = url;
        choice.origin = one.origin;
        return choice;
    }
    choice.url = BuildServiceUrl();
    choice.origin = ServiceUrlOrigin::Build;
    return choice;
}

Result<void> CheckServiceUrl(const ServiceAddress* address, const std::string& url)
{
    if (address && address->check)
        return address->check(url);
    if (!IsWebAddress(url))
        return Error{"'" + url + "' is not a web address (https://…)"};
    return {};
}

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct Origin {
    std::string scheme; // lower case
    std::string host; // lower case, without brackets for IPv6 literals
    int port = 0; // the scheme's default when the address names none
};

// A host as a name (letters, digits, "-", ".", "_", "~", and the bytes of non-ASCII names) or,
// inside brackets, an IPv6 address; no other punctuation, which would end the host elsewhere for
// whoever reads the address next.
bool IsHost(std::string_view host, bool bracketed)
{
    if (bracketed) {
        in6_addr address{};
        return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
    }
    return std::all_of(host.begin(), host.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80;
    });
}

// None for text that is not an absolute http(s) address with a host.
std::optional<Origin> OriginOf(std::string_view url)
{
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    Origin origin;
    origin.scheme = Lower(url.substr(0, colon));
    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials before an "@" are not part of the origin. A second "@" has no one reading:
    // some take the host after the first, others after the last.
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        if (rest.find('@', at + 1) != std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(at + 1);
    }
    std::string_view host = rest;
    std::string_view port;
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (bracketed) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (const std::size_t c = rest.rfind(':'); c != std::string_view::npos) {
        host = rest.substr(0, c);
        port = rest.substr(c + 1);
    }
    if (host.empty() || !IsHost(host, bracketed))
        return std::nullopt;
    origin.host = Lower(host);
    origin.port = origin.scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        int value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535)
            return std::nullopt;
        origin.port = value;
    }
    return origin;
}

} // namespace

bool IsWebAddress(std::string_view url)
{
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return OriginOf(url).has_value();
}

} // namespace velmoro
