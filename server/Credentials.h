#pragma once
// Password hashing and bearer tokens, on libsodium.
//
// Passwords are stored as Argon2id hash strings (salt and cost inside the string). Tokens are
// 256 random bits handed to the client as URL-safe base64; the service keeps only a BLAKE2b
// digest of each, so a copy of the database does not hold a usable token.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace catalogue {

class Credentials {
public:
    using TokenDigest = std::array<unsigned char, 32>;

    // Initialises libsodium; false when the library cannot be used on this machine.
    static bool Initialise();

    // Argon2id hash string of `password`; nullopt when the hashing could not get its memory.
    static std::optional<std::string> HashPassword(std::string_view password);
    // Constant-time check of `password` against a stored hash string.
    static bool VerifyPassword(std::string_view stored_hash, std::string_view password);

    // A fresh random token in its client form (43 characters of URL-safe base64).
    static std::string NewToken();
    // Digest under which a token is stored and looked up.
    static TokenDigest Digest(std::string_view token);

    // A random password for the demo account: 16 characters without look-alikes.
    static std::string NewPassword();
};

} // namespace catalogue
