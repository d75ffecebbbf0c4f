#pragma once

// Stored settings on SQLite. An in-memory table answers every read; writes change the table at
// once and are queued, and the queue is committed in one transaction at the end of the frame
// (and by Save(), and when the object goes), so the writes of one frame land together or not at
// all. The database runs in WAL mode with full syncs; a crash loses at most the frame in flight.
//
// The keys "access_token" and "refresh_token" never reach the database: they are read from and
// written to the CredentialStore given (at the end of the frame too, before the transaction).
// The two stores are kept in step with "logged_in": while tokens could not be stored, the
// database holds the flag as 0 (the session still works for this run), and a flag found at
// opening without readable tokens is turned to 0, so the user logs in again instead of sending
// requests without a session. Tokens that could not be stored are tried again once per change
// and then after a wait that doubles from 1 s to 5 min, since every attempt may prompt the user
// to unlock the keyring.
//
//     auto credentials = OpenProtectedCredentialStore();
//     SqliteStoredSettings settings(SqliteStoredSettings::DefaultFile(), *credentials);
//     settings.Install(engine);

#include "platform/CredentialStore.h"
#include "platform/Engine.h"
#include "platform/StoredSettings.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

struct sqlite3;

namespace velmoro {

class SqliteStoredSettings final : public StoredSettings, public FrameSystem {
public:
    // Opens or creates the database. When it cannot be opened the settings live in memory only
    // and the reason is logged. `credentials` is not owned and must outlive this object.
    SqliteStoredSettings(std::filesystem::path file, CredentialStore& credentials);
    ~SqliteStoredSettings() override;
    SqliteStoredSettings(const SqliteStoredSettings&) = delete;
    SqliteStoredSettings& operator=(const SqliteStoredSettings&) = delete;

    // $XDG_DATA_HOME/velmoro/settings.db
    static std::filesystem::path DefaultFile();
    static bool IsCredentialKey(std::string_view key);

    // Installs this object as the engine's StoredSettings, committing at the end of each frame.
    void Install(Engine& engine);

    int GetInt(std::string_view key, int defaultValue = 0) const override;
    void SetInt(std::string_view key, int value) override;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;
    void SetString(std::string_view key, std::string_view value) override;
    bool HasKey(std::string_view key) const override;
    void DeleteKey(std::string_view key) override;
    void DeleteAll() override;
    Result<void> Save() override;

    void RunPhase(FramePhase phase, Engine& engine) override;

    bool persistent() const { return db_ != nullptr; }

private:
    using Value = std::variant<int, std::string>;
    const Value* Find(std::string_view key) const;
    const std::optional<std::string>& Credential(std::string_view key) const;
    void Put(std::string_view key, std::optional<Value> value);
    void EndSessionWithoutTokens();
    // `now` is the frame's time; none commits at once, whatever the wait of failed tokens.
    // Failures are logged where they happen: most commits run at the end of a frame, with no
    // caller to tell.
    Result<void> Commit(std::optional<double> now);
    Result<void> CommitCredentials(std::optional<double> now);
    Result<void> CommitDatabase(bool credentialsStored);

    std::filesystem::path file_;
    CredentialStore& credentials_; // we don't own it
    sqlite3* db_ = nullptr; // we own it; null: memory only
    Engine* engine_ = nullptr; // set by Install

    std::map<std::string, Value, std::less<>> values_; // every setting, credentials excepted
    std::map<std::string, std::optional<Value>, std::less<>> pending_; // nullopt: delete
    bool pendingDeleteAll_ = false;

    // Credentials as last read or written; loaded on first use.
    mutable std::map<std::string, std::optional<std::string>, std::less<>> credentialCache_;
    std::map<std::string, std::optional<std::string>, std::less<>> pendingCredentials_;
    bool credentialsChanged_ = false; // a token changed since the last attempt to store
    double credentialRetryDelay_ = 0.0; // the wait after the last failed attempt; 0: none failed
    double nextCredentialAttempt_ = 0.0; // frame time of the next attempt after a failure
    bool flagHeldBack_ = false; // the database holds "logged_in" as 0 for want of tokens
};

} // namespace velmoro
