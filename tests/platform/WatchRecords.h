/*
 * Builds predictable watch data of any length for code that reads or writes JSON. MakeWatchesPage
 * fills a Watches page with Watch records, each holding two Option entries, and returns it by
 * value. Values depend only on the index, so two calls with the same count give equal pages. Each
 * record repeats its members in VELMORO_FIELDS, so a new member has to be entered there as well.
 */
#pragma once

// Records shaped like the catalogue's answers (a page of watches), for the JSON tests and the
// JSON benchmark. The app's own records live with the service client.

#include "platform/Json.h"

#include <string>
#include <vector>

namespace velmoro::test {

struct Option {
    std::string name;
    std::string link;
    std::string value;
    VELMORO_FIELDS(name, link, value)
};

struct Watch {
    int id = 0;
    std::string name;
    std::string description;
    std::string image;
    std::string ios_bundle;
    std::string android_bundle;
    std::string price;
    int diameter = 0;
    bool is_favorite = false;
    std::string deep_linking_url;
    std::string buy_url;
    int brand_id = 0;
    std::string brand_name;
    std::string categories;
    int shop_id = 0;
    std::string shop_name;
    std::vector<Option> options;
    VELMORO_FIELDS(id, name, description, image, ios_bundle, android_bundle, price, diameter, is_favorite,
                   deep_linking_url, buy_url, brand_id, brand_name, categories, shop_id, shop_name, options)
};

struct Watches {
    bool error = false;
    std::vector<Watch> watches;
    int next_page_id = 0;
    VELMORO_FIELDS(error, watches, next_page_id)
};

// A page of `count` watches as the service would send it.
inline Watches MakeWatchesPage(int count)
{
    Watches page;
    // Fixed, whatever the count; a count of zero or less gives an empty list with this same next
    // page.
    page.next_page_id = 3;
    for (int i = 0; i < count; ++i) {
        Watch watch;
        watch.id = 1000 + i;
        watch.name = "Aviator Chronograph " + std::to_string(i);
        // The quotes inside the text need escaping in JSON, and the price below adds a character
        // outside ASCII.
        watch.description = "Stainless steel case, sapphire crystal, 42 mm, water resistant to 100 m. "
                            "A pilot's watch with a \"flieger\" dial and luminous hands.";
        watch.image = "https://shop.example/pictures/watch-" + std::to_string(i) + ".jpg";
        watch.ios_bundle = "https://shop.example/bundles/ios/watch-" + std::to_string(i);
        watch.android_bundle = "https://shop.example/bundles/android/watch-" + std::to_string(i) + ".glb";
        watch.price = "€ 1.249,00";
        watch.diameter = 42;
        // Indices 0, 3, 6 and so on are favourites, so a page of ten has four.
        watch.is_favorite = i % 3 == 0;
        watch.deep_linking_url = "https://shop.example/watch/" + std::to_string(watch.id);
        watch.buy_url = "https://shop.example/buy/" + std::to_string(watch.id);
        watch.brand_id = 7;
        watch.brand_name = "Meridian";
        watch.categories = "Pilot, Chronograph";
        watch.shop_id = 3;
        watch.shop_name = "Uhrenhaus";
        watch.options = {{"Movement", "", "Automatic"}, {"Strap", "https://shop.example/straps", "Leather"}};
        // Moving is fine here because each pass starts with a new Watch.
        page.watches.push_back(std::move(watch));
    }
    return page;
}

} // namespace velmoro::test
