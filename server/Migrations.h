#pragma once
// The service's migrations, as each engine runs them: data only, so that a test can read them
// without a database (tests/server/MigrationsTests.cpp proves that both engines' texts make the
// same tables, columns and indexes). Schema.cpp applies them.
//
// The texts differ only where the engines do: on PostgreSQL, BIGINT for times and colours that
// pass 2^31, BYTEA for BLOB, identity columns for SQLite's row ids, and neither WITHOUT ROWID nor
// COLLATE NOCASE.

namespace catalogue {

struct Migration {
    int version;
    const char* sqlite;
    const char* postgres;
};

// Append only: a migration, once released, never changes.
inline constexpr Migration kMigrations[] = {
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
  )sql",
     R"sql(
    CREATE TABLE designs (
      id INTEGER PRIMARY KEY, shape INTEGER NOT NULL, case_mm INTEGER NOT NULL,
      case_color BIGINT NOT NULL, case_metallic INTEGER NOT NULL, dial_color BIGINT NOT NULL,
      hand_color BIGINT NOT NULL, accent_color BIGINT NOT NULL, strap_color BIGINT NOT NULL,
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
      PRIMARY KEY (watch_id, category_id));
    CREATE INDEX watch_categories_by_category ON watch_categories(category_id, watch_id);
    CREATE TABLE options (
      watch_id INTEGER NOT NULL REFERENCES watches(id), position INTEGER NOT NULL,
      name TEXT NOT NULL, link TEXT NOT NULL, value TEXT NOT NULL,
      PRIMARY KEY (watch_id, position));
    CREATE TABLE recommendations (
      id INTEGER PRIMARY KEY, name TEXT NOT NULL, relation_id INTEGER NOT NULL,
      relation_type INTEGER NOT NULL);
    CREATE TABLE users (
      id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name TEXT NOT NULL,
      email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, created_at BIGINT NOT NULL);
    CREATE TABLE tokens (
      digest BYTEA PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      kind INTEGER NOT NULL, expires_at BIGINT NOT NULL);
    CREATE INDEX tokens_by_expiry ON tokens(expires_at);
    CREATE TABLE favorites (
      id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      watch_id INTEGER NOT NULL REFERENCES watches(id), UNIQUE (user_id, watch_id));
    CREATE TABLE orders (
      id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
      user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      watch_id INTEGER NOT NULL REFERENCES watches(id), ordered_at BIGINT NOT NULL);
    CREATE INDEX orders_by_user ON orders(user_id, ordered_at);
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  )sql"},
    // A refresh token names the access token issued with it, so a refresh can revoke it.
    {2, "ALTER TABLE tokens ADD COLUMN paired_digest BLOB", "ALTER TABLE tokens ADD COLUMN paired_digest BYTEA"},
    // Failed log-ins, counted per account (kind 0) and per client address (kind 1), shared by
    // every instance on the database.
    {3, R"sql(
    CREATE TABLE login_failures (
      kind INTEGER NOT NULL, key TEXT NOT NULL, failures INTEGER NOT NULL,
      not_before_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, PRIMARY KEY (kind, key)) WITHOUT ROWID;
    CREATE INDEX login_failures_by_last ON login_failures(last_ms);
  )sql",
     R"sql(
    CREATE TABLE login_failures (
      kind INTEGER NOT NULL, key TEXT NOT NULL, failures INTEGER NOT NULL,
      not_before_ms BIGINT NOT NULL, last_ms BIGINT NOT NULL, PRIMARY KEY (kind, key));
    CREATE INDEX login_failures_by_last ON login_failures(last_ms);
  )sql"},
    // What each client address may still do and how its log-ins went lately, shared by every
    // instance on a PostgreSQL database (an instance on SQLite keeps them in memory). A row
    // whose `expires_ms` has passed says nothing any more.
    {4, R"sql(
    CREATE TABLE sign_up_allowances (
      address TEXT PRIMARY KEY, full_at_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL) WITHOUT ROWID;
    CREATE INDEX sign_up_allowances_by_expiry ON sign_up_allowances(expires_ms);
    CREATE TABLE address_standings (
      address TEXT PRIMARY KEY, failed_ms INTEGER NOT NULL, succeeded_ms INTEGER NOT NULL,
      wait_until_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL) WITHOUT ROWID;
    CREATE INDEX address_standings_by_expiry ON address_standings(expires_ms);
  )sql",
     R"sql(
    CREATE TABLE sign_up_allowances (
      address TEXT PRIMARY KEY, full_at_ms BIGINT NOT NULL, expires_ms BIGINT NOT NULL);
    CREATE INDEX sign_up_allowances_by_expiry ON sign_up_allowances(expires_ms);
    CREATE TABLE address_standings (
      address TEXT PRIMARY KEY, failed_ms BIGINT NOT NULL, succeeded_ms BIGINT NOT NULL,
      wait_until_ms BIGINT NOT NULL, expires_ms BIGINT NOT NULL);
    CREATE INDEX address_standings_by_expiry ON address_standings(expires_ms);
  )sql"},
};

} // namespace catalogue
