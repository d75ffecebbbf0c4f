/*
 * Runs the account SQL over a borrowed connection: each method prepares one statement, binds its
 * values from 1, steps or runs it, and reads result columns from 0. The store holds nothing but
 * the connection reference, so a caller that needs several calls to succeed together must arrange
 * the transaction. StoreToken writes a token row, UserOfToken reads it and leaves it usable, and
 * TakeToken uses it up. RevokePairedAccess must come before TakeToken for the same refresh token,
 * because the pairing is stored in the row that TakeToken deletes.
 */
#include "server/AccountStore.h"

namespace catalogue {

// The address is bound exactly as given; any trimming or change of case is the caller's task.
std::optional<AccountStore::StoredUser> AccountStore::FindByEmail(std::string_view email)
{
    Statement s = db_.Prepare("SELECT id, name, email, password_hash FROM users WHERE email = ?1");
    s.Bind(1, email);
    if (!s.Step())
        return std::nullopt;
    return StoredUser{{s.Int32(0), s.Text(1), s.Text(2)}, s.Text(3)};
}

std::optional<User> AccountStore::FindById(int id)
{
    Statement s = db_.Prepare("SELECT id, name, email FROM users WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    return User{s.Int32(0), s.Text(1), s.Text(2)};
}

std::optional<int> AccountStore::Create(std::string_view name, std::string_view email, std::string_view password_hash,
                                        std::int64_t now_ms)
{
    // The unique e-mail decides between sign-ups that race, here or on another instance: the one
    // that loses inserts nothing and gets no row back.
    Statement s = db_.Prepare("INSERT INTO users (name, email, password_hash, created_at) VALUES (?1, ?2, ?3, ?4) "
                              "ON CONFLICT DO NOTHING RETURNING id");
    s.Bind(1, name).Bind(2, email).Bind(3, password_hash).Bind(4, now_ms);
    if (!s.Step())
        return std::nullopt;
    // The id is read while the returned row is current, before Run moves the statement on.
    const int id = s.Int32(0);
    s.Run();
    return id;
}

// An unknown id updates no row, and the caller is not told.
void AccountStore::SetPasswordHash(int user_id, std::string_view password_hash)
{
    Statement s = db_.Prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1");
    s.Bind(1, user_id).Bind(2, password_hash);
    s.Run();
}

void AccountStore::StoreToken(const Credentials::TokenDigest& digest, int user_id, TokenKind kind,
                              std::int64_t expires_ms, const Credentials::TokenDigest* paired)
{
    Statement s = db_.Prepare(
        "INSERT INTO tokens (digest, user_id, kind, expires_at, paired_digest) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, digest).Bind(2, user_id).Bind(3, static_cast<int>(kind)).Bind(4, expires_ms);
    if (paired != nullptr) {
        s.Bind(5, *paired);
    } else {
        // An access token is stored without a partner.
        s.BindNull(5);
    }
    s.Run();
}

void AccountStore::RevokePairedAccess(const Credentials::TokenDigest& refresh_digest)
{
    // A null or absent pairing makes the comparison with digest untrue, so nothing is deleted.
    Statement s = db_.Prepare("DELETE FROM tokens WHERE kind = ?2 AND digest = "
                              "(SELECT paired_digest FROM tokens WHERE digest = ?1 AND kind = ?3)");
    s.Bind(1, refresh_digest)
        .Bind(2, static_cast<int>(TokenKind::Access))
        .Bind(3, static_cast<int>(TokenKind::Refresh));
    s.Run();
}

std::optional<TokenOwner> AccountStore::UserOfToken(const Credentials::TokenDigest& digest, TokenKind kind,
                                                    std::int64_t now_ms)
{
    // A token lives strictly before its expiry: one with expires_at 5000 is found at 4999 but not
    // at 5000, where PurgeExpiredTokens may delete it.
    Statement s =
        db_.Prepare("SELECT user_id, expires_at FROM tokens WHERE digest = ?1 AND kind = ?2 AND expires_at > ?3");
    s.Bind(1, digest).Bind(2, static_cast<int>(kind)).Bind(3, now_ms);
    if (!s.Step())
        return std::nullopt;
    return TokenOwner{s.Int32(0), s.Int(1)};
}

std::optional<int> AccountStore::TakeToken(const Credentials::TokenDigest& digest, TokenKind kind, std::int64_t now_ms)
{
    // Check and removal are one statement, so of two requests with the same token only one gets
    // the user. A lapsed token matches nothing and stays for the purge.
    Statement s =
        db_.Prepare("DELETE FROM tokens WHERE digest = ?1 AND kind = ?2 AND expires_at > ?3 RETURNING user_id");
    s.Bind(1, digest).Bind(2, static_cast<int>(kind)).Bind(3, now_ms);
    if (!s.Step())
        return std::nullopt;
    const int user = s.Int32(0);
    s.Run();
    return user;
}

void AccountStore::PurgeExpiredTokens(std::int64_t now_ms)
{
    Statement s = db_.Prepare("DELETE FROM tokens WHERE expires_at <= ?1");
    s.Bind(1, now_ms);
    s.Run();
}

bool AccountStore::AddFavorite(int user_id, int watch_id)
{
    Statement s = db_.Prepare("INSERT INTO favorites (user_id, watch_id) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    s.Bind(1, user_id).Bind(2, watch_id);
    s.Run();
    // A favorite that was already there inserts no row, which gives false.
    return s.Changes() > 0;
}

bool AccountStore::RemoveFavorite(int user_id, int watch_id)
{
    Statement s = db_.Prepare("DELETE FROM favorites WHERE user_id = ?1 AND watch_id = ?2");
    s.Bind(1, user_id).Bind(2, watch_id);
    s.Run();
    return s.Changes() > 0;
}

std::vector<int> AccountStore::FavoriteIds(int user_id)
{
    // The order matters: Answer::For searches these ids with a binary search.
    Statement s = db_.Prepare("SELECT watch_id FROM favorites WHERE user_id = ?1 ORDER BY watch_id");
    s.Bind(1, user_id);
    std::vector<int> ids;
    while (s.Step())
        ids.push_back(s.Int32(0));
    return ids;
}

void AccountStore::AddOrder(int user_id, int watch_id, std::int64_t at_ms)
{
    Statement s = db_.Prepare("INSERT INTO orders (user_id, watch_id, ordered_at) VALUES (?1, ?2, ?3)");
    s.Bind(1, user_id).Bind(2, watch_id).Bind(3, at_ms);
    s.Run();
}

} // namespace catalogue
