/*
 * Serves settings from maps in memory and writes the changes out behind them in batches. The
 * constructor loads the table, and every setter goes through Put, which updates the copy that
 * reads see and queues the change. Commit, called by RunPhase with the frame's time and by Save
 * without one, sends the queued tokens to the credential store and then the other changes to
 * SQLite. A transaction that fails leaves its queue in place for a later commit. Nothing here
 * locks and the connection is opened without SQLite's mutex, so calls on one object must not
 * overlap between threads.
 */
#include "SqliteStoredSettings.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>

namespace velmoro {

namespace {

constexpr std::array<std::string_view, 2> kCredentialKeys = {"access_token", "refresh_token"};
constexpr std::string_view kLoggedInKey = "logged_in";

// Waits between attempts to store tokens that could not be stored: every attempt may put an
// unlock prompt on screen or a line in the log, so they double from one second to five minutes.
constexpr double kFirstRetryDelay = 1.0;
constexpr double kLongestRetryDelay = 300.0;

// Owns one prepared statement. A failed prepare leaves the handle null, which operator bool
// reports, and finalizing null does nothing.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return handle != nullptr; }
};

Result<void> Exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    Error failure{message ? message : sqlite3_errmsg(db)};
    // sqlite3_exec allocates the message, so it is freed here once the Error has been built from
    // it; freeing null does nothing.
    sqlite3_free(message);
    return failure;
}

// For statements whose failure the caller does not act on beyond the log.
Result<void> ExecLogged(sqlite3* db, const char* sql)
{
    Result<void> done = Exec(db, sql);
    if (!done)
        Log::Error("settings: ", done.error());
    return done;
}

} // namespace

std::filesystem::path SqliteStoredSettings::DefaultFile() { return Paths::DataDir() / "settings.db"; }

bool SqliteStoredSettings::IsCredentialKey(std::string_view key)
{
    return std::find(kCredentialKeys.begin(), kCredentialKeys.end(), key) != kCredentialKeys.end();
}

SqliteStoredSettings::SqliteStoredSettings(std::filesystem::path file, CredentialStore& credentials)
    : file_(std::move(file)),
      credentials_(credentials)
{
    // Switches to memory only: with db_ null, reads go on from the maps and queued changes have
    // nowhere to go. The reason is passed as a string of its own because the text from
    // sqlite3_errmsg belongs to the connection that is closed here.
    auto fail = [&](const std::string& why) {
        Log::Error("settings: cannot open ", file_.string(), " (", why, "); settings are kept for this run only");
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
    };
    if (!Paths::EnsurePrivateDir(file_.parent_path())) {
        fail("its folder cannot be made");
        return;
    }
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually gives back a handle even when opening fails; it carries the message and
        // must still be closed. Null means that not even the handle could be allocated.
        fail(db_ ? sqlite3_errmsg(db_) : "out of memory");
        return;
    }
    // A lock held by another connection is waited for, up to 2000 ms, before a statement fails as
    // busy. The wait blocks the calling thread, which at the end of a frame is the one running the
    // frame.
    sqlite3_busy_timeout(db_, 2000);
    if (Result<void> setUp = Exec(db_,
                                  "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                                  "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value NOT "
                                  "NULL) WITHOUT ROWID;");
        !setUp) {
        fail("it cannot be set up: " + setUp.error());
        return;
    }

    Statement all(db_, "SELECT key, value FROM settings");
    if (!all) {
        fail(sqlite3_errmsg(db_));
        return;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(all.handle)) == SQLITE_ROW) {
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(all.handle, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(all.handle, 0)));
        // Integers are stored as 64 bits but served as int, so one out of range is left out.
        // 3000000000 is above 2147483647, so its key reads as absent while the row stays in the
        // table.
        if (sqlite3_column_type(all.handle, 1) == SQLITE_INTEGER) {
            const sqlite3_int64 number = sqlite3_column_int64(all.handle, 1);
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
                values_[std::move(key)] = static_cast<int>(number);
        } else {
            // Fetched before the byte count, because turning a value of another type into text can
            // change its size. Passing the size keeps text with embedded null characters whole.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(all.handle, 1));
            values_[std::move(key)] =
                std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(all.handle, 1)));
        }
    }
    // The loop stops at anything that is not a row, and only SQLITE_DONE means that the whole
    // table was read.
    if (step != SQLITE_DONE) {
        fail(sqlite3_errmsg(db_));
        return;
    }
    // Has to follow the load, since it looks for the flag in values_.
    EndSessionWithoutTokens();
}

void SqliteStoredSettings::EndSessionWithoutTokens()
{
    // The flag and the tokens live in two stores, and the tokens' store may be another one than
    // last time (no Secret Service answering now) or locked. A flag without its tokens would
    // send every account request without a session; the user logs in again instead.
    if (GetInt(kLoggedInKey, 0) != 1)
        return;
    // One missing token is enough to log out. The lookups also fill the credential cache, and the
    // 0 is only queued here, to be written by the next commit.
    for (std::string_view key : kCredentialKeys)
        if (!Credential(key)) {
            Log::Error("settings: the session's tokens cannot be read from the ", credentials_.kind(),
                       "; logged out on this phone");
            Put(kLoggedInKey, Value(0));
            return;
        }
}

SqliteStoredSettings::~SqliteStoredSettings()
{
    (void)Save(); // a failure is in the log; nothing else can be done with it now
    // The engine is used here, so once Install has run it must outlive this object.
    if (engine_) {
        engine_->RemoveSystem(*this);
        // Another settings object may have been installed since, and its registration must stay.
        if (engine_->services().TryGet<StoredSettings>() == this)
            engine_->services().Set<StoredSettings>(nullptr);
    }
    if (db_)
        sqlite3_close(db_);
}

void SqliteStoredSettings::Install(Engine& engine)
{
    engine_ = &engine;
    engine.services().Set<StoredSettings>(this);
    engine.AddSystem(FramePhase::EndOfFrame, *this);
}

void SqliteStoredSettings::RunPhase(FramePhase phase, Engine& engine)
{
    if (phase == FramePhase::EndOfFrame)
        (void)Commit(engine.time()); // a failure is in the log, and the writes wait for the next frame
}

// Asks the credential store once per key and keeps the answer, a missing or unreadable token
// included, so a failed read is not repeated until Put replaces the entry. The returned reference
// stays valid because map nodes do not move, but the next Put of that key changes what it refers
// to.
const std::optional<std::string>& SqliteStoredSettings::Credential(std::string_view key) const
{
    auto it = credentialCache_.find(key);
    if (it == credentialCache_.end())
        it = credentialCache_.emplace(std::string(key), credentials_.Load(key)).first;
    return it->second;
}

const SqliteStoredSettings::Value* SqliteStoredSettings::Find(std::string_view key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

// A value of the other type counts as absent: the text "5" read through GetInt gives the default,
// although HasKey says true.
int SqliteStoredSettings::GetInt(std::string_view key, int defaultValue) const
{
    if (IsCredentialKey(key))
        return defaultValue; // credentials are text
    const Value* value = Find(key);
    return value && std::holds_alternative<int>(*value) ? std::get<int>(*value) : defaultValue;
}

std::string SqliteStoredSettings::GetString(std::string_view key, std::string_view defaultValue) const
{
    if (IsCredentialKey(key)) {
        const std::optional<std::string>& credential = Credential(key);
        return credential ? *credential : std::string(defaultValue);
    }
    const Value* value = Find(key);
    return value && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value)
                                                                : std::string(defaultValue);
}

bool SqliteStoredSettings::HasKey(std::string_view key) const
{
    return IsCredentialKey(key) ? Credential(key).has_value() : Find(key) != nullptr;
}

void SqliteStoredSettings::SetInt(std::string_view key, int value) { Put(key, Value(value)); }

void SqliteStoredSettings::SetString(std::string_view key, std::string_view value)
{
    Put(key, Value(std::string(value)));
}

void SqliteStoredSettings::DeleteKey(std::string_view key) { Put(key, std::nullopt); }

// No value means delete. The queues hold one entry per key, so the last change wins: setting 1,
// then 2, then deleting the key within one frame leaves only the deletion to write.
void SqliteStoredSettings::Put(std::string_view key, std::optional<Value> value)
{
    if (IsCredentialKey(key)) {
        // Only text is a credential; an integer under a credential key is kept as its digits.
        std::optional<std::string> text;
        if (value)
            text = std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value)
                                                               : std::to_string(std::get<int>(*value));
        // The cache gets its copy first, because the next line moves the text away.
        credentialCache_[std::string(key)] = text;
        pendingCredentials_[std::string(key)] = std::move(text);
        credentialsChanged_ = true;
        return;
    }
    if (value)
        values_[std::string(key)] = *value;
    else if (auto it = values_.find(key); it != values_.end())
        values_.erase(it);
    // A deletion is queued even when the key is not in values_, since a row left out at loading
    // may still be in the table. The move comes last because the value is used above.
    pending_[std::string(key)] = std::move(value);
}

void SqliteStoredSettings::DeleteAll()
{
    values_.clear();
    // Writes queued earlier would be wiped anyway. Those made after this call are queued anew and
    // applied after the table is emptied.
    pending_.clear();
    pendingDeleteAll_ = true;
    // The tokens are in the other store, which emptying the table does not reach, so each gets its
    // own deletion.
    for (std::string_view key : kCredentialKeys)
        Put(key, std::nullopt);
}

Result<void> SqliteStoredSettings::Save() { return Commit(std::nullopt); }

Result<void> SqliteStoredSettings::Commit(std::optional<double> now)
{
    // Tokens first: a crash between the two leaves tokens without the flag that says they are
    // in use, never the flag without its tokens.
    Result<void> credentials = CommitCredentials(now);
    // Runs even when the tokens failed, so the other settings still land. The argument only
    // decides whether the login flag may be written as 1.
    Result<void> database = CommitDatabase(credentials.ok());
    // When both fail, the database's error is the one returned.
    return database ? credentials : database;
}

Result<void> SqliteStoredSettings::CommitCredentials(std::optional<double> now)
{
    if (pendingCredentials_.empty())
        return {};
    // A new change is tried at once; a failed one again only after its wait (Save() does not wait).
    if (now && !credentialsChanged_ && *now < nextCredentialAttempt_)
        return Error{"the tokens wait to be stored again"};
    // Cleared before the attempt, so if it fails the following frames fall under the wait until
    // Put sets it again.
    credentialsChanged_ = false;
    bool ok = true;
    // A failure does not stop the loop: the other token still gets its try, and only entries that
    // went through leave the queue.
    for (auto it = pendingCredentials_.begin(); it != pendingCredentials_.end();) {
        Result<void> done = it->second ? credentials_.Store(it->first, *it->second) : credentials_.Erase(it->first);
        if (done) {
            it = pendingCredentials_.erase(it);
        } else {
            Log::Error("credentials: ", done.error());
            ok = false;
            ++it;
        }
    }
    if (ok) {
        credentialRetryDelay_ = 0.0;
        return {};
    }
    // Failures in a row give waits of 1, 2, 4 and so on up to 256 seconds, then 300, because 512
    // is capped. A new token does not shorten the series; only an attempt with nothing left over
    // resets it.
    credentialRetryDelay_ =
        credentialRetryDelay_ == 0.0 ? kFirstRetryDelay : std::min(credentialRetryDelay_ * 2, kLongestRetryDelay);
    if (now)
        nextCredentialAttempt_ = *now + credentialRetryDelay_;
    Error failure{Log::Concat("the tokens could not be stored in the ", credentials_.kind(), "; tried again in ",
                              credentialRetryDelay_, " s")};
    Log::Error("settings: ", failure.reason);
    return failure;
}

Result<void> SqliteStoredSettings::CommitDatabase(bool credentialsStored)
{
    // While the tokens are not stored, the database holds the user as logged out: a restart
    // must not find the flag without its tokens. The flag itself follows once they are.
    const bool holdFlag = !credentialsStored && GetInt(kLoggedInKey, 0) == 1;
    // The 0 takes the place of whatever was queued for the flag, while values_ keeps the 1 that
    // this run reads.
    if (holdFlag && !flagHeldBack_) {
        pending_.insert_or_assign(std::string(kLoggedInKey), Value(0));
        flagHeldBack_ = true;
    } else if (!holdFlag && flagHeldBack_) {
        // The hold is over, either because the tokens are stored or because the flag is no longer
        // 1. The value in memory is queued again, or a deletion when there is none, since the 0
        // had replaced it in the queue.
        pending_.insert_or_assign(std::string(kLoggedInKey),
                                  Find(kLoggedInKey) ? std::optional<Value>(*Find(kLoggedInKey)) : std::nullopt);
        flagHeldBack_ = false;
    } else if (holdFlag) {
        pending_.erase(std::string(kLoggedInKey)); // held back already: the database says 0
    }
    if (pending_.empty() && !pendingDeleteAll_)
        return {};
    if (!db_)
        return Error{"the settings are kept for this run only"};
    // IMMEDIATE takes the write lock at the start, so a database in use elsewhere fails here and
    // not halfway through the changes.
    VELMORO_TRY(ExecLogged(db_, "BEGIN IMMEDIATE"));
    // Emptying the table comes before the queued entries, which were made after DeleteAll and must
    // survive it.
    bool ok = !pendingDeleteAll_ || ExecLogged(db_, "DELETE FROM settings").ok();
    Statement upsert(db_,
                     "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    Statement remove(db_, "DELETE FROM settings WHERE key = ?1");
    ok = ok && upsert && remove;
    for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) {
        const auto& [key, value] = *it;
        sqlite3_stmt* statement = value ? upsert.handle : remove.handle;
        // A statement that has been stepped must be reset before its parameters can be bound
        // again.
        sqlite3_reset(statement);
        // SQLITE_STATIC makes SQLite use the pointer without copying. That holds because pending_
        // is not changed until the transaction has ended.
        sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (value) {
            if (const int* number = std::get_if<int>(&*value))
                sqlite3_bind_int(statement, 2, *number);
            else {
                const std::string& text = std::get<std::string>(*value);
                sqlite3_bind_text(statement, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            }
        }
        ok = sqlite3_step(statement) == SQLITE_DONE;
    }
    if (!ok) {
        // The message is built before the rollback, which would replace the connection's last
        // error.
        Error failure{
            Log::Concat("cannot store the changes: ", sqlite3_errmsg(db_), "; they are kept and tried again")};
        Log::Error("settings: ", failure.reason);
        (void)ExecLogged(db_, "ROLLBACK");
        return failure;
    }
    // A COMMIT that fails, as when the database is busy, can leave the transaction open, and the
    // next BEGIN would then fail. The rollback closes it.
    if (Result<void> committed = ExecLogged(db_, "COMMIT"); !committed) {
        (void)ExecLogged(db_, "ROLLBACK");
        return committed;
    }
    pending_.clear();
    pendingDeleteAll_ = false;
    return {};
}

} // namespace velmoro
