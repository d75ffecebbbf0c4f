#pragma once

// The user's favorite watches: the local store on the phone and the profile's favorites list.
//
// The store lives in the stored settings: "favoriteWatchesCount" holds N, and N of the slots
// "FaworitWatch0" to "FaworitWatch<N>" hold one watch id each (one slot is empty; no id twice;
// slot order is list order). FavoritesStore reads it once and answers from memory, writing every
// change through. Every change is told to the service with a favorite action
// (FavoritesRequestController, which keeps it until the service has it), except when the ids come
// from the service's own list of the user's favorites.
//
// The favorites list is `FavoritesConentScroll`: child 0 is the empty-list placeholder, child 1
// the container of the items, one per watch, each named with the watch id.

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/Task.h"
#include "platform/Texture.h"
#include "screens/FavoriteMarks.h"
#include "service/CatalogueRecords.h"

#include "account/FavoritesStore.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmoro {

class SceneObject;
class StoredSettings;
class Toggle;

class Favorites final : public Component, public FavoriteMarks {
public:
    static inline Ref<Favorites> instance;

    Ref<SceneObject> FavoritesConentScroll; // weak; placeholder (child 0), items (child 1)
    Ref<SceneObject> FavoritesAndOrdersItemTemplate; // weak
    TexturePtr logInTexture; // the picture of the log-in pop-up

    // The store.
    std::int32_t FavoriteWatchesCount() const;
    std::vector<std::int32_t> GetAllFavoriteWatches() const;
    bool isFavoritWatch(std::int32_t watchID) const override;
    // Records the id (if new); `request` tells the service; a given watch also gets its item.
    void AddToFavories(std::int32_t watchID, const Watch* watch, bool request);
    // Records a watch that the service listed as a favorite (if new) and tells the service, as
    // the app always has; taking it back later reaches the service as a delete. The user's own
    // delete of the watch, while the service has not answered it, wins over the service's list
    // (which may be older than the delete): then nothing is recorded or sent. True when the watch
    // counts as a favorite, so its heart shows on.
    bool AddServiceFavorite(std::int32_t watchID) override;
    // True when the user took the watch back and the service has not answered that yet.
    bool DeletePending(std::int32_t watchID) const;
    // Takes the id out (if recorded), tells the service and removes the watch's items.
    void RemoveFromFavorites(std::int32_t watchID, const Watch* watch) override;
    // Empties the store; sends nothing and leaves the list alone.
    void DeleteAllFavorites();

    // What every favorite toggle runs when it changes state.
    void WatchFavoritListener(Toggle& toggle, std::int32_t watchID, const Watch& watch) override;
    // The pop-up that asks a logged-out user to log in; its "Log-In" opens the profile page.
    void ShowLogInPopUp();

    // The list.
    // A watch of the service's list of the user's favorites: its item and its place in the store.
    // One item per watch: a second answer (two log-ins in flight, a log-in after start-up) adds
    // items only for watches that have none yet. A watch the user took back stays out while the
    // service has not answered the delete: the answer may have left the service before the
    // delete arrived.
    void ShowListedFavorite(const Watch& watch);
    void AddFavoritesToProfile(const Watch& watch);
    void RemoveFavoritesFromProfile(std::int32_t id);
    // True when the list holds an item for the watch that is not being removed.
    bool HasProfileItem(std::int32_t id) const;
    // Shows the placeholder exactly when the list has no items, once this frame's removals are
    // done.
    void CheckFavoritesContent();
    Task<> ICheckFavoritesContent();

    // The list container (child 1 of the scroll view), or none.
    SceneObject* ListContainer() const;

protected:
    void Awake() override { instance = this; }

private:
    // The store over the installed settings, made at the first question; none without settings.
    FavoritesStore* Store() const;
    // Puts the id into the store; false when it was there already (or there is no store).
    bool Record(std::int32_t watchID);

    mutable std::optional<FavoritesStore> store_;
    // The list's item of each watch (weak: it reads as none once the item is gone), so that a
    // list of N watches is built in linear time.
    std::unordered_map<std::int32_t, Ref<SceneObject>> profileItems_;
};

} // namespace velmoro
