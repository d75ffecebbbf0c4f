#pragma once
// Slows down password guessing. Failed log-ins are counted per account (its e-mail) and per
// client address; past a few free failures, each further attempt on that key must wait a delay
// that doubles with every failure, up to a cap. A success clears the account's count and takes
// its own attempt back from the address.
//
// An attempt is counted as failed when it begins, before the password is checked, so that many
// guesses sent at once cannot all slip in under the limit; `Succeeded` undoes that, and
// `Failed` starts the delay again from the moment the refusal is known.
//
// The counts live in the database (`login_failures`), so every instance on one database counts
// the same failures and answers alike. Each step is one transaction that locks the account's
// row before the address's, so steps on a shared key take turns and never deadlock. Keys not
// seen for a while are forgotten.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "server/Database.h"

namespace catalogue {

class LoginThrottle {
public:
    struct Policy {
        int free_account_failures = 5;
        int free_address_failures = 20;
        std::int64_t first_delay_ms = 1000;
        std::int64_t max_delay_ms = 10 * 60 * 1000;
        std::int64_t forget_after_ms = 60 * 60 * 1000;
    };

    explicit LoginThrottle(ConnectionPool& pool) : LoginThrottle(pool, Policy{}) {}
    LoginThrottle(ConnectionPool& pool, Policy policy) : pool_(pool), policy_(policy) {}

    // 0 when the attempt may go ahead (it is now counted as failed); otherwise the seconds to wait.
    std::int64_t Begin(std::string_view account, std::string_view address, std::int64_t now_ms);
    void Failed(std::string_view account, std::string_view address, std::int64_t now_ms);
    void Succeeded(std::string_view account, std::string_view address);

private:
    // When a key with `failures` may try again: unchanged below its free failures.
    std::int64_t DelayedUntil(int failures, std::int64_t not_before_ms, int free_failures, std::int64_t now_ms) const;
    void ForgetStale(Connection& db, std::int64_t now_ms);

    ConnectionPool& pool_;
    Policy policy_;
    std::atomic<std::int64_t> next_forget_ms_{0};
};

} // namespace catalogue
