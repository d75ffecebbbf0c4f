// The profile page: the log-in and sign-up forms as cards, and the profile view with the name
// and e-mail, the Favorites and Orders tabs over their lists (each with an empty-list
// placeholder) and the log-out control.

#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"
#include "screens/CategoryContentChooserAnimatorController.h"

namespace velmoro::scene {

namespace {

using theme::kWidth;

// The underline's slide between the two tabs.
AnimationControllerPtr MakeFavoritesOrdersSwitcher()
{
    // Both slides share this one hook, because each is started by a bool that has to act as a
    // one-shot trigger. A bool that stayed set would keep meeting its any-state condition, and
    // with self-transitions allowed the slide could restart again and again.
    auto hook = std::make_shared<CategoryContentChooserAnimatorController>();
    auto switcher = std::make_shared<AnimationController>("FavoritesOrders");
    // Positions are offsets from the switcher's centre, where BuildProfilePage anchors the
    // underline, so a tab's centre lies a quarter of the width to either side: with a width of
    // 400, Favorites is at -100 and Orders at +100. The track finds its target by object name, so
    // "Underline" must match the name given there.
    switcher->AddState("Favorites").Track("Underline", AnimatedProperty::AnchoredPositionX, {{0, -kWidth / 4}});
    switcher->AddBool("FromFavoritesToOrders");
    switcher->AddBool("FromOrdersToFavorites");
    // Each slide ends where the opposite one begins, so switching back and forth joins up without
    // a jump.
    switcher->AddState("FromFavoritesToOrders")
        .Track("Underline", AnimatedProperty::AnchoredPositionX, {{0, -kWidth / 4}, {0.2f, kWidth / 4}})
        .Hook(hook);
    switcher->AddState("FromOrdersToFavorites")
        .Track("Underline", AnimatedProperty::AnchoredPositionX, {{0, kWidth / 4}, {0.2f, -kWidth / 4}})
        .Hook(hook);
    // State and bool carry the same name, so one string serves as both the target and the
    // condition. Starting from any state covers the resting Favorites state as well as the
    // opposite slide, and the self-transition lets a slide be played again while its own state is
    // still current.
    for (const char* name : {"FromFavoritesToOrders", "FromOrdersToFavorites"})
        switcher->AddAnyStateTransition(name, name).canTransitionToSelf = true;
    return switcher;
}

// Makes a form's card, whose height follows its contents: the column stacks whatever is added to
// the card in order of creation, and the fitter takes the column's preferred height. Callers
// therefore add fields and buttons from top to bottom and never position them.
SceneObject* FormCard(SceneObject& page, const std::string& name, const std::string& heading)
{
    RawImage* card = ui::CreateImage(page, name, theme::kSection);
    card->cornerRadius = theme::kCornerRadius;
    // The page title ends at 8 + 56 = 64, so a top of 72 leaves a gap of 8 below it. The height of
    // 0 is only a start, as the fitter sets it.
    TopBar(card->object(), 0, 72);
    // This must follow TopBar, which resets sizeDelta to the full width. The negative value takes
    // one margin off each side, as the pivot is in the middle.
    R(*card).sizeDelta = {-2 * theme::kMargin, 0};
    auto* column = card->object().AddComponent<VerticalLayoutGroup>();
    column->padding = {16, 16, 16, 16};
    column->spacing = theme::kGap;
    // The column sets its children's sizes, so a height written to a child's rect would not last.
    // That is why the helpers below give their heights through a LayoutSizeHint.
    column->childControlWidth = column->childControlHeight = true;
    column->childForceExpandWidth = true;
    card->object().AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    Label(card->object(), "Heading", heading, theme::kHeadingSize, theme::kAccent, true);
    return &card->object();
}

enum class Entry { Plain, Secret };

// Adds a field at the end of the card's column; Secret selects the password content type and Plain
// the standard one.
InputField* FormField(SceneObject& card, const std::string& name, const std::string& hint, Entry entry)
{
    InputField* input = ui::CreateInputField(card, name, hint,
                                             entry == Entry::Secret ? InputField::ContentType::Password
                                                                    : InputField::ContentType::Standard);
    input->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
    return input;
}

Button* PrimaryButton(SceneObject& card, const std::string& name, const std::string& caption)
{
    Button* button = ui::CreateButton(card, name, caption);
    button->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
    return button;
}

// A button that looks like a line of text: its background is clear at rest and only the
// accent-coloured caption shows. At 32 it is lower than the 44 of the fields and the primary
// button.
Button* LinkButton(SceneObject& card, const std::string& name, const std::string& caption)
{
    Button* button = ui::CreateButton(card, name, caption, Color::Clear(), theme::kAccent);
    button->colors.normalColor = Color::Clear();
    button->object().AddComponent<LayoutSizeHint>()->preferredHeight = 32;
    return button;
}

// An empty list's picture and line, as child 0 of the list's viewport; returns the viewport.
SceneObject* AddPlaceholder(ScrollView& list, TexturePtr picture, const std::string& line)
{
    // Relies on the viewport being the scroll view's first child, so call this once for each list,
    // after the scroll view is made.
    SceneObject* viewport = list.object().GetChild(0);
    SceneObject* empty = Rect(*viewport, "Placeholder");
    R(*empty).Stretch();
    RawImage* icon = Icon(*empty, "Icon", std::move(picture), 48);
    R(*icon).Place({0.5f, 1}, {0, -48}, {48, 48});
    TextLabel* text =
        Label(*empty, "Text", line, theme::kBodySize, theme::kSecondaryText, false, TextAlign::UpperCenter);
    // Anchored to the viewport's top edge with the pivot at the top, the line starts 112 below
    // that edge and stays 32 clear of each side, whatever the viewport's width.
    R(*text).SetAnchors({0, 1}, {1, 1});
    R(*text).pivot = {0.5f, 1};
    R(*text).anchoredPosition = {0, -112};
    R(*text).sizeDelta = {-64, 48};
    // Moves the placeholder in front of the content made with the scroll view, which gives the
    // order ProfilePage promises: placeholder at 0, rows' container at 1. Without it the two
    // indices would be swapped.
    empty->SetAsFirstSibling();
    return viewport;
}

} // namespace

// Builds the log-in card, the sign-up card and the profile view as siblings that share the same
// area of the page, so only one should be active at a time. As built that is the log-in card, and
// the page itself is inactive until it is opened.
ProfilePage BuildProfilePage(SceneObject& parent)
{
    ProfilePage parts;
    SceneObject* profile = Page(parent, "ProfilePgae");
    PageTitle(*profile, "Profile");

    parts.signIn = FormCard(*profile, "SignInPage", "Log in");
    parts.email = FormField(*parts.signIn, "l_email", "E-mail", Entry::Plain);
    parts.password = FormField(*parts.signIn, "l_password", "Password", Entry::Secret);
    parts.logIn = PrimaryButton(*parts.signIn, "LogInButton", "Log in");
    parts.toSignUp = LinkButton(*parts.signIn, "ToSignUp", "No account yet? Sign up");

    parts.signUp = FormCard(*profile, "SignUpPage", "Sign up");
    parts.fullName = FormField(*parts.signUp, "r_FullName", "Full name", Entry::Plain);
    parts.newEmail = FormField(*parts.signUp, "r_email", "E-mail", Entry::Plain);
    parts.newPassword = FormField(*parts.signUp, "r_password", "Password", Entry::Secret);
    parts.confirmPassword = FormField(*parts.signUp, "r_cpassword", "Repeat the password", Entry::Secret);
    parts.signUpButton = PrimaryButton(*parts.signUp, "SignUpButton", "Sign up");
    parts.toSignIn = LinkButton(*parts.signUp, "ToSignIn", "Have an account? Log in");
    parts.signUp->SetActive(false);

    // The profile view: name and e-mail, the favorites and orders tabs with their lists.
    SceneObject* main = Rect(*profile, "ProfileMainPage");
    // Starts at 72, level with the form cards, so the page title stays visible above all three
    // views.
    R(*main).Stretch(0, 0, 0, 72);
    parts.userName = Label(*main, "UserName", "", theme::kHeadingSize, theme::kAccent, true, TextAlign::MiddleLeft);
    TopBar(parts.userName->object(), 28, 0);
    R(*parts.userName).sizeDelta = {-2 * theme::kMargin, 28};
    parts.userEmail =
        Label(*main, "UserEmail", "", theme::kCaptionSize, theme::kSecondaryText, false, TextAlign::MiddleLeft);
    TopBar(parts.userEmail->object(), 22, 30);
    R(*parts.userEmail).sizeDelta = {-2 * theme::kMargin, 22};
    SceneObject* switcher = Rect(*main, "FavoritesOrdersController");
    // Vertical positions in this view count from its own top: the name takes 0 to 28, the e-mail
    // 30 to 52 and the tabs 64 to 108.
    TopBar(*switcher, 44, 64);
    Button* tabs[2] = {};
    const char* names[] = {"Favorites", "Orders"};
    for (int i = 0; i < 2; ++i) {
        tabs[i] = ui::CreateButton(*switcher, names[i], names[i], Color::Clear(), theme::kAccent);
        // Anchors split the switcher into halves: tab 0 spans 0 to 0.5 and tab 1 spans 0.5 to 1.
        // The zero sizeDelta makes each tab fill its half exactly.
        R(*tabs[i]).SetAnchors({0.5f * static_cast<float>(i), 0}, {0.5f * static_cast<float>(i + 1), 1});
        R(*tabs[i]).sizeDelta = {0, 0};
        tabs[i]->colors.normalColor = Color::Clear();
    }
    RawImage* underline = ui::CreateImage(*switcher, "Underline", theme::kAccent);
    R(*underline).anchorMin = R(*underline).anchorMax = {0.5f, 0};
    R(*underline).pivot = {0.5f, 0};
    // Half the width less 48 leaves 24 free at each end of the underline within its tab.
    R(*underline).sizeDelta = {kWidth / 2 - 48, 3};
    // Matches the Favorites state of the animation, and the favorites list is the one left active
    // below. Change the starting tab in all three places together.
    R(*underline).anchoredPosition = {-kWidth / 4, 0};
    switcher->AddComponent<AnimationStateMachine>(MakeFavoritesOrdersSwitcher());
    ScrollView* favorites = ui::CreateScrollView(*main, "FavoritesConentScroll", true, 0);
    // The list starts 8 below the tabs (108 + 8 = 116) and stops 56 above the bottom, which leaves
    // room for the log-out button: 8 below it, 40 high, 8 above.
    R(*favorites).Stretch(0, 56, 0, 116);
    favorites->object().AddComponent<Accessible>(AccessibleRole::List);
    ScrollView* orders = ui::CreateScrollView(*main, "OrdersContentScroll", true, 0);
    R(*orders).Stretch(0, 56, 0, 116);
    orders->object().AddComponent<Accessible>(AccessibleRole::List);
    // Both lists fill the same rectangle, so one has to be hidden.
    orders->object().SetActive(false);
    parts.logOut = ui::CreateButton(*main, "LogOutButton", "Log out", theme::kBackground, theme::kAccent);
    R(*parts.logOut).Place({0.5f, 0}, {0, 8}, {200, 40});
    // Need throws std::logic_error if the button's object has no RawImage, so a change in how
    // buttons are built shows up while the scene is being made.
    Need(parts.logOut->object().GetComponent<RawImage>()).outlineWidth = 2;
    Need(parts.logOut->object().GetComponent<RawImage>()).color = theme::kAccent;
    main->SetActive(false);

    parts.favoritesViewport = AddPlaceholder(*favorites, icons::Heart(theme::kLine),
                                             "No favorites yet. Tap the heart of a watch to keep it here.");
    parts.ordersViewport = AddPlaceholder(*orders, icons::Bag(theme::kLine), "No orders yet.");

    parts.page = profile;
    parts.main = main;
    parts.listSwitcher = switcher;
    parts.favoritesTab = tabs[0];
    parts.ordersTab = tabs[1];
    parts.favoritesScroll = &favorites->object();
    parts.ordersScroll = &orders->object();
    profile->SetActive(false);
    return parts;
}

} // namespace velmoro::scene
