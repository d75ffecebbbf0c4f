#pragma once

// The catalogue as the service sends it: one record per entity, one container per list answer,
// and the single-watch answer. Every field is read from the JSON key of the same name; absent
// keys keep the defaults below, unknown keys are ignored.

#include "platform/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmoro {

// What a home recommendation leads to. Values outside the list are kept as received.
enum class RelationType : std::int32_t { shop = 0, watch = 1, category = 2, brand = 3 };

// What a watches list is filtered by.
enum class WatchesType : std::int32_t { none = -1, category = 0, shop = 1, brand = 2 };

struct Recommendation {
    std::string name;
    std::string image;
    std::int32_t relation_id = 0;
    RelationType relation_type = RelationType::shop;
    VELMORO_FIELDS(name, image, relation_id, relation_type)
};

struct Category {
    std::int32_t id = 0;
    std::string name;
    std::string image;
    VELMORO_FIELDS(id, name, image)
};

struct Shop {
    std::int32_t id = 0;
    std::string name;
    std::string image;
    VELMORO_FIELDS(id, name, image)
};

struct Brand {
    std::int32_t id = 0;
    std::string name;
    std::string image;
    VELMORO_FIELDS(id, name, image)
};

struct Option {
    std::string name;
    std::string link;
    std::string value;
    VELMORO_FIELDS(name, link, value)
};

struct Watch {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    std::string image;
    std::string ios_bundle;
    std::string android_bundle;
    std::string price; // shown as received, never parsed
    std::int32_t diameter = 0;
    bool is_favorite = false;
    std::string deep_linking_url;
    std::string buy_url;
    std::int32_t brand_id = 0;
    std::string brand_name;
    std::string categories; // one text, shown as received
    std::int32_t shop_id = 0;
    std::string shop_name;
    std::vector<Option> options;
    VELMORO_FIELDS(id, name, description, image, ios_bundle, android_bundle, price, diameter, is_favorite,
                   deep_linking_url, buy_url, brand_id, brand_name, categories, shop_id, shop_name, options)
};

// The page containers: `next_page_id` is the page to ask for next, 0 when there is none.
struct Recommendations {
    bool error = false;
    std::vector<Recommendation> recommendations;
    std::int32_t next_page_id = 0;
    VELMORO_FIELDS(error, recommendations, next_page_id)
};

struct Categories {
    bool error = false;
    std::vector<Category> categories;
    std::int32_t next_page_id = 0;
    VELMORO_FIELDS(error, categories, next_page_id)
};

struct Shops {
    bool error = false;
    std::vector<Shop> shops;
    std::int32_t next_page_id = 0;
    VELMORO_FIELDS(error, shops, next_page_id)
};

struct Brands {
    bool error = false;
    std::vector<Brand> brands;
    std::int32_t next_page_id = 0;
    VELMORO_FIELDS(error, brands, next_page_id)
};

struct Watches {
    bool error = false;
    std::vector<Watch> watches;
    std::int32_t next_page_id = 0;
    VELMORO_FIELDS(error, watches, next_page_id)
};

struct WatchById {
    bool error = false;
    std::string message;
    std::optional<Watch> watch; // absent in the service's error form
    VELMORO_FIELDS(error, message, watch)
};

} // namespace velmoro
