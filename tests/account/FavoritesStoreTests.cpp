// The local favorites store kept in memory beside its stored keys: after every change the store
// answers exactly as a store read anew from the same settings does, and a file written by an
// earlier version (which read the slots for every question) reads the same.

#include "account/FavoritesStore.h"
#include "tests/support/MemorySettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace velmoro;
using namespace velmoro::test;

namespace {

// What the stored keys of the store hold: "count=N" and "slot=id" for every slot present.
std::vector<std::string> Keys(const MemorySettings& settings)
{
    std::vector<std::string> keys;
    keys.push_back("count=" + std::to_string(settings.GetInt("favoriteWatchesCount", 0)));
    for (const auto& [key, value] : settings.values)
        if (key.starts_with("FaworitWatch"))
            keys.push_back(key.substr(12) + "=" + std::to_string(std::get<int>(value)));
    return keys;
}

// The store answers as one read anew from the settings, for every id in `probe`.
void ExpectSameAsReadAnew(const FavoritesStore& store, MemorySettings& settings, const std::vector<int>& probe)
{
    const FavoritesStore fresh(settings);
    EXPECT_EQ(store.Ids(), fresh.Ids());
    EXPECT_EQ(store.Count(), fresh.Count());
    for (int id : probe)
        EXPECT_EQ(store.Contains(id), fresh.Contains(id)) << id;
}

} // namespace

TEST(FavoritesStoreTest, EveryChangeIsWrittenThroughAsTheSlotsHaveAlwaysBeenWritten)
{
    struct Step {
        char op; // '+' add, '-' remove, '0' clear
        int id;
        bool changed;
        std::vector<std::string> keys;
    };
    const Step steps[] = {
        {'+', 7, true, {"count=1", "1=7"}},
        {'+', 9, true, {"count=2", "1=7", "2=9"}},
        {'+', 9, false, {"count=2", "1=7", "2=9"}},
        {'-', 7, true, {"count=1", "0=9"}},
        {'-', 5, false, {"count=1", "0=9"}},
        {'+', 11, true, {"count=2", "0=9", "2=11"}},
        {'+', 7, true, {"count=3", "0=9", "2=11", "3=7"}},
        {'-', 11, true, {"count=2", "0=9", "1=7"}},
        {'0', 0, true, {"count=0"}},
        {'+', 4, true, {"count=1", "1=4"}},
    };
    MemorySettings settings;
    FavoritesStore store(settings);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.op) + std::to_string(step.id));
        bool changed = true;
        if (step.op == '+')
            changed = store.Add(step.id);
        else if (step.op == '-')
            changed = store.Remove(step.id);
        else
            store.Clear();
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(Keys(settings), step.keys);
        ExpectSameAsReadAnew(store, settings, {4, 5, 7, 9, 11});
    }
}

TEST(FavoritesStoreTest, AFileOfAnEarlierVersionReadsTheSameAndChangesAsItWouldHave)
{
    struct Case {
        const char* what;
        std::map<std::string, int> stored;
        std::vector<std::int32_t> ids;
    };
    const Case cases[] = {
        {"none of the keys", {}, {}},
        {"the empty slot at the bottom",
         {{"favoriteWatchesCount", 2}, {"FaworitWatch1", 7}, {"FaworitWatch2", 9}},
         {7, 9}},
        {"the empty slot in the middle",
         {{"favoriteWatchesCount", 2}, {"FaworitWatch0", 9}, {"FaworitWatch2", 11}},
         {9, 11}},
        {"a slot past the count is not read",
         {{"favoriteWatchesCount", 1}, {"FaworitWatch0", 9}, {"FaworitWatch2", 11}},
         {9}},
        {"an id twice (a damaged file)",
         {{"favoriteWatchesCount", 2}, {"FaworitWatch0", 9}, {"FaworitWatch1", 9}},
         {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySettings settings;
        for (const auto& [key, value] : c.stored)
            settings.SetInt(key, value);
        FavoritesStore store(settings);
        EXPECT_EQ(store.Ids(), c.ids);
        for (std::int32_t id : c.ids)
            EXPECT_TRUE(store.Contains(id));
        // Each id taken out in turn, then one added: always as a store read anew.
        for (std::int32_t id : c.ids) {
            EXPECT_TRUE(store.Remove(id));
            ExpectSameAsReadAnew(store, settings, {7, 9, 11});
        }
        EXPECT_TRUE(store.Ids().empty());
        EXPECT_FALSE(store.Contains(9));
        EXPECT_TRUE(store.Add(5));
        ExpectSameAsReadAnew(store, settings, {5, 7, 9, 11});
    }
}

TEST(FavoritesStoreTest, ThreeHundredFavoritesAnswerForEveryIdAndKeepTheirOrder)
{
    MemorySettings settings;
    FavoritesStore store(settings);
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < 300; ++i) {
        const std::int32_t id = (i * 7919) % 100003; // spread, not in order
        ids.push_back(id);
        ASSERT_TRUE(store.Add(id));
    }
    EXPECT_EQ(store.Ids(), ids);
    EXPECT_EQ(store.Count(), 300);
    for (std::int32_t id : ids)
        EXPECT_TRUE(store.Contains(id));
    EXPECT_FALSE(store.Contains(-1));
    ASSERT_TRUE(store.Remove(ids[150]));
    ids.erase(ids.begin() + 150);
    EXPECT_EQ(store.Ids(), ids);
    ExpectSameAsReadAnew(store, settings, ids);
}
