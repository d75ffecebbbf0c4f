#pragma once
// Catalogue answers kept for the requests of people not logged in. The catalogue does not change
// while the service runs (it is seeded before serving starts, and favorites only change what a
// logged-in user sees), so the answer to the same address is the same bytes every time, and the
// home feed, the tab lists and the popular watch pages are asked for again and again.
//
// Bounded by entries and by bytes; when full, the oldest entries go first. Thread-safe.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace catalogue {

class AnswerCache {
public:
    AnswerCache(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // The kept answer body for `key`, or null.
    std::shared_ptr<const std::string> Find(const std::string& key) const;
    void Keep(const std::string& key, std::string body);

private:
    std::size_t max_entries_;
    std::size_t max_bytes_;
    mutable std::shared_mutex mutex_; // guards the members below
    std::unordered_map<std::string, std::shared_ptr<const std::string>> answers_;
    std::deque<std::string> order_; // keys, oldest first
    std::size_t bytes_ = 0;
};

} // namespace catalogue
