#pragma once
// A limit on how often one client address may do something (sign up): a burst of `burst` at
// once, then one more every `interval_ms`. Each address keeps one time, when its allowance is
// whole again; the table is bounded, and addresses whose allowance is whole are forgotten first.
//
// The counts are kept in memory, this instance's own, or with a connection pool in the database
// (`sign_up_allowances`), where every instance on it counts against the same allowance; rows
// whose allowance is whole again are forgotten. Threads: Take from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/Database.h"

namespace catalogue {

class AddressRate {
public:
    AddressRate(int burst, std::int64_t interval_ms, std::size_t max_addresses = 100'000);
    // Counted in the database of `pool`, shared by every instance on it.
    AddressRate(int burst, std::int64_t interval_ms, ConnectionPool& pool);

    // 0 when the address may go ahead (and it is counted); otherwise the seconds until it may.
    std::int64_t Take(std::string_view address, std::int64_t now_ms);
    // As Take, without counting.
    std::int64_t Wait(std::string_view address, std::int64_t now_ms);

private:
    std::int64_t TakeShared(std::string_view address, std::int64_t now_ms);
    std::int64_t WaitShared(std::string_view address, std::int64_t now_ms);
    // Seconds to wait for a use when the allowance is whole at `full_at`; 0 when none.
    std::int64_t Over(std::int64_t full_at, std::int64_t now_ms) const;

    const std::int64_t burst_;
    const std::int64_t interval_ms_;
    const std::size_t max_addresses_;
    std::mutex mutex_; // guards full_at_
    std::unordered_map<std::string, std::int64_t> full_at_; // when each allowance is whole again
    ConnectionPool* pool_ = nullptr; // set: counted in the database instead
    std::atomic<std::int64_t> next_forget_ms_{0};
};

} // namespace catalogue
