#include "server/Schema.h"

#include "server/Migrations.h"

#include <chrono>
#include <iterator>
#include <string>

namespace catalogue {
namespace {

// Searches match text folded by CaseFold; on PostgreSQL the same folding is an SQL function,
// one character for another, made from CaseFold's own table. The database must be UTF-8.
void CreateCaseFold(Connection& db)
{
    const auto [from, to] = CaseFoldPairs();
    const std::string sql = "CREATE OR REPLACE FUNCTION casefold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
                            "PARALLEL SAFE AS $$ SELECT translate($1, '" +
        from + "', '" + to + "') $$";
    db.Exec(sql.c_str());
}

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int Applied(Connection& db)
{
    Statement s = db.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    s.Step();
    return s.Int32(0);
}

void Record(Connection& db, int version, std::int64_t now_ms)
{
    Statement s = db.Prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
    s.Bind(1, version).Bind(2, now_ms);
    s.Run();
}

bool IsSqlite(const Connection& db) { return db.engine() == Engine::Sqlite; }

// Databases of SQLite made before the migrations were recorded kept their version in
// `PRAGMA user_version`; those migrations count as applied.
void AdoptUserVersion(Connection& db, std::int64_t now_ms)
{
    if (Applied(db) != 0)
        return;
    Statement s = db.Prepare("PRAGMA user_version");
    s.Step();
    const int old = s.Int32(0);
    for (int v = 1; v <= old; ++v)
        Record(db, v, now_ms);
}

} // namespace

// Takes the last element, which is the newest only while the list is in ascending order.
int Schema::Latest() { return std::end(kMigrations)[-1].version; }

void Schema::TakeSetupTurn(Connection& db)
{
    // SQLite's write transactions already take turns; on PostgreSQL a lock held to the end of
    // the transaction does it.
    if (!IsSqlite(db))
        db.Exec("SELECT pg_advisory_xact_lock(8765001)");
}

void Schema::Migrate(Connection& db)
{
    const auto now = NowMs();
    Transaction transaction(db);
    TakeSetupTurn(db);
    db.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    if (IsSqlite(db))
        AdoptUserVersion(db, now);
    const int applied = Applied(db);
    if (applied > Latest())
        throw DatabaseError("the database was written by a newer version of this service");
    for (const Migration& m : kMigrations) {
        if (m.version <= applied)
            continue;
        db.Exec(IsSqlite(db) ? m.sqlite : m.postgres);
        if (m.version == 1 && !IsSqlite(db))
            CreateCaseFold(db);
        Record(db, m.version, now);
    }
    // Older versions of the service read this and refuse a database newer than they know.
    if (applied < Latest() && IsSqlite(db))
        db.Exec(("PRAGMA user_version = " + std::to_string(Latest())).c_str());
    transaction.Commit();
}

} // namespace catalogue
