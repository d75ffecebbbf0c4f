#pragma once
// Users, their tokens, favorites and orders in the database. Tokens are kept only by digest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Credentials.h"
#include "server/Database.h"
#include "server/Records.h"

namespace catalogue {

enum class TokenKind : int { Access = 0, Refresh = 1 };

struct TokenOwner {
    int user_id = 0;
    std::int64_t expires_ms = 0;
};

class AccountStore {
public:
    struct StoredUser {
        User user;
        std::string password_hash;
    };

    explicit AccountStore(Connection& db) : db_(db) {}

    std::optional<StoredUser> FindByEmail(std::string_view email);
    std::optional<User> FindById(int id);
    // The new user's id, or nullopt when the e-mail is already registered.
    std::optional<int> Create(std::string_view name, std::string_view email, std::string_view password_hash,
                              std::int64_t now_ms);
    void SetPasswordHash(int user_id, std::string_view password_hash);

    // `paired` is the digest of the access token issued together with a refresh token.
    void StoreToken(const Credentials::TokenDigest& digest, int user_id, TokenKind kind, std::int64_t expires_ms,
                    const Credentials::TokenDigest* paired = nullptr);
    // The user a live token of that kind belongs to, and when the token lapses.
    std::optional<TokenOwner> UserOfToken(const Credentials::TokenDigest& digest, TokenKind kind, std::int64_t now_ms);
    // Like UserOfToken, and removes the token so that it cannot be used again.
    std::optional<int> TakeToken(const Credentials::TokenDigest& digest, TokenKind kind, std::int64_t now_ms);
    // Removes the access token paired with this refresh token, if it is still there.
    void RevokePairedAccess(const Credentials::TokenDigest& refresh_digest);
    void PurgeExpiredTokens(std::int64_t now_ms);

    // Both answer whether anything changed.
    bool AddFavorite(int user_id, int watch_id);
    bool RemoveFavorite(int user_id, int watch_id);
    // The ids of the user's favorite watches, ascending.
    std::vector<int> FavoriteIds(int user_id);
    void AddOrder(int user_id, int watch_id, std::int64_t at_ms);

private:
    Connection& db_;
};

} // namespace catalogue
