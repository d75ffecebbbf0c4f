#pragma once
// Sign-up, log-in, token refresh and bearer authentication.
//
// Refusals are answers, not errors: they carry the messages to show and, for a sign-up, the
// form fields at fault by their sent names ("name", "email", "password", "c_password").
// Password hashing runs before a database connection is borrowed, so a slow hash never holds
// one up. Failed log-ins are throttled per account and per client address, counted in the
// database (LoginThrottle); a throttled attempt is refused before any hashing.
//
// On SQLite, whose database belongs to this one process, verified access tokens and each user's
// favorites are also kept in memory (bounded), so a logged-in catalogue request reads no table;
// a refresh and a favorite's change forget what they change once it is committed. On
// PostgreSQL, shared by instances that cannot tell each other, both are read every time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/AccountStore.h"
#include "server/AddressRate.h"
#include "server/Clock.h"
#include "server/Database.h"
#include "server/LoginThrottle.h"
#include "server/Memo.h"

namespace catalogue {

class AccountService {
public:
    struct Tokens {
        std::string access_token;
        std::string refresh_token;
        int expires_in = 0; // seconds the access token lives
    };
    struct Outcome {
        bool accepted = false;
        std::vector<std::string> messages;
        std::vector<std::string> error_fields;
        Tokens tokens;
        std::int64_t retry_after = 0; // > 0: refused as too many failed log-ins or sign-ups; seconds to wait
    };

    AccountService(ConnectionPool& pool, std::int64_t access_ttl_seconds, std::int64_t refresh_ttl_seconds,
                   int sign_ups_per_hour = 10, Clock clock = WallClockMs);

    // `client` is the address the sign-up comes from: each address has a few sign-ups an hour.
    // A form that is refused for its fields does not count, as it costs no hash.
    Outcome Register(std::string_view name, std::string_view email, std::string_view password,
                     std::string_view c_password, std::string_view client);
    // Seconds until `client` may sign up again; 0 when it may now. Counts nothing.
    std::int64_t SignUpWait(std::string_view client);
    // `client` is the address the attempt comes from.
    Outcome Login(std::string_view email, std::string_view password, std::string_view client);
    // What was seen of `client`'s log-ins in the last 15 minutes, before a new one waits for a
    // hashing thread: by this instance on SQLite, by every instance on PostgreSQL.
    enum class Standing { Unknown, Succeeded, Failed };
    // The seconds `client` must still wait (0: none), and its standing.
    std::int64_t LogInWait(std::string_view client, Standing& standing);
    // The refusal of a log-in that must wait `seconds`.
    static Outcome TooManyLogIns(std::int64_t seconds);
    Outcome Refresh(std::string_view refresh_token);
    // The user whose live access token this is.
    std::optional<int> Authenticate(std::string_view access_token);

    enum class FavoriteChange { NoSuchWatch, Changed, Unchanged };
    // Adds the watch to the user's favorites, or removes it.
    FavoriteChange SetFavorite(int user_id, int watch_id, bool favorite);
    // The ids of the user's favorite watches, ascending.
    std::shared_ptr<const std::vector<int>> FavoritesOf(int user_id);
    // The answer of the user's favorites list: kept (on SQLite) until the user's favorites
    // change, made by `make` when none is kept.
    std::shared_ptr<const std::string> FavoritesAnswer(int user_id, const std::function<std::string()>& make);

    // Sets the stored password of an existing user (the demo account at start).
    bool SetPassword(int user_id, std::string_view password);

    // Now, by the service's clock.
    std::int64_t NowMs() const { return clock_(); }
    static bool IsValidEmail(std::string_view email);
    static bool IsValidUtf8(std::string_view text);

private:
    Tokens Issue(Connection& db, int user_id);

    ConnectionPool& pool_;
    Clock clock_;
    std::int64_t access_ttl_ms_;
    std::int64_t refresh_ttl_ms_;
    LoginThrottle throttle_;
    // In memory on SQLite, in the database on PostgreSQL (shared by the instances).
    std::unique_ptr<AddressRate> sign_ups_;

    // What was seen of each address's log-ins, for LogInWait: on SQLite this instance's own, in
    // memory and bounded; on PostgreSQL in `address_standings`, rows expiring once they say
    // nothing any more.
    struct Seen {
        std::int64_t failed_ms = 0; // its last failure
        std::int64_t succeeded_ms = 0; // its last success
        std::int64_t wait_until_ms = 0; // refused until then
    };
    enum class Event { Failed, Succeeded, MustWait };
    void Note(std::string_view client, Event event, std::int64_t wait_until_ms = 0);
    void NoteShared(std::string_view client, Event event, std::int64_t wait_until_ms);
    Seen SeenShared(std::string_view client);
    std::atomic<std::int64_t> next_forget_ms_{0};
    std::mutex seen_mutex_; // guards seen_
    std::unordered_map<std::string, Seen> seen_;
    std::string decoy_hash_; // checked when an e-mail is unknown, so both refusals take as long

    struct DigestHash {
        std::size_t operator()(const Credentials::TokenDigest& digest) const;
    };
    bool remember_ = false; // keep tokens and favorites in memory (the database is ours alone)
    Memo<Credentials::TokenDigest, TokenOwner, DigestHash> sessions_{65536};
    Memo<int, std::shared_ptr<const std::vector<int>>> favorites_{16384};
    Memo<int, std::shared_ptr<const std::string>> favorite_answers_{4096}; // none larger than 64 KiB
};

} // namespace catalogue
