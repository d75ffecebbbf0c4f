// The protected credential stores: the desktop's Secret Service for real (a gnome-keyring-daemon
// on a private D-Bus session bus started here), and the encrypted file used when none answers.

#include "backends/EncryptedFileCredentialStore.h"
#include "backends/ProtectedCredentials.h"
#include "backends/SqliteStoredSettings.h"
#include "platform/Log.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// Runs the credential stores end to end, inside a temporary home folder for each test. The fixture
// first removes every route to a session bus, so OpenProtectedCredentialStore falls back to the
// encrypted file; one test then starts its own bus and keyring and expects the Secret Service
// instead. Values are written through one store object and read through a new one, so they must
// have come from the file or the keyring and not from memory. The log is captured meanwhile, to
// check that problems are reported and that tokens do not appear in it.
extern char** environ;

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

// Collects log lines for as long as it lives. It installs itself as the global sink and resets the
// sink to null at the end, so two of them must not overlap. The mutex lets a line arrive from
// another thread while a test reads.
struct CapturedLog final : Log::Sink {
    std::mutex mutex;
    std::vector<std::pair<Log::Level, std::string>> lines;
    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    void Write(Log::Level level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        lines.emplace_back(level, line);
    }
    std::string All()
    {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& [level, line] : lines)
            all += line + "\n";
        return all;
    }
    // Level and text must match in the same line, so a warning does not count as an error with the
    // same words.
    bool Has(Log::Level level, std::string_view part)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.first == level && l.second.find(part) != std::string::npos; });
    }
    bool HasError(std::string_view part) { return Has(Log::Level::Error, part); }
};

// A file that cannot be opened gives an empty string, not an error. WriteLegacyCredentials relies
// on this for the machine id.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under `folder`, read whole.
std::string EverythingUnder(const std::filesystem::path& folder)
{
    // The contents are joined into one string, so a single search can show that a token is in none
    // of the files. Folders, sockets and the like are skipped.
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            all += ReadBytes(entry.path());
    return all;
}

// A private D-Bus session bus with an unlocked gnome-keyring Secret Service on it, in a home of
// its own, for as long as the object lives.
class SecretServiceSession {
public:
    // Starts the bus in a child process and waits for it to write its address. If that fails or
    // takes longer than 15 seconds, address() stays empty, and the caller has to check it.
    explicit SecretServiceSession(const std::filesystem::path& home) : home_(home)
    {
        const std::filesystem::path runtime = home / "run";
        std::filesystem::create_directories(runtime);
        // A runtime folder is expected to be open to its owner alone.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const std::filesystem::path addressFile = home / "bus-address";
        // The keyring daemon starts in the background with its password on standard input. The
        // shell asks the bus up to 100 times, 0.1 seconds apart, whether the secrets name is
        // taken, and then publishes the address. Writing to a .part file and renaming it means the
        // waiting test never reads half an address. The final wait keeps the shell running,
        // because dbus-run-session ends the bus when its command ends.
        const std::string script =
            "printf %s \"$KEYRING_PASSWORD\" | gnome-keyring-daemon --foreground --unlock --components=secrets "
            ">/dev/null 2>&1 &\n"
            "for i in $(seq 100); do\n"
            "  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break\n"
            "  sleep 0.1\n"
            "done\n"
            "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$ADDRESS_FILE.part\" && mv \"$ADDRESS_FILE.part\" "
            "\"$ADDRESS_FILE\"\n"
            "wait\n";
        // The child gets this list in place of the test's environment, so the user's real home,
        // bus and keyring stay out of it. PATH alone is passed on, to find the programs.
        std::vector<std::string> environment = {
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "KEYRING_PASSWORD=test-keyring-password",
            "ADDRESS_FILE=" + addressFile.string(),
        };
        // These pointers lead into the strings above, which must stay unchanged until the process
        // is spawned. The list ends with a null pointer, as the call requires.
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = "dbus-run-session", dashes = "--", shell = "sh", flag = "-c", body = script;
        std::vector<char*> argv = {program.data(), dashes.data(), shell.data(), flag.data(), body.data(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // With group 0 the child leads a new process group whose id is its own pid. The destructor
        // can then signal the shell, bus and daemon together.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&pid_, program.c_str(), nullptr, &attributes, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawnattr_destroy(&attributes);

        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (pid_ != 0 && !std::filesystem::exists(addressFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        // If the file never appeared, the stream fails to open and address_ remains empty.
        std::ifstream in(addressFile);
        std::getline(in, address_);
    }
    ~SecretServiceSession()
    {
        // Without this check a failed start would call kill with 0, which signals the test's own
        // process group. Waiting afterwards collects the child, so no zombie remains.
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop the same process group a second time.
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    const std::string& address() const { return address_; }
    std::filesystem::path keyrings() const { return home_ / "data" / "keyrings"; }

private:
    std::filesystem::path home_;
    pid_t pid_ = 0;
    std::string address_;
};

struct CredentialFixture : testing::Test {
    test::TempDir home;
    // These settings hold for the whole process. The runtime folder named here does not exist, so
    // neither the address variable nor the usual socket in that folder leads to the developer's
    // own bus.
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home.path() / "no-bus-here").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
};

TEST_F(CredentialFixture, WithoutASecretServiceTokensGoToAnEncryptedPrivateFile)
{
    CapturedLog log;
    const std::string canary = "canary-9f8e7d6c5b4a";
    std::unique_ptr<CredentialStore> store = OpenProtectedCredentialStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->kind(), "encrypted file");
    // A weaker store, not a failure: a warning, which the terminal shows too.
    EXPECT_TRUE(log.Has(Log::Level::Warning, "weaker")) << log.All();
    EXPECT_FALSE(log.HasError("weaker")) << log.All();

    ASSERT_TRUE(store->Store("access_token", canary).ok());
    // An empty token must stay distinct from a missing one: below, this one loads as an empty
    // string and an unknown name as nullopt.
    ASSERT_TRUE(store->Store("refresh_token", "").ok());
    const std::filesystem::path file = DefaultCredentialsFile();
    EXPECT_EQ(file, home.path() / "data" / "velmoro" / "credentials");
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(EverythingUnder(home.path()).find("canary-9f8e"), std::string::npos) << "no clear text anywhere";
    EXPECT_EQ(log.All().find("canary"), std::string::npos);

    EncryptedFileCredentialStore reopened(file);
    EXPECT_EQ(reopened.Load("access_token"), canary);
    EXPECT_EQ(reopened.Load("refresh_token"), "") << "an empty token is stored empty";
    EXPECT_EQ(reopened.Load("other"), std::nullopt);
    EXPECT_TRUE(reopened.Erase("access_token").ok());
    // Opened once more, so that the erasure is seen to have reached the file and not just the
    // memory of the store that did it.
    EXPECT_EQ(EncryptedFileCredentialStore(file).Load("access_token"), std::nullopt);
}

TEST_F(CredentialFixture, ADamagedCredentialsFileIsLoggedAndStartsEmpty)
{
    const std::filesystem::path file = home.path() / "credentials";
    {
        // The store is closed before its file is altered below.
        EncryptedFileCredentialStore store(file);
        ASSERT_TRUE(store.Store("access_token", "abc").ok());
    }
    std::string bytes = ReadBytes(file);
    // One changed bit must make decryption fail as a whole, so that Load returns nothing instead
    // of a garbled token.
    bytes[bytes.size() - 3] ^= 0x40; // one bit of the sealed text
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    CapturedLog log;
    EncryptedFileCredentialStore damaged(file);
    EXPECT_EQ(damaged.Load("access_token"), std::nullopt);
    EXPECT_TRUE(log.HasError("cannot be decrypted")) << log.All();
    // The damaged store remains usable: a new token replaces the unreadable contents, and a newly
    // opened store can read it.
    EXPECT_TRUE(damaged.Store("access_token", "fresh").ok());
    EXPECT_EQ(EncryptedFileCredentialStore(file).Load("access_token"), "fresh");
}

TEST_F(CredentialFixture, TheKeyLivesInItsOwnPrivateFileAndACopyOfTheCredentialsAloneStaysShut)
{
    const std::filesystem::path file = home.path() / "velmoro" / "credentials";
    const std::filesystem::path keyFile = home.path() / "velmoro" / "credentials.key";
    // The velmoro folder does not exist yet, so storing has to create it along with both files.
    ASSERT_TRUE(EncryptedFileCredentialStore(file).Store("access_token", "token-3c2b1a").ok());
    for (const auto& path : {file, keyFile}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    EXPECT_EQ(ReadBytes(keyFile).size(), 32u);

    // Someone who got a copy of the credentials file, on this very machine and as this user.
    const std::filesystem::path copied = home.path() / "copy" / "credentials";
    std::filesystem::create_directories(copied.parent_path());
    std::filesystem::copy_file(file, copied);
    CapturedLog log;
    // The store looks for the key next to the credentials, under the same name with .key added.
    // The copy has none there, so it yields nothing and the log says why.
    EXPECT_EQ(EncryptedFileCredentialStore(copied).Load("access_token"), std::nullopt);
    EXPECT_TRUE(log.HasError("has no key")) << log.All();
    // The key belongs with it: with both, it opens (as the user's own copy of the folder would).
    std::filesystem::copy_file(keyFile, copied.string() + ".key");
    EXPECT_EQ(EncryptedFileCredentialStore(copied).Load("access_token"), "token-3c2b1a");
    EXPECT_EQ(EncryptedFileCredentialStore(file).Load("access_token"), "token-3c2b1a") << "writing keeps the key";
}

// A credentials file as earlier versions sealed it: the key derived from the machine's id (or,
// without one, the key file), the user id and the file's salt.
void WriteLegacyCredentials(const std::filesystem::path& file, const std::string& name, const std::string& value)
{
    // sodium_init gives 0 the first time and 1 when the library is already set up; just a negative
    // value is a failure.
    ASSERT_GE(sodium_init(), 0);
    std::string secret = ReadBytes("/etc/machine-id");
    // A missing machine id reads as an empty string and lands here too. The 32 bytes then go into
    // the key file, where the store can find them.
    if (secret.size() < 16) {
        secret.assign(32, '\x5a');
        std::ofstream(file.string() + ".key", std::ios::binary) << secret;
    }
    std::string plain;
    // Name and value are each written as a four-byte length, lowest byte first, followed by the
    // bytes: access_token has 12 letters and begins 0c 00 00 00.
    for (const std::string& part : {name, value}) {
        for (int i = 0; i < 4; ++i)
            plain += static_cast<char>(part.size() >> (8 * i));
        plain += part;
    }
    std::string header = "VMC1";
    std::string salt(16, '\0');
    std::string nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, '\0');
    randombytes_buf(salt.data(), salt.size());
    randombytes_buf(nonce.data(), nonce.size());
    const std::string uid = ":" + std::to_string(::getuid()) + ":velmoro credentials";
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    crypto_generichash_state state;
    // The salt is the key of the hash, so the same machine and user get a different encryption key
    // for each file. The secret is hashed before the user text; another order would give another
    // key.
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), sizeof key);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(uid.data()), uid.size());
    crypto_generichash_final(&state, key, sizeof key);
    // The salt joins the header before encryption because the header is authenticated along with
    // the text: altering the mark or the salt makes decryption fail.
    header += salt;
    // Room for the 16-byte authentication tag that encryption appends.
    std::string sealed(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &sealedSize,
                                               reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                               reinterpret_cast<const unsigned char*>(header.data()), header.size(),
                                               nullptr, reinterpret_cast<const unsigned char*>(nonce.data()), key);
    // The layout is mark (4), salt (16), nonce (24), then the sealed text. A 12-letter name with a
    // 22-letter value is 42 bytes plain and 58 sealed, so the file has 102 bytes.
    std::ofstream(file, std::ios::binary) << header << nonce << sealed.substr(0, sealedSize);
}

TEST_F(CredentialFixture, AFileSealedTheOldWayIsReadOnceAndSealedAgainWithAKeyFile)
{
    const std::filesystem::path file = home.path() / "credentials";
    WriteLegacyCredentials(file, "access_token", "kept-across-the-change");
    // A failed assertion inside the helper ends the helper but not this test, so the test checks
    // here that the old file was really written.
    ASSERT_EQ(ReadBytes(file).substr(0, 4), "VMC1");

    CapturedLog log;
    EXPECT_EQ(EncryptedFileCredentialStore(file).Load("access_token"), "kept-across-the-change") << log.All();
    EXPECT_EQ(ReadBytes(file).substr(0, 4), "VMC2") << "sealed again at once";
    EXPECT_EQ(ReadBytes(file.string() + ".key").size(), 32u);
    EXPECT_EQ(log.All().find("kept-across"), std::string::npos);
    // This store starts from the file in its new form, so the token must have survived being
    // sealed again.
    EXPECT_EQ(EncryptedFileCredentialStore(file).Load("access_token"), "kept-across-the-change");
}

TEST_F(CredentialFixture, TheSecretServiceHoldsTheTokensWhenOneAnswers)
{
    SecretServiceSession session(home.path() / "desktop");
    // An empty address means the session did not start. The test fails here with a hint, instead
    // of later with a store of the wrong kind.
    ASSERT_FALSE(session.address().empty())
        << "dbus-run-session with gnome-keyring-daemon did not come up (are dbus and gnome-keyring installed?)";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);

    CapturedLog log;
    const std::string canary = "canary-keyring-31415926";
    std::unique_ptr<CredentialStore> store = OpenProtectedCredentialStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->kind(), "Secret Service") << log.All();
    EXPECT_FALSE(log.Has(Log::Level::Warning, "weaker"));

    const std::filesystem::path settingsFile = home.path() / "data" / "velmoro" / "settings.db";
    {
        // The settings database and the store work together: tokens set here must end up in the
        // store, as the direct Load below shows. The scope closes the settings before they are
        // opened again.
        SqliteStoredSettings settings(settingsFile, *store);
        settings.SetString("access_token", canary);
        settings.SetString("refresh_token", canary + "-refresh");
        settings.SetInt("logged_in", 1);
        ASSERT_TRUE(settings.Save().ok());
    }
    EXPECT_EQ(store->Load("access_token"), canary);

    // A second connection, as the next start of the app makes, finds them.
    std::unique_ptr<CredentialStore> again = OpenProtectedCredentialStore();
    SqliteStoredSettings settings(settingsFile, *again);
    EXPECT_EQ(settings.GetString("access_token"), canary);
    EXPECT_EQ(settings.GetString("refresh_token"), canary + "-refresh");

    EXPECT_FALSE(std::filesystem::exists(DefaultCredentialsFile())) << "no fallback file when the service answers";
    // The home folder also contains the desktop session's data, so this one search covers the
    // settings database and the keyring files.
    EXPECT_EQ(EverythingUnder(home.path()).find("canary-keyring"), std::string::npos)
        << "neither the settings, the WAL nor the keyring file hold the token in clear";
    // Finding no clear text would prove little if nothing had been written, so the keyring folder
    // must exist.
    EXPECT_TRUE(std::filesystem::exists(session.keyrings())) << "the keyring daemon did store something";
    EXPECT_EQ(log.All().find("canary"), std::string::npos);

    settings.DeleteKey("access_token");
    ASSERT_TRUE(settings.Save().ok());
    // Deleting the setting must also remove the token from the keyring, and the other token must
    // be left alone.
    EXPECT_EQ(again->Load("access_token"), std::nullopt);
    EXPECT_EQ(again->Load("refresh_token"), canary + "-refresh");
}

} // namespace
