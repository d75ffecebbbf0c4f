// Deep links on the text a second launch hands over (one line of the link socket) or the app was
// started with. Whatever the text, a link the app takes has a scheme and no control character (a
// newline inside one would split the socket's one-line message), it reaches every listener as
// it was sent, and the watch it opens is a whole, non-negative 32-bit id written exactly as the
// link's last segment (leading zeros aside), so the request for it is that number and nothing
// of the rest of the link.

#include "fuzz/FuzzSupport.h"
#include "platform/DeepLinks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmoro;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!DeepLinks::LooksLikeLink(text))
        return 0;
    const std::size_t colon = text.find(':');
    fuzz::Check(colon != std::string::npos && colon > 0 && colon + 1 < text.size(), "a link without a scheme");
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        fuzz::Check(u >= 0x20 && u != 0x7f, "a link with a control character");
    }

    DeepLinks links;
    int heard = 0;
    std::optional<std::int32_t> opened;
    links.AddActivationListener([&](const std::string& url) {
        ++heard;
        fuzz::Check(url == text, "a listener heard another link than was sent");
        opened = DeepLinks::WatchIdOf(url);
    });
    const DeepLinks::ListenerId gone = links.AddActivationListener([&](const std::string&) { ++heard; });
    links.RemoveActivationListener(gone);
    links.Activate(text);
    fuzz::Check(heard == 1, "the activation did not reach exactly the listeners still there");
    if (!opened)
        return 0;

    fuzz::Check(*opened >= 0, "a negative watch id");
    fuzz::Check(text.find("watch") != std::string::npos, "a watch opened by a link without \"watch\"");
    std::string_view last = DeepLinks::LastSegment(text);
    while (last.size() > 1 && last.front() == '0')
        last.remove_prefix(1);
    fuzz::Check(last == std::to_string(*opened), "a watch id that is not the link's last segment", text);
    return 0;
}
