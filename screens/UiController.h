#pragma once

// The app's one screen controller. It holds the references to every page, list container, item
// template and control of the main screen (all weak, set by the scene), switches the pages from
// the bottom menu and colours the menu, shows the help on the first run, builds the list items
// from catalogue records, runs the catalogue page's tabs and watches list, and opens the watch
// page. Its operations are spread over a few source files by concern: pages and menu
// (UiController.cpp), catalogue navigation (UiControllerNavigation.cpp), list items
// (UiControllerItems.cpp) and the watch page (UiControllerWatchPage.cpp).

#include "platform/Action.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/anim/AnimationController.h"
#include "platform/ui/ColorSet.h"
#include "screens/FavoriteMarks.h"
#include "service/CatalogueRecords.h"
#include "service/CatalogueScreens.h"
#include "viewer/ViewerScreens.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoro {

class AnimationStateMachine;
class Button;
class InputField;
class RawImage;
class SceneObject;
class TextLabel;
class Transform;

// The screens are what the service client fills (CatalogueScreens, the enum CategoryState with it).
class UiController final : public Component, public CatalogueScreens, public ViewerScreens {
public:
    static inline Ref<UiController> Instance;

    Ref<SceneObject> HomeItemTemplate;
    Ref<SceneObject> HomeItemContent;
    Ref<SceneObject> WatchesListPageItem;
    Ref<SceneObject> WatchesListPage;
    Ref<SceneObject> CategoriesPage;
    Ref<SceneObject> bottomPanel;
    Ref<SceneObject> settingsPanel;
    Ref<SceneObject> helpPanel;
    Ref<SceneObject> HomeObject;
    Ref<TextLabel> WatchesListNameText;
    Ref<TextLabel> WatchesListPlaceholder; // the watches list's line when it has nothing to show
    Ref<Button> WatchesListBackButton;
    Ref<Button> helpSkipButton;
    Ref<AnimationStateMachine> CategoryWatchesListSwitcherAnimator;
    Ref<SceneObject> BrandPageContent;
    Ref<SceneObject> ShopOrBrandPageItem;
    CategoryState currentCategoryState = CategoryState::Brands;
    Ref<InputField> SearchInputFild;
    bool isWatchesListOpened = false;
    std::vector<Ref<SceneObject>> disabledGameobjects;
    Ref<Button> HomeButton;
    Ref<Button> CategoriesButton;
    Ref<Button> ProfileButton;
    Ref<Button> SettingsButton;
    Ref<SceneObject> CategoryContent;
    Ref<SceneObject> CategoryItemsContent;
    Ref<SceneObject> CategoriesPageContent;
    Ref<SceneObject> ShopPageContent;
    Ref<SceneObject> CategoriesPageItem;
    AnimationControllerPtr imageLoaderAnimator;
    Ref<SceneObject> ProfilePgae;
    Ref<SceneObject> SettingsPage;
    Ref<SceneObject> SignInPage;
    Ref<SceneObject> SignUpPage;
    Ref<SceneObject> ProfileMainPage;
    Ref<InputField> r_FullName, r_email, r_password, r_cpassword;
    Ref<InputField> l_email, l_password;
    Ref<SceneObject> FavoritesOrdersController;
    std::string currentFavoritesOrdersState;
    Ref<SceneObject> FavoritesConentScroll, OrdersContentScroll;
    Ref<SceneObject> FavoritesAndOrdersItemTemplate;
    Ref<TextLabel> UserName, UserEmail;
    Ref<SceneObject> DownloadProgressInWatchPage;
    Ref<FavoriteMarks> favorites; // the watches list's hearts, handed in by the scene (weak)

    // The bottom menu's two colour sets: the tapped button's, and everyone else's.
    static ColorSet IdleMenuColors();
    static ColorSet CurrentMenuColors();

    // Pages and menu.
    void MenuButtonController(Button& button);
    void HomeButtonClicked();
    void CategoriesButtonClicked();
    void ProfileButtonClicked();
    void SettingsButtonClicked();
    void ControlButtonsColor(Button& button);
    void SetDefaultsAfterAR(Button& button);
    void CleanPage(Transform& page, int StartIndex);
    void CalculateAndSetAspectRatio(RawImage& image) override;
    // The look of a list item's picture that cannot be had: a steady neutral area, no pulse.
    void ShowNoPicture(RawImage& image) override;
    void DownloadProgressSetDefaults(SceneObject* progressObject) override;
    void DownloadProgressUpdate(SceneObject* progressObject, float value) override;
    void ChangeFavoritesOrdersState(const std::string& goTo);
    static bool isUserLoggedIn();

    // Catalogue navigation.
    void ChangeCategory(const std::string* goToString);
    void ChangeCategory(const std::string& goToString) { ChangeCategory(&goToString); }
    void ChangeMenuViewToCat(CategoryState goTo, AnimationStateMachine* anim, AnimationStateMachine* pageAnim);
    void ChangeMenuViewToShop(CategoryState goTo, AnimationStateMachine* anim, AnimationStateMachine* pageAnim);
    void ChangeMenuViewToBrand(CategoryState goTo, AnimationStateMachine* anim, AnimationStateMachine* pageAnim);
    void ShowCategories(bool showFromStart);
    void SwitchBetweenWatchesListAndCategory();
    void ShowWatchesList(const std::string& WatchesListName, Action BackButtonAction);
    // The search field's Enter: opens the list of the watches that match `query`, titled
    // "Search: <query>". Spaces around the text do not count; a blank query does nothing, and
    // one longer than kMaxSearchBytes is refused with a pop-up that says so.
    static constexpr std::size_t kMaxSearchBytes = 200;
    void SearchWatches(const std::string& query);
    // Shows `line` in the watches list in place of its rows; an empty line hides it.
    void SetWatchesListPlaceholder(const std::string& line) override;

    // List items.
    void GenerateHomeItem(int id, const Recommendation& recommendation) override;
    void GenerateBrandItem(int id, const Brand& brand, const Action& action) override;
    void GenerateShopItem(int id, const Shop& shop, const Action& action) override;
    void GenerateCategoryItem(int id, const Category& category, const Action& action) override;
    void GenerateWatchesListItem(int id, Watch watch) override;
    // `loader` (the card's, or none) shows while a watch the card leads to is on its way.
    void HomeItemButtonController(const Recommendation& recommendation, Ref<SceneObject> loader = {});
    void BrandItemButtnController(const Brand& brand);
    void ShopItemButtnController(const Shop& shop);
    void CategoryItemButtnController(const Category& category);
    void WatchesItemButtonController(const Watch& watch, Action action);

    // Watch page.
    void ShowWatchPage(const Watch& watch, Action action) override;
    // The watch page while a watch asked for by a link is on its way: no watch on it yet, the
    // preview pulsing, buy and try disabled; its back control drops the watch asked for.
    void ShowWatchPageWhileItComes() override;
    // Hides the watch page a watch that did not come left open, and brings the menu back.
    void CloseWatchPageWithoutAWatch() override;
    void MakeWatcheInfoList(const Watch& watch);
    void TryWatch(const Watch& watch, Action BackButtonaction, bool isAR);

    // What the service client asks of the screens beyond the operations above (CatalogueScreens).
    Ref<SceneObject> HomePage() const override { return HomeObject; }
    Ref<SceneObject> CatalogueTabsPage() const override { return CategoriesPage; }
    void ShowSignInForm() override;
    void ClearWatchesList() override;
    CategoryState ShownCategoryState() const override { return currentCategoryState; }
    NextPageParts NextPagePlaceholders(CategoryState tab) const override;
    AnimationControllerPtr PlaceholderPulse() const override { return imageLoaderAnimator; }

    // What the viewer asks of the screens when it hands back to the watch page (ViewerScreens).
    void ShowPagesHiddenForViewer() override;
    void ShowWatchPageAfterViewer() override;

protected:
    void Awake() override;

private:
    void SkipHelp();
    // Copies `templateObject` under `container` as its last child, named `id`.
    SceneObject* CopyTemplate(const Ref<SceneObject>& templateObject, const Ref<SceneObject>& container, int id);
    void OpenWatchesListOf(WatchesType type, std::int32_t id, const std::string& name, Action back);
    void AddInfoRow(const std::string& objectName, const std::string& label, const std::string& value);
    Action BackToTabs();
    // Scrolls the vertical scroll view that holds `inside` to its top and stops its glide.
    static void ScrollToTop(SceneObject* inside);
};

} // namespace velmoro
