// The built shop scene walked against what the controllers expect of it: every reference set and
// named after its field, the child indices of the templates, pages and widgets that the code
// reads by position, and the animation bools with the states and hooks that make them one-shot
// triggers. A controller that finds the wrong child does nothing visible, so each of these would
// otherwise show up only as a control that quietly stops working.

#include "account/Favorites.h"
#include "account/ProfilController.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/anim/AnimationSystem.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiSystem.h"
#include "scene/VelmoroScene.h"
#include "screens/CategoryContentChooserAnimatorController.h"
#include "screens/HomeItemController.h"
#include "screens/ScrollPageturner.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatcheProperties.h"
#include "screens/WatchesPageInfo.h"
#include "service/AccountSession.h"
#include "service/CatalogueScreens.h"
#include "service/MessagePopUp.h"
#include "service/ModelViewer.h"
#include "service/PaginationController.h"
#include "service/RequestController.h"
#include "tests/support/MemorySettings.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotationController.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace velmoro;

namespace {

// The object at a path of child indices under `root`, or none when a step is missing.
SceneObject* At(SceneObject* root, std::initializer_list<std::size_t> path)
{
    // An empty path gives back `root` itself, and a null `root` comes back as null, so callers can
    // pass an unset reference and have the check fail instead of crashing. At(row, {0, 2}) goes to
    // the row's first child and then to that child's third.
    SceneObject* at = root;
    for (std::size_t index : path) {
        // The null test has to come first because `childCount` is read through the same pointer.
        // Indices count from zero, so an index equal to the count is already one past the end:
        // with two children, index 2 gives none.
        if (!at || index >= at->childCount())
            return nullptr;
        at = at->GetChild(index);
    }
    return at;
}

// Looks at the object itself and not at its children, which is what pins a component to an exact
// position. A null object counts as not having it, so the result of At can be passed straight in.
template <class T>
bool Has(SceneObject* object)
{
    return object && object->GetComponent<T>() != nullptr;
}

// The looser check, for parts that may sit at some depth below the object. Inactive objects are
// included because the templates and most of the pages start hidden, and a search of active
// objects only would miss their parts.
template <class T>
bool HasInside(SceneObject* object)
{
    return object && object->GetComponentInChildren<T>(IncludeInactive::Yes) != nullptr;
}

// Climbs from the object's parent to the top, so the depth between the two does not matter. The
// start at the parent means an object is not under itself. A null object or a null ancestor gives
// false, because the loop ends on null before it is ever compared.
bool IsUnder(SceneObject* object, SceneObject* ancestor)
{
    for (SceneObject* at = object ? object->parent() : nullptr; at; at = at->parent())
        if (at == ancestor)
            return true;
    return false;
}

// Turns a component reference into the object that carries it, so that components and plain
// objects fit in the same tables. An unset reference becomes null here and is reported by the
// check that reads the table, not by a crash while the table is built.
template <class T>
SceneObject* ObjectOf(const Ref<T>& component)
{
    T* target = component.get();
    return target ? &target->object() : nullptr;
}

// googletest builds a new fixture for each test, so each one gets its own engine and a freshly
// loaded scene, and what one test changes on an object does not reach the next.
class SceneContractTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings must be registered before the scene is loaded, so that anything reading
        // them while the scene is built or started finds this store. The page walk depends on it
        // too: it expects the state of a first start, with the help showing and the menu hidden.
        engine.services().Set<StoredSettings>(&settings);
        engine.LoadScene(BuildVelmoroScene);
    }

    // These three accessors dereference the controllers' static instances without a check, so they
    // may only be used once `SetUp` has loaded the scene.
    UiController& ui() { return *UiController::Instance.get(); }
    WatchesPageInfo& page() { return *WatchesPageInfo::Instance.get(); }
    ARcontroller& ar() { return *ARcontroller::Instance.get(); }

    // Members are constructed in the order they are declared. Both systems below take the engine
    // by reference, so it has to stay above them, and they in turn exist before `SetUp` loads the
    // scene.
    Engine engine;
    UiSystem uiSystem{engine};
    AnimationSystem animation{engine};
    test::MemorySettings settings;
};

// A port left unwired fails silently (the requests fill no page, the viewer gets no model), so
// the wiring hands every one of them to the controller that serves it.
TEST_F(SceneContractTest, EveryPortIsHandedTheControllerThatServesIt)
{
    RequestController& requests = *RequestController::instance.get();
    // Hides the fixture's `ui()` inside this test, which is why the last check has to write
    // `this->ui()`.
    const void* ui = UiController::Instance.get();
    // A port is held as an interface, whose address inside the object can differ from that of the
    // controller itself. The cast back to the concrete class makes the two addresses comparable,
    // and it gives null when the port is empty or served by some other class.
    EXPECT_EQ(static_cast<void*>(dynamic_cast<ProfilController*>(requests.session.get())),
              static_cast<void*>(ProfilController::instance.get()));
    EXPECT_EQ(dynamic_cast<UiController*>(requests.screens.get()), ui);
    EXPECT_EQ(dynamic_cast<WarningController*>(requests.popUp.get()), WarningController::Instance.get());
    EXPECT_EQ(dynamic_cast<ARcontroller*>(requests.viewer.get()), ARcontroller::Instance.get());
    EXPECT_EQ(dynamic_cast<UiController*>(PaginationController::Instance->screens.get()), ui);
    EXPECT_EQ(dynamic_cast<UiController*>(ar().screens.get()), ui);
    EXPECT_EQ(dynamic_cast<Favorites*>(this->ui().favorites.get()), Favorites::instance.get());
}

TEST_F(SceneContractTest, EveryReferenceIsSetAndNamedAfterItsField)
{
    // One row for each reference. `namedAfterField` is switched off where the object rightly
    // carries another name, and then only its presence is checked.
    struct Field {
        const char* name;
        SceneObject* object;
        bool namedAfterField = true;
    };
    UiController& u = ui();
    WatchesPageInfo& w = page();
    WarningController& pop = *WarningController::Instance.get();
    // The names are compared letter for letter with the objects in the scene, so the odd
    // spellings, such as SearchInputFild and ProfilePgae, are part of the contract. Renaming a
    // field means changing the scene object and this table together.
    const Field fields[] = {
        {"HomeItemTemplate", u.HomeItemTemplate.get()},
        {"HomeItemContent", u.HomeItemContent.get()},
        {"WatchesListPageItem", u.WatchesListPageItem.get()},
        {"WatchesListPage", u.WatchesListPage.get()},
        {"CategoriesPage", u.CategoriesPage.get()},
        {"bottomPanel", u.bottomPanel.get(), false}, // the viewer's BottomMenu, named for that
        {"settingsPanel", u.settingsPanel.get()},
        {"helpPanel", u.helpPanel.get()},
        {"HomeObject", u.HomeObject.get()},
        {"WatchesListNameText", ObjectOf(u.WatchesListNameText)},
        {"WatchesListPlaceholder", ObjectOf(u.WatchesListPlaceholder)},
        {"WatchesListBackButton", ObjectOf(u.WatchesListBackButton)},
        {"helpSkipButton", ObjectOf(u.helpSkipButton)},
        {"BrandPageContent", u.BrandPageContent.get()},
        {"ShopOrBrandPageItem", u.ShopOrBrandPageItem.get()},
        {"SearchInputFild", ObjectOf(u.SearchInputFild)},
        {"HomeButton", ObjectOf(u.HomeButton)},
        {"CategoriesButton", ObjectOf(u.CategoriesButton)},
        {"ProfileButton", ObjectOf(u.ProfileButton)},
        {"SettingsButton", ObjectOf(u.SettingsButton)},
        {"CategoryContent", u.CategoryContent.get()},
        {"CategoryItemsContent", u.CategoryItemsContent.get()},
        {"CategoriesPageContent", u.CategoriesPageContent.get()},
        {"ShopPageContent", u.ShopPageContent.get()},
        {"CategoriesPageItem", u.CategoriesPageItem.get()},
        {"ProfilePgae", u.ProfilePgae.get()},
        {"SettingsPage", u.SettingsPage.get()},
        {"SignInPage", u.SignInPage.get()},
        {"SignUpPage", u.SignUpPage.get()},
        {"ProfileMainPage", u.ProfileMainPage.get()},
        {"r_FullName", ObjectOf(u.r_FullName)},
        {"r_email", ObjectOf(u.r_email)},
        {"r_password", ObjectOf(u.r_password)},
        {"r_cpassword", ObjectOf(u.r_cpassword)},
        {"l_email", ObjectOf(u.l_email)},
        {"l_password", ObjectOf(u.l_password)},
        {"FavoritesOrdersController", u.FavoritesOrdersController.get()},
        // Both point at their list's viewport, which holds the placeholder and the rows.
        {"FavoritesConentScroll", u.FavoritesConentScroll.get(), false},
        {"OrdersContentScroll", u.OrdersContentScroll.get(), false},
        {"FavoritesAndOrdersItemTemplate", u.FavoritesAndOrdersItemTemplate.get()},
        {"UserName", ObjectOf(u.UserName)},
        {"UserEmail", ObjectOf(u.UserEmail)},
        {"DownloadProgressInWatchPage", u.DownloadProgressInWatchPage.get()},
        {"WatchPage", w.WatchPage.get()},
        {"WatchNameText", ObjectOf(w.WatchNameText)},
        {"WatchPriceText", ObjectOf(w.WatchPriceText)},
        {"WatchBuyButton", ObjectOf(w.WatchBuyButton)},
        {"WatchTryButton", ObjectOf(w.WatchTryButton)},
        {"WatchDetailsText", ObjectOf(w.WatchDetailsText)},
        {"WatchInfoPanelItemsContainer", w.WatchInfoPanelItemsContainer.get()},
        {"WatchesListContentView", w.WatchesListContentView.get(), false},
        {"WatchInfoItemTemplate", w.WatchInfoItemTemplate.get()},
        {"WatchPicture", ObjectOf(w.WatchPicture)},
        {"BottomMenu", ar().BottomMenu.get()},
        {"UIBackground", ar().UIBackground.get()},
        {"AR3DPage", ar().AR3DPage.get()},
        {"ARObjectParentIn3D", ar().ARObjectParentIn3D.get()},
        {"PopUpObject", pop.PopUpObject.get()},
        {"PopUpText", ObjectOf(pop.PopUpText)},
        {"PopUpButton", ObjectOf(pop.PopUpButton)},
        {"PopUpCloseButton", pop.PopUpCloseButton.get()},
        {"PopUpImage", ObjectOf(pop.PopUpImage)},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        // Has to be an ASSERT because the name is read through the pointer just below. It ends the
        // test at the first missing reference, so the rows after it are not looked at in that run;
        // a wrong name only marks a failure and the loop goes on.
        ASSERT_NE(field.object, nullptr);
        if (field.namedAfterField) {
            EXPECT_EQ(field.object->name(), field.name);
        }
    }
    // These are checked for presence only, as they have no object name to compare with a field.
    EXPECT_NE(u.CategoryWatchesListSwitcherAnimator.get(), nullptr);
    EXPECT_NE(u.imageLoaderAnimator, nullptr);
    // Several controllers hold their own reference to the same object. The addresses must agree,
    // or one controller would update or hide an object while another works on a different one.
    EXPECT_EQ(u.DownloadProgressInWatchPage.get(), w.DownloadProgressInWatchPage.get());
    EXPECT_EQ(u.bottomPanel.get(), ar().BottomMenu.get());
    EXPECT_NE(pop.noInternetConnection, nullptr);
    EXPECT_EQ(Favorites::instance->FavoritesConentScroll.get(), u.FavoritesConentScroll.get());
    EXPECT_EQ(Favorites::instance->FavoritesAndOrdersItemTemplate.get(), u.FavoritesAndOrdersItemTemplate.get());
}

// What the code reads by position or finds by type inside the templates, pages and widgets.
TEST_F(SceneContractTest, ChildIndicesTheControllersReadHoldWhatTheyExpect)
{
    // Each rule is a label and a function that is run only in the loop at the end. The functions
    // capture the locals of this test by reference, so they must not be kept beyond it.
    struct Contract {
        const char* what;
        std::function<bool()> holds;
    };
    UiController& u = ui();
    WatchesPageInfo& w = page();
    SceneObject* home = u.HomeItemTemplate.get();
    SceneObject* tile = u.ShopOrBrandPageItem.get();
    SceneObject* category = u.CategoriesPageItem.get();
    SceneObject* row = u.WatchesListPageItem.get();
    SceneObject* favorite = u.FavoritesAndOrdersItemTemplate.get();
    SceneObject* progress = u.DownloadProgressInWatchPage.get();
    SceneObject* watchPage = w.WatchPage.get();
    SceneObject* viewer = ar().AR3DPage.get();
    const Contract contracts[] = {
        // Home feed item: tap, picture, the two title plates.
        {"home item: a button on the item", [&] { return Has<Button>(home); }},
        {"home item: child 0 the picture", [&] { return Has<RawImage>(At(home, {0})); }},
        {"home item: children 1 and 2 its left and right titles",
         [&] {
             auto* controller = home->GetComponent<HomeItemController>();
             // The controller's two title references must be the very objects at positions 1 and
             // 2, so swapping the plates in the scene fails here even though both still hold a
             // label.
             return controller && controller->LeftTittle.get() == At(home, {1}) &&
                 controller->RightTittle.get() == At(home, {2}) && HasInside<TextLabel>(At(home, {1})) &&
                 HasInside<TextLabel>(At(home, {2})) && controller->loader.get();
         }},
        // Shop and brand tile: the first raw image found in it is its own.
        {"shop or brand tile: a button, and its picture on the tile itself",
         [&] {
             // The search by type has to end at the tile's own picture. If it stopped at an image
             // in a child instead, the two pointers would differ and the rule would fail.
             return Has<Button>(tile) &&
                 tile->GetComponentInChildren<RawImage>(IncludeInactive::Yes) == tile->GetComponent<RawImage>();
         }},
        {"category tile: a button, child 0 the picture, child 1 the name",
         [&] {
             return Has<Button>(category) && Has<RawImage>(At(category, {0})) &&
                 HasInside<TextLabel>(At(category, {1}));
         }},
        // Watches-list row: picture button with picture, shade and badge; the info column.
        {"watches row: child 0 the picture button, its child 0 the picture",
         [&] {
             // The path {0, 2} is the third child of the picture button. It only has to exist, and
             // no component is asked of it.
             return Has<Button>(At(row, {0})) && Has<RawImage>(At(row, {0, 0})) && At(row, {0, 2});
         }},
        {"watches row: child 1 the info with name (0), description (1) and price (3)",
         [&] {
             // The price is the fourth child of the info, not the third: position 2 lies between
             // description and price and is not checked here. Taking that child out would move the
             // price to 2 and break this rule.
             return Has<TextLabel>(At(row, {1, 0})) && Has<TextLabel>(At(row, {1, 1})) &&
                 Has<TextLabel>(At(row, {1, 3}));
         }},
        {"watches row: a heart toggle, its loader and try button",
         [&] {
             auto* properties = row->GetComponent<WatcheProperties>();
             return HasInside<Toggle>(row) && properties && properties->loader.get() && properties->tryWatche.get();
         }},
        // Favorites and orders row.
        {"favorites row: a button; child 0 holds the picture's box with the picture as its child 0, the "
         "info with two labels, the toggle",
         [&] {
             // The info is child 1 of the row's child 0, beside the picture's box at 0 and the
             // toggle at 2. Its labels are counted at any depth and more than two are allowed, so
             // only the lower bound matters.
             SceneObject* info = At(favorite, {0, 1});
             return Has<Button>(favorite) && Has<RawImage>(At(favorite, {0, 0, 0})) && info &&
                 info->GetComponentsInChildren<TextLabel>(IncludeInactive::Yes).size() >= 2 &&
                 Has<Toggle>(At(favorite, {0, 2}));
         }},
        {"profile lists: child 0 the placeholder, child 1 the rows' container",
         [&] {
             // The container must start with no children, so a sample row left in the scene fails.
             // The order of the tests matters: the count is read only after child 1 is known to
             // exist.
             for (SceneObject* list : {u.FavoritesConentScroll.get(), u.OrdersContentScroll.get()})
                 if (!At(list, {0}) || !At(list, {1}) || At(list, {1})->childCount() != 0)
                     return false;
             return true;
         }},
        // Watch page.
        {"watch page: child 0 the back button", [&] { return Has<Button>(At(watchPage, {0})); }},
        {"watch page: the machine that runs while the model loads",
         [&] { return Has<AnimationStateMachine>(watchPage); }},
        {"watch page: name, price and description in one vertical scroll view of the page",
         [&] {
             // Climbs from the name label to the nearest scroll view, then asks that price and
             // description reach the same one. Separate scroll views for the three would fail even
             // if each were vertical and on the page.
             ScrollView* scroll = w.WatchNameText->object().GetComponentInParent<ScrollView>();
             return scroll && scroll->vertical && IsUnder(&scroll->object(), watchPage) &&
                 w.WatchPriceText->object().GetComponentInParent<ScrollView>() == scroll &&
                 w.WatchDetailsText->object().GetComponentInParent<ScrollView>() == scroll;
         }},
        {"info panel: exactly its two fixed children before any row",
         [&] { return w.WatchInfoPanelItemsContainer->childCount() == 2; }},
        {"info row: child 0 the label, child 1 the value",
         [&] {
             SceneObject* info = w.WatchInfoItemTemplate.get();
             return Has<TextLabel>(At(info, {0})) && Has<TextLabel>(At(info, {1}));
         }},
        {"progress widget: child 1 the fill, child 2 the percentage",
         [&] { return Has<FilledImage>(At(progress, {1})) && Has<TextLabel>(At(progress, {2})); }},
        {"progress widget: on the watch page", [&] { return IsUnder(progress, watchPage); }},
        // Viewer.
        {"viewer page: child 1 its back button", [&] { return Has<Button>(At(viewer, {1})); }},
        {"viewer: the AR/photo button's animator sits on the button, which tints the disc",
         [&] {
             AnimationStateMachine* faces = ar().PhotoArButtonSwitchAnimator.get();
             // The animator and the button must share one object, and the graphic the button tints
             // must be the raw image on that same object.
             Button* button = faces ? faces->object().GetComponent<Button>() : nullptr;
             return button && button->targetGraphic.get() == faces->object().GetComponent<RawImage>();
         }},
        {"3D world: the model holder under no page, so the preview draws it while the viewer is hidden",
         [&] {
             SceneObject* holder = ar().ARObjectParentIn3D.get();
             return holder && !IsUnder(holder, viewer) && !IsUnder(holder, watchPage) &&
                 holder->GetComponent<ObjectRotationController>();
         }},
        {"3D world: the AR camera draws the picture the watch page's preview shows",
         [&] {
             auto* view = w.WatchModelView.get() ? w.WatchModelView->GetComponent<RawImage>() : nullptr;
             Camera* camera = ar().camera.get();
             // Both sides must point at the same texture object. A second texture of equal size
             // would not do, since the camera would draw into one while the page showed the other.
             return view && camera && camera->targetTexture && view->texture == camera->targetTexture &&
                 IsUnder(w.WatchModelView.get(), watchPage);
         }},
        {"ordinary pages: under the UI background that the viewer hides",
         [&] {
             SceneObject* background = ar().UIBackground.get();
             for (SceneObject* each :
                  {u.HomeObject.get(), u.CategoriesPage.get(), u.ProfilePgae.get(), u.SettingsPage.get()})
                 if (!IsUnder(each, background))
                     return false;
             // The other half of the rule: the watch page, the viewer and the bottom menu must lie
             // outside the background, because hiding a parent hides everything below it.
             return !IsUnder(watchPage, background) && !IsUnder(viewer, background) &&
                 !IsUnder(u.bottomPanel.get(), background);
         }},
        // Lists.
        {"watches list: its container inside the list's scroll view on the catalogue page",
         [&] {
             ScrollView* scroll = u.WatchesListPage->GetComponentInParent<ScrollView>();
             // The scroll view must move the rect of the very object that holds the rows. With any
             // other content set, rows would be added to a container that does not scroll.
             return scroll && scroll->content.get() == u.WatchesListPage->GetComponent<UiRect>() &&
                 IsUnder(&scroll->object(), u.CategoriesPage.get());
         }},
        {"tab contents: each in a scroll view inside the tab row",
         [&] {
             for (SceneObject* content :
                  {u.CategoriesPageContent.get(), u.ShopPageContent.get(), u.BrandPageContent.get()})
                 if (!content->GetComponentInParent<ScrollView>() || !IsUnder(content, u.CategoryItemsContent.get()))
                     return false;
             return true;
         }},
        // Help pager.
        {"help: the pager on the scroll view of the help, one dot and one text per page",
         [&] {
             auto* pager = u.helpPanel->GetComponentInChildren<ScrollPageturner>(IncludeInactive::Yes);
             ScrollView* scroll = pager ? pager->object().GetComponent<ScrollView>() : nullptr;
             // Leaves early because the page count below is read through the scroll view's
             // content.
             if (!scroll || !scroll->content.get())
                 return false;
             const std::size_t pages = scroll->content->object().childCount();
             // With three pages there must be exactly three dots and three texts. `dote` may lie
             // at any depth under `Dotes`, but as an extra direct child it would raise that count
             // to four and fail.
             return pages == 3 && pager->Dotes->childCount() == pages && pager->HelpTexts->childCount() == pages &&
                 pager->dote.get() && IsUnder(pager->dote.get(), pager->Dotes.get());
         }},
        {"help: the skip control and the help inside the settings panel",
         [&] {
             return IsUnder(ObjectOf(u.helpSkipButton), u.settingsPanel.get()) &&
                 IsUnder(u.helpPanel.get(), u.settingsPanel.get());
         }},
        {"pop-up: text, button, close control and picture inside the pop-up",
         [&] {
             WarningController& pop = *WarningController::Instance.get();
             SceneObject* root = pop.PopUpObject.get();
             return IsUnder(ObjectOf(pop.PopUpText), root) && IsUnder(ObjectOf(pop.PopUpButton), root) &&
                 IsUnder(pop.PopUpCloseButton.get(), root) && IsUnder(ObjectOf(pop.PopUpImage), root) &&
                 HasInside<TextLabel>(ObjectOf(pop.PopUpButton));
         }},
    };
    // EXPECT lets the loop run on, so one run lists every broken rule, each with its label.
    for (const Contract& contract : contracts)
        EXPECT_TRUE(contract.holds()) << contract.what;
}

// Every page walked from its path: the object the controllers hold is the one at the path that
// outside tools and the tests use, it is shown or hidden once the scene is loaded as the screens
// expect, and every
// part of it that a controller field refers to lies inside it, not in another page.
TEST_F(SceneContractTest, EveryPageHoldsItsControllersPartsAndStartsAsTheScreensExpect)
{
    // The path is looked up from outside, `held` is what a controller points at, and `parts` are
    // references that must lie somewhere below the page, at any depth.
    struct PageWalk {
        const char* path;
        SceneObject* held; // the page as a controller holds it, or none where none does
        bool shownAtStart;
        std::vector<SceneObject*> parts;
    };
    UiController& u = ui();
    WatchesPageInfo& w = page();
    WarningController& pop = *WarningController::Instance.get();
    const PageWalk pages[] = {
        {"Canvas/Templates",
         nullptr,
         false,
         {u.HomeItemTemplate.get(), u.ShopOrBrandPageItem.get(), u.CategoriesPageItem.get(),
          u.WatchesListPageItem.get(), w.WatchInfoItemTemplate.get(), u.FavoritesAndOrdersItemTemplate.get()}},
        {"Canvas/UIBackground/HomeObject", u.HomeObject.get(), true, {u.HomeItemContent.get()}},
        {"Canvas/UIBackground/CategoriesPage",
         u.CategoriesPage.get(),
         false,
         {u.CategoryContent.get(), ObjectOf(u.SearchInputFild), u.CategoryItemsContent.get(),
          u.CategoriesPageContent.get(), u.ShopPageContent.get(), u.BrandPageContent.get(), u.WatchesListPage.get(),
          ObjectOf(u.WatchesListNameText), ObjectOf(u.WatchesListBackButton), ObjectOf(u.WatchesListPlaceholder)}},
        {"Canvas/UIBackground/ProfilePgae",
         u.ProfilePgae.get(),
         false,
         {u.SignInPage.get(), u.SignUpPage.get(), u.ProfileMainPage.get(), ObjectOf(u.l_email), ObjectOf(u.l_password),
          ObjectOf(u.r_FullName), ObjectOf(u.r_email), ObjectOf(u.r_password), ObjectOf(u.r_cpassword),
          u.FavoritesOrdersController.get(), u.FavoritesConentScroll.get(), u.OrdersContentScroll.get(),
          ObjectOf(u.UserName), ObjectOf(u.UserEmail)}},
        {"Canvas/UIBackground/SettingsPage", u.SettingsPage.get(), false, {}},
        {"Canvas/AR3DPage", ar().AR3DPage.get(), false, {}},
        {"World3D", nullptr, true, {ar().ARObjectParentIn3D.get(), ObjectOf(ar().camera)}},
        // A first start (no help seen yet): the help shows and the menu waits for its skip.
        {"Canvas/BottomMenu",
         ar().BottomMenu.get(),
         false,
         {ObjectOf(u.HomeButton), ObjectOf(u.CategoriesButton), ObjectOf(u.ProfileButton), ObjectOf(u.SettingsButton)}},
        {"Canvas/WatchPage",
         w.WatchPage.get(),
         false,
         {ObjectOf(w.WatchNameText), ObjectOf(w.WatchPriceText), ObjectOf(w.WatchDetailsText),
          ObjectOf(w.WatchBuyButton), ObjectOf(w.WatchTryButton), w.WatchInfoPanelItemsContainer.get(),
          w.WatchesListContentView.get(), w.DownloadProgressInWatchPage.get(), ObjectOf(w.WatchPicture),
          w.WatchModelView.get()}},
        {"Canvas/settingsPanel", u.settingsPanel.get(), true, {u.helpPanel.get(), ObjectOf(u.helpSkipButton)}},
        {"Canvas/PopUpObject",
         pop.PopUpObject.get(),
         false,
         {ObjectOf(pop.PopUpText), ObjectOf(pop.PopUpButton), pop.PopUpCloseButton.get(), ObjectOf(pop.PopUpImage)}},
    };
    for (const PageWalk& walk : pages) {
        SCOPED_TRACE(walk.path);
        SceneObject* found = engine.FindObject(walk.path);
        ASSERT_NE(found, nullptr);
        // The templates' holder and the 3D world have no controller reference to compare with, so
        // for them only the path, the start state and the parts are checked.
        if (walk.held) {
            EXPECT_EQ(found, walk.held);
        }
        // Reads the object's own switch and not whether its parents are shown, so a page cannot
        // pass as hidden merely because something above it is.
        EXPECT_EQ(found->activeSelf(), walk.shownAtStart);
        // An unset reference fails as well, since null is under nothing. The printed index counts
        // from zero in the table's list: "part 3" of the profile page is `l_email`.
        for (std::size_t i = 0; i < walk.parts.size(); ++i)
            EXPECT_TRUE(IsUnder(walk.parts[i], found)) << "part " << i;
    }
}

// The controls that act through a listener the scene gives them: each has exactly one (the
// Favorites and Orders tabs two: the underline's slide and the list they show).
TEST_F(SceneContractTest, EveryControlThatActsCarriesItsSceneListener)
{
    const std::string catalogue = "Canvas/UIBackground/CategoriesPage/CategoryContent/";
    const std::string profile = "Canvas/UIBackground/ProfilePgae/";
    // The number is the exact count expected on the button's click event. A new scene listener on
    // one of these controls needs its number raised here.
    const std::pair<std::string, std::size_t> controls[] = {
        {catalogue + "Categories", 1},
        {catalogue + "Shops", 1},
        {catalogue + "Brands", 1},
        {"Canvas/BottomMenu/HomeButton", 1},
        {"Canvas/BottomMenu/CategoriesButton", 1},
        {"Canvas/BottomMenu/ProfileButton", 1},
        {"Canvas/BottomMenu/SettingsButton", 1},
        {profile + "SignInPage/LogInButton", 1},
        {profile + "SignInPage/ToSignUp", 1},
        {profile + "SignUpPage/SignUpButton", 1},
        {profile + "SignUpPage/ToSignIn", 1},
        {profile + "ProfileMainPage/LogOutButton", 1},
        {profile + "ProfileMainPage/FavoritesOrdersController/Favorites", 2},
        {profile + "ProfileMainPage/FavoritesOrdersController/Orders", 2},
        {"Canvas/UIBackground/SettingsPage/List/ShowHelp", 1},
        {"Canvas/WatchPage/BackButton", 1},
        {"Canvas/settingsPanel/helpSkipButton", 1},
        {"Canvas/PopUpObject/Card/PopUpCloseButton", 1},
    };
    for (const auto& [path, listeners] : controls) {
        SCOPED_TRACE(path);
        SceneObject* object = engine.FindObject(path);
        // A wrong path and an object without a button both end up as null, so the one ASSERT below
        // covers the two cases.
        Button* button = object ? object->GetComponent<Button>() : nullptr;
        ASSERT_NE(button, nullptr);
        // Compared for equality, so a listener wired twice fails just as a missing one does; wired
        // twice, it would act twice on a single tap.
        EXPECT_EQ(button->onClick.sceneListenerCount(), listeners);
    }
}

// Every bool the code sets is a parameter of its machine and leads into the state of the same
// name, whose hook sets it back: otherwise the bool stays set and fires again later.
TEST_F(SceneContractTest, EveryAnimationBoolTheCodeSetsIsAOneShotTrigger)
{
    struct Machine {
        const char* what;
        AnimationStateMachine* machine;
        std::vector<const char*> bools;
    };
    UiController& u = ui();
    // Three tabs give 3 x 2 = 6 ordered moves, one bool for each. Header and contents are separate
    // machines that must both know all six names, so a new tab means new entries in both.
    const std::vector<const char*> tabs = {"CategoryToShop", "CategoryToBrand", "ShopToCategory",
                                           "ShopToBrand",    "BrandToCategory", "BrandToShop"};
    const Machine machines[] = {
        {"list switcher",
         u.CategoryWatchesListSwitcherAnimator.get(),
         {"FromCategoryToWatcheslist", "FromWatcheslistToCategory", "CategoriesSatandartState"}},
        {"tab header", u.CategoryContent->GetComponent<AnimationStateMachine>(), tabs},
        {"tab contents", u.CategoryItemsContent->GetComponent<AnimationStateMachine>(), tabs},
        {"favorites and orders",
         u.FavoritesOrdersController->GetComponent<AnimationStateMachine>(),
         {"FromFavoritesToOrders", "FromOrdersToFavorites"}},
    };
    for (const Machine& entry : machines) {
        SCOPED_TRACE(entry.what);
        ASSERT_NE(entry.machine, nullptr);
        // The controller is read through for every name below, so a machine without one has to
        // stop the test here.
        ASSERT_NE(entry.machine->controller(), nullptr);
        for (const char* name : entry.bools) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(entry.machine->HasParameter(name));
            // Only layer 0 is searched, and the state must have exactly the bool's name. A state
            // moved to another layer or renamed is reported as missing.
            const AnimationState* state = entry.machine->controller()->Layer(0).Find(name);
            ASSERT_NE(state, nullptr);
            bool resets = false;
            // One hook of the resetting type is enough, wherever it stands in the list, and other
            // hooks may sit beside it. The check reads the state's setup and does not play the
            // animation.
            for (const auto& hook : state->hooks)
                resets = resets || dynamic_cast<const CategoryContentChooserAnimatorController*>(hook.get()) != nullptr;
            EXPECT_TRUE(resets);
        }
    }
    // Its slides move the page's own watches list.
    EXPECT_EQ(&u.CategoryWatchesListSwitcherAnimator->object(), u.CategoriesPage.get());
}

} // namespace
