// Buttons, toggles and colour sets as a user and the app's code meet them: listener lists kept
// apart, toggles that report every change, interactable flags, tints by state.

#include "tests/support/UiTestKit.h"

#include "platform/ui/AlphaGroup.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Theme.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// The colour the draw list paints the first quad of an object's rectangle with.
std::optional<Color> QuadColorAt(const UiSystem& ui, const Rect& rect)
{
    // Goes through the items in draw order and needs an exactly equal rectangle, so pass the
    // object's own screenRect. An empty result means that no such quad was drawn.
    for (const DrawItem& item : ui.drawList().items)
        if (item.kind == DrawItem::Kind::Quad && item.quad.rect == rect)
            return item.quad.color;
    return std::nullopt;
}

// One centred button of 200 by 60 on a canvas. Call Build inside Load; the pointer is null before
// that.
struct ButtonScene {
    Button* button = nullptr;
    void Build(Engine& engine, const char* name = "Button")
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        button = ui::CreateButton(*canvas, name, "Tap");
        ui::RectOf(button->object()).Place({0.5f, 0.5f}, {0, 0}, {200, 60});
        // Without a fade a tint is complete on the next frame, so tests can compare colours
        // exactly.
        button->colors.fadeDuration = 0.0f;
    }
};

TEST(Button, CodeRemovesOnlyItsOwnListenersAndSceneListenersRunFirst)
{
    UiFixture f;
    ButtonScene s;
    std::vector<std::string> calls;
    f.Load([&](Engine& e) {
        s.Build(e);
        s.button->onClick.AddSceneListener([&] { calls.push_back("scene"); });
    });
    s.button->onClick.AddListener([&] { calls.push_back("code 1"); });
    ListenerId second = s.button->onClick.AddListener([&] { calls.push_back("code 2"); });
    s.button->onClick.AddListener([&] { calls.push_back("code 3"); });
    // Removing by id takes out the middle listener and leaves the order of the others as it was.
    s.button->onClick.RemoveListener(second);
    f.Tap("Canvas/Button");
    EXPECT_EQ(calls, (std::vector<std::string>{"scene", "code 1", "code 3"}));

    calls.clear();
    // Clears the listeners added by code only; the scene's own wiring stays and still runs first.
    s.button->onClick.RemoveAllListeners();
    s.button->onClick.AddListener([&] { calls.push_back("rewired"); });
    f.Tap("Canvas/Button");
    EXPECT_EQ(calls, (std::vector<std::string>{"scene", "rewired"}));
    EXPECT_EQ(s.button->onClick.sceneListenerCount(), 1u);
    EXPECT_EQ(s.button->onClick.listenerCount(), 1u);
}

TEST(Button, AListenerThatThrowsAnythingLeavesTheOtherListenersAndTheNextTap)
{
    UiFixture f;
    ButtonScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    int clicks = 0;
    // One listener throws a bare int and one a standard exception, both ahead of the counting one.
    // Two taps must give two clicks, so neither the rest of the list nor the next tap is lost.
    s.button->onClick.AddListener([] { throw 5; });
    s.button->onClick.AddListener([] { throw std::runtime_error("broken"); });
    s.button->onClick.AddListener([&] { ++clicks; });
    f.Tap("Canvas/Button");
    f.Tap("Canvas/Button");
    EXPECT_EQ(clicks, 2);
}

TEST(Button, AListenerThatRewiresItsButtonTakesEffectOnTheNextClick)
{
    // The pop-up's button handler shows the next pop-up, which re-wires that same button.
    UiFixture f;
    ButtonScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    std::vector<std::string> calls;
    s.button->onClick.AddListener([&] {
        calls.push_back("first");
        // The running listener removes itself and then still uses its captures, so the event has
        // to keep it alive until it returns.
        s.button->onClick.RemoveAllListeners();
        s.button->onClick.AddListener([&] { calls.push_back("second"); });
    });
    f.Tap("Canvas/Button");
    f.Tap("Canvas/Button");
    // If the new listener already ran within the tap that added it, "second" would appear twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(Button, ACopyOfATemplateKeepsBothListenerListsPointingAtItsOwnObjects)
{
    UiFixture f;
    SceneObject* container = nullptr;
    SceneObject* templ = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        container = ui::CreateRect(*canvas, "List");
        // The list fills the canvas, so a copy placed in it sits at the centre just as the
        // template does.
        ui::RectOf(*container).Stretch();
        Button* button = ui::CreateButton(*canvas, "Item", "Item");
        templ = &button->object();
        ui::RectOf(*templ).Place({0.5f, 0.5f}, {0, 0}, {200, 60});
        SceneObject* badge = ui::CreateRect(*templ, "Badge");
        badge->SetActive(false);
        // The scene's wiring shows the item's own badge; code's wiring hides its caption.
        Ref<SceneObject> badgeRef = badge;
        // The listeners capture a Ref and not a plain pointer: the copy's references come to point
        // at its own badge and caption, while a raw pointer would still lead to the template.
        button->onClick.AddSceneListener([badgeRef] { badgeRef->SetActive(true); });
        Ref<SceneObject> caption = templ->Find("Text");
        button->onClick.AddListener([caption] { caption->SetActive(false); });
        // The template is hidden, so a copy starts hidden too and has to be activated before it
        // can be tapped.
        templ->SetActive(false);
    });
    SceneObject* copy = f.engine.Instantiate(*templ, container);
    copy->SetActive(true);
    f.Step();
    auto* copied = copy->GetComponent<Button>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->onClick.sceneListenerCount(), 1u);
    EXPECT_EQ(copied->onClick.listenerCount(), 1u);

    // The copy keeps the name "Item"; its path through "List" tells it from the template directly
    // under the canvas.
    f.Tap(f.Center("Canvas/List/Item"));
    EXPECT_TRUE(copy->Find("Badge")->activeSelf());
    EXPECT_FALSE(copy->Find("Text")->activeSelf());
    EXPECT_FALSE(templ->Find("Badge")->activeSelf()) << "the template's own objects are untouched";
    EXPECT_TRUE(templ->Find("Text")->activeSelf());

    // Copies do not share their lists: clearing the copy's code listeners leaves the template's in
    // place.
    copied->onClick.RemoveAllListeners();
    EXPECT_EQ(copied->onClick.sceneListenerCount(), 1u);
    EXPECT_EQ(templ->GetComponent<Button>()->onClick.listenerCount(), 1u);
}

TEST(Button, NoClickWhileNotInteractableByItsFlagOrItsGroup)
{
    UiFixture f;
    ButtonScene s;
    AlphaGroup* group = nullptr;
    f.Load([&](Engine& e) {
        s.Build(e);
        // The group sits on the canvas, above the button, so it acts on the button through the
        // hierarchy.
        group = s.button->object().parent()->AddComponent<AlphaGroup>();
    });
    int clicks = 0;
    s.button->onClick.AddListener([&] { ++clicks; });

    s.button->SetInteractable(false);
    f.Tap("Canvas/Button");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(s.button->state(), Control::State::Disabled);

    s.button->SetInteractable(true);
    // A plain field, so the button takes it into account only after a step. Its own flag is on
    // again here, which leaves the group as the only thing that blocks the tap.
    group->interactable = false;
    f.Step();
    f.Tap("Canvas/Button");
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(s.button->IsInteractable());

    group->interactable = true;
    f.Step();
    f.Tap("Canvas/Button");
    EXPECT_EQ(clicks, 1);
}

TEST(Button, ColourSetTintsTheGraphicByState)
{
    UiFixture f;
    ButtonScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    auto* image = s.button->object().GetComponent<RawImage>();
    // With a white base colour the painted colour is the tint itself.
    image->color = Color::White();
    const Color navy = theme::kAccent;
    const Color grey = Color::FromRgb(200, 200, 200);
    s.button->colors.normalColor = Color::White();
    s.button->colors.pressedColor = grey;
    s.button->colors.selectedColor = navy;
    s.button->colors.disabledColor = Color::Clear();
    f.Step(2);
    Rect rect = s.button->object().GetComponent<UiRect>()->screenRect();
    EXPECT_EQ(QuadColorAt(*f.ui, rect), Color::White());

    f.Press(f.Center("Canvas/Button"));
    f.Step();
    EXPECT_EQ(s.button->state(), Control::State::Pressed);
    EXPECT_EQ(QuadColorAt(*f.ui, rect), grey);
    f.Release();
    f.Step();
    // After the release the button remains selected, so it shows the selected colour and not the
    // normal one.
    EXPECT_EQ(s.button->state(), Control::State::Selected);
    EXPECT_EQ(QuadColorAt(*f.ui, rect), navy);

    s.button->SetInteractable(false);
    f.Step(2);
    // The quad is left out of the draw list altogether, so there is no colour to compare.
    EXPECT_FALSE(QuadColorAt(*f.ui, rect).has_value()) << "a transparent disabled tint draws nothing";
}

TEST(Button, TintFadesOverTheFadeDuration)
{
    UiFixture f;
    ButtonScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    auto* image = s.button->object().GetComponent<RawImage>();
    image->color = Color::White();
    s.button->colors.normalColor = Color::White();
    s.button->colors.pressedColor = Color::Black();
    // Replaces the zero fade from Build. It has to be set before the press that starts the fade.
    s.button->colors.fadeDuration = 0.5f;
    f.Step();
    f.Press(f.Center("Canvas/Button"));
    f.Step(14); // about a quarter second of the half-second fade
    // 14 frames are 0.23 s, a bit under half of the fade, so red has dropped from 1 to roughly
    // 0.53.
    EXPECT_GT(image->tint().r, 0.3f);
    EXPECT_LT(image->tint().r, 0.7f);
    f.Step(30);
    // 44 frames are past the half second; the tint ends exactly on black and does not overshoot.
    EXPECT_EQ(image->tint(), Color::Black());
}

TEST(Toggle, ChangeListenersHearEveryChangeFromTapsAndFromCode)
{
    UiFixture f;
    Toggle* toggle = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        toggle = ui::CreateToggle(*canvas, "Favorite", "Favorite");
    });
    std::vector<bool> heard;
    toggle->onValueChanged.AddListener([&](bool on) { heard.push_back(on); });
    // The check mark is a separate object that the toggle shows or hides with its value.
    SceneObject* check = toggle->graphic.get();
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->activeSelf());

    toggle->SetIsOn(true); // code sets it: heard
    toggle->SetIsOn(true); // no change: not heard
    EXPECT_TRUE(check->activeSelf());
    f.Tap("Canvas/Favorite"); // a tap flips it
    EXPECT_FALSE(toggle->isOn());
    // Changes the value and the check mark but tells no listener.
    toggle->SetIsOnWithoutNotify(true);
    EXPECT_TRUE(check->activeSelf());
    f.Tap("Canvas/Favorite");
    // True comes from code and the first false from a tap. The silent change back to true is
    // missing, so the second tap reports false again.
    EXPECT_EQ(heard, (std::vector<bool>{true, false, false}));

    toggle->SetInteractable(false);
    f.Tap("Canvas/Favorite");
    EXPECT_EQ(heard.size(), 3u) << "a toggle that is not interactable ignores taps";
    // The last tap that counted left the toggle off, so this is a real change and is reported.
    toggle->SetIsOn(true);
    EXPECT_EQ(heard.size(), 4u) << "code still sets it";
}

} // namespace
