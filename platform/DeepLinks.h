#pragma once

// Links that open the app: the launch address (the link the app was started with, empty when
// none) and the activation event, raised when a link opens the app while it runs: a second
// launch handing its link over, or the automation driver's `link` command. The shell owns the
// one instance and installs it in the service registry; listeners run on the main thread, in
// the services phase of a frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoro {

class DeepLinks {
public:
    using Listener = std::function<void(const std::string& url)>;
    using ListenerId = std::uint64_t;

    const std::string& launchAddress() const { return launchAddress_; }
    void SetLaunchAddress(std::string url) { launchAddress_ = std::move(url); }

    ListenerId AddActivationListener(Listener listener);
    void RemoveActivationListener(ListenerId id);
    std::size_t listenerCount() const;

    // Raises the activation event now, for every listener in the order they were added. A
    // listener added or removed during the event takes effect from the next one.
    void Activate(const std::string& url);

    // True for text that reads as an address with a scheme ("velmoro://watch/57",
    // "https://…"): a letter, then letters, digits, "+", "-" or ".", then ":" and something after.
    static bool LooksLikeLink(std::string_view text);

    // The watch a link opens: a link that contains "watch" and whose last "/" segment (the whole
    // link when it has none) is a decimal watch id that fits a 32-bit integer. None for others.
    static std::optional<std::int32_t> WatchIdOf(std::string_view url);
    // What follows a link's last "/", or the whole link when it has none.
    static std::string_view LastSegment(std::string_view url);

private:
    struct Entry {
        ListenerId id;
        Listener listener;
    };
    std::string launchAddress_;
    std::vector<Entry> listeners_;
    ListenerId nextId_ = 1;
};

} // namespace velmoro
