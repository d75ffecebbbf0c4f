#pragma once
// A thin, prepared-statement-only layer over the service's database engines. Every query of the
// service is a fixed SQL text with bound parameters; nothing here builds SQL from values.
//
// A `Connection` belongs to one thread at a time. The service keeps a `ConnectionPool` and each
// request borrows one connection for its duration, so reads run side by side under WAL.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace catalogue {

// Lower-case form of UTF-8 text for matching without regard to letter case: ASCII, the Latin-1
// and Latin Extended-A letters, Greek and Cyrillic. Other characters and invalid bytes are kept.
// Every connection has it as the SQL function `casefold(text)`.
std::string CaseFold(std::string_view text);
// Every character CaseFold changes, and what it becomes, as two UTF-8 texts of equal length in
// characters.
std::pair<std::string, std::string> CaseFoldPairs();

// Thrown for a database failure in the middle of serving a request; the HTTP layer turns it into
// a 500 answer and a log line. Opening a database reports failure through a result instead.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database engines the service runs on. Queries are fixed texts of the program; where the
// engines' SQL differs, the caller picks the text by `Connection::engine()`.
enum class Engine { Sqlite, PostgreSql };

// One prepared statement of a connection, as each engine runs it. Binds are 1-based; columns
// are 0-based. `Reset` readies it for the next caller and drops the bindings.
class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual void Bind(int index, std::int64_t value) = 0;
    virtual void Bind(int index, std::string_view text) = 0;
    virtual void Bind(int index, std::span<const unsigned char> blob) = 0;
    virtual void BindNull(int index) = 0;
    virtual bool Step() = 0;
    virtual void Reset() = 0;
    virtual std::int64_t Int(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    // Rows the statement's last run inserted, changed or removed.
    virtual int Changes() const = 0;
};

// One execution of a cached prepared statement. The statement is reset and its bindings cleared
// when this object goes away, so the cached statement is ready for the next caller.
class Statement {
public:
    explicit Statement(PreparedStatement* stmt) : stmt_(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::span<const unsigned char> blob);
    Statement& BindNull(int index);

    // Advances to the next row: true while there is one, false when done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    std::int64_t Int(int column) const { return stmt_->Int(column); }
    int Int32(int column) const { return static_cast<int>(stmt_->Int(column)); }
    std::string Text(int column) const { return stmt_->Text(column); }
    bool IsNull(int column) const { return stmt_->IsNull(column); }
    // Rows this run inserted, changed or removed.
    int Changes() const { return stmt_->Changes(); }

private:
    PreparedStatement* stmt_; // owned by the connection's cache, not by us
};

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection() = default;

    virtual Engine engine() const = 0;
    // `sql` must be a fixed text of the program; it is also the cache key.
    Statement Prepare(std::string_view sql);
    // Runs fixed SQL text without parameters (schema, pragmas, transaction control).
    virtual void Exec(const char* sql) = 0;

protected:
    virtual std::unique_ptr<PreparedStatement> Compile(std::string_view sql) = 0;
    // Engines call this before closing the connection the statements belong to.
    void ClearCache() { cache_.clear(); }

private:
    friend class Transaction;
    // Held for a write transaction's life, for engines whose writers must take turns.
    virtual std::unique_lock<std::mutex> WriteTurn() { return {}; }
    virtual const char* BeginWrite() const { return "BEGIN"; }

    std::unordered_map<std::string, std::unique_ptr<PreparedStatement>> cache_;
};

// Scoped write transaction, begun on construction and rolled back unless Commit() was called.
// Every write of the service that touches several rows goes through one. On SQLite the writers
// of this process take turns on a lock held for the transaction's life: they wake the moment
// the previous one ends, in about the order they came, where SQLite's busy handler would have
// them sleep and retry (up to 100 ms a try), on a thread that also serves other connections.
// Transactions do not nest.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void Commit();

private:
    std::unique_lock<std::mutex> turn_;
    Connection& connection_;
    bool done_ = false;
};

class ConnectionPool {
public:
    // A borrowed connection, handed back to the pool when the lease ends.
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : pool_(&pool),
              connection_(std::move(connection))
        {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

    private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    // Opens `size` connections to the database at `url` (see OpenConnection); null with `error`
    // filled when any fails.
    static std::unique_ptr<ConnectionPool> Open(const std::string& url, std::size_t size, std::string& error);
    Lease Acquire();

private:
    ConnectionPool() = default;
    void Release(std::unique_ptr<Connection> connection);

    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

// Opens one connection to `url`: "sqlite:PATH" (the file is created if missing, in WAL mode
// with foreign keys on) or "postgresql://..." (libpq's connection address). Null with `error`
// filled on failure.
std::unique_ptr<Connection> OpenConnection(const std::string& url, std::string& error);

// `url` quoted for messages and logs, without any password it holds.
std::string ShownDatabase(const std::string& url);

// The engines' own openers, for OpenConnection.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, std::string& error);
std::unique_ptr<Connection> OpenPostgres(const std::string& url, std::string& error);

// Runs `sql`, a fixed deletion of stale rows whose one parameter ?1 is `before`, at most once a
// minute: `due` is the caller's own note of when it is next due (so once a minute per instance).
// Housekeeping only: a failure (two instances at it at once, say) is left to the next turn.
void ForgetStaleRows(Connection& db, std::atomic<std::int64_t>& due, std::int64_t now_ms, const char* sql,
                     std::int64_t before);

} // namespace catalogue
