#pragma once

// The favorites store as the watches list's items see it: whether a watch's heart shows, and
// what a heart's toggle tells the store. The account's store implements it; the scene hands it
// to UiController when it is wired, so the screens reach up into no account code.

#include "service/CatalogueRecords.h"

#include <cstdint>

namespace velmoro {

class Toggle;

class FavoriteMarks {
public:
    virtual ~FavoriteMarks() = default;

    // True when the watch is recorded as a favorite.
    virtual bool isFavoritWatch(std::int32_t watchID) const = 0;
    // A watch the service lists as a favorite: recorded unless the user's own delete of it is
    // still on its way; true when its heart shows on.
    virtual bool AddServiceFavorite(std::int32_t watchID) = 0;
    // Takes the watch out of the store and tells the service.
    virtual void RemoveFromFavorites(std::int32_t watchID, const Watch* watch) = 0;
    // What every favorite toggle runs when it changes state.
    virtual void WatchFavoritListener(Toggle& toggle, std::int32_t watchID, const Watch& watch) = 0;
};

} // namespace velmoro
