/*
 * Keeps finished answers in memory and turns a guest's answer into a user's by splicing "true"
 * over chosen "false" marks. The map and the queue hold the same keys, and the byte total follows
 * them, so all three change together under the exclusive lock. Readers share the lock and get a
 * shared pointer that outlives eviction.
 */
#include "server/AnswerCache.h"

#include <algorithm>
#include <mutex>

namespace catalogue {
namespace {

std::size_t Footprint(const std::string& key, const Answer& answer)
{
    return key.size() + answer.body.size() + answer.marks.size() * sizeof(Answer::Mark);
}

} // namespace

std::string Answer::For(const std::vector<int>& favorites) const
{
    std::string out;
    std::size_t from = 0;
    // In {"is_favorite":false} the mark is at 15: bytes 0 to 14 are copied, "true" is added, and
    // copying resumes at 20.
    for (const Mark& mark : marks) {
        if (!std::binary_search(favorites.begin(), favorites.end(), mark.watch_id))
            continue;
        if (out.empty())
            out.reserve(body.size() + marks.size());
        out.append(body, from, mark.at - from).append("true");
        from = mark.at + 5; // past "false"
    }
    if (from == 0)
        return body;
    return out.append(body, from);
}

std::shared_ptr<const Answer> AnswerCache::Find(const std::string& key) const
{
    std::shared_lock lock(mutex_);
    const auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : it->second;
}

std::shared_ptr<const Answer> AnswerCache::Keep(const std::string& key, Answer answer)
{
    auto kept = std::make_shared<const Answer>(std::move(answer));
    const std::size_t size = Footprint(key, *kept);
    if (size > max_bytes_ / 4)
        return kept; // one answer never crowds out the rest
    std::unique_lock lock(mutex_);
    // A lost race must leave the queue and byte total untouched.
    if (!answers_.emplace(key, kept).second)
        return kept; // another thread kept it first
    order_.push_back(key);
    bytes_ += size;
    while (answers_.size() > max_entries_ || bytes_ > max_bytes_) {
        const auto oldest = answers_.find(order_.front());
        bytes_ -= Footprint(order_.front(), *oldest->second);
        answers_.erase(oldest);
        order_.pop_front();
    }
    return kept;
}

} // namespace catalogue
