#include "server/Credentials.h"

#include <sodium.h>

namespace catalogue {

bool Credentials::Initialise() { return sodium_init() >= 0; }

std::optional<std::string> Credentials::HashPassword(std::string_view password)
{
    std::string out(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    out.resize(out.find('\0'));
    return out;
}

bool Credentials::VerifyPassword(std::string_view stored_hash, std::string_view password)
{
    // The library wants a NUL-terminated hash string of at most STRBYTES.
    if (stored_hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    std::string hash(stored_hash);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string Credentials::NewToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(sizeof bytes, kVariant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, sizeof bytes, kVariant);
    sodium_memzero(bytes, sizeof bytes);
    out.resize(out.find('\0'));
    return out;
}

Credentials::TokenDigest Credentials::Digest(std::string_view token)
{
    TokenDigest digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return digest;
}

std::string Credentials::NewPassword()
{
    static constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    }
    return out;
}

} // namespace catalogue
