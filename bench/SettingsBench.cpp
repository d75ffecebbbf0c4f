// A stored-settings integer read (the in-memory table) against a point read of the same key
// straight from SQLite, as a store without the table would do it.

#include "backends/SqliteStoredSettings.h"
#include "platform/CredentialStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace velmoro;

namespace {

// Stands in for a credential store: writes and erases report success but keep nothing, so a later
// Load still finds no value.
struct NoCredentials final : CredentialStore {
    std::optional<std::string> Load(std::string_view) override { return std::nullopt; }
    Result<void> Store(std::string_view, std::string_view) override { return {}; }
    Result<void> Erase(std::string_view) override { return {}; }
    std::string_view kind() const override { return "none"; }
};

// A settings file with a realistic handful of keys: the favorites store of 20 watches and more.
struct BenchDatabase {
    // The process id keeps benchmark runs going on at the same time out of each other's folder.
    // This member must stay above file, whose initializer reads it.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmoro-bench-" + std::to_string(::getpid()));
    std::filesystem::path file = folder / "settings.db";
    NoCredentials credentials;
    BenchDatabase()
    {
        std::filesystem::create_directories(folder);
        SqliteStoredSettings settings(file, credentials);
        settings.SetInt("logged_in", 1);
        settings.SetString("locale", "en");
        settings.SetInt("WatchedHelpScreen", 1);
        settings.SetInt("favoriteWatchesCount", 20);
        // Both ends are included, so this writes 21 keys; FaworitWatch13, the one both benchmarks
        // read, holds 1013.
        for (int i = 0; i <= 20; ++i)
            settings.SetInt("FaworitWatch" + std::to_string(i), 1000 + i);
    }
    ~BenchDatabase() { std::filesystem::remove_all(folder); }
};

// Built on the first call and shared by both benchmarks, so either can run alone; the folder is
// removed at normal exit.
BenchDatabase& Database()
{
    static BenchDatabase database;
    return database;
}

void StoredSettingsGetInt(benchmark::State& state)
{
    SqliteStoredSettings settings(Database().file, Database().credentials);
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.GetInt("FaworitWatch13"));
}
BENCHMARK(StoredSettingsGetInt);

void SqlitePointRead(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(Database().file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Prepared once outside the loop, so an iteration pays for bind, step, column read and reset,
    // not for parsing SQL.
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &statement, nullptr);
    const std::string key = "FaworitWatch13";
    for (auto _ : state) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so key must outlive its use
        // by the statement.
        sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int value = 0;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        // Without the reset, the next bind on the stepped statement would be refused.
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(value);
    }
    // Finalized first, since sqlite3_close refuses to close a connection with live statements.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(SqlitePointRead);

} // namespace
