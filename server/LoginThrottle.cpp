/*
 * Keeps three counts per attempt, for the account, the address and the two together, and decides
 * from them whether a log-in may go on. Begin reads and raises them in one transaction; once the
 * password is checked, the caller reports with Failed, handing back its admission, or with
 * Succeeded. The account and address rows carry a deadline that DelayedUntil moves, while the
 * pair's row lets Begin tell an address that failed lately on this account from one that did not.
 */
#include "server/LoginThrottle.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

namespace catalogue {
namespace {

// The kinds of key a row of `login_failures` counts for. A pair's row ("ADDRESS EMAIL"; an
// address has no blank) keeps in `not_before_ms` when that address last failed on that account.
constexpr std::int64_t kAccount = 0;
constexpr std::int64_t kAddress = 1;
constexpr std::int64_t kPair = 2;

std::string PairKey(std::string_view account, std::string_view address)
{
    return std::string(address) + " " + std::string(account);
}

struct Row {
    int failures = 0;
    std::int64_t not_before_ms = 0;
};

Row Read(Statement& s) { return {s.Int32(0), s.Int(1)}; }

// The key's row, locked to the end of the transaction; made with no failures if missing.
Row LockOrMake(Connection& db, std::int64_t kind, std::string_view key, std::int64_t now_ms)
{
    // The update changes nothing, but DO NOTHING would return no row on a conflict; this way an
    // existing row is locked and returned too. Its `last_ms` stays as it was until Store.
    Statement s =
        db.Prepare("INSERT INTO login_failures (kind, key, failures, not_before_ms, last_ms) VALUES (?1, ?2, 0, 0, ?3) "
                   "ON CONFLICT (kind, key) DO UPDATE SET failures = login_failures.failures "
                   "RETURNING failures, not_before_ms");
    s.Bind(1, kind).Bind(2, key).Bind(3, now_ms);
    if (!s.Step())
        throw DatabaseError("no row for a log-in key");
    return Read(s);
}

// The key's row, locked to the end of the transaction, if there is one.
std::optional<Row> Lock(Connection& db, std::int64_t kind, std::string_view key)
{
    // Writing the count onto itself locks and reads the row in one statement.
    Statement s = db.Prepare(
        "UPDATE login_failures SET failures = failures WHERE kind = ?1 AND key = ?2 RETURNING failures, not_before_ms");
    s.Bind(1, kind).Bind(2, key);
    if (!s.Step())
        return std::nullopt;
    return Read(s);
}

void Store(Connection& db, std::int64_t kind, std::string_view key, const Row& row, std::int64_t now_ms)
{
    Statement s = db.Prepare(
        "UPDATE login_failures SET failures = ?3, not_before_ms = ?4, last_ms = ?5 WHERE kind = ?1 AND key = ?2");
    s.Bind(1, kind).Bind(2, key).Bind(3, std::int64_t{row.failures}).Bind(4, row.not_before_ms).Bind(5, now_ms);
    s.Run();
}

// Keeps the last-seen time: taking an attempt back is not a sighting.
void StoreCount(Connection& db, std::int64_t kind, std::string_view key, const Row& row)
{
    Statement s =
        db.Prepare("UPDATE login_failures SET failures = ?3, not_before_ms = ?4 WHERE kind = ?1 AND key = ?2");
    s.Bind(1, kind).Bind(2, key).Bind(3, std::int64_t{row.failures}).Bind(4, row.not_before_ms);
    s.Run();
}

void Remove(Connection& db, std::int64_t kind, std::string_view key)
{
    Statement s = db.Prepare("DELETE FROM login_failures WHERE kind = ?1 AND key = ?2");
    s.Bind(1, kind).Bind(2, key);
    s.Run();
}

} // namespace

std::int64_t LoginThrottle::DelayedUntil(int failures, std::int64_t not_before_ms, int free_failures,
                                         std::int64_t now_ms) const
{
    if (failures < free_failures)
        return not_before_ms;
    // With the defaults an account's 5th failure waits 1 s, the 6th 2 s, the 14th 512 s, and the
    // 15th would wait 1024 s but is capped at 600 s. Stopping at 30 doublings keeps the default
    // delay's shift within 64 bits.
    const int doublings = std::min(failures - free_failures, 30);
    return now_ms + std::min(policy_.max_delay_ms, policy_.first_delay_ms << doublings);
}

// Old failures go, outside any step's transaction.
void LoginThrottle::ForgetStale(Connection& db, std::int64_t now_ms)
{
    ForgetStaleRows(db, next_forget_ms_, now_ms, "DELETE FROM login_failures WHERE last_ms < ?1",
                    now_ms - policy_.forget_after_ms);
}

LoginThrottle::Admission LoginThrottle::Begin(std::string_view account, std::string_view address, std::int64_t now_ms)
{
    auto db = pool_.Acquire();
    ForgetStale(*db, now_ms);
    Transaction transaction(*db);
    Row by_account = LockOrMake(*db, kAccount, account, now_ms);
    Row by_address = LockOrMake(*db, kAddress, address, now_ms);
    const std::string pair = PairKey(account, address);
    Row by_pair = LockOrMake(*db, kPair, pair, now_ms);
    Admission admission;
    const std::int64_t address_wait = by_address.not_before_ms - now_ms;
    const std::int64_t account_wait = by_account.not_before_ms - now_ms;
    if (address_wait > 0) {
        // Rounded up to whole seconds, so 1 ms left gives 1 and 1001 ms gives 2; rounding down
        // would name a time before the deadline.
        admission.wait = (std::max(address_wait, account_wait) + 999) / 1000;
        admission.address_waits = true;
        return admission; // rolled back: nothing counted
    }
    if (account_wait > 0) {
        // A row just made has no failures, so a new address is not held here; an older failure
        // stops counting after `pair_memory_ms`.
        const bool failed_here = by_pair.failures > 0 && by_pair.not_before_ms > now_ms - policy_.pair_memory_ms;
        if (failed_here) {
            admission.wait = (account_wait + 999) / 1000;
            return admission;
        }
        // The account's row is not stored on this path, so the attempt cannot lengthen the
        // account's delay unless Failed counts it. The pair's row is still raised below, so a
        // second guess sent at once from this address is refused.
        admission.only_if_right = true;
        admission.account_wait = (account_wait + 999) / 1000;
    } else {
        ++by_account.failures;
        by_account.not_before_ms =
            DelayedUntil(by_account.failures, by_account.not_before_ms, policy_.free_account_failures, now_ms);
        Store(*db, kAccount, account, by_account, now_ms);
    }
    ++by_address.failures;
    by_address.not_before_ms =
        DelayedUntil(by_address.failures, by_address.not_before_ms, policy_.free_address_failures, now_ms);
    Store(*db, kAddress, address, by_address, now_ms);
    ++by_pair.failures;
    by_pair.not_before_ms = now_ms;
    Store(*db, kPair, pair, by_pair, now_ms);
    transaction.Commit();
    return admission;
}

void LoginThrottle::Failed(std::string_view account, std::string_view address, std::int64_t now_ms,
                           const Admission& admission)
{
    auto db = pool_.Acquire();
    Transaction transaction(*db);
    for (auto [kind, key, free] : {std::tuple{kAccount, account, policy_.free_account_failures},
                                   std::tuple{kAddress, address, policy_.free_address_failures}}) {
        auto row = Lock(*db, kind, key);
        // A success or ForgetStale may have removed the row since Begin; then there is nothing to
        // delay.
        if (!row)
            continue;
        // A guess let in while the account waited was not counted on the account yet.
        if (kind == kAccount && admission.only_if_right)
            ++row->failures;
        // Begin has otherwise raised the count already, so this only restarts the delay: for the
        // same count, a refusal known 300 ms after Begin puts the deadline 300 ms later.
        row->not_before_ms = DelayedUntil(row->failures, row->not_before_ms, free, now_ms);
        Store(*db, kind, key, *row, now_ms);
    }
    const std::string pair = PairKey(account, address);
    if (auto row = Lock(*db, kPair, pair)) {
        row->not_before_ms = now_ms;
        Store(*db, kPair, pair, *row, now_ms);
    }
    transaction.Commit();
}

void LoginThrottle::Succeeded(std::string_view account, std::string_view address)
{
    auto db = pool_.Acquire();
    Transaction transaction(*db);
    // Clears the account's count for every address, while other addresses keep their pair rows.
    Remove(*db, kAccount, account);
    Remove(*db, kPair, PairKey(account, address));
    if (auto row = Lock(*db, kAddress, address)) {
        // Takes back what Begin counted. With 20 free failures, going from 20 to 19 lifts the
        // delay, while going from 22 to 21 keeps the stored deadline.
        if (--row->failures < policy_.free_address_failures)
            row->not_before_ms = 0;
        if (row->failures <= 0) {
            Remove(*db, kAddress, address);
        } else {
            StoreCount(*db, kAddress, address, *row);
        }
    }
    transaction.Commit();
}

} // namespace catalogue
