/*
 * Keeps the credentials in the map values_ and mirrors the whole map to one sealed file. The
 * constructor checks the file's header, derives a key from a secret and the header's salt,
 * decrypts and fills the map; Load then answers from memory alone. A change through Store or Erase
 * goes into the map first, then Write seals everything again under a fresh salt and nonce. The
 * constructor and Write must agree on the layout: magic, salt, nonce, then the ciphertext and its
 * tag, with length-prefixed names and values inside.
 */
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

// Files sealed with the key file beside them. "VMC1" files were sealed with a key derived from
// the machine's id; they are read once and written again with the key file.
constexpr std::array<unsigned char, 4> kMagic = {'V', 'M', 'C', '2'};
constexpr std::array<unsigned char, 4> kLegacyMagic = {'V', 'M', 'C', '1'};
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// 4 + 16 + 24 = 44 bytes. Both magics have the same length, so the salt and nonce sit at the same
// offsets in either kind of file.
constexpr std::size_t kHeaderBytes = kMagic.size() + kSaltBytes + kNonceBytes;

// Wipes itself when it goes.
struct SecretBytes {
    Bytes bytes;
    // With a destructor declared there is no implicit move, so handing a SecretBytes on copies it,
    // and each copy wipes its own bytes.
    ~SecretBytes()
    {
        if (!bytes.empty())
            sodium_memzero(bytes.data(), bytes.size());
    }
};

// A file that cannot be opened gives nullopt, while an empty one gives an empty vector; the
// constructor treats the first as no credentials yet and the second as damage.
std::optional<Bytes> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    // write() may take only part of the data, so the loop goes on from where it stopped. A signal
    // before any byte was written is retried; a return of 0 counts as failure, or the loop might
    // never end.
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
    // The temporary file is in the target's own folder because rename() replaces a file atomically
    // only within one file system. mkstemp fills in the X's in place, so `temporary` then holds
    // the real name.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // 0600
    if (fd < 0)
        return false;
    // The data is synced before the rename, so that a crash does not leave the final name on a
    // file whose contents never reached the disk.
    const bool ok =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::filesystem::path KeyFileOf(const std::filesystem::path& file) { return file.string() + ".key"; }

// The random key in its file beside the credentials, or none when there is no such file (or it
// is not a key).
std::optional<SecretBytes> ReadKeyFile(const std::filesystem::path& file)
{
    if (auto key = ReadFile(KeyFileOf(file)); key && key->size() == kKeyBytes)
        return SecretBytes{std::move(*key)};
    return std::nullopt;
}

// What a "VMC1" file's key was derived from: the machine's id, or, on a machine without one,
// the key file. Nothing is created here.
std::optional<SecretBytes> LegacySecret(const std::filesystem::path& file)
{
    // The first id file of at least 16 bytes wins. Its raw contents are the secret, a trailing
    // newline included: trimming them would give another key and the old file would not open.
    for (const char* idFile : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto id = ReadFile(idFile); id && id->size() >= 16)
            return SecretBytes{std::move(*id)};
    }
    return ReadKeyFile(file);
}

// The key that seals one file: the secret hashed with the file's salt and the user's id.
SecretBytes DeriveKey(const SecretBytes& secret, const unsigned char* salt)
{
    // The salt goes in as the hash's key, then the secret, then a text such as ":1000:velmoro
    // credentials" for user 1000. Changing the text or the order makes existing files unreadable.
    std::string uid(1, ':');
    uid += std::to_string(::getuid());
    uid += ":velmoro credentials";
    SecretBytes key{Bytes(kKeyBytes)};
    crypto_generichash_state state;
    crypto_generichash_init(&state, salt, kSaltBytes, kKeyBytes);
    crypto_generichash_update(&state, secret.bytes.data(), secret.bytes.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(uid.data()), uid.size());
    crypto_generichash_final(&state, key.bytes.data(), kKeyBytes);
    return key;
}

void PutLength(Bytes& out, std::size_t n)
{
    // Four bytes, lowest first: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(n >> (8 * i)));
}

// Moves `at` past the prefix alone and succeeds only if the `n` bytes after it are there too, so
// the caller can slice them without a check of its own.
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
    // Clearing the map drops records read before the damage was found, so a partly read file
    // counts as an empty one.
    auto fail = [&](const char* why) {
        values_.clear();
        Log::Error("credentials: the encrypted file ", file_.string(), " ", why,
                   "; starting without stored credentials");
    };
    const bool legacy =
        sealed->size() >= kMagic.size() && std::equal(kLegacyMagic.begin(), kLegacyMagic.end(), sealed->begin());
    // The least size is 44 + 16 = 60 bytes, which is what an empty map seals to. The size is
    // tested first, so the comparison and the subtractions below stay within the data.
    if (sealed->size() < kHeaderBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES ||
        (!legacy && !std::equal(kMagic.begin(), kMagic.end(), sealed->begin()))) {
        fail("is not a credentials file");
        return;
    }
    const unsigned char* salt = sealed->data() + kMagic.size();
    const unsigned char* nonce = salt + kSaltBytes;
    std::optional<SecretBytes> secret = legacy ? LegacySecret(file_) : ReadKeyFile(file_);
    if (!secret) {
        fail("has no key on this machine");
        return;
    }
    SecretBytes key = DeriveKey(*secret, salt);
    SecretBytes plain{Bytes(sealed->size() - kHeaderBytes)};
    unsigned long long plainSize = 0;
    // The magic and the salt are authenticated as additional data, and the nonce takes part in the
    // decryption itself: a change to any header byte makes this fail.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.bytes.data(), &plainSize, nullptr, sealed->data() + kHeaderBytes, sealed->size() - kHeaderBytes,
            sealed->data(), kMagic.size() + kSaltBytes, nonce, key.bytes.data()) != 0) {
        fail("cannot be decrypted (damaged, or made on another machine)");
        return;
    }
    // The buffer was sized for ciphertext and tag; without this cut the loop would read the 16
    // spare bytes as another record.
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
    // Runs only once the map is complete, since Write seals all of it. If it fails before the
    // rename, the old file stays and the values just read remain in use.
    if (legacy) {
        // Sealed the old way: seal it again with a key file of its own, so the user stays
        // logged in and the file no longer opens for whoever can read the machine's id.
        if (Write())
            Log::Info("credentials: the encrypted file now has a key file of its own");
    }
}

EncryptedFileCredentialStore::~EncryptedFileCredentialStore()
{
    for (auto& [name, value] : values_)
        sodium_memzero(value.data(), value.size());
}

std::optional<std::string> EncryptedFileCredentialStore::Load(std::string_view key)
{
    // The map's transparent comparison looks up a string_view without building a string.
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

Result<void> EncryptedFileCredentialStore::Store(std::string_view key, std::string_view value)
{
    values_[std::string(key)] = std::string(value);
    return Write();
}

Result<void> EncryptedFileCredentialStore::Erase(std::string_view key)
{
    auto it = values_.find(key);
    // Erasing an absent name succeeds and leaves the file untouched.
    if (it == values_.end())
        return {};
    values_.erase(it);
    return Write();
}

Result<void> EncryptedFileCredentialStore::Write()
{
    SecretBytes plain;
    for (const auto& [name, value] : values_) {
        PutLength(plain.bytes, name.size());
        plain.bytes.insert(plain.bytes.end(), name.begin(), name.end());
        PutLength(plain.bytes, value.size());
        plain.bytes.insert(plain.bytes.end(), value.begin(), value.end());
    }
    // A name of 5 bytes with a value of 3 takes 4 + 5 + 4 + 3 = 16 bytes, sealed into 44 + 16 + 16
    // = 76. The full size is set now because `salt` and `nonce` point into this buffer and must
    // not be moved by growth.
    Bytes sealed(kHeaderBytes + plain.bytes.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    std::copy(kMagic.begin(), kMagic.end(), sealed.begin());
    unsigned char* salt = sealed.data() + kMagic.size();
    unsigned char* nonce = salt + kSaltBytes;
    randombytes_buf(salt, kSaltBytes);
    randombytes_buf(nonce, kNonceBytes);
    // A new key reaches its file before anything is sealed with it, so a failure here cannot leave
    // a credentials file whose key was never saved.
    std::optional<SecretBytes> secret = ReadKeyFile(file_);
    if (!secret) {
        // The first write, or a key file that went: a new key, and the file is sealed anew.
        secret = SecretBytes{Bytes(kKeyBytes)};
        randombytes_buf(secret->bytes.data(), secret->bytes.size());
        if (!WritePrivateFile(KeyFileOf(file_), secret->bytes))
            return Error{Log::Concat("cannot write the key file beside ", file_.string(), ": ", std::strerror(errno))};
    }
    const SecretBytes key = DeriveKey(*secret, salt);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + kHeaderBytes, &sealedSize, plain.bytes.data(),
                                               plain.bytes.size(), sealed.data(), kMagic.size() + kSaltBytes, nullptr,
                                               nonce, key.bytes.data());
    sealed.resize(kHeaderBytes + sealedSize);
    if (!WritePrivateFile(file_, sealed))
        return Error{Log::Concat("cannot write the encrypted file ", file_.string(), ": ", std::strerror(errno))};
    return {};
}

} // namespace velmoro
