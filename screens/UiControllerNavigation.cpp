// The catalogue page's navigation: the three tabs with their slides, the switch between the
// tabs and the watches list, the list's back control, and the search field.

#include "UiController.h"

#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/TextLabel.h"
#include "screens/WarningController.h"
#include "service/PaginationController.h"
#include "service/RequestController.h"

namespace velmoro {

namespace {

// Gives null both for an unset or vanished object and for one without a state machine, so callers
// pass the result on unchecked and SetOnBoth skips whichever machine is absent.
AnimationStateMachine* MachineOf(const Ref<SceneObject>& object)
{
    SceneObject* target = object.get();
    return target ? target->GetComponent<AnimationStateMachine>() : nullptr;
}

// Both machines receive the same parameter name, which keeps the two slides in step. One missing
// machine does not stop the other from moving.
void SetOnBoth(const char* name, AnimationStateMachine* anim, AnimationStateMachine* pageAnim)
{
    if (anim)
        anim->SetBool(name, true);
    if (pageAnim)
        pageAnim->SetBool(name, true);
}

} // namespace

// The tab shown now picks the ChangeMenuViewTo... method, and the tab asked for picks the slide
// inside it. With Brands shown, "Shops" goes through ChangeMenuViewToBrand and sets "BrandToShop"
// on both machines. A null pointer or any other text means Categories.
void UiController::ChangeCategory(const std::string* goToString)
{
    CategoryState goTo = CategoryState::Categories;
    if (goToString && *goToString == "Shops")
        goTo = CategoryState::Shops;
    else if (goToString && *goToString == "Brands")
        goTo = CategoryState::Brands;
    // Tapping the tab already shown ends here, so its search text is kept and no slide is set.
    if (goTo == currentCategoryState)
        return;
    AnimationStateMachine* anim = MachineOf(CategoryContent);
    AnimationStateMachine* pageAnim = MachineOf(CategoryItemsContent);
    switch (currentCategoryState) {
    case CategoryState::Brands: ChangeMenuViewToBrand(goTo, anim, pageAnim); break;
    case CategoryState::Shops: ChangeMenuViewToShop(goTo, anim, pageAnim); break;
    case CategoryState::Categories: ChangeMenuViewToCat(goTo, anim, pageAnim); break;
    case CategoryState::Watches: break;
    }
    if (InputField* search = VELMORO_NEED(SearchInputFild))
        search->SetText("");
    // Updated only after the switch above, which still needs the tab being left to choose the
    // slide.
    currentCategoryState = goTo;
}

// Handles leaving the Categories tab; goTo is the tab to arrive at. A goTo without a slide from
// here sets nothing.
void UiController::ChangeMenuViewToCat(CategoryState goTo, AnimationStateMachine* anim, AnimationStateMachine* pageAnim)
{
    if (goTo == CategoryState::Shops)
        SetOnBoth("CategoryToShop", anim, pageAnim);
    else if (goTo == CategoryState::Brands)
        SetOnBoth("CategoryToBrand", anim, pageAnim);
}

void UiController::ChangeMenuViewToShop(CategoryState goTo, AnimationStateMachine* anim,
                                        AnimationStateMachine* pageAnim)
{
    if (goTo == CategoryState::Categories)
        SetOnBoth("ShopToCategory", anim, pageAnim);
    else if (goTo == CategoryState::Brands)
        SetOnBoth("ShopToBrand", anim, pageAnim);
}

void UiController::ChangeMenuViewToBrand(CategoryState goTo, AnimationStateMachine* anim,
                                         AnimationStateMachine* pageAnim)
{
    if (goTo == CategoryState::Categories)
        SetOnBoth("BrandToCategory", anim, pageAnim);
    else if (goTo == CategoryState::Shops)
        SetOnBoth("BrandToShop", anim, pageAnim);
}

// With showFromStart false this only swaps the pages and leaves the list's open flag as it was, so
// a list that was open still counts as open. With true the flag is reset in both places that hold
// it.
void UiController::ShowCategories(bool showFromStart)
{
    if (SceneObject* home = VELMORO_NEED(HomeObject))
        home->SetActive(false);
    if (SceneObject* profile = VELMORO_NEED(ProfilePgae))
        profile->SetActive(false);
    if (SceneObject* settings = VELMORO_NEED(SettingsPage))
        settings->SetActive(false);
    if (SceneObject* page = VELMORO_NEED(CategoriesPage))
        page->SetActive(true);
    if (auto* switcher = VELMORO_NEED(CategoryWatchesListSwitcherAnimator))
        switcher->SetBool("CategoriesSatandartState", showFromStart);
    if (!showFromStart)
        return;
    // The page opens on its tabs: a list that was left open behind another page is closed, and
    // the tabs page on again.
    isWatchesListOpened = false;
    if (PaginationController* pagination = PaginationController::Instance.get())
        pagination->isWatchesListOpened = false;
}

// Flips between the two views by the current flag: with the list open it sets
// "FromWatcheslistToCategory" and the flag becomes false. Because it toggles, a caller that only
// wants to close must check isWatchesListOpened first, as BackToTabs does.
void UiController::SwitchBetweenWatchesListAndCategory()
{
    if (auto* switcher = VELMORO_NEED(CategoryWatchesListSwitcherAnimator))
        switcher->SetBool(isWatchesListOpened ? "FromWatcheslistToCategory" : "FromCategoryToWatcheslist", true);
    isWatchesListOpened = !isWatchesListOpened;
    // PaginationController holds its own copy of the flag, so each change here has to be passed on
    // or the two would disagree about which view is open.
    if (PaginationController* pagination = PaginationController::Instance.get())
        pagination->isWatchesListOpened = isWatchesListOpened;
}

// Sets the open flag outright instead of toggling it, so calling this while a list is already open
// keeps it open with the new title. It requests no rows; callers start that themselves.
void UiController::ShowWatchesList(const std::string& WatchesListName, Action BackButtonAction)
{
    if (SceneObject* page = VELMORO_NEED(CategoriesPage); page && !page->activeInHierarchy())
        page->SetActive(true);
    if (TextLabel* title = VELMORO_NEED(WatchesListNameText))
        title->SetText(WatchesListName);
    // A new list opens at its top, wherever the previous one was left.
    ScrollToTop(VELMORO_NEED(WatchesListPage));
    // The back button is shared by successive lists, so the old handlers go before the new one is
    // added; otherwise one tap would also run the previous list's action. An empty action leaves
    // the present handlers in place.
    if (BackButtonAction)
        if (Button* back = VELMORO_NEED(WatchesListBackButton)) {
            back->onClick.RemoveAllListeners();
            back->onClick.AddListener(std::move(BackButtonAction));
        }
    if (auto* switcher = VELMORO_NEED(CategoryWatchesListSwitcherAnimator))
        switcher->SetBool("FromCategoryToWatcheslist", true);
    isWatchesListOpened = true;
    if (PaginationController* pagination = PaginationController::Instance.get())
        pagination->isWatchesListOpened = true;
}

void UiController::SearchWatches(const std::string& query)
{
    const auto first = query.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    // For two spaces, "abc" and one space, first is 2 and the last kept index is 4, so the length
    // is 4 - 2 + 1 = 3. The blank check above guarantees that both searches find something.
    const std::string text = query.substr(first, query.find_last_not_of(" \t") - first + 1);
    // The size counts bytes after trimming, not characters, so text with multi-byte characters
    // reaches the limit sooner. Exactly 200 bytes still passes.
    if (text.size() > kMaxSearchBytes) {
        // The service refuses such a search; the user hears why, and the text stays to be cut.
        if (WarningController* warning = WarningController::Instance.get())
            warning->ShowPopUp("This search is too long. Please shorten it and try again.", "Ok", nullptr, nullptr,
                               false);
        return;
    }
    if (RequestController* requests = RequestController::instance.get())
        requests->RequestWatches(WatchesController(WatchesType::none, 0, 0, false, nullptr, text));
    ShowWatchesList("Search: " + text, BackToTabs());
}

void UiController::SetWatchesListPlaceholder(const std::string& line)
{
    // The label is optional: without it the call does nothing.
    TextLabel* placeholder = WatchesListPlaceholder.get();
    if (!placeholder)
        return;
    placeholder->SetText(line);
    placeholder->object().SetActive(!line.empty());
}

} // namespace velmoro
