#pragma once
// The demo data a new data folder starts with: categories, shops, brands, watches with their
// designs and options, the home feed, and one demo user with favorites and orders. The data
// comes from a fixed seed, so every fresh folder holds the same catalogue.

#include <cstdint>
#include <string_view>

#include "server/Database.h"

namespace catalogue {

class DemoCatalogue {
public:
    static constexpr std::string_view kDemoEmail = "demo@velmoro.example";
    static constexpr std::string_view kDemoName = "Demo Shopper";

    // Fills an empty database in one transaction; does nothing when it was filled before.
    // Returns true when it seeded. `demo_password_hash` is the demo user's stored hash.
    static bool SeedIfEmpty(Connection& db, std::string_view demo_password_hash, std::int64_t now_ms);
};

} // namespace catalogue
