// The keyboard and the hovering mouse: Tab through the controls on screen with the focus ring,
// a pop-up holding the focus, arrows in a grid and a strip, Enter and Space on the focused
// control, Enter through a form to its button, Enter and Escape on the uncovered Confirm and Back
// buttons, and the highlight of a control under the mouse.

#include "tests/support/UiTestKit.h"

#include "platform/ui/Button.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectClip.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Theme.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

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

// The focus ring drawn this frame: an accent outline around the focused control, over all the
// rest, or none.
std::optional<Rect> FocusRing(UiFixture& f)
{
    const std::vector<DrawItem>& items = f.ui->drawList().items;
    if (items.empty())
        return std::nullopt;
    const DrawItem& item = items.back();
    if (item.kind == DrawItem::Kind::Quad && item.quad.outlineWidth > 0.0f && item.quad.color == theme::kAccent)
        return item.quad.rect;
    return std::nullopt;
}

bool RingAround(UiFixture& f, const std::string& path)
{
    std::optional<Rect> ring = FocusRing(f);
    const Rect& r = f.Find(path).GetComponent<UiRect>()->screenRect();
    return ring && ring->x < r.x && ring->y < r.y && ring->xMax() > r.xMax() && ring->yMax() > r.yMax() &&
        ring->x > r.x - 10 && ring->xMax() < r.xMax() + 10;
}

TEST(Keyboard, TabMovesThroughEveryControlOnScreenInReadingOrderBothWaysAndWraps)
{
    UiFixture f;
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    EXPECT_EQ(f.ui->focusedControl(), nullptr);
    EXPECT_FALSE(FocusRing(f)) << "no ring before the keyboard is used";
    const struct {
        bool shift;
        const char* then;
    } steps[] = {{false, "Canvas/Back"},       {false, "Canvas/Form/Email"},      {false, "Canvas/Form/Password"},
                 {false, "Canvas/Form/LogIn"}, {false, "Canvas/Form/SignUpLink"}, {false, "Canvas/Search"},
                 {false, "Canvas/Back"},       {true, "Canvas/Search"},           {true, "Canvas/Form/SignUpLink"},
                 {true, "Canvas/Form/LogIn"},  {true, "Canvas/Form/Password"}};
    for (const auto& step : steps) {
        f.Keys({Key::Tab}, step.shift);
        ASSERT_EQ(f.ui->focusedControl(), &f.Find(step.then)) << step.then;
        EXPECT_TRUE(RingAround(f, step.then)) << "the ring shows around " << step.then;
        InputField* field = f.Find(step.then).GetComponent<InputField>();
        EXPECT_EQ(s.focused(f), field) << "a field that takes the focus is open for typing, and only that one";
        if (field) {
            EXPECT_TRUE(field->isFocused());
        }
    }
    f.Type("secret");
    EXPECT_EQ(s.password->text(), "secret") << "typing goes to the field Tab reached";
    EXPECT_TRUE(s.pressed.empty()) << "moving the focus presses nothing";

    // A tap hides the ring and gives the focus to what it pressed; Tab goes on from there.
    f.Tap("Canvas/Form/LogIn");
    EXPECT_EQ(s.pressed["LogIn"], 1);
    EXPECT_FALSE(FocusRing(f)) << "no ring after a click";
    f.Keys({Key::Tab});
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Form/SignUpLink"));
    EXPECT_TRUE(RingAround(f, "Canvas/Form/SignUpLink"));
}

TEST(Keyboard, APopUpHoldsTheFocusAndGivesItBackToTheControlItCovered)
{
    UiFixture f;
    FormScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    f.Keys({Key::Tab});
    f.Keys({Key::Tab});
    f.Keys({Key::Tab}); // the password field
    ASSERT_EQ(s.focused(f), s.password);

    s.popUp->SetActive(true);
    f.Step();
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/PopUp/Action")) << "the pop-up's action takes the focus";
    EXPECT_TRUE(RingAround(f, "Canvas/PopUp/Action"));
    EXPECT_EQ(s.focused(f), nullptr) << "the field under the pop-up stops taking the keys";
    f.Type("xyz");
    EXPECT_EQ(s.password->text(), "");
    for (const char* then : {"Canvas/PopUp/Close", "Canvas/PopUp/Action", "Canvas/PopUp/Close"}) {
        f.Keys({Key::Tab});
        EXPECT_EQ(f.ui->focusedControl(), &f.Find(then)) << "Tab stays inside the pop-up: " << then;
    }
    f.Keys({Key::Tab}, true);
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/PopUp/Action"));

    // Space presses the focused button; the pop-up goes and the focus is back on the field.
    f.Keys({Key::Space});
    EXPECT_EQ(s.pressed["Action"], 1);
    s.popUp->SetActive(false);
    f.Step();
    EXPECT_EQ(f.ui->focusedControl(), &s.password->object());
    EXPECT_TRUE(s.password->isFocused()) << "open for typing again";
    EXPECT_TRUE(RingAround(f, "Canvas/Form/Password"));

    // Once the covered control is gone by then, the focus does not come back to it.
    f.Keys({Key::Tab}, true); // the e-mail field
    s.popUp->SetActive(true);
    f.Step();
    s.email->object().SetActive(false);
    s.popUp->SetActive(false);
    f.Step();
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Back")) << "the first control of the page instead";
    EXPECT_TRUE(RingAround(f, "Canvas/Back"));
}

// Two pages switched by a menu strip at the bottom; the first page holds a grid of tiles in a
// scroll view, taller than its viewport, a heart toggle, a hidden and a disabled button.
struct ShopScene {
    SceneObject* pageA = nullptr;
    SceneObject* pageB = nullptr;
    SceneObject* grid = nullptr;
    Toggle* heart = nullptr;
    std::map<std::string, int> pressed;

    Button* Make(SceneObject& parent, const std::string& name)
    {
        Button* button = ui::CreateButton(parent, name, name);
        button->onClick.AddListener([this, name] { ++pressed[name]; });
        return button;
    }
    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        ui::RectOf(ui::CreateImage(*canvas, "Background")->object()).Stretch();
        pageA = ui::CreateRect(*canvas, "PageA");
        ui::RectOf(*pageA).Stretch(0, 80, 0, 0);
        heart = ui::CreateToggle(*pageA, "Heart", "Heart");
        ui::RectOf(heart->object()).Place({0, 1}, {20, -20}, {120, 40});
        Button* hidden = Make(*pageA, "Hidden");
        ui::RectOf(hidden->object()).Place({0, 1}, {160, -20}, {100, 40});
        hidden->object().SetActive(false);
        Button* disabled = Make(*pageA, "Disabled");
        ui::RectOf(disabled->object()).Place({0, 1}, {280, -20}, {100, 40});
        disabled->SetInteractable(false);
        ScrollView* scroll = ui::CreateScrollView(*pageA, "Tiles");
        ui::RectOf(scroll->object()).Stretch(0, 0, 0, 80);
        grid = &scroll->content->object();
        grid->GetComponent<VerticalLayoutGroup>()->SetEnabled(false);
        auto* cells = grid->AddComponent<GridLayoutGroup>();
        cells->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
        cells->constraintCount = 3;
        cells->cellSize = {120, 150};
        for (int i = 0; i < 18; ++i)
            Make(*grid, "T" + std::to_string(i));
        pageB = ui::CreateRect(*canvas, "PageB");
        ui::RectOf(*pageB).Stretch(0, 80, 0, 0);
        Make(*pageB, "B1")->object().GetComponent<UiRect>()->Place({0, 1}, {20, -20}, {120, 40});
        Make(*pageB, "B2")->object().GetComponent<UiRect>()->Place({0, 1}, {20, -80}, {120, 40});
        pageB->SetActive(false);

        SceneObject* menu = ui::CreateRect(*canvas, "Menu");
        ui::RectOf(*menu).SetAnchors({0, 0}, {1, 0});
        ui::RectOf(*menu).pivot = {0.5f, 0};
        ui::RectOf(*menu).sizeDelta = {0, 64};
        auto* row = menu->AddComponent<HorizontalLayoutGroup>();
        row->childControlWidth = row->childControlHeight = true;
        row->childForceExpandWidth = row->childForceExpandHeight = true;
        for (const char* name : {"ToA", "ToB"}) {
            Button* button = Make(*menu, name);
            bool toA = std::string(name) == "ToA";
            button->onClick.AddListener([this, toA] {
                pageA->SetActive(toA);
                pageB->SetActive(!toA);
            });
        }
    }
    SceneObject& Tile(int i) { return *grid->GetChild(static_cast<std::size_t>(i)); }
};

// A page with its first control at the top left and a tile at the right, clipped as a page is;
// a list that slides in from the right over it and away again, staying active off screen, with
// its back arrow and a row as wide as the list, the row's picture at its left end.
struct SlidingListScene {
    SceneObject* list = nullptr;
    bool closing = false;

    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        ui::RectOf(ui::CreateImage(*canvas, "Background")->object()).Stretch();
        SceneObject* page = ui::CreateRect(*canvas, "Page");
        ui::RectOf(*page).Stretch();
        page->AddComponent<RectClip>();
        ui::RectOf(ui::CreateButton(*page, "First", "First")->object()).Place({0, 1}, {10, -20}, {100, 40});
        Button* tile = ui::CreateButton(*page, "Tile", "Tile");
        ui::RectOf(tile->object()).Place({0, 1}, {300, -300}, {120, 150});
        tile->onClick.AddListener([this] { Slide(0.0f); });

        RawImage* sheet = ui::CreateImage(*page, "List");
        list = &sheet->object();
        ui::RectOf(*list).Stretch();
        Button* back = ui::CreateButton(*list, "Back", "Back");
        back->shortcut = Button::KeyShortcut::Back;
        ui::RectOf(back->object()).Place({0, 1}, {10, -20}, {44, 44});
        back->onClick.AddListener([this] { closing = true; });
        Button* row = ui::CreateButton(*list, "Row", "Row");
        UiRect& rowRect = ui::RectOf(row->object());
        rowRect.SetAnchors({0, 1}, {1, 1});
        rowRect.pivot = {0, 1};
        rowRect.sizeDelta = {0, 100};
        rowRect.anchoredPosition = {0, -100};
        ui::RectOf(ui::CreateButton(row->object(), "Picture", "")->object()).Place({0, 1}, {0, 0}, {90, 100});
        Slide(theme::kFrameSize.x);
    }
    void Slide(float x) { ui::RectOf(*list).anchoredPosition = {x, 0}; }
};

TEST(Keyboard, AListThatSlidesAwayGivesTheFocusBackToTheTileThatOpenedItAtAnyPace)
{
    // Where the list is, frame by frame, as it slides away: at 60 frames a second, in long
    // frames, and in one. At 0.6 of the way and on, the middle of what shows of the row is its
    // picture, while the list still covers the tile.
    const float width = theme::kFrameSize.x;
    const std::vector<std::pair<const char*, std::vector<float>>> paces = {
        {"smoothly", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}},
        {"in long frames", {0.4f, 0.7f, 1.0f}},
        {"with the row going before the tile is uncovered", {0.65f, 0.7f, 1.0f}},
        {"in one frame", {1.0f}},
    };
    for (const auto& [pace, steps] : paces) {
        SCOPED_TRACE(pace);
        UiFixture f;
        SlidingListScene s;
        f.Load([&](Engine& e) { s.Build(e); });
        SceneObject& tile = f.Find("Canvas/Page/Tile");
        for (int i = 0; i < 4 && f.ui->focusedControl() != &tile; ++i)
            f.Keys({Key::Tab});
        ASSERT_EQ(f.ui->focusedControl(), &tile);

        f.Keys({Key::Enter});
        ASSERT_TRUE(f.StepUntil([&] { return f.ui->focusedControl() == &f.Find("Canvas/Page/List/Back"); }, 10));
        f.Keys({Key::Tab});
        ASSERT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Page/List/Row"));

        f.Keys({Key::Close}); // Ctrl+W
        ASSERT_TRUE(s.closing);
        for (float step : steps) {
            s.Slide(step * width);
            f.Step();
        }
        EXPECT_TRUE(f.StepUntil([&] { return f.ui->focusedControl() == &tile; }, 30))
            << "not " << (f.ui->focusedControl() ? f.ui->focusedControl()->Path() : "none");
        EXPECT_TRUE(f.ui->focusVisible());
        EXPECT_TRUE(RingAround(f, "Canvas/Page/Tile"));
    }
}

TEST(Keyboard, ArrowsMoveWithinTheGridOrStripAndScrollTheFocusIntoView)
{
    UiFixture f;
    ShopScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    std::vector<std::string> order;
    for (SceneObject* control : f.ui->FocusableControls())
        order.push_back(control->name());
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "Heart") << "hidden and disabled controls take no focus";
    EXPECT_EQ(order[1], "T0");
    EXPECT_EQ(order.back(), "ToB") << "the menu last, as it reads";
    EXPECT_EQ(std::count(order.begin(), order.end(), "T17"), 1) << "tiles out of view count too";

    f.Keys({Key::Tab});
    f.Keys({Key::Tab});
    ASSERT_EQ(f.ui->focusedControl(), &s.Tile(0));
    const struct {
        Key key;
        int tile;
    } moves[] = {{Key::Right, 1}, {Key::Right, 2}, {Key::Right, 2}, {Key::Down, 5},
                 {Key::Left, 4},  {Key::Up, 1},    {Key::Down, 4},  {Key::Down, 7}};
    for (const auto& move : moves) {
        f.Keys({move.key});
        EXPECT_EQ(f.ui->focusedControl(), &s.Tile(move.tile)) << "to tile " << move.tile;
    }

    // Down past the viewport's end: the grid scrolls the tile into view.
    for (int i = 0; i < 3; ++i)
        f.Keys({Key::Down});
    ASSERT_EQ(f.ui->focusedControl(), &s.Tile(16));
    f.Step();
    EXPECT_TRUE(f.ui->IsDrawn(s.Tile(16)));
    const Rect& port = f.Find("Canvas/PageA/Tiles/Viewport").GetComponent<UiRect>()->screenRect();
    const Rect& tile = s.Tile(16).GetComponent<UiRect>()->screenRect();
    EXPECT_GE(tile.y, port.y) << "the whole tile shows";
    EXPECT_TRUE(RingAround(f, "Canvas/PageA/Tiles/Viewport/Content/T16"));
    f.Keys({Key::Down});
    EXPECT_EQ(f.ui->focusedControl(), &s.Tile(16)) << "the grid's last row: nothing further down in the grid";

    // In the menu strip the arrows go sideways.
    f.Keys({Key::Tab}, true);
    f.Keys({Key::Tab});
    f.Keys({Key::Tab});
    f.Keys({Key::Tab});
    ASSERT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Menu/ToA"));
    f.Keys({Key::Right});
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Menu/ToB"));
    f.Keys({Key::Left});
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Menu/ToA"));
    EXPECT_TRUE(s.pressed.empty());
}

// The controls that can take the focus are searched for again only when the page changed; every
// kind of change between two frames is still seen by the next Tab.
TEST(Keyboard, TheFocusOrderFollowsEveryChangeAndIsNotSearchedForWhileNothingChanges)
{
    UiFixture f;
    ShopScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    auto names = [&] {
        std::vector<std::string> out;
        for (SceneObject* control : f.ui->FocusableControls())
            out.push_back(control->name());
        return out;
    };
    auto has = [&](const std::string& name) {
        std::vector<std::string> all = names();
        return std::find(all.begin(), all.end(), name) != all.end();
    };
    const std::vector<std::string> first = names();
    const std::uint64_t skipped = f.ui->focusSearchesSkipped();
    f.Step(5);
    EXPECT_EQ(f.ui->focusSearchesSkipped(), skipped + 5) << "a page that stands still is not searched again";
    EXPECT_EQ(names(), first);

    SceneObject* cover = nullptr;
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<bool()> seen;
    } changes[] = {
        {"a tile out of view switched off", [&] { s.Tile(17).GetComponent<Button>()->SetInteractable(false); },
         [&] { return !has("T17"); }},
        {"and on again", [&] { s.Tile(17).GetComponent<Button>()->SetInteractable(true); }, [&] { return has("T17"); }},
        {"a hidden button shown", [&] { f.Find("Canvas/PageA/Hidden").SetActive(true); },
         [&] { return names()[1] == "Hidden"; }},
        {"a tile removed and one added",
         [&] {
             s.Tile(3).Destroy();
             s.Make(*s.grid, "T18");
         },
         [&] { return !has("T3") && has("T18"); }},
        {"the tiles scrolled",
         [&] { f.Find("Canvas/PageA/Tiles").GetComponent<ScrollView>()->SetVerticalNormalizedPosition(0); },
         [&] { return has("T0") && has("T18") && names()[1] == "Hidden"; }},
        {"a cover over the page",
         [&] {
             RawImage* over = ui::CreateImage(f.Find("Canvas"), "Cover", Color{0, 0, 0, 0.5f});
             ui::RectOf(over->object()).Stretch();
             cover = &over->object();
         },
         [&] { return names().empty(); }},
        {"the cover gone",
         [&] {
             cover->SetActive(false);
             cover->Destroy();
         },
         [&] { return has("T0") && has("ToB"); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        f.Step();
        EXPECT_TRUE(c.seen()) << ::testing::PrintToString(names());
    }
    // Tab goes through what the last search found, in order.
    const std::vector<std::string> order = names();
    ASSERT_GE(order.size(), 2u);
    f.Keys({Key::Tab});
    EXPECT_EQ(f.ui->focusedControl()->name(), order[0]);
    f.Keys({Key::Tab});
    EXPECT_EQ(f.ui->focusedControl()->name(), order[1]);
}

TEST(Keyboard, EnterAndSpaceWorkTheFocusedControlAndAPageOpenedSoTakesTheFocus)
{
    UiFixture f;
    ShopScene s;
    f.Load([&](Engine& e) { s.Build(e); });
    f.Keys({Key::Tab});
    ASSERT_EQ(f.ui->focusedControl(), &s.heart->object());
    f.Keys({Key::Space});
    EXPECT_TRUE(s.heart->isOn()) << "Space flips a toggle";
    f.Keys({Key::Enter});
    EXPECT_FALSE(s.heart->isOn()) << "and so does Enter";
    f.Keys({Key::Tab});
    f.Keys({Key::Enter});
    EXPECT_EQ(s.pressed["T0"], 1);
    f.Keys({Key::Space});
    EXPECT_EQ(s.pressed["T0"], 2);

    // The menu's button opens the other page: its first control takes the focus.
    f.Keys({Key::Tab}, true);
    f.Keys({Key::Tab}, true); // round to the menu's last button
    ASSERT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Menu/ToB"));
    f.Keys({Key::Enter});
    f.Step();
    EXPECT_TRUE(s.pageB->activeInHierarchy());
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/PageB/B1"));
    EXPECT_TRUE(RingAround(f, "Canvas/PageB/B1"));
    f.Keys({Key::Down});
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/PageB/B1")) << "loose buttons are no grid";

    // By the mouse, the page opens and the focus stays unseen on the button clicked.
    f.Tap("Canvas/Menu/ToA");
    EXPECT_TRUE(s.pageA->activeInHierarchy());
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Menu/ToA"));
    EXPECT_FALSE(FocusRing(f));
    EXPECT_EQ(s.pressed["T0"], 2);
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
