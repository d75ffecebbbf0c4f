#pragma once
// Password hashing and bearer tokens, on libsodium.
//
// Passwords are stored as Argon2id hash strings (salt and cost inside the string). Tokens are
// 256 random bits handed to the client as URL-safe base64; the service keeps only a BLAKE2b
// digest of each, so a copy of the database does not hold a usable token.
//
// A hash takes 64 MiB that Argon2 maps and unmaps anew each time; done in the service's own
// process, that churn of its memory map holds up every thread of the process, the ones that
// answer the catalogue too. So the service hashes in helper processes (StartHelpers), forked
// at start, each hashing one password at a time, below the service's priority once it serves. Without them (a
// helper that died, or none started) a hash runs on the calling thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace catalogue {

class Credentials {
public:
    using TokenDigest = std::array<unsigned char, 32>;

    // Initialises libsodium; false when the library cannot be used on this machine.
    static bool Initialise();
    // From now on hashes run in `count` helper processes, a caller waiting while all are busy.
    // Call it before the process starts any thread: the helpers are forked. False with `error`
    // filled when none could be started.
    static bool StartHelpers(std::size_t count, std::string& error);
    // From now on the helpers hash 10 below the service's priority. Until then (the hashes made
    // while the service starts) they hash at its own.
    static void LowerHelpers();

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
