// Stored settings on SQLite: values across restarts, the writes of a frame committed together,
// nothing of a completed frame lost to a process killed at any moment, and tokens that never
// reach the database or the log.

#include "backends/EncryptedFileCredentialStore.h"
#include "backends/SqliteStoredSettings.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "tests/support/TestServers.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <thread>

using namespace velmoro;

namespace {

// Credentials kept in a map the test can fill and inspect. `writes` counts Store and Erase calls
// together, which shows when and how often the settings reached the store. The transparent
// std::less<> lets Load look up a string_view without building a string.
struct MemoryCredentials final : CredentialStore {
    std::map<std::string, std::string, std::less<>> values;
    int writes = 0;
    std::optional<std::string> Load(std::string_view key) override
    {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Result<void> Store(std::string_view key, std::string_view value) override
    {
        ++writes;
        values[std::string(key)] = std::string(value);
        return {};
    }
    Result<void> Erase(std::string_view key) override
    {
        ++writes;
        values.erase(std::string(key));
        return {};
    }
    std::string_view kind() const override { return "memory"; }
};

// A keyring that can be locked or gone: while `failing`, nothing can be stored.
struct UnreliableCredentials final : CredentialStore {
    // Keeps what was stored while the keyring worked, so a test can look at it directly even when
    // `failing` is set.
    MemoryCredentials stored;
    bool failing = true;
    // Counted before the check of `failing`, so refused calls are included. The pace of retries is
    // measured by this.
    int attempts = 0;
    // A locked keyring looks the same to the caller as one that has no such key.
    std::optional<std::string> Load(std::string_view key) override { return failing ? std::nullopt : stored.Load(key); }
    Result<void> Store(std::string_view key, std::string_view value) override
    {
        ++attempts;
        if (failing)
            return Error{"the keyring is locked"};
        return stored.Store(key, value);
    }
    Result<void> Erase(std::string_view key) override
    {
        ++attempts;
        if (failing)
            return Error{"the keyring is locked"};
        return stored.Erase(key);
    }
    std::string_view kind() const override { return "keyring"; }
};

// Collects every log line while it exists. The destructor leaves no sink set instead of putting an
// earlier one back, so two of these must not be nested. Declare it before the objects whose lines
// are wanted, so that it outlives them.
struct CapturedLog final : Log::Sink {
    std::mutex mutex;
    std::string all;
    CapturedLog() { Log::SetSink(this); }
    ~CapturedLog() override { Log::SetSink(nullptr); }
    void Write(Log::Level, std::string_view line) override
    {
        std::lock_guard lock(mutex);
        all += line;
        all += '\n';
    }
};

// A file that does not exist gives an empty string, so it can be searched like one with no
// content.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Rows as another connection sees them in the file.
std::map<std::string, std::string> RowsOnDisk(const std::filesystem::path& file)
{
    std::map<std::string, std::string> rows;
    sqlite3* db = nullptr;
    // Read-only, so looking at the file never creates it. If the file or the table is missing, the
    // prepare below fails and the map stays empty.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    }
    // The statement has to go first, as sqlite3_close refuses a connection that still has one.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Each test opens its own settings on `file`, since many of them are about closing and reopening.
// `home` must stay declared before `file`, whose initial value is made from it.
struct SettingsFixture : testing::Test {
    test::TempDir home;
    std::filesystem::path file = home.path() / "velmoro" / "settings.db";
    MemoryCredentials credentials;
};

TEST_F(SettingsFixture, ValuesSurviveReopening)
{
    // Without both tokens in the store, reopening would reset logged_in to 0.
    credentials.values = {{"access_token", "A"}, {"refresh_token", "R"}}; // the flag's session
    {
        // Nothing here calls Save or steps an engine, so the values reach the file when this
        // object is destroyed at the end of the scope.
        SqliteStoredSettings settings(file, credentials);
        ASSERT_TRUE(settings.persistent());
        settings.SetInt("logged_in", 1);
        settings.SetInt("favoriteWatchesCount", 2);
        settings.SetInt("FaworitWatch1", 7);
        settings.SetInt("FaworitWatch2", -9);
        settings.SetString("locale", "de");
        settings.SetString("empty", "");
        settings.SetInt("gone", 5);
        settings.DeleteKey("gone");
        settings.SetString("replaced", "first");
        // A key holds one value of one type: the number takes the place of the text, and reading
        // it as text below gives the default.
        settings.SetInt("replaced", 3);
        EXPECT_EQ(settings.GetInt("FaworitWatch1"), 7) << "reads see writes at once";
    }
    SqliteStoredSettings settings(file, credentials);
    EXPECT_EQ(settings.GetInt("logged_in"), 1);
    EXPECT_EQ(settings.GetInt("FaworitWatch2"), -9);
    EXPECT_EQ(settings.GetString("locale", "en"), "de");
    EXPECT_TRUE(settings.HasKey("empty"));
    EXPECT_EQ(settings.GetString("empty", "x"), "");
    EXPECT_FALSE(settings.HasKey("gone"));
    EXPECT_EQ(settings.GetInt("gone", 42), 42);
    EXPECT_EQ(settings.GetInt("replaced"), 3);
    EXPECT_EQ(settings.GetString("replaced", "none"), "none") << "a key of the other type reads as the default";
    EXPECT_EQ(settings.GetInt("locale", -1), -1);
    EXPECT_FALSE(settings.HasKey("FaworitWatch0"));

    settings.DeleteAll();
    (void)settings.Save();
    // Opened while `settings` is still alive, so it can only see what Save has already committed.
    SqliteStoredSettings empty(file, credentials);
    EXPECT_FALSE(empty.HasKey("logged_in"));
    EXPECT_TRUE(RowsOnDisk(file).empty());
}

TEST_F(SettingsFixture, TheWritesOfAFrameCommitTogetherAtItsEnd)
{
    Engine engine;
    SqliteStoredSettings settings(file, credentials);
    settings.Install(engine);
    // The service is this very object, not a copy, so writes through the interface below land in
    // `settings`.
    ASSERT_EQ(&engine.services().Get<StoredSettings>(), &settings);

    StoredSettings& stored = engine.services().Get<StoredSettings>();
    stored.SetInt("FaworitWatch0", 9);
    // Deleting a key that was never set is allowed and leaves no row.
    stored.DeleteKey("FaworitWatch1");
    stored.SetInt("favoriteWatchesCount", 1);
    EXPECT_TRUE(RowsOnDisk(file).empty()) << "nothing is written before the end of the frame";
    // Runs one frame, at whose end the pending writes are committed.
    engine.Step();
    EXPECT_EQ(RowsOnDisk(file),
              (std::map<std::string, std::string>{{"FaworitWatch0", "9"}, {"favoriteWatchesCount", "1"}}));

    stored.SetInt("WatchedHelpScreen", 1);
    EXPECT_TRUE(stored.Save().ok());
    EXPECT_EQ(RowsOnDisk(file).count("WatchedHelpScreen"), 1u) << "Save commits at once";
}

TEST_F(SettingsFixture, AProcessKilledAtAnyMomentLosesNoCompletedFrame)
{
    // A fixed seed repeats the same choice of frames and delays in every run, though where the
    // kill lands still depends on the machine.
    std::mt19937 random(20240611);
    // Carried from round to round because the file is kept: each child opens what a killed one
    // left behind and counts on from there.
    int lastSeen = 0;
    for (int round = 0; round < 30; ++round) {
        // The child reports finished frames through this pipe. What it has written stays readable
        // after it is killed.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            // The child makes its own store, engine and settings after the fork, because an SQLite
            // connection must not be carried across one. The parent's settings of the round before
            // are already closed by then.
            MemoryCredentials none;
            Engine engine;
            SqliteStoredSettings settings(file, none);
            settings.Install(engine);
            // Three keys that belong together, written in every frame.
            for (int frame = settings.GetInt("frame") + 1;; ++frame) {
                // All three values derive from the same number, so a frame applied in part shows
                // up as values that disagree.
                settings.SetInt("frame", frame);
                settings.SetInt("mirror", -frame);
                settings.SetString("text", "frame " + std::to_string(frame));
                engine.Step();
                // Sent only after Step has returned, so a number in the pipe stands for a frame
                // that must already be in the file.
                if (::write(pipeEnds[1], &frame, sizeof frame) != sizeof frame)
                    ::_exit(1);
            }
        }
        ::close(pipeEnds[1]);
        // The kill comes after none to four frames the child reported (counted, not timed, so a
        // slow machine gets through them too), then up to 3 ms later: while it opens the file, or
        // a few frames on at most, so it falls anywhere in a frame.
        int completed = lastSeen;
        // With 0 the child is not waited for at all, so the kill can fall while the database is
        // being opened.
        const int frames = std::uniform_int_distribution<int>(0, 4)(random);
        for (int reported = 0; reported < frames; ++reported) {
            pollfd readable{pipeEnds[0], POLLIN, 0};
            // The 30 s limit keeps a stuck child from hanging the test; the loop ends and the
            // child is killed as usual.
            if (::poll(&readable, 1, 30'000) != 1 ||
                ::read(pipeEnds[0], &completed, sizeof completed) != sizeof completed)
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3'000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that exited by itself was not interrupted, so the round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own in round " << round;
        // Takes in frames reported between the last read and the kill. The loop ends because both
        // write ends are closed by now: the parent's by hand, the child's by its death.
        for (int frame = 0; ::read(pipeEnds[0], &frame, sizeof frame) == sizeof frame;)
            completed = frame;
        ::close(pipeEnds[0]);

        SqliteStoredSettings settings(file, credentials);
        ASSERT_TRUE(settings.persistent()) << "round " << round;
        const int frame = settings.GetInt("frame");
        EXPECT_GE(frame, completed) << "round " << round << ": a completed frame was lost";
        // One more is allowed, since the kill can fall between the commit and the report. For
        // example, the pipe may end at 7 while the file already holds frame 8.
        EXPECT_LE(frame, completed + 1) << "round " << round;
        EXPECT_EQ(settings.GetInt("mirror"), -frame) << "round " << round << ": half a frame was applied";
        // Frame 0 means no child has completed a frame yet, so there is no text and the default is
        // empty.
        EXPECT_EQ(settings.GetString("text"), frame == 0 ? "" : "frame " + std::to_string(frame)) << "round " << round;
        lastSeen = frame;
    }
    // Thirty rounds have to yield more than thirty frames; otherwise the checks above could pass
    // on a database that hardly changed.
    EXPECT_GT(lastSeen, 30) << "the child should get through some frames";
}

TEST_F(SettingsFixture, TokensGoToTheCredentialStoreAndNeverToTheDatabaseOrTheLog)
{
    // Declared first, so it also hears the stores and settings being opened and closed.
    CapturedLog log;
    // Both tokens begin with "canary-token", and the searches look for that part alone, so one
    // search finds either of them.
    const std::string canary = "canary-token-5b1e9d0c4f";
    const std::filesystem::path credentialsFile = home.path() / "velmoro" / "credentials";
    EncryptedFileCredentialStore protectedStore(credentialsFile);
    std::string walWhileOpen;
    {
        Engine engine;
        SqliteStoredSettings settings(file, protectedStore);
        settings.Install(engine);
        settings.SetString("access_token", canary);
        settings.SetString("refresh_token", canary + "-refresh");
        settings.SetInt("logged_in", 1);
        EXPECT_EQ(settings.GetString("access_token"), canary);
        engine.Step();
        // Read while the connection is open, because SQLite normally removes the -wal file when
        // the last connection closes. The check that it is not empty shows the search further down
        // had something to look through.
        walWhileOpen = ReadBytes(file.string() + "-wal");
        EXPECT_FALSE(walWhileOpen.empty());
    }
    for (const std::filesystem::path& written :
         {file, std::filesystem::path(file.string() + "-wal"), credentialsFile}) {
        EXPECT_EQ(ReadBytes(written).find("canary-token"), std::string::npos) << written;
    }
    EXPECT_EQ(walWhileOpen.find("canary-token"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(credentialsFile));
    EXPECT_EQ(RowsOnDisk(file).count("access_token"), 0u);

    // A new store on the same file, so the tokens have to come from disk and not from the memory
    // of the first one.
    EncryptedFileCredentialStore reopenedStore(credentialsFile);
    SqliteStoredSettings settings(file, reopenedStore);
    EXPECT_EQ(settings.GetString("access_token"), canary);
    EXPECT_EQ(settings.GetString("refresh_token"), canary + "-refresh");
    EXPECT_EQ(settings.GetInt("logged_in"), 1);

    // Log-out keeps the keys, empty.
    settings.SetString("access_token", "");
    settings.SetString("refresh_token", "");
    (void)settings.Save();
    // An empty token is still a value: the key exists, and a read gives "" instead of the default.
    EXPECT_TRUE(settings.HasKey("access_token"));
    EXPECT_EQ(settings.GetString("access_token", "default"), "");
    // Clears the tokens as well, although they are not in the database.
    settings.DeleteAll();
    EXPECT_FALSE(settings.HasKey("refresh_token"));
    EXPECT_EQ(log.all.find("canary-token"), std::string::npos) << log.all;
}

TEST_F(SettingsFixture, CredentialsAreReadOnceAndWrittenAtTheEndOfTheFrame)
{
    credentials.values["access_token"] = "stored";
    Engine engine;
    SqliteStoredSettings settings(file, credentials);
    settings.Install(engine);
    EXPECT_EQ(settings.GetString("access_token"), "stored");
    EXPECT_FALSE(settings.HasKey("refresh_token"));
    settings.SetString("access_token", "new");
    settings.SetString("access_token", "newer");
    // The two writes above are still pending, yet the read below already gives the latest one.
    EXPECT_EQ(credentials.writes, 0);
    EXPECT_EQ(settings.GetString("access_token"), "newer");
    engine.Step();
    // Both changes were to the same key, so only the last value is sent to the store.
    EXPECT_EQ(credentials.writes, 1) << "one write for the frame";
    EXPECT_EQ(credentials.values["access_token"], "newer");
    EXPECT_EQ(settings.GetInt("access_token", 4), 4) << "tokens are text";
}

TEST_F(SettingsFixture, AFlagWhoseTokensCannotBeReadLogsOutAtOpening)
{
    // `tokens` is what the credential store holds at the second opening, and `flag` is the
    // logged_in value expected after it.
    struct Case {
        const char* what;
        std::map<std::string, std::string, std::less<>> tokens;
        int flag;
    };
    const Case cases[] = {
        {"both tokens", {{"access_token", "A"}, {"refresh_token", "R"}}, 1},
        {"empty tokens, as a session may have them", {{"access_token", ""}, {"refresh_token", ""}}, 1},
        {"no access token", {{"refresh_token", "R"}}, 0},
        {"no refresh token", {{"access_token", "A"}}, 0},
        {"no tokens (another store answers now)", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with a new database, so the flag left by the case before cannot decide
        // this one.
        std::filesystem::remove_all(file.parent_path());
        {
            // This store holds no tokens, yet the flag is kept as 1, as the first two cases rely
            // on. The tokens are checked against a stored flag when the settings are opened.
            MemoryCredentials none;
            SqliteStoredSettings settings(file, none);
            settings.SetInt("logged_in", 1);
        }
        credentials.values = c.tokens;
        {
            SqliteStoredSettings settings(file, credentials);
            // The default of -1 tells a flag that is missing from one that was reset to 0.
            EXPECT_EQ(settings.GetInt("logged_in", -1), c.flag);
        }
        // The reset is also written to the file, not just applied in memory.
        EXPECT_EQ(RowsOnDisk(file)["logged_in"], std::to_string(c.flag));
    }
}

TEST_F(SettingsFixture, TokensThatCannotBeStoredNeverLeaveTheFlagSetAndAreTriedAgainSparingly)
{
    UnreliableCredentials keyring;
    Engine engine; // frames of 1/60 s
    SqliteStoredSettings settings(file, keyring);
    settings.Install(engine);
    settings.SetString("access_token", "A");
    settings.SetString("refresh_token", "R");
    settings.SetInt("logged_in", 1);
    settings.SetInt("favoriteWatchesCount", 2);
    engine.Step();
    EXPECT_EQ(keyring.attempts, 2) << "one attempt per token for the change";
    // Memory and file differ on purpose here: the running session goes on with 1, while the file
    // says 0 as long as the tokens are not stored.
    EXPECT_EQ(settings.GetInt("logged_in"), 1) << "this run keeps its session";
    EXPECT_EQ(settings.GetString("access_token"), "A");
    EXPECT_EQ(RowsOnDisk(file),
              (std::map<std::string, std::string>{{"favoriteWatchesCount", "2"}, {"logged_in", "0"}}));
    {
        // Uses the same locked keyring, so it cannot load the tokens. Opening it adds nothing to
        // the attempts counted below.
        SqliteStoredSettings restarted(file, keyring);
        EXPECT_EQ(restarted.GetInt("logged_in", -1), 0) << "a restart finds no session";
    }

    // Eleven seconds of a locked keyring: attempts after 1, 2 and 4 s more, not one per frame.
    for (int frame = 0; frame < 11 * 60; ++frame)
        engine.Step();
    // The first attempt is followed by others after about 1, 3 and 7 s. With the wait doubled
    // again, the next would come at 15 s, past the 11 s run here. That makes 4 attempts for each
    // of 2 tokens, 8 in all.
    EXPECT_EQ(keyring.attempts, 2 * 4);
    EXPECT_EQ(RowsOnDisk(file)["logged_in"], "0");

    // A new change is tried at once; the keyring is back, and the flag follows the tokens.
    keyring.failing = false;
    // Only the access token changes, but the refresh token is still waiting from before and is
    // stored along with it.
    settings.SetString("access_token", "A2");
    engine.Step();
    EXPECT_EQ(keyring.stored.values,
              (std::map<std::string, std::string, std::less<>>{{"access_token", "A2"}, {"refresh_token", "R"}}));
    EXPECT_EQ(RowsOnDisk(file)["logged_in"], "1");
    const int attempts = keyring.attempts;
    // Two seconds of frames, longer than the first retry delay of 1 s, so a retry still scheduled
    // would show up in the count.
    for (int frame = 0; frame < 120; ++frame)
        engine.Step();
    EXPECT_EQ(keyring.attempts, attempts) << "nothing left to store";

    // A log-out whose tokens cannot be erased still stores the flag as 0.
    keyring.failing = true;
    // The keyring still holds "A2" and "R" after this. The stored 0 is what keeps the next start
    // from taking them for a session.
    settings.SetString("access_token", "");
    settings.SetString("refresh_token", "");
    settings.SetInt("logged_in", 0);
    engine.Step();
    EXPECT_EQ(RowsOnDisk(file)["logged_in"], "0");
}

TEST_F(SettingsFixture, ADatabaseThatCannotBeOpenedLeavesSettingsInMemory)
{
    CapturedLog log;
    // A plain file in place of the folder makes opening fail for any user, even one whom folder
    // permissions would not stop.
    std::ofstream(home.path() / "blocker") << "a file where the folder should be";
    SqliteStoredSettings settings(home.path() / "blocker" / "settings.db", credentials);
    EXPECT_FALSE(settings.persistent());
    settings.SetInt("logged_in", 1);
    EXPECT_EQ(settings.GetInt("logged_in"), 1);
    // Save reports that nothing was stored, although reads in this run go on working.
    EXPECT_FALSE(settings.Save().ok());
    EXPECT_NE(log.all.find("for this run only"), std::string::npos) << log.all;
}

} // namespace
