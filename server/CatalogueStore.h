#pragma once
// Reads of the catalogue: the paged lists, single watches, the home feed, the user's favorites
// and orders as watch records, and the designs behind pictures and bundles. The tables are
// those of Schema.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/Records.h"
#include "server/WatchDesign.h"

namespace catalogue {

class CatalogueStore {
public:
    // Which watches a list shows. Within one kind the ids are alternatives; kinds combine.
    // An empty kind does not filter.
    struct WatchFilter {
        std::vector<std::int64_t> categories;
        std::vector<std::int64_t> shops;
        std::vector<std::int64_t> brands;
        // Text to find (already case-folded) in the name, brand, shop, categories or description.
        std::string search;
    };

    explicit CatalogueStore(Connection& db) : db_(db) {}

    // Pages are numbered from 1; `size` entries each.
    Page<Entity> Categories(int page, int size);
    Page<Entity> Shops(int page, int size);
    Page<Entity> Brands(int page, int size);
    std::vector<Recommendation> Recommendations();
    // `user_id` 0 means nobody is logged in: no watch is a favorite.
    Page<WatchRecord> Watches(const WatchFilter& filter, int page, int size, int user_id);
    std::optional<WatchRecord> WatchById(int id, int user_id);
    std::vector<WatchRecord> Favorites(int user_id);
    std::vector<WatchRecord> Orders(int user_id);
    bool WatchExists(int id);
    bool EntityExists(RelationType kind, int id);
    // The name of a category, shop or brand; nullopt when there is none with that id.
    std::optional<std::string> EntityName(RelationType kind, int id);

    // Designs for pictures and bundles; nullopt for an id the catalogue does not have.
    std::optional<WatchDesign> Design(int design_id);
    std::optional<int> DesignOfWatch(int watch_id);
    // The design shown on a category's, shop's or brand's picture: that of its first watch.
    std::optional<int> FeaturedDesign(RelationType kind, int id);
    std::optional<Recommendation> RecommendationById(int id);

private:
    Page<Entity> EntityPage(const char* sql, int page, int size);
    std::vector<WatchRecord> ReadWatches(Statement& statement);
    // Watches of a user's list, by the query for each engine; ?1 is the user.
    std::vector<WatchRecord> UserWatches(const char* sqlite, const char* postgres, int user_id);
    void AttachOptions(std::vector<WatchRecord>& watches);

    Connection& db_;
};

} // namespace catalogue
