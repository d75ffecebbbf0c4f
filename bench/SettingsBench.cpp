// Stored settings and the favorites store, in one process:
//   - a stored-settings integer read (the in-memory table) beside a point read of the same key
//     straight from SQLite, as a store without the table would do it;
//   - "is this watch a favorite" at 20, 300 and 1,000 favorites: the favorites store's answer
//     (kept in memory beside its keys), on its own and as the loaded scene's favorites component
//     gives it to the screens, beside the same question asked as the app asked it
//     before, reading the count and the slots anew from the settings table, and beside one
//     SQLite point read of the same settings file, which the store must beat twenty times over
//     at any count.
// After the runs, the ratios are printed, each subject against its baseline.

#include "account/Favorites.h"
#include "account/FavoritesStore.h"
#include "backends/SqliteStoredSettings.h"
#include "bench/RatioReporter.h"
#include "bench/SceneApp.h"
#include "platform/CredentialStore.h"
#include "platform/HttpClient.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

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

// The first watch id of the favorites; ids follow one another from here.
constexpr int kFirstId = 1000;

// A settings file with a realistic handful of keys and a favorites store of `favorites` watches
// as the app writes it (slot 0 empty, the ids in slots 1 to N).
struct BenchDatabase {
    std::filesystem::path folder;
    std::filesystem::path file;
    NoCredentials credentials;
    explicit BenchDatabase(int favorites)
        : folder(std::filesystem::temp_directory_path() /
                 ("velmoro-bench-" + std::to_string(::getpid()) + "-" + std::to_string(favorites))),
          file(folder / "settings.db")
    {
        std::filesystem::create_directories(folder);
        SqliteStoredSettings settings(file, credentials);
        settings.SetInt("logged_in", 0); // no credentials are kept here
        settings.SetString("locale", "en");
        settings.SetInt("WatchedHelpScreen", 1);
        FavoritesStore store(settings);
        for (int i = 0; i < favorites; ++i)
            store.Add(kFirstId + i);
        (void)settings.Save();
    }
    ~BenchDatabase() { std::filesystem::remove_all(folder); }
};

BenchDatabase& Database(int favorites = 20)
{
    static std::map<int, std::unique_ptr<BenchDatabase>> databases;
    std::unique_ptr<BenchDatabase>& database = databases[favorites];
    if (!database)
        database = std::make_unique<BenchDatabase>(favorites);
    return *database;
}

// The ids asked about: every recorded one in turn, and as many that are not, so that neither the
// answer nor the place of the id in the list is the same from one question to the next.
std::vector<std::int32_t> Questions(int favorites)
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < favorites; ++i) {
        ids.push_back(kFirstId + (i * 7) % favorites);
        ids.push_back(kFirstId + favorites + i);
    }
    return ids;
}

void StoredSettingsGetInt(benchmark::State& state)
{
    SqliteStoredSettings settings(Database().file, Database().credentials);
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.GetInt("FaworitWatch13"));
}
BENCHMARK(StoredSettingsGetInt);

// One point read of one slot key, with a prepared statement on a warm file.
void SqlitePointRead(benchmark::State& state)
{
    BenchDatabase& database = Database(static_cast<int>(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &statement, nullptr);
    const std::string key = "FaworitWatch13";
    for (auto _ : state) {
        sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int value = 0;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(value);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(SqlitePointRead)->ArgName("favorites")->Arg(20)->Arg(300)->Arg(1000);

// The favorites store's answer, as every list item asks it.
void FavoriteMembership(benchmark::State& state)
{
    const int favorites = static_cast<int>(state.range(0));
    BenchDatabase& database = Database(favorites);
    SqliteStoredSettings settings(database.file, database.credentials);
    const FavoritesStore store(settings);
    const std::vector<std::int32_t> questions = Questions(favorites);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.Contains(questions[next]));
        next = next + 1 == questions.size() ? 0 : next + 1;
    }
}
BENCHMARK(FavoriteMembership)->ArgName("favorites")->Arg(20)->Arg(300)->Arg(1000);

// Takes the scene's start-up requests and never answers them.
class SilentHttp final : public HttpClient {
public:
    bool SameOrigin(std::string_view, std::string_view) const override { return false; }

protected:
    void Submit(const WebRequestPtr&) override {}
};

// The same answer as the app's screens ask it, of the favorites component of the loaded scene.
void FavoriteMembershipInTheApp(benchmark::State& state)
{
    const int favorites = static_cast<int>(state.range(0));
    SilentHttp http;
    bench::SceneApp app;
    app.engine.services().Set<HttpClient>(&http);
    FavoritesStore store(app.settings);
    for (int i = 0; i < favorites; ++i)
        store.Add(kFirstId + i);
    app.engine.LoadScene(BuildVelmoroScene);
    app.engine.Step();
    const Favorites* component = Favorites::instance.get();
    if (!component) {
        state.SkipWithError("the scene has no favorites");
        return;
    }
    const std::vector<std::int32_t> questions = Questions(favorites);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(component->isFavoritWatch(questions[next]));
        next = next + 1 == questions.size() ? 0 : next + 1;
    }
}
BENCHMARK(FavoriteMembershipInTheApp)->ArgName("favorites")->Arg(20)->Arg(300)->Arg(1000);

// The same question read anew from the settings table for every answer: the count, then each slot
// up to it, until the id turns up.
void FavoriteMembershipReadAnew(benchmark::State& state)
{
    const int favorites = static_cast<int>(state.range(0));
    BenchDatabase& database = Database(favorites);
    SqliteStoredSettings settings(database.file, database.credentials);
    const std::vector<std::int32_t> questions = Questions(favorites);
    std::vector<std::string> keys;
    for (int slot = 0; slot <= favorites + 1; ++slot)
        keys.push_back("FaworitWatch" + std::to_string(slot));
    std::size_t next = 0;
    for (auto _ : state) {
        const std::int32_t id = questions[next];
        next = next + 1 == questions.size() ? 0 : next + 1;
        const int count = settings.GetInt("favoriteWatchesCount", 0);
        std::vector<std::int32_t> ids;
        for (int slot = 0; slot <= count; ++slot)
            if (settings.HasKey(keys[static_cast<std::size_t>(slot)]))
                ids.push_back(settings.GetInt(keys[static_cast<std::size_t>(slot)], 0));
        benchmark::DoNotOptimize(std::find(ids.begin(), ids.end(), id) != ids.end());
    }
}
BENCHMARK(FavoriteMembershipReadAnew)->ArgName("favorites")->Arg(20)->Arg(300)->Arg(1000);

} // namespace

int main(int argc, char** argv)
{
    return velmoro::bench::RunWithRatios(argc, argv, [](const velmoro::bench::RatioReporter& reporter) {
        reporter.PrintRatio("StoredSettingsGetInt", "SqlitePointRead/favorites:20");
        for (const char* favorites : {"20", "300", "1000"}) {
            const std::string arg = std::string("/favorites:") + favorites;
            reporter.PrintRatio("FavoriteMembership" + arg, "SqlitePointRead" + arg);
            reporter.PrintRatio("FavoriteMembershipInTheApp" + arg, "SqlitePointRead" + arg);
            reporter.PrintRatio("FavoriteMembership" + arg, "FavoriteMembershipReadAnew" + arg);
        }
    });
}
