#pragma once
// The catalogue's entities as the stores read them. The HTTP layer turns them into the JSON
// forms the app reads; picture and bundle addresses are completed there with the public address.

#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

// What a home recommendation leads to; the values travel as integers.
enum class RelationType : int { Shop = 0, Watch = 1, Category = 2, Brand = 3 };

struct Entity { // a category, shop or brand
    int id = 0;
    std::string name;
};

struct Option {
    std::string name;
    std::string link;
    std::string value;
};

struct WatchRecord {
    int id = 0;
    std::string name;
    std::string description;
    int design_id = 0; // the model bundle, shared by watches that share a model
    std::string price;
    int diameter = 0;
    bool is_favorite = false;
    std::string buy_url;
    int brand_id = 0;
    std::string brand_name;
    std::string categories; // names, comma separated, in category order
    int shop_id = 0;
    std::string shop_name;
    std::vector<Option> options;
};

struct Recommendation {
    int id = 0;
    std::string name;
    int relation_id = 0;
    RelationType relation_type = RelationType::Watch;
};

struct User {
    int id = 0;
    std::string name;
    std::string email;
};

// One page of a list: the entries and the number of the next page, 0 on the last.
template <class T>
struct Page {
    std::vector<T> items;
    int next_page_id = 0;
};

} // namespace catalogue
