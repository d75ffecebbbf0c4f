/*
 * A drag that ends at the bottom of a list becomes a request for that list's next page, with
 * pulsing copies of a list item standing in for the entries to come. The open watches list comes
 * before the shown tab; the chosen loader marks its list busy, places the placeholders and starts
 * a RequestController coroutine with an action that undoes both. The coroutine runs that action
 * once the page is built or its answer proves unreadable. A failed request hands it to the retry
 * instead, so placeholders and mark outlast the failure.
 */
#include "PaginationController.h"

#include "platform/Engine.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/ScrollView.h"
#include "service/CatalogueScreens.h"
#include "service/RequestController.h"

namespace velmoro {

namespace {

void AddLoadingAnimation(SceneObject* object, const CatalogueScreens& ui)
{
    if (object)
        object->AddComponent<AnimationStateMachine>(ui.PlaceholderPulse());
}

} // namespace

void PaginationController::Pagination(ScrollView& scrollRect)
{
    // Another list starts with a clear flag, since the old one spoke for the list dragged before.
    // A page still on its way there stays guarded by that list's own mark.
    if (tmpCheckScroll.get() != &scrollRect) {
        isPaginationWait = false;
        tmpCheckScroll = &scrollRect;
    }
    // The position is 0 at the bottom end: a drag ending at 0.02 asks for nothing, one ending at 0
    // or pulled below it goes on.
    if (scrollRect.verticalNormalizedPosition() > 0.0f)
        return;
    if (isPaginationWait)
        return;
    // Set before the page ids are looked at, so a list whose next page id is 0 keeps the flag and
    // later drags on it stop early.
    isPaginationWait = true;

    RequestController* requests = RequestController::instance.get();
    const CatalogueScreens* ui = screens.get();
    if (!requests || !ui)
        return;
    if (isWatchesListOpened) {
        if (requests->watches && requests->watches->next_page_id != 0)
            LoadWatchesNextPage();
        return;
    }
    switch (ui->ShownCategoryState()) {
    case CategoryState::Categories:
        if (requests->categoriesNextPageId != 0)
            LoadCategoriesNextPage();
        break;
    case CategoryState::Shops:
        if (requests->shopsNextPageId != 0)
            LoadShopssNextPage();
        break;
    case CategoryState::Brands:
        if (requests->brandsNextPageId != 0)
            LoadBrandsNextPage();
        break;
    case CategoryState::Watches: break;
    }
}

void PaginationController::Update()
{
    // Acts only in the frame that finds the list closed after an update that saw it open, so one
    // closing is reported once.
    if (watchesListWasOpened_ && !isWatchesListOpened)
        if (RequestController* requests = RequestController::instance.get())
            requests->ForgetWatchesList();
    watchesListWasOpened_ = isWatchesListOpened;
}

Action PaginationController::PlaceTwoPlaceholders(SceneObject& templateObject, SceneObject& content, Tab tab,
                                                  const CatalogueScreens& ui)
{
    // The stored next page id changes only after the whole page is built, so a second request
    // before then would fetch the same page and append its items twice. This mark prevents that.
    tabPageOnItsWay_[tab] = true;
    std::vector<Ref<SceneObject>> placeholders;
    for (int i = 0; i < 2; ++i) {
        SceneObject* placeholder = engine().Instantiate(templateObject, &content);
        SceneObject* first = placeholder->childCount() > 0 ? placeholder->GetChild(0) : nullptr;
        AddLoadingAnimation(first && first->childCount() > 0 ? first->GetChild(0) : nullptr, ui);
        AddLoadingAnimation(placeholder, ui);
        placeholders.emplace_back(placeholder);
    }
    // The placeholders go whatever became of this controller; its flags only while it lives.
    Action arrived = WeakAction(this, [tab](PaginationController& pagination) {
        pagination.isPaginationWait = false;
        pagination.tabPageOnItsWay_[tab] = false;
    });
    return [placeholders, arrived] {
        // The references are weak: a placeholder already destroyed with its list reads as null and
        // is skipped.
        for (const auto& placeholder : placeholders)
            if (SceneObject* object = placeholder.get())
                object->Destroy();
        arrived();
    };
}

void PaginationController::LoadCategoriesNextPage()
{
    const CatalogueScreens* ui = screens.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || tabPageOnItsWay_[CategoriesTab])
        return;
    const NextPageParts parts = ui->NextPagePlaceholders(CategoryState::Categories);
    if (!parts.item || !parts.content)
        return;
    Action done = PlaceTwoPlaceholders(*parts.item, *parts.content, CategoriesTab, *ui);
    requests->StartCoroutine(requests->IGetCat(requests->categoriesNextPageId, std::move(done)));
}

void PaginationController::LoadShopssNextPage()
{
    const CatalogueScreens* ui = screens.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || tabPageOnItsWay_[ShopsTab])
        return;
    const NextPageParts parts = ui->NextPagePlaceholders(CategoryState::Shops);
    if (!parts.item || !parts.content)
        return;
    Action done = PlaceTwoPlaceholders(*parts.item, *parts.content, ShopsTab, *ui);
    requests->StartCoroutine(requests->IGetShops(requests->shopsNextPageId, std::move(done)));
}

void PaginationController::LoadBrandsNextPage()
{
    const CatalogueScreens* ui = screens.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || tabPageOnItsWay_[BrandsTab])
        return;
    const NextPageParts parts = ui->NextPagePlaceholders(CategoryState::Brands);
    if (!parts.item || !parts.content)
        return;
    Action done = PlaceTwoPlaceholders(*parts.item, *parts.content, BrandsTab, *ui);
    requests->StartCoroutine(requests->IGetBrands(requests->brandsNextPageId, std::move(done)));
}

void PaginationController::LoadWatchesNextPage()
{
    const CatalogueScreens* ui = screens.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || !requests->watches)
        return;
    const NextPageParts parts = ui->NextPagePlaceholders(CategoryState::Watches);
    if (!parts.item || !parts.content)
        return;
    const std::uint64_t list = requests->CurrentWatchesList();
    // The mark is the list's number, not a flag, because a page dropped with its list never runs
    // its action. If list 4 leaves its mark behind, list 5 compares 5 with 4 and can still page.
    if (watchesPageOnItsWay_ == list)
        return;
    watchesPageOnItsWay_ = list;
    SceneObject* placeholder = engine().Instantiate(*parts.item, parts.content.get());
    SceneObject* first = placeholder->childCount() > 0 ? placeholder->GetChild(0) : nullptr;
    AddLoadingAnimation(first && first->childCount() > 0 ? first->GetChild(0) : nullptr, *ui);
    Ref<SceneObject> held(placeholder);
    Action arrived = WeakAction(this, [list](PaginationController& pagination) {
        pagination.isPaginationWait = false;
        // A late action of list 4 must not clear a mark that list 5 has set since.
        if (pagination.watchesPageOnItsWay_ == list)
            pagination.watchesPageOnItsWay_.reset();
    });
    Action done = [held, arrived] {
        if (SceneObject* object = held.get())
            object->Destroy();
        arrived();
    };
    // The type, id and search text kept from the first page make this page continue the same
    // query. The true marks it as a continuation, so the rows already shown are not cleared and no
    // new list begins.
    requests->StartCoroutine(requests->IGetWatchesList(
        WatchesController(requests->WatchesPreviousSearchType, requests->relation_id, requests->watches->next_page_id,
                          true, std::move(done), requests->WatchesPreviousSearchText)));
}

void PaginationScrollController::OnEndDrag(const PointerEvent&)
{
    PaginationController* pagination = PaginationController::Instance.get();
    ScrollView* scroll = object().GetComponent<ScrollView>();
    if (pagination && scroll)
        pagination->Pagination(*scroll);
}

} // namespace velmoro
