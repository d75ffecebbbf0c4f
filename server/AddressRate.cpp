#include "server/AddressRate.h"

#include <algorithm>

namespace catalogue {

AddressRate::AddressRate(int burst, std::int64_t interval_ms, std::size_t max_addresses)
    : burst_(std::max(1, burst)),
      interval_ms_(std::max<std::int64_t>(1, interval_ms)),
      max_addresses_(max_addresses)
{}

std::int64_t AddressRate::Wait(std::string_view address, std::int64_t now_ms)
{
    std::lock_guard lock(mutex_);
    const auto it = full_at_.find(std::string(address));
    const std::int64_t full_at = it == full_at_.end() ? now_ms : std::max(it->second, now_ms);
    const std::int64_t over = full_at + interval_ms_ - now_ms - burst_ * interval_ms_;
    return over > 0 ? (over + 999) / 1000 : 0;
}

std::int64_t AddressRate::Take(std::string_view address, std::int64_t now_ms)
{
    std::lock_guard lock(mutex_);
    auto it = full_at_.find(std::string(address));
    const std::int64_t full_at = it == full_at_.end() ? now_ms : std::max(it->second, now_ms);
    // Each use pushes the time of a whole allowance one interval on; a use that would push it
    // past a whole burst from now waits until it would not.
    const std::int64_t over = full_at + interval_ms_ - now_ms - burst_ * interval_ms_;
    if (over > 0)
        return (over + 999) / 1000;
    if (it == full_at_.end()) {
        if (full_at_.size() >= max_addresses_) {
            std::erase_if(full_at_, [&](const auto& entry) { return entry.second <= now_ms; });
            // Every address is in the middle of a burst: the table starts afresh rather than
            // growing or refusing everyone new.
            if (full_at_.size() >= max_addresses_)
                full_at_.clear();
        }
        it = full_at_.emplace(std::string(address), now_ms).first;
    }
    it->second = full_at + interval_ms_;
    return 0;
}

} // namespace catalogue
