// The rules that decide which addresses the app uses: WebAddress::ParseForRequest, which every
// request and redirect passes (https anywhere, plain http only on this device), the opener's rule
// (http or https with a host), and IsWebAddress, which decides whether a watch's buy button
// works. Whatever the text:
// - an address accepted for a request is https with a host, or http on a loopback host, on a
//   real port, and the normalised address the request is sent to is accepted again as the same
//   origin (what was checked is what is reached);
// - its log form carries no query (where tokens may ride) and no control character;
// - an address the opener accepts cannot pass for an option of the program it is handed to;
// - a buy address IsWebAddress accepts is one the opener opens.

#include "backends/WebAddress.h"
#include "fuzz/FuzzSupport.h"
#include "service/ServiceAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmoro {
namespace {

bool OpenerAccepts(const Result<WebAddress>& address)
{
    return address.ok() && address.value().isWeb() && !address.value().host().empty();
}

bool HasControl(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

void CheckRequestAddress(const std::string& text)
{
    Result<WebAddress> accepted = WebAddress::ParseForRequest(text);
    if (!accepted.ok()) {
        fuzz::Check(!accepted.error().empty(), "a refused address without a reason");
        return;
    }
    const WebAddress& address = accepted.value();
    const bool https = address.scheme() == "https";
    fuzz::Check((https && !address.host().empty()) || (address.scheme() == "http" && address.isLoopback()),
                "an address accepted for a request that is neither https nor http on this device", text);
    fuzz::Check(address.port() > 0 && address.port() <= 65535, "an accepted address without a real port", text);
    fuzz::Check(address.ForLog().find('?') == std::string::npos && !HasControl(address.ForLog()),
                "a log form with a query or a control character", address.ForLog());

    Result<WebAddress> again = WebAddress::ParseForRequest(address.url());
    if (!again.ok())
        fuzz::Fail("the normalised form of an accepted address is refused", address.url());
    fuzz::Check(again.value().SameOrigin(address) && again.value().isLoopback() == address.isLoopback(),
                "the normalised form of an accepted address is another origin", address.url());
}

} // namespace
} // namespace velmoro

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmoro;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckRequestAddress(text);

    const bool opens = OpenerAccepts(WebAddress::Parse(text));
    if (opens)
        fuzz::Check(!text.empty() && text.front() != '-', "an opened address that reads as an option", text);
    if (IsWebAddress(text))
        fuzz::Check(opens, "a buy address the button offers but the opener refuses", text);
    return 0;
}
