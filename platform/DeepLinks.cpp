/*
 * Keeps the listeners for links that open the app, hands a link to them in turn, and takes links
 * apart as plain text. Activate calls listeners through GuardedCall, while the static parsers
 * touch no shared state. WatchIdOf builds on LastSegment but does not ask LooksLikeLink first, so
 * bare text such as "watch/57" also gives 57.
 */
#include "DeepLinks.h"

#include "GuardedCall.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmoro {

DeepLinks::ListenerId DeepLinks::AddActivationListener(Listener listener)
{
    // Ids count up and are not reused, so removing an old id again cannot hit a newer listener.
    ListenerId id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

void DeepLinks::RemoveActivationListener(ListenerId id)
{
    std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
}

std::size_t DeepLinks::listenerCount() const { return listeners_.size(); }

void DeepLinks::Activate(const std::string& url)
{
    // A copy, so that listeners may add or remove listeners while the event runs.
    std::vector<Entry> snapshot = listeners_;
    for (const Entry& entry : snapshot) {
        // Looked up again because an earlier listener may have removed this one, whose copy in the
        // snapshot could still be called.
        bool stillThere =
            std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& live) { return live.id == entry.id; });
        if (stillThere && entry.listener)
            GuardedCall([&] { entry.listener(url); }, "a deep-link listener");
    }
}

bool DeepLinks::LooksLikeLink(std::string_view text)
{
    std::size_t colon = text.find(':');
    // Turns away ":x" (no scheme) and "velmoro:" (nothing after it).
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string_view DeepLinks::LastSegment(std::string_view url)
{
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

std::optional<std::int32_t> DeepLinks::WatchIdOf(std::string_view url)
{
    if (url.find("watch") == std::string_view::npos)
        return std::nullopt;
    const std::string_view last = LastSegment(url);
    if (last.empty() || !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t id = 0;
    auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), id);
    // Digits alone do not prove a fit: "watch/2147483648" gets this far, but from_chars reports it
    // out of range.
    if (error != std::errc() || end != last.data() + last.size())
        return std::nullopt;
    return id;
}

} // namespace velmoro
