#include "PaginationController.h"

#include "platform/Engine.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/ScrollView.h"
#include "screens/UiController.h"
#include "service/RequestController.h"

namespace velmoro {

namespace {

void AddLoadingAnimation(SceneObject* object)
{
    UiController* ui = UiController::Instance.get();
    if (!object || !ui)
        return;
    object->AddComponent<AnimationStateMachine>(ui->imageLoaderAnimator);
}

} // namespace

void PaginationController::Pagination(ScrollView& scrollRect)
{
    if (tmpCheckScroll.get() != &scrollRect) {
        isPaginationWait = false;
        tmpCheckScroll = &scrollRect;
    }
    if (scrollRect.verticalNormalizedPosition() > 0.0f)
        return;
    if (isPaginationWait)
        return;
    isPaginationWait = true;

    RequestController* requests = RequestController::instance.get();
    UiController* ui = UiController::Instance.get();
    if (!requests || !ui)
        return;
    if (isWatchesListOpened) {
        if (requests->watches && requests->watches->next_page_id != 0)
            LoadWatchesNextPage();
        return;
    }
    switch (ui->currentCategoryState) {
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
    if (watchesListWasOpened_ && !isWatchesListOpened)
        if (RequestController* requests = RequestController::instance.get())
            requests->ForgetWatchesList();
    watchesListWasOpened_ = isWatchesListOpened;
}

Action PaginationController::PlaceTwoPlaceholders(SceneObject& templateObject, SceneObject& content, Tab tab)
{
    tabPageOnItsWay_[tab] = true;
    std::vector<Ref<SceneObject>> placeholders;
    for (int i = 0; i < 2; ++i) {
        SceneObject* placeholder = engine().Instantiate(templateObject, &content);
        SceneObject* first = placeholder->childCount() > 0 ? placeholder->GetChild(0) : nullptr;
        AddLoadingAnimation(first && first->childCount() > 0 ? first->GetChild(0) : nullptr);
        AddLoadingAnimation(placeholder);
        placeholders.emplace_back(placeholder);
    }
    // The placeholders go whatever became of this controller; its flags only while it lives.
    Action arrived = WeakAction(this, [tab](PaginationController& pagination) {
        pagination.isPaginationWait = false;
        pagination.tabPageOnItsWay_[tab] = false;
    });
    return [placeholders, arrived] {
        for (const auto& placeholder : placeholders)
            if (SceneObject* object = placeholder.get())
                object->Destroy();
        arrived();
    };
}

void PaginationController::LoadCategoriesNextPage()
{
    UiController* ui = UiController::Instance.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || !VELMORO_NEED(ui->CategoriesPageItem) || !VELMORO_NEED(ui->CategoriesPageContent) ||
        tabPageOnItsWay_[CategoriesTab])
        return;
    Action done = PlaceTwoPlaceholders(*ui->CategoriesPageItem, *ui->CategoriesPageContent, CategoriesTab);
    requests->StartCoroutine(requests->IGetCat(requests->categoriesNextPageId, std::move(done)));
}

void PaginationController::LoadShopssNextPage()
{
    UiController* ui = UiController::Instance.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || !VELMORO_NEED(ui->ShopOrBrandPageItem) || !VELMORO_NEED(ui->ShopPageContent) ||
        tabPageOnItsWay_[ShopsTab])
        return;
    Action done = PlaceTwoPlaceholders(*ui->ShopOrBrandPageItem, *ui->ShopPageContent, ShopsTab);
    requests->StartCoroutine(requests->IGetShops(requests->shopsNextPageId, std::move(done)));
}

void PaginationController::LoadBrandsNextPage()
{
    UiController* ui = UiController::Instance.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || !VELMORO_NEED(ui->ShopOrBrandPageItem) || !VELMORO_NEED(ui->BrandPageContent) ||
        tabPageOnItsWay_[BrandsTab])
        return;
    Action done = PlaceTwoPlaceholders(*ui->ShopOrBrandPageItem, *ui->BrandPageContent, BrandsTab);
    requests->StartCoroutine(requests->IGetBrands(requests->brandsNextPageId, std::move(done)));
}

void PaginationController::LoadWatchesNextPage()
{
    UiController* ui = UiController::Instance.get();
    RequestController* requests = RequestController::instance.get();
    if (!ui || !requests || !requests->watches || !VELMORO_NEED(ui->WatchesListPageItem) ||
        !VELMORO_NEED(ui->WatchesListPage))
        return;
    const std::uint64_t list = requests->CurrentWatchesList();
    if (watchesPageOnItsWay_ == list)
        return;
    watchesPageOnItsWay_ = list;
    SceneObject* placeholder = engine().Instantiate(*ui->WatchesListPageItem, ui->WatchesListPage.get());
    SceneObject* first = placeholder->childCount() > 0 ? placeholder->GetChild(0) : nullptr;
    AddLoadingAnimation(first && first->childCount() > 0 ? first->GetChild(0) : nullptr);
    Ref<SceneObject> held(placeholder);
    Action arrived = WeakAction(this, [list](PaginationController& pagination) {
        pagination.isPaginationWait = false;
        if (pagination.watchesPageOnItsWay_ == list)
            pagination.watchesPageOnItsWay_.reset();
    });
    Action done = [held, arrived] {
        if (SceneObject* object = held.get())
            object->Destroy();
        arrived();
    };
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
