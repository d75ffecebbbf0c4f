/*
 * Keeps three things in step when a favorite changes: the store on the phone, the actions queued
 * for the service and the items of the profile's list. A toggle's listener leads to an add or a
 * removal, which changes the store first and goes on to the service and the list only if the store
 * really changed. That check is what stops repeated calls and nested listener runs from sending an
 * action twice. Watches that come from the service enter through the list side and are recorded
 * while their item is built.
 */
#include "Favorites.h"

#include "account/FavoritesRequestController.h"
#include "account/ProfileItems.h"
#include "platform/Engine.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/StoredSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toggle.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"

#include <algorithm>
#include <string>

namespace velmoro {

namespace {

void TellService(std::int32_t watchID, FavoritReqType type, bool serviceHolds = false)
{
    if (FavoritesRequestController* requests = FavoritesRequestController::Instance.get())
        requests->FaworitActionRequest(watchID, type, serviceHolds);
}

} // namespace

FavoritesStore* Favorites::Store() const
{
    // Without settings the store stays unset, so a later call tries again instead of keeping the
    // failure.
    if (!store_)
        if (StoredSettings* settings = engine().services().TryGet<StoredSettings>())
            store_.emplace(*settings);
    return store_ ? &*store_ : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The store

std::int32_t Favorites::FavoriteWatchesCount() const
{
    const FavoritesStore* store = Store();
    return store ? store->Count() : 0;
}

std::vector<std::int32_t> Favorites::GetAllFavoriteWatches() const
{
    const FavoritesStore* store = Store();
    return store ? store->Ids() : std::vector<std::int32_t>{};
}

bool Favorites::isFavoritWatch(std::int32_t watchID) const
{
    const FavoritesStore* store = Store();
    return store && store->Contains(watchID);
}

bool Favorites::Record(std::int32_t watchID)
{
    FavoritesStore* store = Store();
    return store && store->Add(watchID);
}

void Favorites::AddToFavories(std::int32_t watchID, const Watch* watch, bool request)
{
    // An id that is stored already ends the call here, so neither a second add nor a second item
    // follows.
    if (!Record(watchID))
        return;
    if (request)
        TellService(watchID, FavoritReqType::add);
    if (watch)
        AddFavoritesToProfile(*watch);
}

bool Favorites::DeletePending(std::int32_t watchID) const
{
    const FavoritesRequestController* requests = FavoritesRequestController::Instance.get();
    return requests && requests->DeletePending(watchID);
}

bool Favorites::AddServiceFavorite(std::int32_t watchID)
{
    if (DeletePending(watchID))
        return false;
    // The true marks an add the service holds already. For watch 42 the queue gets "*42", and a
    // later removal appends "-42" instead of cancelling it, so the service hears of the delete. An
    // id that was recorded before sends nothing but still counts as a favorite.
    if (Record(watchID))
        TellService(watchID, FavoritReqType::add, true);
    return true;
}

void Favorites::RemoveFromFavorites(std::int32_t watchID, const Watch*)
{
    FavoritesStore* store = Store();
    if (!store || !store->Remove(watchID))
        return;
    TellService(watchID, FavoritReqType::delete_);
    RemoveFavoritesFromProfile(watchID);
}

void Favorites::DeleteAllFavorites()
{
    if (FavoritesStore* store = Store())
        store->Clear();
}

// ---------------------------------------------------------------------------------------------
// Toggles

void Favorites::WatchFavoritListener(Toggle& toggle, std::int32_t watchID, const Watch& watch)
{
    if (toggle.isOn()) {
        if (UiController::isUserLoggedIn()) {
            AddToFavories(watchID, &watch, true);
            return;
        }
        // Setting the toggle off runs this listener once more, with the toggle off, which takes
        // the id out of the store if it is still there (from before a log-out).
        Ref<Toggle> self(&toggle);
        toggle.SetIsOn(false);
        ShowLogInPopUp();
        // The calls above may have ended the toggle, and then the reference must not be used. If
        // it is still there, the removal below finds the id already gone and returns at once.
        if (!self.get())
            return;
    }
    RemoveFromFavorites(watchID, &watch);
    toggle.SetIsOn(false);
}

void Favorites::ShowLogInPopUp()
{
    if (WarningController* warning = WarningController::Instance.get())
        warning->ShowPopUp(
            "Please Log-in or Sign-up, to add watches to favorites", "Log-In",
            [] {
                // Looked up when the button is pressed, because the controller may have changed or
                // gone since the pop-up opened.
                UiController* ui = UiController::Instance.get();
                if (!ui)
                    return;
                if (Button* profileButton = VELMORO_NEED(ui->ProfileButton))
                    ui->MenuButtonController(*profileButton);
                else if (SceneObject* profile = VELMORO_NEED(ui->ProfilePgae))
                    profile->SetActive(true);
            },
            logInTexture, true);
}

// ---------------------------------------------------------------------------------------------
// The profile's list

SceneObject* Favorites::ListContainer() const { return profile_items::Container(VELMORO_NEED(FavoritesConentScroll)); }

bool Favorites::HasProfileItem(std::int32_t id) const
{
    auto found = profileItems_.find(id);
    const SceneObject* item = found != profileItems_.end() ? found->second.get() : nullptr;
    return item && !item->destroyRequested();
}

void Favorites::ShowListedFavorite(const Watch& watch)
{
    if (DeletePending(watch.id))
        return;
    // The item comes first: for a watch flagged is_favorite, building it records the id and tells
    // the service. Recording the id beforehand would make that step find it stored and send
    // nothing. The call after it only catches ids not recorded yet, without a message.
    AddFavoritesToProfile(watch);
    AddToFavories(watch.id, nullptr, false);
}

void Favorites::AddFavoritesToProfile(const Watch& watch)
{
    // Worked out before the check for an existing item, so a flagged watch reaches the store even
    // when its item is already there. A pending delete makes this false, and the heart of a new
    // item then starts off.
    const bool favorite = (watch.is_favorite || isFavoritWatch(watch.id)) && AddServiceFavorite(watch.id);
    // The list never holds two items for one watch.
    if (HasProfileItem(watch.id))
        return;
    SceneObject* item = profile_items::Build(VELMORO_NEED(FavoritesAndOrdersItemTemplate), ListContainer(), watch);
    if (!item)
        return;
    profileItems_[watch.id] = item;
    Toggle* toggle = profile_items::FavoriteToggle(*item);
    if (toggle) {
        toggle->SetIsOn(favorite);
        // Only now the listener, so that setting the state above ran none.
        toggle->onValueChanged.AddListener(
            WeakAction(this, &Favorites::WatchFavoritListener, Ref<Toggle>(toggle), watch.id, watch));
    }
    profile_items::DownloadPicture(*item, watch, true);
    CheckFavoritesContent();
}

void Favorites::RemoveFavoritesFromProfile(std::int32_t id)
{
    // Forgotten at once, so that adding the watch again builds a new item even if the old one has
    // not gone yet.
    profileItems_.erase(id);
    if (SceneObject* list = ListContainer()) {
        const std::string name = std::to_string(id);
        for (std::size_t i = 0; i < list->childCount(); ++i)
            if (SceneObject* item = list->GetChild(i); item->name() == name)
                item->Destroy();
    }
    CheckFavoritesContent();
}

void Favorites::CheckFavoritesContent() { StartCoroutine(ICheckFavoritesContent()); }

Task<> Favorites::ICheckFavoritesContent()
{
    co_await EndOfFrame();
    // Fetched after the wait, since the scroll view may have gone in the meantime; a missing
    // container counts as no rows.
    SceneObject* list = ListContainer();
    profile_items::ShowRowsOrPlaceholder(VELMORO_NEED(FavoritesConentScroll), list ? list->childCount() : 0);
}

} // namespace velmoro
