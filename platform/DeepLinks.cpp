#include "DeepLinks.h"

#include "GuardedCall.h"

#include <algorithm>
#include <cctype>

namespace velmoro {

DeepLinks::ListenerId DeepLinks::AddActivationListener(Listener listener)
{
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
        bool stillThere =
            std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& live) { return live.id == entry.id; });
        if (stillThere && entry.listener)
            GuardedCall([&] { entry.listener(url); }, "a deep-link listener");
    }
}

bool DeepLinks::LooksLikeLink(std::string_view text)
{
    std::size_t colon = text.find(':');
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

} // namespace velmoro
