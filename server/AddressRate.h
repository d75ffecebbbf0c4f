#pragma once
// A limit on how often one client address may do something (sign up): a burst of `burst` at
// once, then one more every `interval_ms`. Each address keeps one time, when its allowance is
// whole again; the table is bounded, and addresses whose allowance is whole are forgotten first.
//
// The counts are this instance's own, in memory: behind a balancer each instance allows the
// burst. Threads: Take from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace catalogue {

class AddressRate {
public:
    AddressRate(int burst, std::int64_t interval_ms, std::size_t max_addresses = 100'000);

    // 0 when the address may go ahead (and it is counted); otherwise the seconds until it may.
    std::int64_t Take(std::string_view address, std::int64_t now_ms);
    // As Take, without counting.
    std::int64_t Wait(std::string_view address, std::int64_t now_ms);

private:
    const std::int64_t burst_;
    const std::int64_t interval_ms_;
    const std::size_t max_addresses_;
    std::mutex mutex_; // guards full_at_
    std::unordered_map<std::string, std::int64_t> full_at_; // when each allowance is whole again
};

} // namespace catalogue
