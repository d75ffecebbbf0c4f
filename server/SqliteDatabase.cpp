// The SQLite engine behind the service's database layer: one file, WAL mode with every commit
// synced, writers of this process taking turns.
#include <sqlite3.h>
#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "server/Database.h"

namespace catalogue {
namespace {

// sqlite3_errmsg describes the latest call on the connection, so this must run before any other
// call on db. Being noreturn, it lets Step end without a return value.
[[noreturn]] void Fail(sqlite3* db, const char* what)
{
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The SQL function casefold(text), which makes CaseFold available inside queries. NULL stays NULL.
void CaseFoldFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    const auto* text = sqlite3_value_text(args[0]);
    if (text == nullptr)
        return sqlite3_result_null(context);
    // The length is asked for after sqlite3_value_text, because that call may convert the value
    // and change its size in bytes.
    const std::string folded =
        CaseFold({reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(args[0]))});
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because folded ends with this
    // function.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::mutex writers; // one write transaction at a time in this process

// Owns stmt and finalizes it; db is borrowed, for error messages and the change count.
class SqliteStatement final : public PreparedStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    void Bind(int index, std::int64_t value) override
    {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
            Fail(db_, "bind");
    }
    void Bind(int index, std::string_view text) override
    {
        // The text is copied here, so the caller's buffer need not live until Step.
        if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
            Fail(db_, "bind");
        }
    }
    void Bind(int index, std::span<const unsigned char> blob) override
    {
        if (sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
            Fail(db_, "bind");
        }
    }
    void BindNull(int index) override
    {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
            Fail(db_, "bind");
    }
    bool Step() override
    {
        // Stop at the first false: SQLite starts a finished statement over when it is stepped
        // again.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(db_, "step");
    }
    void Reset() override
    {
        // The result is ignored because sqlite3_reset repeats the error of the last step, which
        // Step has already thrown. Resetting keeps the bindings, so they are cleared separately.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const override
    {
        const auto* text = sqlite3_column_text(stmt_, column);
        if (text == nullptr)
            return {};
        return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
    }
    // Ask this before Int or Text on the same column: after a type conversion SQLite no longer
    // defines the column's type.
    bool IsNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    // Counts the connection's latest completed INSERT, UPDATE or DELETE, so read it before another
    // one runs.
    int Changes() const override { return sqlite3_changes(db_); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override
    {
        // sqlite3_close refuses to close while statements are still open, so the cached ones go
        // first.
        ClearCache();
        sqlite3_close(db_);
    }

    Engine engine() const override { return Engine::Sqlite; }

    void Exec(const char* sql) override
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied and then released with sqlite3_free;
            // freeing null does nothing.
            std::string text = message != nullptr ? message : "unknown error";
            sqlite3_free(message);
            throw DatabaseError(text);
        }
    }

protected:
    std::unique_ptr<PreparedStatement> Compile(std::string_view sql) override
    {
        sqlite3_stmt* stmt = nullptr;
        // The length is passed because a string_view need not end in a zero. Only the first
        // statement of the text is compiled; scripts go through Exec.
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK) {
            Fail(db_, "prepare");
        }
        return std::make_unique<SqliteStatement>(db_, stmt);
    }

private:
    // The caller holds the turn for as long as it keeps the returned lock. The mutex is shared by
    // all connections of the process, whichever file they use.
    std::unique_lock<std::mutex> WriteTurn() override { return std::unique_lock(writers); }
    // Takes the write lock at the start. A plain BEGIN that reads first can fail with SQLITE_BUSY
    // at its first write if another connection has written in between.
    const char* BeginWrite() const override { return "BEGIN IMMEDIATE"; }

    sqlite3* db_;
};

} // namespace

// The first open turns SQLite's memory statistics off: they take a lock shared by every
// connection on every allocation, which made request threads wait on each other.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, std::string& error)
{
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    }
    auto connection = std::make_unique<SqliteConnection>(db);
    try {
        sqlite3_busy_timeout(db, 5000);
        connection->Exec("PRAGMA journal_mode=WAL");
        // The file holds password hashes and token digests: the owner's alone, also when an
        // older version created it readable by others. The journal files take the file's mode.
        for (const char* suffix : {"", "-wal", "-shm"})
            ::chmod((path + suffix).c_str(), S_IRUSR | S_IWUSR);
        // Every commit reaches the disk before it is acknowledged: an account, a token or a
        // favorite the service has confirmed survives a power cut (NORMAL could lose the last
        // commits of the journal). Reads, nearly all the service's work, pay nothing for it.
        connection->Exec("PRAGMA synchronous=FULL");
        connection->Exec("PRAGMA foreign_keys=ON");
        if (sqlite3_create_function_v2(db, "casefold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                       nullptr, CaseFoldFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw DatabaseError(sqlite3_errmsg(db));
        }
    } catch (const DatabaseError& e) {
        error = e.what();
        return nullptr;
    }
    return connection;
}

} // namespace catalogue
