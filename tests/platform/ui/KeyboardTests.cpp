// The keyboard and the hovering mouse: Tab between the fields on screen, Enter through a form
// to its button, Enter and Escape on the uncovered Confirm and Back buttons, and the highlight
// of a control under the mouse.

#include "tests/support/UiTestKit.h"

#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/UiBuilder.h"

#include <map>

using namespace velmoro;
using namespace velmoro::test;

namespace {

// A log-in form (two fields, its button, a link after it), a search field elsewhere, a back
// arrow, and a pop-up over everything with its action and its close control.
struct FormScene {
    // These pointers are set by Build and belong to the scene, so they are good only while the
    // fixture lives.
    InputField* email = nullptr;
    InputField* password = nullptr;
    InputField* search = nullptr;
    SceneObject* popUp = nullptr;
    // Presses by button name. Reading a missing name with [] adds it with a zero, so checks on
    // empty() or size() are meaningful only before such a read.
    std::map<std::string, int> pressed;

    // The name serves as path element, caption and key in the press counts. Leaving out the
    // shortcut gives the default value.
    Button* Make(SceneObject& parent, const std::string& name, Vector2 at, Button::KeyShortcut shortcut = {})
    {
        Button* button = ui::CreateButton(parent, name, name);
        ui::RectOf(button->object()).Place({0, 1}, at, {200, 40});
        button->shortcut = shortcut;
        // The name is copied because the parameter is gone when the click comes. The captured this
        // means that the struct must stay where it is while its buttons can be pressed.
        button->onClick.AddListener([this, name] { ++pressed[name]; });
        return button;
    }
    InputField* Field(SceneObject& parent, const std::string& name, Vector2 at)
    {
        InputField* field = ui::CreateInputField(parent, name, name);
        ui::RectOf(field->object()).Place({0, 1}, at, {300, 40});
        return field;
    }
    // Creation order is drawing order, so the pop-up comes last to cover everything. The two
    // fields and their buttons share the Form parent while Search stays outside it; Enter's
    // behaviour in the tests depends on that grouping.
    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        ui::RectOf(ui::CreateImage(*canvas, "Background")->object()).Stretch();
        Make(*canvas, "Back", {10, -10}, Button::KeyShortcut::Back);
        SceneObject* form = ui::CreateRect(*canvas, "Form");
        ui::RectOf(*form).Stretch();
        email = Field(*form, "Email", {20, -100});
        password = Field(*form, "Password", {20, -150});
        Make(*form, "LogIn", {20, -200});
        // Placed after LogIn so that a test can tell whether Enter picks the form's first button
        // or some other one.
        Make(*form, "SignUpLink", {20, -250});
        search = Field(*canvas, "Search", {20, -400});

        RawImage* dim = ui::CreateImage(*canvas, "PopUp", Color{0, 0, 0, 0.5f});
        ui::RectOf(dim->object()).Stretch();
        Make(dim->object(), "Action", {100, -600}, Button::KeyShortcut::Confirm);
        Make(dim->object(), "Close", {100, -650}, Button::KeyShortcut::Back);
        popUp = &dim->object();
        // Hidden at first; otherwise its full-screen image would cover the form and its buttons
        // would take Enter and Escape.
        popUp->SetActive(false);
    }
    InputField* focused(UiFixture& f) const { return f.ui->focusedField(); }
};

TEST(Keyboard, TabMovesThroughTheFieldsOnScreenBothWaysAndWraps)
{
    UiFixture f;
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    // The steps form one chain, each starting from the focus the last one left. The first starts
    // with no focus and lands on the first field; Tab wraps from Search to Email, and Shift+Tab
    // goes back the other way.
    const struct {
        bool shift;
        InputField* then;
    } steps[] = {{false, s.email}, {false, s.password}, {false, s.search},
                 {false, s.email}, {true, s.search},    {true, s.password}};
    for (const auto& step : steps) {
        f.Keys({Key::Tab}, step.shift);
        // A wrong focus stops the test here, as the later steps would start from the wrong field.
        ASSERT_EQ(s.focused(f), step.then) << (step.then ? step.then->object().name() : "none");
        EXPECT_TRUE(step.then->isFocused());
    }
    f.Type("secret");
    EXPECT_EQ(s.password->text(), "secret") << "typing goes to the field Tab reached";

    // Behind the pop-up nothing is reachable.
    s.popUp->SetActive(true);
    f.Step();
    // Takes the focus from the password field, so that the Tab starts from nothing. The press also
    // goes to Close, which here only counts it, so the pop-up stays open.
    f.Keys({Key::Escape});
    f.Keys({Key::Tab});
    EXPECT_EQ(s.focused(f), nullptr);
}

TEST(Keyboard, EnterGoesThroughTheFormToItsButton)
{
    UiFixture f;
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    std::vector<std::string> ended;
    s.email->onEndEdit.AddListener([&](const std::string& text) { ended.push_back(text); });

    f.Tap("Canvas/Form/Email");
    // The text and Enter go in together, yet the ended edit holds the full address: Enter acts
    // after the typed text, unlike the editing keys, which act before it.
    f.Type("zoe@example.com", {Key::Enter});
    EXPECT_EQ(ended, std::vector<std::string>{"zoe@example.com"});
    EXPECT_EQ(s.focused(f), s.password) << "Enter moves on to the next field of the form";
    // Safe to ask here because no count has been read with [] yet.
    EXPECT_TRUE(s.pressed.empty());
    f.Type("pw", {Key::Enter});
    EXPECT_EQ(s.pressed["LogIn"], 1) << "in the last field it presses the form's button";
    EXPECT_EQ(s.pressed.size(), 1u) << "only that one";
    EXPECT_EQ(s.focused(f), nullptr);

    // A field on its own only finishes; a lone Enter presses nothing while no pop-up shows.
    f.Tap("Canvas/Search");
    f.Keys({Key::Enter});
    EXPECT_EQ(s.focused(f), nullptr);
    // With no focus, Enter looks for a Confirm button, and the only one is inside the hidden
    // pop-up.
    f.Keys({Key::Enter});
    EXPECT_EQ(s.pressed.size(), 1u);
}

TEST(Keyboard, EnterAndEscapeWorkTheUncoveredShortcutButtons)
{
    UiFixture f;
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    // Two buttons have the Back shortcut, but Close is hidden with the pop-up, so the arrow is the
    // one that answers.
    f.Keys({Key::Escape});
    EXPECT_EQ(s.pressed["Back"], 1) << "the back arrow";
    f.Tap("Canvas/Form/Email");
    f.Keys({Key::Escape});
    EXPECT_EQ(s.focused(f), nullptr) << "Escape takes the focus from a field";
    // A single Escape does both: it ends the edit and still presses the button.
    EXPECT_EQ(s.pressed["Back"], 2);

    s.popUp->SetActive(true);
    // A frame has to pass before the keys, so that what covers what is worked out with the pop-up
    // showing.
    f.Step();
    f.Keys({Key::Escape});
    EXPECT_EQ(s.pressed["Close"], 1) << "the pop-up's close control, not the arrow under it";
    EXPECT_EQ(s.pressed["Back"], 2);
    f.Keys({Key::Enter});
    EXPECT_EQ(s.pressed["Action"], 1) << "the pop-up's action";

    // Hidden or disabled, a shortcut button is not pressed.
    f.Find("Canvas/PopUp/Close").SetActive(false);
    // The two ways of being unavailable are tried side by side: Close is hidden, Action stays
    // visible but disabled.
    f.Find("Canvas/PopUp/Action").GetComponent<Button>()->SetInteractable(false);
    f.Step();
    f.Keys({Key::Escape, Key::Enter});
    EXPECT_EQ(s.pressed["Close"], 1);
    EXPECT_EQ(s.pressed["Action"], 1);
    // With Close gone, Escape does not fall through to the arrow, because the dimmed image still
    // covers it.
    EXPECT_EQ(s.pressed["Back"], 2) << "still covered by the pop-up";
}

TEST(Hover, TheControlUnderTheMouseIsHighlightedUntilItLeavesOrIsPressed)
{
    UiFixture f;
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    Button& logIn = *f.Find("Canvas/Form/LogIn").GetComponent<Button>();
    Vector2 on = f.Center("Canvas/Form/LogIn");

    // The hover position is state of the feeder, set before the Step that delivers it.
    f.feeder.hover = on;
    f.Step();
    EXPECT_EQ(logIn.state(), Control::State::Highlighted);
    f.Press(on);
    // The mouse is still over the button, so Pressed has to win over Highlighted.
    EXPECT_EQ(logIn.state(), Control::State::Pressed);
    f.Release();
    f.Step();
    EXPECT_EQ(s.pressed["LogIn"], 1);
    EXPECT_EQ(logIn.state(), Control::State::Selected) << "a click selects it";
    // Clears the selection the click left behind, so the states that follow come from hovering
    // alone.
    f.Tap("Canvas/Background");
    f.feeder.hover = on;
    f.Step();
    EXPECT_EQ(logIn.state(), Control::State::Highlighted) << "hovered again after the press";
    f.feeder.hover = f.Center("Canvas/Background");
    f.Step();
    EXPECT_EQ(logIn.state(), Control::State::Normal);
    f.feeder.hover = on;
    f.Step();
    // No position at all is a different case from a position over something else, tried above;
    // both must end the highlight. The button is hovered again first so that there is one to end.
    f.feeder.hover.reset(); // the mouse left the window
    f.Step();
    EXPECT_EQ(logIn.state(), Control::State::Normal);
}

} // namespace
