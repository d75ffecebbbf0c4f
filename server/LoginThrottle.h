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
// Thread-safe. Memory is bounded: keys not seen for a while are forgotten, and the table holds
// at most `max_keys` of them (the stalest go first).

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace catalogue {

class LoginThrottle {
 public:
  struct Policy {
    int free_account_failures = 5;
    int free_address_failures = 20;
    std::int64_t first_delay_ms = 1000;
    std::int64_t max_delay_ms = 10 * 60 * 1000;
    std::int64_t forget_after_ms = 60 * 60 * 1000;
    std::size_t max_keys = 100'000;
  };

  LoginThrottle() : LoginThrottle(Policy{}) {}
  explicit LoginThrottle(Policy policy) : policy_(policy) {}

  // 0 when the attempt may go ahead (it is now counted as failed); otherwise the seconds to wait.
  std::int64_t Begin(std::string_view account, std::string_view address, std::int64_t now_ms);
  void Failed(std::string_view account, std::string_view address, std::int64_t now_ms);
  void Succeeded(std::string_view account, std::string_view address);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t not_before_ms = 0;
    std::int64_t last_ms = 0;
  };
  using Table = std::unordered_map<std::string, Entry>;

  std::int64_t WaitMs(const Table& table, const std::string& key, std::int64_t now_ms) const;
  void Count(Table& table, const std::string& key, int free_failures, std::int64_t now_ms);
  void Delay(Entry& entry, int free_failures, std::int64_t now_ms) const;
  void Forget(Table& table, std::int64_t now_ms);

  Policy policy_;
  std::mutex mutex_;  // guards the tables
  Table accounts_;
  Table addresses_;
};

}  // namespace catalogue
