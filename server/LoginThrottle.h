#pragma once
// Slows down password guessing. Failed log-ins are counted per account (its e-mail) and per
// client address; past a few free failures, each further attempt on that key must wait a delay
// that doubles with every failure, up to a cap. A success clears the account's count and takes
// its own attempt back from the address.
//
// The account's delay is for guesses, not for its owner: an address that has not failed on that
// account for `pair_memory_ms` may still try while the account waits, and is let in only with
// the right password (a wrong one is refused as the wait, and that address then waits too). So
// nobody keeps an account locked by guessing once per delay. Each address's own delay holds
// always.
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
        std::int64_t pair_memory_ms = 15 * 60 * 1000; // how long an address's failure on an account counts
    };

    struct Admission {
        std::int64_t wait = 0; // > 0: the seconds to wait; the attempt may not go ahead
        bool address_waits = false; // the wait is the address's own, for every account
        // The account waits, but this address has not failed on it: only the right password
        // counts, a wrong one is refused as if waiting for `account_wait` seconds.
        bool only_if_right = false;
        std::int64_t account_wait = 0;
    };

    explicit LoginThrottle(ConnectionPool& pool) : LoginThrottle(pool, Policy{}) {}
    LoginThrottle(ConnectionPool& pool, Policy policy) : pool_(pool), policy_(policy) {}

    // Whether the attempt may go ahead (it is then counted as failed).
    Admission Begin(std::string_view account, std::string_view address, std::int64_t now_ms);
    // `admission` is what Begin gave the attempt.
    void Failed(std::string_view account, std::string_view address, std::int64_t now_ms, const Admission& admission);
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
