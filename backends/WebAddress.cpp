/*
 * Turns text into an address with libcurl's URL parser and decides whether the app may send a
 * request to it. Parse reads each field from one CURLU handle and builds the form for the log;
 * CheckForRequest then judges those stored fields alone. ParseForRequest runs the two in that
 * order and lastly reads the normalised address back. Failures come back as Result values with a
 * reason.
 */
#include "WebAddress.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace velmoro {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// An absent part and a failed read both come back as an empty string, so callers take empty to
// mean "not there".
std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr)
        return {};
    std::unique_ptr<char, TextDeleter> owned(raw);
    return std::string(raw);
}

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 0x7f would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Expects the host as Parse stores it, lower case and without brackets. No name is resolved: one
// other than localhost is not loopback, wherever it may point.
bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

Result<WebAddress> WebAddress::Parse(std::string_view text)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url)
        return Result<WebAddress>::Failure("out of memory");
    // The copy adds the terminating null a string_view may lack. Text with a null inside is
    // refused, since curl would read only as far as that null.
    const std::string input(text);
    // Unknown schemes parse too, so that they can be refused by name rather than as noise.
    if (input.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        std::string reason(1, '"');
        reason += text.substr(0, 200);
        reason += "\" is no valid address";
        return Result<WebAddress>::Failure(std::move(reason));
    }

    WebAddress address;
    address.url_ = Part(url.get(), CURLUPART_URL);
    address.scheme_ = Lower(Part(url.get(), CURLUPART_SCHEME));
    address.host_ = Lower(Part(url.get(), CURLUPART_HOST));
    if (address.host_.size() >= 2 && address.host_.front() == '[' && address.host_.back() == ']')
        address.host_ = address.host_.substr(1, address.host_.size() - 2);
    // The flag fills in the scheme's own port, 443 for https. A scheme curl has no port for leaves
    // 0, which CheckForRequest refuses.
    const std::string port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    address.port_ = port.empty() ? 0 : std::atoi(port.c_str());
    address.loopback_ = IsLoopbackHost(address.host_);

    // Appended piece by piece: GCC 12 at -O3 warns falsely about chained concatenations here.
    std::string& shown = address.forLog_;
    shown = address.scheme_;
    shown += "://";
    const bool v6 = address.host_.find(':') != std::string::npos;
    if (v6)
        shown += '[';
    shown += address.host_;
    if (v6)
        shown += ']';
    if (const std::string explicitPort = Part(url.get(), CURLUPART_PORT); !explicitPort.empty()) {
        shown += ':';
        shown += explicitPort;
    }
    shown += Part(url.get(), CURLUPART_PATH);
    // The host comes back decoded: a "%0a" in it must not start a line of its own in the log.
    std::string escaped;
    for (const char c : shown) {
        // Unsigned, so that bytes from 0x80 up are kept instead of comparing as negative. A line
        // feed, 0x0a, becomes "%0A".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    shown = std::move(escaped);
    return address;
}

// The order picks the message: the port comes last, because an unknown scheme usually has port 0
// too and should be refused for its scheme.
Result<void> WebAddress::CheckForRequest() const
{
    if (scheme_ == "https" && host_.empty())
        return Error{"the address " + forLog_ + " has no host", ErrorKind::Refused};
    if (scheme_ == "http" && !loopback_)
        return Error{"plain http is allowed only on this device; " + forLog_ + " needs https", ErrorKind::Refused};
    if (scheme_ != "https" && scheme_ != "http")
        return Error{"the address scheme \"" + scheme_ + ":\" is not allowed, only https (and http on this device)",
                     ErrorKind::Refused};
    if (port_ <= 0 || port_ > 65535)
        return Error{"the address " + forLog_ + " names no port a server can listen on", ErrorKind::Refused};
    return {};
}

Result<WebAddress> WebAddress::ParseForRequest(std::string_view url)
{
    WebAddress address = VELMORO_TRY(Parse(url));
    VELMORO_TRY(address.CheckForRequest());
    // The address is asked for in its normalised form: one that does not read back (some hosts
    // of stray bytes come out so) is refused here rather than failing every request later.
    std::unique_ptr<CURLU, UrlDeleter> again(curl_url());
    // A failure to get the second handle ends in the same error.
    if (!again || curl_url_set(again.get(), CURLUPART_URL, address.url_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return Error{"the address " + address.forLog_ + " cannot be asked for as it is written", ErrorKind::Data};
    return address;
}

} // namespace velmoro
