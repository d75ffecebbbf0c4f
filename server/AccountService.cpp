/*
 * Runs shop accounts: sign-up, log-in, token refresh, the check of access tokens, and favourites.
 * Register and Login end in Issue, which stores a token pair; Refresh trades one pair for the
 * next, and Authenticate turns an access token into a user id. Work on the database goes through
 * connections taken from pool_ for a short while, with writes that belong together in one
 * transaction. When remember_ is set, sessions, favourites and recent log-ins are also held in
 * memory, and changes to the database are committed before the matching entries are forgotten.
 */
#include "server/AccountService.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "server/CatalogueStore.h"
#include "server/Credentials.h"

namespace catalogue {
namespace {

constexpr std::int64_t kLatelyMs = 15 * 60 * 1000; // what an address did lately, for LogInWait

// The name's limit and the password's minimum count characters; the limits on e-mail and password
// length count bytes.
constexpr std::size_t kMaxNameChars = 100;
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMinPasswordChars = 8;
constexpr std::size_t kMaxPasswordBytes = 256;

// Returns a view into the caller's text, without copying, so it must not outlive that text. Text
// of nothing but blanks comes back empty.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
// Register and Login both use it, so "ANN" and "ann" lead to the same account.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Characters, not bytes, of valid UTF-8 text.
std::size_t CharCount(std::string_view s)
{
    std::size_t n = 0;
    for (char ch : s) {
        // Bytes of the form 10xxxxxx continue a character and are skipped: "é" is C3 A9, two
        // bytes, and counts once.
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

bool HasControl(std::string_view s)
{
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

AccountService::AccountService(ConnectionPool& pool, std::int64_t access_ttl_seconds, std::int64_t refresh_ttl_seconds,
                               int sign_ups_per_hour, Clock clock)
    : pool_(pool),
      clock_(std::move(clock)),
      access_ttl_ms_(access_ttl_seconds * 1000),
      refresh_ttl_ms_(refresh_ttl_seconds * 1000),
      throttle_(pool)
{
    // Made once at start from a random password, so that a log-in with an unknown e-mail has a
    // hash to be checked against.
    decoy_hash_ = Credentials::HashPassword(Credentials::NewPassword()).value_or("");
    // Only with SQLite does this object answer from memory. With another engine it reads the
    // database each time, so changes made there by another process are seen at the next read.
    remember_ = pool_.Acquire()->engine() == Engine::Sqlite;
    // Milliseconds per sign-up: 20 an hour gives 180,000, or three minutes. The floor of 1
    // prevents a division by zero.
    const std::int64_t interval_ms = 3'600'000 / std::max(1, sign_ups_per_hour);
    sign_ups_ = remember_ ? std::make_unique<AddressRate>(sign_ups_per_hour, interval_ms)
                          : std::make_unique<AddressRate>(sign_ups_per_hour, interval_ms, pool_);
}

std::size_t AccountService::DigestHash::operator()(const Credentials::TokenDigest& digest) const
{
    std::size_t hash = 0; // a digest's bytes are already evenly spread
    // Takes the digest's first bytes as the hash; memcpy does so whatever the alignment of the
    // array.
    std::memcpy(&hash, digest.data(), sizeof hash);
    return hash;
}

// Decodes one character at a time: the lead byte tells how many bytes follow and gives the top
// bits, and each following byte adds six. C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9.
// Empty text is valid.
bool AccountService::IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // i + extra is the index of the character's last byte, so a character cut off by the end
        // of the text is refused before the loop reads past it.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Overlong forms, surrogates and values past the last code point are not text.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Checks the form only, in ASCII, and expects text already trimmed. Exactly one "@" must part a
// local name of up to 64 bytes from the domain; dots may not start, end or double in the local
// name.
bool AccountService::IsValidEmail(std::string_view email)
{
    if (email.empty() || email.size() > kMaxEmailBytes)
        return false;
    const auto at = email.find('@');
    if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view local = email.substr(0, at), domain = email.substr(at + 1);
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : local) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("!#$%&'*+/=?^_`{|}~.-").find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    // Domain: dot-separated labels of letters, digits and inner hyphens; at least two labels,
    // the last one letters only.
    std::size_t labels = 0, start = 0;
    while (true) {
        const auto dot = domain.find('.', start);
        const std::string_view label =
            domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty label means a dot at the start, at the end or next to another: "shop." yields
        // "shop" and then an empty label.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        }
        ++labels;
        if (dot == std::string_view::npos) {
            // Applies to the last label alone, which needs two letters or more. A single label
            // such as "shop" passes here but fails the count at the end.
            if (label.size() < 2)
                return false;
            for (char c : label) {
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    return false;
            }
            break;
        }
        start = dot + 1;
    }
    return labels >= 2;
}

// Makes a new token pair for the user and stores it. The plain tokens go only into the result; the
// store gets their digests. It opens no transaction of its own: callers wrap it in theirs and
// commit, so the pair is kept together with the change that led to it.
AccountService::Tokens AccountService::Issue(Connection& db, int user_id)
{
    AccountStore store(db);
    const auto now = NowMs();
    store.PurgeExpiredTokens(now);
    Tokens tokens;
    tokens.access_token = Credentials::NewToken();
    tokens.refresh_token = Credentials::NewToken();
    tokens.expires_in = static_cast<int>(access_ttl_ms_ / 1000);
    const auto access = Credentials::Digest(tokens.access_token);
    store.StoreToken(access, user_id, TokenKind::Access, now + access_ttl_ms_);
    // The refresh token is stored with its access token's digest, the pairing by which Refresh
    // later revokes that access token.
    store.StoreToken(Credentials::Digest(tokens.refresh_token), user_id, TokenKind::Refresh, now + refresh_ttl_ms_,
                     &access);
    return tokens;
}

std::int64_t AccountService::SignUpWait(std::string_view client) { return sign_ups_->Wait(client, NowMs()); }

// Checks every field before giving up, so one answer carries the messages for all of them. Only a
// form without errors goes on to the rate limit, the hashing and the insert. On success the new
// user is logged in at once with a token pair.
AccountService::Outcome AccountService::Register(std::string_view raw_name, std::string_view raw_email,
                                                 std::string_view password, std::string_view c_password,
                                                 std::string_view client)
{
    Outcome out;
    auto refuse = [&](const char* field, const char* message) {
        out.messages.emplace_back(message);
        // Each field's checks run together, so comparing with the last entry is enough to list a
        // field once.
        if (out.error_fields.empty() || out.error_fields.back() != field)
            out.error_fields.emplace_back(field);
    };
    const std::string_view name = Trim(raw_name);
    const std::string email = Lower(Trim(raw_email));

    if (name.empty()) {
        refuse("name", "The name field is required.");
    } else if (!IsValidUtf8(name) || HasControl(name)) {
        refuse("name", "The name contains characters that are not allowed.");
    } else if (CharCount(name) > kMaxNameChars) {
        refuse("name", "The name may not be greater than 100 characters.");
    }

    bool email_ok = false;
    if (email.empty()) {
        refuse("email", "The email field is required.");
    } else if (!IsValidEmail(email)) {
        refuse("email", "The email must be a valid email address.");
    } else {
        email_ok = true;
    }
    if (email_ok) {
        // This connection goes back at the end of the block, before the password is hashed.
        auto db = pool_.Acquire();
        if (AccountStore(*db).FindByEmail(email)) {
            refuse("email", "The email has already been taken.");
            email_ok = false;
        }
    }

    const bool password_text = IsValidUtf8(password);
    if (password.empty()) {
        refuse("password", "The password field is required.");
    } else if (!password_text) {
        refuse("password", "The password contains characters that are not allowed.");
    } else if (CharCount(password) < kMinPasswordChars) {
        refuse("password", "The password must be at least 8 characters.");
    } else if (password.size() > kMaxPasswordBytes) {
        refuse("password", "The password may not be greater than 256 characters.");
    }
    if (c_password != password)
        refuse("c_password", "The password confirmation does not match.");

    if (!out.messages.empty())
        return out;
    // Comes after the checks, so a mistyped form doesn't use up one of the address's sign-ups, and
    // before the costly hash.
    if (const std::int64_t wait = sign_ups_->Take(client, NowMs()); wait > 0) {
        out.retry_after = wait;
        out.messages.emplace_back("Too many sign-ups from this address. Please try again later.");
        return out;
    }

    const auto hash = Credentials::HashPassword(password);
    if (!hash) {
        out.messages.emplace_back("The account could not be created just now. Please try again.");
        return out;
    }
    auto db = pool_.Acquire();
    Transaction transaction(*db);
    const auto user = AccountStore(*db).Create(name, email, *hash, NowMs());
    // The e-mail was free at the earlier look-up, but another sign-up may have taken it since; the
    // insert has the last word. Returning without a commit rolls the transaction back.
    if (!user) {
        refuse("email", "The email has already been taken.");
        return out;
    }
    out.tokens = Issue(*db, *user);
    transaction.Commit();
    out.accepted = true;
    return out;
}

// Asks the throttle first, then checks the password, then records the outcome both in the throttle
// and as the address's standing for LogInWait. An unknown e-mail and a wrong password take the
// same path and get the same message.
AccountService::Outcome AccountService::Login(std::string_view raw_email, std::string_view password,
                                              std::string_view client)
{
    Outcome out;
    const std::string email = Lower(Trim(raw_email));
    if (email.empty())
        out.messages.emplace_back("The email field is required.");
    if (password.empty())
        out.messages.emplace_back("The password field is required.");
    if (!out.messages.empty())
        return out;
    // Asked before the look-up and the hash, so an attempt that has to wait costs neither.
    const auto admission = throttle_.Begin(email, client, NowMs());
    if (admission.wait > 0) {
        // The address's own wait holds for every account: its next attempts are refused sooner.
        if (admission.address_waits)
            Note(client, Event::MustWait, NowMs() + admission.wait * 1000);
        return TooManyLogIns(admission.wait);
    }

    std::optional<AccountStore::StoredUser> user;
    {
        // The block hands the connection back before the slow password check, so that other
        // requests can use it meanwhile.
        auto db = pool_.Acquire();
        user = AccountStore(*db).FindByEmail(email);
    }
    bool matches = false;
    if (user) {
        matches = Credentials::VerifyPassword(user->password_hash, password);
    } else {
        Credentials::VerifyPassword(decoy_hash_, password); // same work as for a known e-mail
    }
    if (!matches) {
        throttle_.Failed(email, client, NowMs(), admission);
        Note(client, Event::Failed);
        // While the account waits, a wrong password is told apart from the wait by nobody.
        if (admission.only_if_right)
            return TooManyLogIns(admission.account_wait);
        out.messages.emplace_back("These credentials do not match our records.");
        return out;
    }
    // Also reached while the account waits: with only_if_right set, a right password still gets
    // in.
    throttle_.Succeeded(email, client);
    Note(client, Event::Succeeded);
    auto db = pool_.Acquire();
    Transaction transaction(*db);
    out.tokens = Issue(*db, user->user.id);
    transaction.Commit();
    out.accepted = true;
    return out;
}

AccountService::Outcome AccountService::TooManyLogIns(std::int64_t seconds)
{
    Outcome out;
    out.retry_after = seconds;
    out.messages.emplace_back("Too many failed log-ins. Please try again in " + std::to_string(seconds) +
                              (seconds == 1 ? " second." : " seconds."));
    return out;
}

// Records what an address just did, in memory under seen_mutex_ or, without remember_, in the
// database. wait_until_ms is used for MustWait only.
void AccountService::Note(std::string_view client, Event event, std::int64_t wait_until_ms)
{
    if (!remember_)
        return NoteShared(client, event, wait_until_ms);
    constexpr std::size_t kMaxAddresses = 100'000;
    const std::int64_t now = NowMs();
    std::lock_guard lock(seen_mutex_);
    const std::string key(client);
    if (seen_.size() >= kMaxAddresses && !seen_.contains(key)) {
        // At 100,000 addresses a new one first pushes out those with no wait running and no log-in
        // in the last 15 minutes. If that frees nothing, the whole map is emptied, which bounds
        // its size.
        std::erase_if(seen_, [&](const auto& entry) {
            const Seen& s = entry.second;
            return s.wait_until_ms <= now && std::max(s.failed_ms, s.succeeded_ms) < now - kLatelyMs;
        });
        if (seen_.size() >= kMaxAddresses)
            seen_.clear(); // what is forgotten here is still counted in the database
    }
    Seen& seen = seen_[key];
    switch (event) {
    case Event::Failed: seen.failed_ms = now; break;
    // Overwrites the whole entry, so a success also ends earlier failures and any wait; the other
    // two events change one field each.
    case Event::Succeeded: seen = Seen{0, now, 0}; break;
    case Event::MustWait: seen.wait_until_ms = wait_until_ms; break;
    }
}

// Does the same as Note in a single statement: it inserts a row for a new address, and for a known
// one updates only the columns the event touches.
void AccountService::NoteShared(std::string_view client, Event event, std::int64_t wait_until_ms)
{
    const std::int64_t now = NowMs();
    auto db = pool_.Acquire();
    ForgetStaleRows(*db, next_forget_ms_, now, "DELETE FROM address_standings WHERE expires_ms < ?1", now);
    // A row says something until its last log-in is no longer lately and its wait is over.
    static constexpr const char* kInsert =
        "INSERT INTO address_standings (address, failed_ms, succeeded_ms, wait_until_ms, expires_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (address) DO UPDATE SET ";
    // Keeps the later of the two expiries. If a wait runs for 40 more minutes, a failure now would
    // offer 15, and the row must still last for the 40.
    static constexpr const char* kExpires =
        ", expires_ms = CASE WHEN address_standings.expires_ms > excluded.expires_ms "
        "THEN address_standings.expires_ms ELSE excluded.expires_ms END";
    std::string sql = kInsert;
    switch (event) {
    case Event::Failed: sql += "failed_ms = excluded.failed_ms"; break;
    case Event::Succeeded: sql += "failed_ms = 0, succeeded_ms = excluded.succeeded_ms, wait_until_ms = 0"; break;
    case Event::MustWait: sql += "wait_until_ms = excluded.wait_until_ms"; break;
    }
    sql += kExpires;
    // A standing only orders and spares hashes: a failure to keep it fails no log-in.
    try {
        Statement s = db->Prepare(sql);
        // The zeros for the other events matter only when the row is new; on a conflict those
        // columns aren't in the update.
        s.Bind(1, client)
            .Bind(2, event == Event::Failed ? now : 0)
            .Bind(3, event == Event::Succeeded ? now : 0)
            .Bind(4, event == Event::MustWait ? wait_until_ms : 0)
            .Bind(5, std::max(now + kLatelyMs, event == Event::MustWait ? wait_until_ms : 0));
        s.Run();
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "velmoro-catalogue: could not keep an address's log-ins: %s\n", e.what());
    }
}

AccountService::Seen AccountService::SeenShared(std::string_view client)
{
    auto db = pool_.Acquire();
    Statement s =
        db->Prepare("SELECT failed_ms, succeeded_ms, wait_until_ms FROM address_standings WHERE address = ?1");
    s.Bind(1, client);
    if (!s.Step())
        return Seen{};
    return Seen{s.Int(0), s.Int(1), s.Int(2)};
}

// Tells how many whole seconds the address must still wait, 0 for none, and sets standing from its
// log-ins of the last 15 minutes. It changes no record, so it can be asked before a log-in is
// attempted.
std::int64_t AccountService::LogInWait(std::string_view client, Standing& standing)
{
    const std::int64_t now = NowMs();
    standing = Standing::Unknown;
    Seen seen;
    if (!remember_) {
        seen = SeenShared(client);
    } else {
        std::lock_guard lock(seen_mutex_);
        const auto it = seen_.find(std::string(client));
        if (it == seen_.end())
            return 0;
        seen = it->second;
    }
    // Failure is tested first because a success sets failed_ms to 0: a recent value here means a
    // failure since the last success.
    if (seen.failed_ms > now - kLatelyMs) {
        standing = Standing::Failed;
    } else if (seen.succeeded_ms > now - kLatelyMs) {
        standing = Standing::Succeeded;
    }
    // Rounds up, so a running wait never reads as 0: 1 ms left gives 1 second, 1,500 ms gives 2.
    return seen.wait_until_ms > now ? (seen.wait_until_ms - now + 999) / 1000 : 0;
}

AccountService::Outcome AccountService::Refresh(std::string_view refresh_token)
{
    Outcome out;
    if (refresh_token.empty() || refresh_token.size() > 256) {
        out.messages.emplace_back("The refresh token is invalid or has expired.");
        return out;
    }
    auto db = pool_.Acquire();
    Transaction transaction(*db);
    // A refresh token is good for one refresh: it and the access token issued with it are
    // replaced by the new pair. (An unknown token changes nothing: the transaction rolls back.)
    const auto digest = Credentials::Digest(refresh_token);
    AccountStore store(*db);
    // Must come before TakeToken, which uses up the refresh token and with it the pairing that
    // leads to the access token.
    store.RevokePairedAccess(digest);
    const auto user = store.TakeToken(digest, TokenKind::Refresh, NowMs());
    if (!user) {
        out.messages.emplace_back("The refresh token is invalid or has expired.");
        return out;
    }
    out.tokens = Issue(*db, *user);
    transaction.Commit();
    // The revoked access token is known here only by the refresh token's pairing, so every
    // remembered token of the user goes; its other sessions are read again once.
    if (remember_)
        sessions_.ForgetIf([&](const TokenOwner& owner) { return owner.user_id == *user; });
    out.accepted = true;
    return out;
}

// Returns the user's id, or nothing for a token that is empty, too long, unknown or expired. With
// remember_ set, the database is read only when memory has no live entry.
std::optional<int> AccountService::Authenticate(std::string_view access_token)
{
    if (access_token.empty() || access_token.size() > 256)
        return std::nullopt;
    const auto digest = Credentials::Digest(access_token);
    const auto now = NowMs();
    if (!remember_) {
        auto db = pool_.Acquire();
        const auto owner = AccountStore(*db).UserOfToken(digest, TokenKind::Access, now);
        return owner ? std::optional<int>(owner->user_id) : std::nullopt;
    }
    // An entry may outlast its token, so the expiry is compared on each use.
    if (const auto owner = sessions_.Find(digest); owner && owner->expires_ms > now)
        return owner->user_id;
    // Taken before the read and handed to Keep with the result. Taken afterwards, it would hide a
    // Forget that came during the read, and a revoked token could be remembered.
    const auto stamp = sessions_.Stamp();
    std::optional<TokenOwner> owner;
    {
        auto db = pool_.Acquire();
        owner = AccountStore(*db).UserOfToken(digest, TokenKind::Access, now);
    }
    if (!owner)
        return std::nullopt;
    sessions_.Keep(digest, *owner, stamp);
    return owner->user_id;
}

// Adding a watch that is already a favourite, or removing one that isn't, gives Unchanged and
// leaves the remembered lists alone.
AccountService::FavoriteChange AccountService::SetFavorite(int user_id, int watch_id, bool favorite)
{
    bool changed = false;
    {
        auto db = pool_.Acquire();
        if (!CatalogueStore(*db).WatchExists(watch_id))
            return FavoriteChange::NoSuchWatch;
        Transaction transaction(*db);
        AccountStore store(*db);
        changed = favorite ? store.AddFavorite(user_id, watch_id) : store.RemoveFavorite(user_id, watch_id);
        transaction.Commit();
    }
    // Runs after the commit: forgotten earlier, the old list could be read and kept again before
    // the change took effect.
    if (changed && remember_) {
        favorites_.Forget(user_id);
        favorite_answers_.Forget(user_id);
    }
    return changed ? FavoriteChange::Changed : FavoriteChange::Unchanged;
}

// Returns the finished answer for a user's favourites, calling make only when none is remembered.
// The shared pointer keeps the text alive for its holder even if SetFavorite forgets the entry
// meanwhile.
std::shared_ptr<const std::string> AccountService::FavoritesAnswer(int user_id,
                                                                   const std::function<std::string()>& make)
{
    constexpr std::size_t kMaxKeptBytes = 64 * 1024;
    if (!remember_)
        return std::make_shared<const std::string>(make());
    if (auto kept = favorite_answers_.Find(user_id))
        return *kept;
    const auto stamp = favorite_answers_.Stamp();
    auto answer = std::make_shared<const std::string>(make());
    // An answer over 64 KiB is still returned, but made anew each time, which limits the memory
    // one user can take.
    if (answer->size() <= kMaxKeptBytes)
        favorite_answers_.Keep(user_id, answer, stamp);
    return answer;
}

// Gives the ids of the user's favourite watches, from memory if it can. The list is shared and
// const: a change makes a new list and leaves the one a caller holds as it was.
std::shared_ptr<const std::vector<int>> AccountService::FavoritesOf(int user_id)
{
    if (remember_) {
        if (auto kept = favorites_.Find(user_id))
            return *kept;
    }
    const auto stamp = favorites_.Stamp();
    std::shared_ptr<const std::vector<int>> ids;
    {
        auto db = pool_.Acquire();
        ids = std::make_shared<const std::vector<int>>(AccountStore(*db).FavoriteIds(user_id));
    }
    if (remember_)
        favorites_.Keep(user_id, ids, stamp);
    return ids;
}

// Hashes before taking a connection, so none is held during the slow part. If hashing fails, it
// returns false and the stored password stays.
bool AccountService::SetPassword(int user_id, std::string_view password)
{
    const auto hash = Credentials::HashPassword(password);
    if (!hash)
        return false;
    auto db = pool_.Acquire();
    AccountStore(*db).SetPasswordHash(user_id, *hash);
    return true;
}

} // namespace catalogue
