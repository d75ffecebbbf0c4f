#pragma once
// A bounded in-memory copy of facts the database holds (which user a token belongs to, a user's
// favorites), so that a logged-in catalogue request needs no query and no write.
//
// Whoever changes such a fact in the database forgets it here once the change is committed. A
// reader that missed looks the fact up in the database and keeps what it read only when nothing
// was forgotten since it took its stamp (before reading): a copy read before a change can never
// be kept after the change was forgotten. When full, an arbitrary entry makes room. Thread-safe;
// lookups share the lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace catalogue {

template <class Key, class Value, class Hash = std::hash<Key>>
class Memo {
public:
    explicit Memo(std::size_t max_entries) : max_entries_(max_entries) {}

    std::optional<Value> Find(const Key& key) const
    {
        std::shared_lock lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }

    // Taken before reading the database, for Keep.
    std::uint64_t Stamp() const
    {
        std::shared_lock lock(mutex_);
        return forgets_;
    }

    // Keeps what was read since `stamp`, unless something was forgotten meanwhile.
    void Keep(const Key& key, Value value, std::uint64_t stamp)
    {
        std::unique_lock lock(mutex_);
        if (stamp != forgets_)
            return;
        if (entries_.size() >= max_entries_ && !entries_.contains(key))
            entries_.erase(entries_.begin());
        entries_.insert_or_assign(key, std::move(value));
    }

    void Forget(const Key& key)
    {
        std::unique_lock lock(mutex_);
        ++forgets_;
        entries_.erase(key);
    }

    // Forgets every entry whose value `matches`.
    template <class Predicate>
    void ForgetIf(Predicate matches)
    {
        std::unique_lock lock(mutex_);
        ++forgets_;
        std::erase_if(entries_, [&](const auto& entry) { return matches(entry.second); });
    }

private:
    std::size_t max_entries_;
    mutable std::shared_mutex mutex_; // guards the members below
    std::unordered_map<Key, Value, Hash> entries_;
    std::uint64_t forgets_ = 0;
};

} // namespace catalogue
