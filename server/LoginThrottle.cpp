#include "server/LoginThrottle.h"

#include <algorithm>
#include <vector>

namespace catalogue {

std::int64_t LoginThrottle::WaitMs(const Table& table, const std::string& key, std::int64_t now_ms) const {
  const auto it = table.find(key);
  return it == table.end() ? 0 : std::max<std::int64_t>(0, it->second.not_before_ms - now_ms);
}

void LoginThrottle::Count(Table& table, const std::string& key, int free_failures, std::int64_t now_ms) {
  if (table.size() >= policy_.max_keys && table.find(key) == table.end()) Forget(table, now_ms);
  Entry& e = table[key];
  ++e.failures;
  Delay(e, free_failures, now_ms);
}

void LoginThrottle::Delay(Entry& e, int free_failures, std::int64_t now_ms) const {
  e.last_ms = now_ms;
  if (e.failures >= free_failures) {
    const int doublings = std::min(e.failures - free_failures, 30);
    e.not_before_ms = now_ms + std::min(policy_.max_delay_ms, policy_.first_delay_ms << doublings);
  }
}

// Drops the keys not seen for a while; if the table is still full, the stalest half.
void LoginThrottle::Forget(Table& table, std::int64_t now_ms) {
  std::erase_if(table, [&](const auto& item) { return now_ms - item.second.last_ms > policy_.forget_after_ms; });
  if (table.size() < policy_.max_keys) return;
  std::vector<std::int64_t> seen;
  seen.reserve(table.size());
  for (const auto& [key, e] : table) seen.push_back(e.last_ms);
  auto middle = seen.begin() + static_cast<std::ptrdiff_t>(seen.size() / 2);
  std::nth_element(seen.begin(), middle, seen.end());
  const std::int64_t cut = *middle;
  std::erase_if(table, [&](const auto& item) { return item.second.last_ms <= cut; });
}

std::int64_t LoginThrottle::Begin(std::string_view account, std::string_view address, std::int64_t now_ms) {
  const std::string account_key(account), address_key(address);
  std::lock_guard lock(mutex_);
  const std::int64_t wait = std::max(WaitMs(accounts_, account_key, now_ms), WaitMs(addresses_, address_key, now_ms));
  if (wait > 0) return (wait + 999) / 1000;
  Count(accounts_, account_key, policy_.free_account_failures, now_ms);
  Count(addresses_, address_key, policy_.free_address_failures, now_ms);
  return 0;
}

void LoginThrottle::Failed(std::string_view account, std::string_view address, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (auto it = accounts_.find(std::string(account)); it != accounts_.end()) {
    Delay(it->second, policy_.free_account_failures, now_ms);
  }
  if (auto it = addresses_.find(std::string(address)); it != addresses_.end()) {
    Delay(it->second, policy_.free_address_failures, now_ms);
  }
}

void LoginThrottle::Succeeded(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  accounts_.erase(std::string(account));
  const auto it = addresses_.find(std::string(address));
  if (it == addresses_.end()) return;
  Entry& e = it->second;
  if (--e.failures < policy_.free_address_failures) e.not_before_ms = 0;
  if (e.failures <= 0) addresses_.erase(it);
}

}  // namespace catalogue
