// The screen controller's pages and bottom menu, the first-run help, and the small services
// that other controllers call: cleaning a container, fitting a picture's aspect ratio, driving a
// download-progress widget and switching the profile's favorites and orders.

#include "UiController.h"

#include "platform/Engine.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/StoredSettings.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "viewer/ARcontroller.h"

#include <cmath>
#include <cstdio>

namespace velmoro {

namespace {

// Null when no settings service is registered, so callers test the result before using it.
StoredSettings* Settings(Engine& engine) { return engine.services().TryGet<StoredSettings>(); }

void Show(const Ref<SceneObject>& object, bool shown)
{
    if (SceneObject* target = object.get())
        target->SetActive(shown);
}

} // namespace

ColorSet UiController::IdleMenuColors()
{
    ColorSet set;
    set.normalColor = theme::kBackground;
    set.highlightedColor = theme::kSection;
    set.pressedColor = theme::kLine;
    set.selectedColor = theme::kAccent;
    set.disabledColor = Color::Clear();
    set.colorMultiplier = 1.0f;
    set.fadeDuration = 0.0f;
    return set;
}

// Differs from the idle set in the normal colour alone, so both sets react alike to highlight,
// press and disable.
ColorSet UiController::CurrentMenuColors()
{
    ColorSet set = IdleMenuColors();
    set.normalColor = theme::kAccent;
    return set;
}

void UiController::Awake()
{
    Instance = this;
    // The skip control is wired on every start: the settings page can show the help again.
    if (Button* skip = VELMORO_NEED(helpSkipButton)) {
        skip->onClick.RemoveAllListeners();
        skip->onClick.AddListener(WeakAction(this, &UiController::SkipHelp));
    }
    StoredSettings* settings = Settings(engine());
    if (settings && settings->HasKey("WatchedHelpScreen"))
        return;
    Show(bottomPanel, false);
    Show(settingsPanel, true);
    Show(helpPanel, true);
}

// Skip always closes the help, also when it was shown again after the first run; the key is
// written once.
void UiController::SkipHelp()
{
    Show(settingsPanel, false);
    StoredSettings* settings = Settings(engine());
    if (settings && !settings->HasKey("WatchedHelpScreen"))
        settings->SetInt("WatchedHelpScreen", 1);
}

// Static, so it reaches the settings through Instance: before Awake has set it, or without a
// settings service, the answer is false. Only a stored value of exactly 1 counts as logged in.
bool UiController::isUserLoggedIn()
{
    UiController* ui = Instance.get();
    StoredSettings* settings = ui ? Settings(ui->engine()) : nullptr;
    return settings && settings->GetInt("logged_in", 0) == 1;
}

// ---------------------------------------------------------------------------------------------
// Bottom menu

void UiController::MenuButtonController(Button& button)
{
    if (&button == HomeButton.get())
        HomeButtonClicked();
    else if (&button == CategoriesButton.get())
        CategoriesButtonClicked();
    else if (&button == ProfileButton.get())
        ProfileButtonClicked();
    if (&button == SettingsButton.get())
        SettingsButtonClicked();
    // These two steps run for whichever button was passed, after the page switch. A button that is
    // none of the four changes no page but is still coloured and still closes an open viewer.
    ControlButtonsColor(button);
    SetDefaultsAfterAR(button);
}

void UiController::HomeButtonClicked()
{
    Show(HomeObject, true);
    Show(ProfilePgae, false);
    Show(CategoriesPage, false);
    Show(SettingsPage, false);
}

void UiController::ProfileButtonClicked()
{
    // Read once, so the sign-in page and the main profile page get opposite states and cannot both
    // be shown by this call.
    const bool loggedIn = isUserLoggedIn();
    Show(SignInPage, !loggedIn);
    Show(SignUpPage, false);
    Show(ProfileMainPage, loggedIn);
    Show(HomeObject, false);
    Show(ProfilePgae, true);
    Show(CategoriesPage, false);
    Show(SettingsPage, false);
}

void UiController::SettingsButtonClicked()
{
    Show(HomeObject, false);
    Show(ProfilePgae, false);
    Show(CategoriesPage, false);
    Show(SettingsPage, true);
}

void UiController::CategoriesButtonClicked()
{
    // The switcher stops where it is while the catalogue page is hidden, so its state tells
    // that the list is on screen only while the page shows. From any other page the catalogue
    // opens on its tabs.
    SceneObject* page = VELMORO_NEED(CategoriesPage);
    AnimationStateMachine* switcher = VELMORO_NEED(CategoryWatchesListSwitcherAnimator);
    if (page && page->activeInHierarchy() && switcher &&
        switcher->GetCurrentStateInfo(0).IsName("FromCategoryToWatcheslist"))
        SwitchBetweenWatchesListAndCategory();
    else
        ShowCategories(true);
}

void UiController::ControlButtonsColor(Button& button)
{
    // All four go idle first and the tapped one is coloured afterwards; in the other order the
    // loop would wipe its accent.
    for (const Ref<Button>& each : {HomeButton, CategoriesButton, ProfileButton, SettingsButton})
        if (Button* menu = each.get())
            menu->colors = IdleMenuColors();
    button.colors = CurrentMenuColors();
}

void UiController::SetDefaultsAfterAR(Button&)
{
    ARcontroller* ar = ARcontroller::Instance.get();
    SceneObject* background = ar ? ar->UIBackground.get() : nullptr;
    // The hidden UI background is the sign that the viewer is open. While it is active there is
    // nothing to close, so ordinary menu taps stop here.
    if (!background || background->activeSelf())
        return;
    // The viewer shows: leave it, in its 3D mode, without the model.
    ar->BackTo3DMode();
    background->SetActive(true);
    Show(ar->AR3DPage, false);
    if (SceneObject* model = ar->ARObject.get())
        model->Destroy();
    // Called last, when the background is back, the viewer page is hidden and the model has been
    // told to go.
    ar->AfterViewerClosed();
}

// ---------------------------------------------------------------------------------------------
// Services for other controllers

void UiController::CleanPage(Transform& page, int StartIndex)
{
    // Items copied from a template go back to it at the end of the frame, for the next page's
    // items to be made over instead of copied anew; anything else is destroyed.
    SceneObject& container = page.object();
    const std::size_t count = container.childCount();
    for (std::size_t i = StartIndex < 0 ? 0 : static_cast<std::size_t>(StartIndex); i < count; ++i)
        container.GetChild(i)->Recycle();
}

void UiController::ShowSignInForm()
{
    if (SceneObject* main = VELMORO_NEED(ProfileMainPage))
        main->SetActive(false);
    if (SceneObject* signIn = VELMORO_NEED(SignInPage))
        signIn->SetActive(true);
}

void UiController::ClearWatchesList()
{
    if (SceneObject* list = VELMORO_NEED(WatchesListPage))
        CleanPage(list->transform(), 0);
}

NextPageParts UiController::NextPagePlaceholders(CategoryState tab) const
{
    // Both or neither: a page with a part missing from the scene gets no placeholders (and the
    // missing field is logged here, where its name is).
    const auto both = [](SceneObject* item, SceneObject* content) {
        return item && content ? NextPageParts{item, content} : NextPageParts{};
    };
    switch (tab) {
    case CategoryState::Categories: return both(VELMORO_NEED(CategoriesPageItem), VELMORO_NEED(CategoriesPageContent));
    case CategoryState::Shops: return both(VELMORO_NEED(ShopOrBrandPageItem), VELMORO_NEED(ShopPageContent));
    case CategoryState::Brands: return both(VELMORO_NEED(ShopOrBrandPageItem), VELMORO_NEED(BrandPageContent));
    case CategoryState::Watches: return both(VELMORO_NEED(WatchesListPageItem), VELMORO_NEED(WatchesListPage));
    }
    return {};
}

void UiController::ScrollToTop(SceneObject* inside)
{
    ScrollView* scroll = inside ? inside->GetComponentInParent<ScrollView>() : nullptr;
    if (!scroll)
        return;
    // Any glide is stopped before the jump, or it could carry the view away from the top again.
    // Position 1 is the top, 0 the bottom.
    scroll->StopMovement();
    scroll->SetVerticalNormalizedPosition(1.0f);
}

void UiController::CalculateAndSetAspectRatio(RawImage& image)
{
    auto* fitter = image.object().GetComponent<AspectRatioFitter>();
    // The height test guards the division below. An image without a usable texture keeps the ratio
    // its fitter already has; an 800 by 400 texture gives 2.0.
    if (!fitter || !image.texture || image.texture->height() <= 0)
        return;
    fitter->SetAspectRatio(static_cast<float>(image.texture->width()) / static_cast<float>(image.texture->height()));
}

void UiController::DownloadProgressSetDefaults(SceneObject* progressObject)
{
    // The widget's layout is fixed by child order: child 1 holds the fill and child 2 the label.
    // An object with fewer than three children is left untouched, and stays hidden if it was.
    if (!progressObject || progressObject->childCount() < 3)
        return;
    if (auto* fill = progressObject->GetChild(1)->GetComponent<FilledImage>())
        fill->SetFillAmount(0.0f);
    if (auto* label = progressObject->GetChild(2)->GetComponent<TextLabel>())
        label->SetText("0%");
    progressObject->SetActive(true);
}

void UiController::DownloadProgressUpdate(SceneObject* progressObject, float value)
{
    if (!progressObject || progressObject->childCount() < 3)
        return;
    if (auto* fill = progressObject->GetChild(1)->GetComponent<FilledImage>())
        fill->SetFillAmount(value);
    if (auto* label = progressObject->GetChild(2)->GetComponent<TextLabel>()) {
        char text[32];
        // The value is a fraction, not a percentage: 0.456 fills 45.6% of the image and reads
        // "46%", as the format rounds to a whole number.
        std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(value) * 100.0);
        label->SetText(text);
    }
    progressObject->SetActive(true);
}

void UiController::ChangeFavoritesOrdersState(const std::string& goTo)
{
    if (goTo == currentFavoritesOrdersState)
        return;
    SceneObject* holder = VELMORO_NEED(FavoritesOrdersController);
    AnimationStateMachine* machine = holder ? holder->GetComponent<AnimationStateMachine>() : nullptr;
    if (machine) {
        if (goTo == "orders")
            machine->SetBool("FromFavoritesToOrders", true);
        else if (goTo == "favorites")
            machine->SetBool("FromOrdersToFavorites", true);
    }
    currentFavoritesOrdersState = goTo;
}

} // namespace velmoro
