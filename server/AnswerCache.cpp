#include "server/AnswerCache.h"

#include <mutex>

namespace catalogue {

std::shared_ptr<const std::string> AnswerCache::Find(const std::string& key) const
{
    std::shared_lock lock(mutex_);
    const auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : it->second;
}

void AnswerCache::Keep(const std::string& key, std::string body)
{
    const std::size_t size = key.size() + body.size();
    if (size > max_bytes_ / 4)
        return; // one answer never crowds out the rest
    auto kept = std::make_shared<const std::string>(std::move(body));
    std::unique_lock lock(mutex_);
    if (!answers_.emplace(key, std::move(kept)).second)
        return; // another thread kept it first
    order_.push_back(key);
    bytes_ += size;
    while (answers_.size() > max_entries_ || bytes_ > max_bytes_) {
        const auto oldest = answers_.find(order_.front());
        bytes_ -= order_.front().size() + oldest->second->size();
        answers_.erase(oldest);
        order_.pop_front();
    }
}

} // namespace catalogue
