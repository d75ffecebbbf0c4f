#pragma once

// The account answers of the service as the app reads them: sign-up, log-in and refresh (the
// tokens), the profile, the user's favorites and orders, and the answer to a favorite action.
// Every field is read from the JSON key of the same name; absent keys keep the defaults below,
// unknown keys are ignored. Each record's hand-off operation applies it to the account side.

#include "platform/Json.h"
#include "service/CatalogueRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoro {

// The favorite action a request tells the service of.
// ("delete" is a C++ keyword, hence the trailing underscore.)
enum class FavoritReqType : std::int32_t { delete_ = 0, add = 1 };

// The sign-up answer.
struct Register {
    bool error = false;
    std::vector<std::string> messages; // for the user, in display order
    std::vector<std::string> error_fields; // sent names of the fields at fault
    std::string token_type;
    std::string access_token;
    std::string refresh_token;
    VELMORO_FIELDS(error, messages, error_fields, token_type, access_token, refresh_token)

    // Accepted: the session starts (tokens, flag, the user's data). Refused: the service's
    // messages in the pop-up and the fields at fault marked red.
    void SetTokens() const;
};

// The log-in answer. It names no fields at fault.
struct Login {
    bool error = false;
    std::vector<std::string> messages;
    std::int32_t expires_in = 0; // received, not read: a lapsed token is noticed by its 401
    std::string token_type;
    std::string access_token;
    std::string refresh_token;
    VELMORO_FIELDS(error, messages, expires_in, token_type, access_token, refresh_token)

    void SetTokens() const;
};

// The answer to a session refresh.
struct RefreshToken {
    bool error = false;
    std::string message;
    std::string token_type;
    std::string access_token;
    std::string refresh_token;
    VELMORO_FIELDS(error, message, token_type, access_token, refresh_token)

    // Accepted: both tokens replaced. Refused: nothing; the logged-in flag is never touched.
    void SetTokens() const;
};

struct User {
    std::int32_t id = 0;
    std::string name;
    std::string email;
    VELMORO_FIELDS(id, name, email)
};

// The profile answer.
struct UserData {
    bool error = false; // not consulted: a user in the answer is shown
    std::optional<User> user;
    VELMORO_FIELDS(error, user)

    void SetUserData() const;
};

struct UserFavorites {
    bool error = false;
    std::vector<Watch> favorites;
    VELMORO_FIELDS(error, favorites)

    void SetUserFavorites() const;
};

struct UserOrders {
    bool error = false;
    std::vector<Watch> orders;
    VELMORO_FIELDS(error, orders)

    void SetUserOrders() const;
};

// The answer to "add-favorite" and "delete-favorite"; the app does not read it.
struct FavoritesRequest {
    bool error = false;
    std::string message;
    VELMORO_FIELDS(error, message)
};

} // namespace velmoro
