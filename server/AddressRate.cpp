#include "server/AddressRate.h"

#include <algorithm>

namespace catalogue {

AddressRate::AddressRate(int burst, std::int64_t interval_ms, std::size_t max_addresses)
    : burst_(std::max(1, burst)),
      interval_ms_(std::max<std::int64_t>(1, interval_ms)),
      max_addresses_(max_addresses)
{}

AddressRate::AddressRate(int burst, std::int64_t interval_ms, ConnectionPool& pool) : AddressRate(burst, interval_ms)
{
    pool_ = &pool;
}

// Each use pushes the time of a whole allowance one interval on; a use that would push it past
// a whole burst from now waits until it would not.
std::int64_t AddressRate::Over(std::int64_t full_at, std::int64_t now_ms) const
{
    const std::int64_t over = std::max(full_at, now_ms) + interval_ms_ - now_ms - burst_ * interval_ms_;
    return over > 0 ? (over + 999) / 1000 : 0;
}

std::int64_t AddressRate::Wait(std::string_view address, std::int64_t now_ms)
{
    if (pool_ != nullptr)
        return WaitShared(address, now_ms);
    std::lock_guard lock(mutex_);
    const auto it = full_at_.find(std::string(address));
    return Over(it == full_at_.end() ? now_ms : it->second, now_ms);
}

std::int64_t AddressRate::Take(std::string_view address, std::int64_t now_ms)
{
    if (pool_ != nullptr)
        return TakeShared(address, now_ms);
    std::lock_guard lock(mutex_);
    auto it = full_at_.find(std::string(address));
    const std::int64_t full_at = it == full_at_.end() ? now_ms : std::max(it->second, now_ms);
    if (const std::int64_t wait = Over(full_at, now_ms); wait > 0)
        return wait;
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

std::int64_t AddressRate::WaitShared(std::string_view address, std::int64_t now_ms)
{
    auto db = pool_->Acquire();
    Statement s = db->Prepare("SELECT full_at_ms FROM sign_up_allowances WHERE address = ?1");
    s.Bind(1, address);
    return Over(s.Step() ? s.Int(0) : now_ms, now_ms);
}

std::int64_t AddressRate::TakeShared(std::string_view address, std::int64_t now_ms)
{
    auto db = pool_->Acquire();
    // Outside the step's transaction.
    ForgetStaleRows(*db, next_forget_ms_, now_ms, "DELETE FROM sign_up_allowances WHERE expires_ms < ?1", now_ms);
    // The address's row, locked to the end of the transaction, so that two instances taking a
    // use at once take turns.
    Transaction transaction(*db);
    std::int64_t full_at = now_ms;
    {
        Statement lock = db->Prepare(
            "INSERT INTO sign_up_allowances (address, full_at_ms, expires_ms) VALUES (?1, ?2, ?2) "
            "ON CONFLICT (address) DO UPDATE SET full_at_ms = sign_up_allowances.full_at_ms RETURNING full_at_ms");
        lock.Bind(1, address).Bind(2, now_ms);
        if (!lock.Step())
            throw DatabaseError("no row for a sign-up allowance");
        full_at = std::max(lock.Int(0), now_ms);
    }
    if (const std::int64_t wait = Over(full_at, now_ms); wait > 0)
        return wait; // rolled back: nothing counted
    Statement store = db->Prepare("UPDATE sign_up_allowances SET full_at_ms = ?2, expires_ms = ?2 WHERE address = ?1");
    store.Bind(1, address).Bind(2, full_at + interval_ms_);
    store.Run();
    transaction.Commit();
    return 0;
}

} // namespace catalogue
