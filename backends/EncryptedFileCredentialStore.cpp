#include "EncryptedFileCredentialStore.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace velmoro {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::array<unsigned char, 4> kMagic = {'V', 'M', 'C', '1'};
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kHeaderBytes = kMagic.size() + kSaltBytes + kNonceBytes;

// Wipes itself when it goes.
struct SecretBytes {
    Bytes bytes;
    ~SecretBytes()
    {
        if (!bytes.empty())
            sodium_memzero(bytes.data(), bytes.size());
    }
};

std::optional<Bytes> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` to `path` with mode 0600, through a temporary file and a rename.
bool WritePrivateFile(const std::filesystem::path& path, const Bytes& bytes)
{
    if (!Paths::EnsurePrivateDir(path.parent_path()))
        return false;
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // 0600
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The secret the key is derived from: the machine's id, or a random key file beside `file`.
std::optional<SecretBytes> MachineSecret(const std::filesystem::path& file)
{
    for (const char* idFile : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto id = ReadFile(idFile); id && id->size() >= 16)
            return SecretBytes{std::move(*id)};
    }
    const std::filesystem::path keyFile = file.string() + ".key";
    if (auto key = ReadFile(keyFile); key && key->size() == kKeyBytes)
        return SecretBytes{std::move(*key)};
    SecretBytes fresh{Bytes(kKeyBytes)};
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    if (!WritePrivateFile(keyFile, fresh.bytes))
        return std::nullopt;
    return fresh;
}

std::optional<SecretBytes> DeriveKey(const std::filesystem::path& file, const unsigned char* salt)
{
    std::optional<SecretBytes> secret = MachineSecret(file);
    if (!secret)
        return std::nullopt;
    std::string uid(1, ':');
    uid += std::to_string(::getuid());
    uid += ":velmoro credentials";
    SecretBytes key{Bytes(kKeyBytes)};
    crypto_generichash_state state;
    crypto_generichash_init(&state, salt, kSaltBytes, kKeyBytes);
    crypto_generichash_update(&state, secret->bytes.data(), secret->bytes.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(uid.data()), uid.size());
    crypto_generichash_final(&state, key.bytes.data(), kKeyBytes);
    return key;
}

void PutLength(Bytes& out, std::size_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(n >> (8 * i)));
}

bool GetLength(const Bytes& in, std::size_t& at, std::size_t& n)
{
    if (at + 4 > in.size())
        return false;
    n = 0;
    for (std::size_t i = 0; i < 4; ++i)
        n |= static_cast<std::size_t>(in[at + i]) << (8 * i);
    at += 4;
    return at + n <= in.size();
}

} // namespace

EncryptedFileCredentialStore::EncryptedFileCredentialStore(std::filesystem::path file) : file_(std::move(file))
{
    if (sodium_init() < 0) {
        Log::Error("credentials: libsodium cannot start");
        return;
    }
    std::optional<Bytes> sealed = ReadFile(file_);
    if (!sealed)
        return;
    auto fail = [&](const char* why) {
        values_.clear();
        Log::Error("credentials: the encrypted file ", file_.string(), " ", why, "; starting without stored credentials");
    };
    if (sealed->size() < kHeaderBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES ||
        !std::equal(kMagic.begin(), kMagic.end(), sealed->begin())) {
        fail("is not a credentials file");
        return;
    }
    const unsigned char* salt = sealed->data() + kMagic.size();
    const unsigned char* nonce = salt + kSaltBytes;
    std::optional<SecretBytes> key = DeriveKey(file_, salt);
    if (!key) {
        fail("has no key on this machine");
        return;
    }
    SecretBytes plain{Bytes(sealed->size() - kHeaderBytes)};
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.bytes.data(), &plainSize, nullptr, sealed->data() + kHeaderBytes,
                                                   sealed->size() - kHeaderBytes, sealed->data(), kMagic.size() + kSaltBytes,
                                                   nonce, key->bytes.data()) != 0) {
        fail("cannot be decrypted (damaged, or made on another machine)");
        return;
    }
    plain.bytes.resize(plainSize);
    std::size_t at = 0;
    while (at < plain.bytes.size()) {
        std::size_t keyLength = 0, valueLength = 0;
        if (!GetLength(plain.bytes, at, keyLength)) {
            fail("is damaged");
            return;
        }
        std::string name(plain.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         plain.bytes.begin() + static_cast<std::ptrdiff_t>(at + keyLength));
        at += keyLength;
        if (!GetLength(plain.bytes, at, valueLength)) {
            fail("is damaged");
            return;
        }
        values_[std::move(name)] = std::string(plain.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                               plain.bytes.begin() + static_cast<std::ptrdiff_t>(at + valueLength));
        at += valueLength;
    }
}

EncryptedFileCredentialStore::~EncryptedFileCredentialStore()
{
    for (auto& [name, value] : values_)
        sodium_memzero(value.data(), value.size());
}

std::optional<std::string> EncryptedFileCredentialStore::Load(std::string_view key)
{
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

bool EncryptedFileCredentialStore::Store(std::string_view key, std::string_view value)
{
    values_[std::string(key)] = std::string(value);
    return Write();
}

bool EncryptedFileCredentialStore::Erase(std::string_view key)
{
    auto it = values_.find(key);
    if (it == values_.end())
        return true;
    values_.erase(it);
    return Write();
}

bool EncryptedFileCredentialStore::Write()
{
    SecretBytes plain;
    for (const auto& [name, value] : values_) {
        PutLength(plain.bytes, name.size());
        plain.bytes.insert(plain.bytes.end(), name.begin(), name.end());
        PutLength(plain.bytes, value.size());
        plain.bytes.insert(plain.bytes.end(), value.begin(), value.end());
    }
    Bytes sealed(kHeaderBytes + plain.bytes.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    std::copy(kMagic.begin(), kMagic.end(), sealed.begin());
    unsigned char* salt = sealed.data() + kMagic.size();
    unsigned char* nonce = salt + kSaltBytes;
    randombytes_buf(salt, kSaltBytes);
    randombytes_buf(nonce, kNonceBytes);
    std::optional<SecretBytes> key = DeriveKey(file_, salt);
    if (!key) {
        Log::Error("credentials: no key for the encrypted file ", file_.string());
        return false;
    }
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kHeaderBytes, &sealedSize, plain.bytes.data(),
                                               plain.bytes.size(), sealed.data(), kMagic.size() + kSaltBytes, nullptr,
                                               nonce, key->bytes.data());
    sealed.resize(kHeaderBytes + sealedSize);
    if (!WritePrivateFile(file_, sealed)) {
        Log::Error("credentials: cannot write the encrypted file ", file_.string(), ": ", std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace velmoro
