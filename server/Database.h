#pragma once
// A thin, prepared-statement-only layer over SQLite. Every query of the service is a fixed SQL
// text with bound parameters; nothing here builds SQL from values.
//
// A `Connection` belongs to one thread at a time. The service keeps a `ConnectionPool` and each
// request borrows one connection for its duration, so reads run side by side under WAL.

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
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace catalogue {

// Lower-case form of UTF-8 text for matching without regard to letter case: ASCII, the Latin-1
// and Latin Extended-A letters, Greek and Cyrillic. Other characters and invalid bytes are kept.
// Every connection has it as the SQL function `casefold(text)`.
std::string CaseFold(std::string_view text);

// Thrown for an SQLite failure in the middle of serving a request; the HTTP layer turns it into
// a 500 answer and a log line. Opening a database reports failure through a result instead.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One execution of a cached prepared statement. Binds are 1-based like SQLite's; columns are
// 0-based. The statement is reset and its bindings cleared when this object goes away, so the
// cached statement is ready for the next caller.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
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

  std::int64_t Int(int column) const;
  int Int32(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;  // owned by the connection's cache, not by us
};

class Connection {
 public:
  // Opens (creating if needed) the database file in WAL mode with foreign keys on. The first
  // open turns SQLite's memory statistics off: they take a lock shared by every connection on
  // every allocation, which made request threads wait on each other.
  static std::unique_ptr<Connection> Open(const std::string& path, std::string& error);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // `sql` must be a fixed text of the program; it is also the cache key.
  Statement Prepare(std::string_view sql);
  // Runs fixed SQL text without parameters (schema and pragmas).
  void Exec(const char* sql);

  std::int64_t LastInsertId() const;
  int Changes() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Scoped write transaction: BEGIN IMMEDIATE on construction, ROLLBACK unless Commit() was called.
// Every write of the service goes through one. Writers of this process take turns on a lock held
// for the transaction's life: they wake the moment the previous one ends, in about the order they
// came, where SQLite's busy handler would have them sleep and retry (up to 100 ms a try), on a
// thread that also serves other connections. Transactions do not nest.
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
        : pool_(&pool), connection_(std::move(connection)) {}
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

  // Opens `size` connections to the file; null with `error` filled when any fails.
  static std::unique_ptr<ConnectionPool> Open(const std::string& path, std::size_t size,
                                              std::string& error);
  Lease Acquire();

 private:
  ConnectionPool() = default;
  void Release(std::unique_ptr<Connection> connection);

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace catalogue
