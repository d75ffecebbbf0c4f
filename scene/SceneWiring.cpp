#include "SceneWiring.h"

#include "account/Favorites.h"
#include "account/FavoritesRequestController.h"
#include "account/ProfilController.h"
#include "platform/Action.h"
#include "platform/Engine.h"
#include "platform/Paths.h"
#include "platform/SceneObject.h"
#include "platform/SystemOpener.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "screens/DeepLinkController.h"
#include "screens/HomeItemController.h"
#include "screens/MenuTint.h"
#include "screens/ScrollPageturner.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "screens/WatcheProperties.h"
#include "screens/WatchesPageInfo.h"
#include "service/PaginationController.h"
#include "service/RequestController.h"
#include "service/ServiceAddress.h"
#include "service/ServiceAddressSetting.h"
#include "viewer/ARcontroller.h"
#include "viewer/ArSourceSetting.h"
#include "viewer/ObjectRotation.h"
#include "viewer/ObjectRotationController.h"
#include "viewer/ScanMarkerPrompt.h"
#include "viewer/Screenshot.h"
#include "viewer/SocialController.h"
#include "viewer/TouchGesturesDetector.h"

#include <string>

namespace velmoro::scene {

namespace {

// Prepares the item templates and hands them out. The components of the home item and the watches
// row are added here with their references set, so whoever takes those templates finds them ready.
void WireTemplates(const SceneControllers& c, const ItemTemplates& t)
{
    auto* home = t.homeItem->AddComponent<HomeItemController>();
    home->LeftTittle = t.homeLeftTitle;
    home->RightTittle = t.homeRightTitle;
    home->loader = t.homeLoader; // it finds its picture (child 0) when it starts
    auto* properties = t.watchesRow->AddComponent<WatcheProperties>();
    properties->loader = t.watchesRowLoader;
    properties->tryWatche = t.watchesRowTryOn;

    c.ui->HomeItemTemplate = t.homeItem;
    c.ui->ShopOrBrandPageItem = t.shopOrBrandTile;
    c.ui->CategoriesPageItem = t.categoryTile;
    c.ui->WatchesListPageItem = t.watchesRow;
    c.ui->FavoritesAndOrdersItemTemplate = t.favoritesRow;
    c.watchPage->WatchInfoItemTemplate = t.watchInfoRow;
    c.favorites->FavoritesAndOrdersItemTemplate = t.favoritesRow;
}

void WireHome(const SceneControllers& c, const HomePage& home)
{
    c.ui->HomeObject = home.page;
    c.ui->HomeItemContent = home.feed;
    c.requests->loader = home.loader;
}

// Connects the tabs, the scrolling lists and the search field. The tab listener copies the
// object's name now, at wiring: renaming a tab in the page's builder changes what ChangeCategory
// gets, while renaming it later at run time does not.
void WireCatalogue(const SceneControllers& c, const CataloguePage& catalogue)
{
    // Each tab's name is the tab the screens change to.
    for (Button* tab : catalogue.tabs)
        tab->onClick.AddSceneListener(
            WeakAction(c.ui, [name = tab->object().name()](UiController& screens) { screens.ChangeCategory(name); }));
    for (ScrollView* grid : catalogue.grids)
        grid->object().AddComponent<PaginationScrollController>();
    catalogue.watchesScroll->object().AddComponent<PaginationScrollController>();
    catalogue.search->onSubmit.AddSceneListener(WeakAction(c.ui, &UiController::SearchWatches));

    c.ui->CategoriesPage = catalogue.page;
    c.ui->CategoryContent = catalogue.tabHeader;
    c.ui->SearchInputFild = catalogue.search;
    c.ui->CategoryItemsContent = catalogue.tabRow;
    c.ui->CategoriesPageContent = catalogue.categoriesContent;
    c.ui->ShopPageContent = catalogue.shopsContent;
    c.ui->BrandPageContent = catalogue.brandsContent;
    c.ui->WatchesListPage = catalogue.watchesContent;
    c.ui->WatchesListNameText = catalogue.watchesTitle;
    c.ui->WatchesListPlaceholder = catalogue.watchesPlaceholder;
    c.ui->WatchesListBackButton = catalogue.watchesBack;
    c.ui->CategoryWatchesListSwitcherAnimator = catalogue.listSwitcher;
}

// The account side: the forms and their switch, the profile view's tabs and lists, the log-in,
// sign-up and log-out buttons, and the favorites store's references.
void WireProfile(const SceneControllers& c, const ProfilePage& profile)
{
    // Both switch listeners copy these Refs, so they go on working after this function returns,
    // and each form is checked before use in case it is gone. After either click one form is
    // hidden and the other shown.
    Ref<SceneObject> signIn(profile.signIn), signUp(profile.signUp);
    profile.toSignUp->onClick.AddSceneListener([signIn, signUp] {
        if (signIn.get())
            signIn->SetActive(false);
        if (signUp.get())
            signUp->SetActive(true);
    });
    profile.toSignIn->onClick.AddSceneListener([signIn, signUp] {
        if (signUp.get())
            signUp->SetActive(false);
        if (signIn.get())
            signIn->SetActive(true);
    });

    // Each tab slides the underline and shows its own list.
    Ref<SceneObject> favorites(profile.favoritesScroll), orders(profile.ordersScroll);
    const std::pair<Button*, const char*> tabs[] = {{profile.favoritesTab, "favorites"}, {profile.ordersTab, "orders"}};
    for (const auto& [tab, side] : tabs) {
        // A tab gets two listeners: this one tells the screens controller which side was picked,
        // the next one swaps the lists themselves.
        tab->onClick.AddSceneListener(WeakAction(
            c.ui, [goTo = std::string(side)](UiController& screens) { screens.ChangeFavoritesOrdersState(goTo); }));
        // Worked out once per tab, not at the click. For favoritesTab it is false, so the
        // favorites list gets SetActive(true) and the orders list SetActive(false); for ordersTab
        // both are the other way round.
        const bool showOrders = tab == profile.ordersTab;
        tab->onClick.AddSceneListener([favorites, orders, showOrders] {
            if (SceneObject* list = favorites.get())
                list->SetActive(!showOrders);
            if (SceneObject* list = orders.get())
                list->SetActive(showOrders);
        });
    }

    profile.logIn->onClick.AddSceneListener(WeakAction(c.account, [](ProfilController& account) { account.LogIn(); }));
    profile.signUpButton->onClick.AddSceneListener(
        WeakAction(c.account, [](ProfilController& account) { account.SignUp(); }));
    profile.logOut->onClick.AddSceneListener(
        WeakAction(c.account, [](ProfilController& account) { account.LogOut(); }));

    c.ui->ProfilePgae = profile.page;
    c.ui->SignInPage = profile.signIn;
    c.ui->SignUpPage = profile.signUp;
    c.ui->ProfileMainPage = profile.main;
    // The l_ fields take the log-in inputs and the r_ fields below take those of a new account;
    // both groups have an email and a password, so they are easy to mix up.
    c.ui->l_email = profile.email;
    c.ui->l_password = profile.password;
    c.ui->r_FullName = profile.fullName;
    c.ui->r_email = profile.newEmail;
    c.ui->r_password = profile.newPassword;
    c.ui->r_cpassword = profile.confirmPassword;
    c.ui->FavoritesOrdersController = profile.listSwitcher;
    // The lists' viewports: the placeholder (child 0) and the rows' container (child 1).
    c.ui->FavoritesConentScroll = profile.favoritesViewport;
    c.ui->OrdersContentScroll = profile.ordersViewport;
    c.ui->UserName = profile.userName;
    c.ui->UserEmail = profile.userEmail;
    c.favorites->FavoritesConentScroll = profile.favoritesViewport;
}

void WireSettings(const SceneControllers& c, const SettingsPage& settings)
{
    // Shows the help again from its first page: the pager restarts when it is enabled.
    settings.showHelp->onClick.AddSceneListener(WeakAction(c.ui, [](UiController& screens) {
        if (SceneObject* panel = screens.settingsPanel.get())
            panel->SetActive(true);
        if (SceneObject* pager = screens.helpPanel.get()) {
            pager->SetActive(false);
            pager->SetActive(true);
        }
    }));
    c.ui->SettingsPage = settings.page;

    auto* arSource = settings.arSource->object().AddComponent<ArSourceSetting>();
    arSource->field = settings.arSource;
    arSource->choices = settings.arChoices;
    arSource->status = settings.arStatus;
    auto* service = settings.serviceUrl->object().AddComponent<ServiceAddressSetting>();
    service->field = settings.serviceUrl;
    service->status = settings.serviceStatus;
    // The sheet is opened in the desktop's picture viewer, from which it prints.
    settings.printMarker->onClick.AddSceneListener(WeakAction(c.ui, [](UiController& screens) {
        if (auto* opener = screens.engine().services().TryGet<SystemOpener>())
            (void)opener->OpenFile(Paths::ShareDir() / "velmoro-marker.png"); // a refusal is in the log
    }));
}

// Joins the AR controller to the 3D world, the marker world and the viewer page. It takes all the
// pages because it also needs the background and the watch page's preview.
void WireViewer(const SceneControllers& c, const ScenePages& pages)
{
    c.ar->UIBackground = pages.background;
    c.ar->AR3DPage = pages.viewer.page;
    c.ar->ARObjectParentIn3D = pages.world.modelHolder;
    c.ar->camera = pages.world.camera;
    // The watch page's preview shows what the AR camera draws.
    pages.watch.modelView->texture = pages.world.preview;

    const ViewerPage& viewer = pages.viewer;
    const ViewerWorld& world = pages.viewerWorld;
    c.ar->camera3D = world.camera3D;
    // The controller is given two parents for the model: the holder in the 3D world, set above,
    // and this one, which sits on the tracked marker.
    c.ar->ARObjectParentInAr = world.holderOnMarker;
    c.ar->CylinderMesh = world.cylinder;
    c.ar->scanMarker = viewer.scanMarker;
    c.ar->PhotoArButtonSwitchAnimator = viewer.photoArSwitch;

    // The tracking's events: the model's holder shows while the marker is tracked, and the
    // spin in the 3D holder rests while AR runs.
    world.tracking->onMarkerFound.AddSceneListener(WeakAction(c.ar, &ARcontroller::TrackingMarker));
    world.tracking->onMarkerLost.AddSceneListener(WeakAction(c.ar, &ARcontroller::LostTracking));
    // Looked up once, here, so the component must already be on the holder; if it is not found,
    // the listener below does nothing.
    Ref<ObjectRotationController> spin(pages.world.modelHolder->GetComponent<ObjectRotationController>());
    world.tracking->onTrackingEnabled.AddSceneListener([spin](bool enabled) {
        if (ObjectRotationController* rotation = spin.get())
            rotation->OnTrackingEngineEnabled(enabled);
    });

    auto* prompt = viewer.scanMarker->AddComponent<ScanMarkerPrompt>();
    prompt->promptCard = viewer.promptCard;
    prompt->promptText = viewer.promptText;
    prompt->noCameraCard = viewer.noCameraCard;
    prompt->noCameraText = viewer.noCameraText;
    for (Button* to3D : {viewer.view3D, viewer.noCameraView3D})
        to3D->onClick.AddSceneListener(WeakAction(c.ar, &ARcontroller::BackTo3DMode));
    // In the 3D view the button offers AR; in AR it offers a photo.
    viewer.photoAr->onClick.AddSceneListener(WeakAction(c.ar, [](ARcontroller& ar) {
        // This is one half of the button's work; WirePhotos adds the listener for the other.
        // Without this check a tap made to take a photo would also call TryWatcheInAR.
        if (!ar.isARMode())
            ar.TryWatcheInAR();
    }));
    // The preview and the viewer's first child turn and scale the model under the fingers.
    c.ar->rotateObjectIn3DMode = &pages.watch.preview->object();
    pages.watch.preview->gesturesDetector = pages.world.gesturesDetector;
    pages.viewer.touchArea->gesturesDetector = pages.world.gesturesDetector;
}

// The photos of the try-on: the AR/photo button takes one in AR, the viewer's controls stay out
// of it, and its panel saves, shares or closes it; the invitation button shares the watch.
void WirePhotos(const SceneControllers& c, const ScenePages& pages)
{
    const ViewerPage& viewer = pages.viewer;
    const PhotoControls& photos = pages.photos;
    Screenshot& shot = *c.screenshot;
    // The bottom menu shows in the viewer too (a tap on it leaves the viewer).
    shot.UI = {&viewer.back->object(), &viewer.photoAr->object(), &photos.shareWatch->object(), viewer.scanMarker,
               pages.menu.menu};
    shot.UI_AfterScreenShot = photos.panel;
    shot.recordingCanvas = &viewer.photoAr->object();
    shot.preview = photos.preview;
    shot.saveButton = photos.save;
    // In AR the AR/photo button offers a photo (in the 3D view it enters AR, WireViewer).
    viewer.photoAr->onClick.AddSceneListener(WeakAction(
        c.screenshot,
        [](Screenshot& s, ARcontroller& mode) {
            if (mode.isARMode())
                s.TakeAShot();
        },
        Ref<ARcontroller>(c.ar)));

    photos.save->onClick.AddSceneListener(WeakAction(c.screenshot, [](Screenshot& s) { s.Save(false); }));
    photos.share->onClick.AddSceneListener(WeakAction(c.screenshot, &Screenshot::Share));
    // Closing the photo brings the photo control back.
    photos.close->onClick.AddSceneListener(WeakAction(c.screenshot, [](Screenshot& s) {
        s.Discard();
        if (SceneObject* panel = s.UI_AfterScreenShot.get())
            panel->SetActive(false);
        if (SceneObject* controls = s.recordingCanvas.get())
            controls->SetActive(true);
    }));
    photos.shareWatch->onClick.AddSceneListener(
        WeakAction(c.social, [](SocialController& social) { social.ShareStringToSocial(); }));
}

void WireMenu(const SceneControllers& c, const BottomMenu& menu)
{
    for (const BottomMenu::Entry* entry : {&menu.home, &menu.catalogue, &menu.profile, &menu.settings}) {
        Button* button = entry->button;
        // Home is the page shown first.
        button->colors = entry == &menu.home ? UiController::CurrentMenuColors() : UiController::IdleMenuColors();
        auto* tint = button->object().AddComponent<MenuTint>();
        tint->button = button;
        tint->icon = entry->icon;
        tint->caption = entry->caption;
        button->onClick.AddSceneListener(WeakAction(c.ui, &UiController::MenuButtonController, Ref<Button>(button)));
    }
    c.ui->HomeButton = menu.home.button;
    c.ui->CategoriesButton = menu.catalogue.button;
    c.ui->ProfileButton = menu.profile.button;
    c.ui->SettingsButton = menu.settings.button;
    c.ui->bottomPanel = menu.menu;
    c.ar->BottomMenu = menu.menu;
}

void WireWatchPage(const SceneControllers& c, const WatchPage& watch)
{
    // Closing the page: hide it and bring the bottom menu back.
    // The back control is on the page: while it can be tapped, the page is there.
    watch.back->onClick.AddSceneListener(WeakAction(
        c.ar,
        [](ARcontroller& controller, SceneObject& page) {
            page.SetActive(false);
            if (SceneObject* menu = controller.BottomMenu.get())
                menu->SetActive(true);
            // A download still running stops, the model goes, and its camera rests.
            controller.ClearAfterCloseWatchePage();
            if (Camera* camera = controller.camera.get())
                camera->SetEnabled(false);
        },
        Ref<SceneObject>(watch.page)));

    c.ui->DownloadProgressInWatchPage = watch.progress;
    c.watchPage->DownloadProgressInWatchPage = watch.progress;
    c.watchPage->WatchModelView = &watch.modelView->object();
    c.watchPage->WatchPage = watch.page;
    c.watchPage->WatchNameText = watch.name;
    c.watchPage->WatchPriceText = watch.price;
    c.watchPage->WatchBuyButton = watch.buy;
    c.watchPage->WatchTryButton = watch.tryOn;
    c.watchPage->WatchDetailsText = watch.description;
    c.watchPage->WatchInfoPanelItemsContainer = watch.infoPanel;
    c.watchPage->WatchesListContentView = watch.details;
    c.watchPage->WatchPicture = watch.picture;
}

void WireHelp(const SceneControllers& c, const HelpPages& help)
{
    auto* turner = help.pager->object().AddComponent<ScrollPageturner>();
    turner->Dotes = help.dots;
    turner->dote = help.highlight;
    turner->HelpTexts = help.texts;
    // The skip control also brings the bottom menu back.
    help.skip->onClick.AddSceneListener(WeakAction(c.ui, [](UiController& screens) {
        if (SceneObject* menu = screens.bottomPanel.get())
            menu->SetActive(true);
    }));
    c.ui->settingsPanel = help.overlay;
    // WireSettings turns this object off and on to restart the pager, so it must be the object the
    // pager component sits on or one above it.
    c.ui->helpPanel = help.panel;
    c.ui->helpSkipButton = help.skip;
}

void WirePopUp(const SceneControllers& c, const PopUp& popUp)
{
    popUp.close->onClick.AddSceneListener(
        WeakAction(c.warning, [](WarningController& warning) { warning.ClosePopUp(); }));
    c.warning->PopUpObject = popUp.root;
    c.warning->PopUpText = popUp.text;
    c.warning->PopUpButton = popUp.button;
    c.warning->PopUpCloseButton = &popUp.close->object();
    c.warning->PopUpImage = popUp.picture;
    c.warning->noInternetConnection = popUp.noConnection;
    // The log-in picture is kept by the favorites store, not by the warning controller that holds
    // the pop-up's other parts.
    c.favorites->logInTexture = popUp.logIn;
}

} // namespace

SceneControllers CreateControllers(Engine& engine)
{
    SceneControllers c;
    SceneObject* controllers = engine.CreateObject("Controllers");
    c.requests = controllers->AddComponent<RequestController>(ServiceUrlOf(engine.services()));
    c.ui = controllers->AddComponent<UiController>();
    c.warning = controllers->AddComponent<WarningController>();
    c.watchPage = controllers->AddComponent<WatchesPageInfo>();
    c.pagination = controllers->AddComponent<PaginationController>();
    c.ar = controllers->AddComponent<ARcontroller>();
    c.account = controllers->AddComponent<ProfilController>();
    c.favorites = controllers->AddComponent<Favorites>();
    controllers->AddComponent<FavoritesRequestController>();
    c.screenshot = controllers->AddComponent<Screenshot>();
    c.social = controllers->AddComponent<SocialController>();
    engine.CreateObject("DeepLinkController")->AddComponent<DeepLinkController>();
    return c;
}

void WireScene(const SceneControllers& c, const ScenePages& pages)
{
    // The service client's ports: the account renews lapsed sessions, the screens show what the
    // requests bring, the pop-up their failures, and the viewer takes the downloaded model.
    c.requests->session = c.account;
    c.requests->screens = c.ui;
    c.requests->popUp = c.warning;
    c.requests->viewer = c.ar;
    c.pagination->screens = c.ui;
    // The screens' port to the favorites store, and the viewer's to the screens.
    c.ui->favorites = c.favorites;
    c.ar->screens = c.ui;
    c.ui->imageLoaderAnimator = pages.imageLoader;
    WireTemplates(c, pages.templates);
    WireHome(c, pages.home);
    WireCatalogue(c, pages.catalogue);
    WireProfile(c, pages.profile);
    WireSettings(c, pages.settings);
    WireViewer(c, pages);
    WirePhotos(c, pages);
    WireMenu(c, pages.menu);
    WireWatchPage(c, pages.watch);
    WireHelp(c, pages.help);
    WirePopUp(c, pages.popUp);
}

} // namespace velmoro::scene
