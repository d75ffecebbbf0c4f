#pragma once
// Catalogue answers kept for the requests of people not logged in. The catalogue does not change
// while the service runs (it is seeded before serving starts, and favorites only change what a
// logged-in user sees), so the answer to the same address is the same bytes every time, and the
// home feed, the tab lists and the popular watch pages are asked for again and again.
//
// A kept answer also says where each watch it lists has its "is_favorite" value, so that the
// answer for a logged-in user is the same bytes with that user's marks set (see Answer).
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
#include <vector>

namespace catalogue {

// An answer as nobody logged in gets it: every watch in it is marked `"is_favorite":false`.
struct Answer {
    struct Mark {
        int watch_id = 0;
        std::size_t at = 0; // where the mark's "false" starts in `body`
    };
    std::string body;
    std::vector<Mark> marks; // in the order of `at`

    // The body with the watches among `favorites` (ascending ids) marked true.
    std::string For(const std::vector<int>& favorites) const;
};

class AnswerCache {
public:
    AnswerCache(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // The kept answer for `key`, or null.
    std::shared_ptr<const Answer> Find(const std::string& key) const;
    // Keeps the answer unless it is too large to keep, and gives it back either way.
    std::shared_ptr<const Answer> Keep(const std::string& key, Answer answer);

private:
    std::size_t max_entries_;
    std::size_t max_bytes_;
    mutable std::shared_mutex mutex_; // guards the members below
    std::unordered_map<std::string, std::shared_ptr<const Answer>> answers_;
    std::deque<std::string> order_; // keys, oldest first
    std::size_t bytes_ = 0;
};

} // namespace catalogue
