#pragma once

// A page of watches as the catalogue sends it, in the app's own records, for the JSON tests and
// the JSON benchmark.

#include "service/CatalogueRecords.h"

#include <string>
#include <utility>

namespace velmoro::test {

// A page of `count` watches as the service would send it.
inline Watches MakeWatchesPage(int count)
{
    Watches page;
    page.next_page_id = 3;
    for (int i = 0; i < count; ++i) {
        Watch watch;
        watch.id = 1000 + i;
        watch.name = "Aviator Chronograph " + std::to_string(i);
        watch.description = "Stainless steel case, sapphire crystal, 42 mm, water resistant to 100 m. "
                            "A pilot's watch with a \"flieger\" dial and luminous hands.";
        watch.image = "https://shop.example/pictures/watch-" + std::to_string(i) + ".jpg";
        watch.ios_bundle = "https://shop.example/bundles/ios/watch-" + std::to_string(i);
        watch.android_bundle = "https://shop.example/bundles/android/watch-" + std::to_string(i) + ".glb";
        watch.price = "€ 1.249,00";
        watch.diameter = 42;
        watch.is_favorite = i % 3 == 0;
        watch.deep_linking_url = "https://shop.example/watch/" + std::to_string(watch.id);
        watch.buy_url = "https://shop.example/buy/" + std::to_string(watch.id);
        watch.brand_id = 7;
        watch.brand_name = "Meridian";
        watch.categories = "Pilot, Chronograph";
        watch.shop_id = 3;
        watch.shop_name = "Uhrenhaus";
        watch.options = {{"Movement", "", "Automatic"}, {"Strap", "https://shop.example/straps", "Leather"}};
        page.watches.push_back(std::move(watch));
    }
    return page;
}

} // namespace velmoro::test
