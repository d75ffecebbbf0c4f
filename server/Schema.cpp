/*
 * Brings a database to the newest table layout by running the numbered SQL scripts it lacks, in
 * ascending order. Migrate opens a transaction, makes sure the record table exists, takes over a
 * version number kept the older way, and compares the highest recorded version with the list. Each
 * script that runs is recorded right after it, and the commit comes last, so scripts and records
 * take effect together. Progress is judged by the highest version alone, so the list must stay in
 * ascending order without gaps.
 */
#include "server/Schema.h"

#include <chrono>
#include <iterator>
#include <string>

namespace catalogue {
namespace {

// Versions start at 1, because 0 stands for a database without migrations. The SQL may hold
// several statements, which go through one Exec call.
struct Migration {
  int version;
  const char* sqlite;
};

// Append only: a migration, once released, never changes.
constexpr Migration kMigrations[] = {
    {1, R"sql(
    CREATE TABLE designs (
      id INTEGER PRIMARY KEY, shape INTEGER NOT NULL, case_mm INTEGER NOT NULL,
      case_color INTEGER NOT NULL, case_metallic INTEGER NOT NULL, dial_color INTEGER NOT NULL,
      hand_color INTEGER NOT NULL, accent_color INTEGER NOT NULL, strap_color INTEGER NOT NULL,
      strap_kind INTEGER NOT NULL, bezel INTEGER NOT NULL);
    CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
    CREATE TABLE shops (id INTEGER PRIMARY KEY, name TEXT NOT NULL, site TEXT NOT NULL);
    CREATE TABLE brands (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
    CREATE TABLE watches (
      id INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL,
      design_id INTEGER NOT NULL REFERENCES designs(id), price TEXT NOT NULL,
      diameter INTEGER NOT NULL, buy_url TEXT NOT NULL,
      brand_id INTEGER NOT NULL REFERENCES brands(id), shop_id INTEGER NOT NULL REFERENCES shops(id));
    CREATE INDEX watches_by_brand ON watches(brand_id, id);
    CREATE INDEX watches_by_shop ON watches(shop_id, id);
    CREATE TABLE watch_categories (
      watch_id INTEGER NOT NULL REFERENCES watches(id),
      category_id INTEGER NOT NULL REFERENCES categories(id),
      PRIMARY KEY (watch_id, category_id)) WITHOUT ROWID;
    CREATE INDEX watch_categories_by_category ON watch_categories(category_id, watch_id);
    CREATE TABLE options (
      watch_id INTEGER NOT NULL REFERENCES watches(id), position INTEGER NOT NULL,
      name TEXT NOT NULL, link TEXT NOT NULL, value TEXT NOT NULL,
      PRIMARY KEY (watch_id, position)) WITHOUT ROWID;
    CREATE TABLE recommendations (
      id INTEGER PRIMARY KEY, name TEXT NOT NULL, relation_id INTEGER NOT NULL,
      relation_type INTEGER NOT NULL);
    CREATE TABLE users (
      id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
      password_hash TEXT NOT NULL, created_at INTEGER NOT NULL);
    CREATE TABLE tokens (
      digest BLOB PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      kind INTEGER NOT NULL, expires_at INTEGER NOT NULL) WITHOUT ROWID;
    CREATE INDEX tokens_by_expiry ON tokens(expires_at);
    CREATE TABLE favorites (
      id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      watch_id INTEGER NOT NULL REFERENCES watches(id), UNIQUE (user_id, watch_id));
    CREATE TABLE orders (
      id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      watch_id INTEGER NOT NULL REFERENCES watches(id), ordered_at INTEGER NOT NULL);
    CREATE INDEX orders_by_user ON orders(user_id, ordered_at);
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  )sql"},
    // A refresh token names the access token issued with it, so a refresh can revoke it.
    {2, "ALTER TABLE tokens ADD COLUMN paired_digest BLOB"},
};

// Wall-clock milliseconds since the Unix epoch. They are only stored in applied_at; the order of
// migrations does not depend on them.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The highest recorded version, or 0 when the table is empty. The table must already exist.
int Applied(Connection& db) {
  Statement s = db.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  // An aggregate without GROUP BY yields exactly one row even on an empty table, so the result of
  // Step needs no check.
  s.Step();
  return s.Int32(0);
}

// The version is the table's primary key, so recording the same one twice fails.
void Record(Connection& db, int version, std::int64_t now_ms) {
  Statement s = db.Prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
  s.Bind(1, version).Bind(2, now_ms);
  s.Run();
}

// Databases of SQLite made before the migrations were recorded kept their version in
// `PRAGMA user_version`; those migrations count as applied.
void AdoptUserVersion(Connection& db, std::int64_t now_ms) {
  // Once anything is recorded, the table decides and the old number is no longer read.
  if (Applied(db) != 0) return;
  Statement s = db.Prepare("PRAGMA user_version");
  s.Step();
  const int old = s.Int32(0);
  // With user_version 1, version 1 is recorded without running its script, and Migrate goes on
  // with version 2. A new database has user_version 0, so nothing is recorded here.
  for (int v = 1; v <= old; ++v) Record(db, v, now_ms);
}

}  // namespace

// Takes the last element, which is the newest only while the list is in ascending order.
int Schema::Latest() { return std::end(kMigrations)[-1].version; }

void Schema::Migrate(Connection& db) {
  // One time is taken for the whole run, so the migrations applied or adopted together share the
  // same applied_at.
  const auto now = NowMs();
  // Opened before the version is read, so the decision about what to run belongs to the same
  // transaction as the changes.
  Transaction transaction(db);
  db.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
  // Has to come before Applied: otherwise an older database would look empty, and version 1 would
  // try to create tables that exist.
  AdoptUserVersion(db, now);
  const int applied = Applied(db);
  // Checked before any script runs. An adopted user_version counts here too: with a latest version
  // of 2, a database at 3 is refused.
  if (applied > Latest()) throw DatabaseError("the database was written by a newer version of this service");
  for (const Migration& m : kMigrations) {
    // With applied at 1, version 1 is skipped and version 2 runs; with applied at 2, the loop
    // changes nothing.
    if (m.version <= applied) continue;
    db.Exec(m.sqlite);
    Record(db, m.version, now);
  }
  // Older versions of the service read this and refuse a database newer than they know.
  if (applied < Latest()) db.Exec(("PRAGMA user_version = " + std::to_string(Latest())).c_str());
  transaction.Commit();
}

}  // namespace catalogue
