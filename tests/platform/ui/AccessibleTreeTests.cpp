// What the toolkit hands a screen reader: roles, names and states of the controls and labels on
// screen (icon-only controls by the names the scene gives them, a toggle by its state, a
// password without its text), the keyboard's focus, ids that hold while an object lives, and
// the reader's requests, which reach only what a person could reach. The D-Bus side is read by
// a real reader in tests/app/screen-reader-check.py.

#include "tests/support/UiTestKit.h"

#include "platform/Accessibility.h"
#include "platform/SceneObject.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"

#include <map>
#include <string>
#include <utility>

using namespace velmoro;
using namespace velmoro::test;
namespace st = velmoro::accessible_state;

namespace {

// Plays the screen reader's side of the publisher. It keeps the snapshots it is given in order,
// and hands over whatever requests a test has queued the next time they are taken. Tests act on
// the scene, step the fixture, then look at the newest snapshot.
class RecordingPublisher final : public AccessibilityPublisher {
public:
    bool wanted = true;
    std::vector<AccessibleTree> trees;
    std::vector<AccessibleRequest> requests;

    bool Wanted() const override { return wanted; }
    void Publish(AccessibleTree tree) override { trees.push_back(std::move(tree)); }
    // Taking the requests leaves the queue empty, so a queued request is delivered once. If they
    // stayed queued, later steps would repeat an activation and the press counts in the tests
    // would climb.
    std::vector<AccessibleRequest> TakeRequests() override { return std::exchange(requests, {}); }

    // Needs at least one published snapshot, as back() on an empty vector is undefined. The
    // lookups by path and by name go through here and need the same.
    const AccessibleTree& last() const { return trees.back(); }
    // The node of the last snapshot published for the object at `path`, or null.
    const AccessibleNode* At(const std::string& path) const
    {
        // The pointer returned is into the snapshot that is newest now. It does not follow later
        // changes, so tests look a node up again after a step.
        for (const AccessibleNode& node : last().nodes)
            if (node.path == path)
                return &node;
        return nullptr;
    }
    const AccessibleNode* Named(const std::string& name) const
    {
        for (const AccessibleNode& node : last().nodes)
            if (node.name == name)
                return &node;
        return nullptr;
    }
};

// Builds one canvas with a sample of each case the tests look for, and keeps the pointers and
// press counts they use afterwards. The click listeners capture this, so the object must stay
// where it is for as long as its buttons can be pressed.
struct ShopScene {
    // Presses by button name. Reading a name that was never pressed adds it with a count of 0.
    std::map<std::string, int> pressed;
    Toggle* heart = nullptr;
    SceneObject* popUp = nullptr;
    SceneObject* list = nullptr;

    // The one name serves as object name, label text and key into the press counts, so names must
    // differ for the counts to stay apart.
    Button* Make(SceneObject& parent, const std::string& name, Vector2 at)
    {
        Button* button = ui::CreateButton(parent, name, name);
        // The anchor {0, 1} is the parent's top left with y pointing up, so places further down
        // have a negative y.
        ui::RectOf(button->object()).Place({0, 1}, at, {160, 40});
        // The name is captured by value because the listener runs long after the caller's string
        // is gone.
        button->onClick.AddListener([this, name] { ++pressed[name]; });
        return button;
    }
    void Build(Engine& engine)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        ui::RectOf(ui::CreateImage(*canvas, "Background")->object()).Stretch();

        // An icon-only back arrow, named by the scene.
        RawImage* area = ui::CreateImage(*canvas, "Back", Color::Clear());
        // Offset {8, -8} from the top left is what the first test expects to read as bounds x 8, y
        // 8, since published places count y downwards.
        ui::RectOf(area->object()).Place({0, 1}, {8, -8}, {44, 44});
        area->object().AddComponent<Button>()->onClick.AddListener([this] { ++pressed["Back"]; });
        RawImage* arrow = ui::CreateImage(area->object(), "Icon");
        // The icon takes no hits itself, which leaves the clear 44 by 44 area around it as the
        // target.
        arrow->raycastTarget = false;
        area->object().AddComponent<Accessible>("Back");

        TextLabel* title = ui::CreateLabel(*canvas, "Title", "Regent 44", 24);
        ui::RectOf(title->object()).Place({0, 1}, {60, -10}, {300, 30});
        // Overrides the role a text label gets otherwise; the price below has no such component
        // and reads as a plain label.
        title->object().AddComponent<Accessible>(AccessibleRole::Heading);
        TextLabel* price = ui::CreateLabel(*canvas, "Price", "€2,100");
        ui::RectOf(price->object()).Place({0, 1}, {60, -44}, {300, 20});
        ui::RectOf(ui::CreateLabel(*canvas, "Empty", "")->object()).Place({0, 1}, {60, -70}, {300, 20});
        ui::RectOf(ui::CreateImage(*canvas, "Decoration")->object()).Place({0, 1}, {60, -100}, {20, 20});

        RawImage* heartArea = ui::CreateImage(*canvas, "Heart", Color::Clear());
        ui::RectOf(heartArea->object()).Place({0, 1}, {300, -100}, {32, 32});
        heart = heartArea->object().AddComponent<Toggle>();
        auto* spoken = heartArea->object().AddComponent<Accessible>("Add to favorites");
        // Replaces the spoken name while the toggle is on, so the name tells what a press would do
        // next.
        spoken->nameWhenOn = "Remove from favorites";

        Make(*canvas, "Buy", {20, -140});
        InputField* email = ui::CreateInputField(*canvas, "Email", "E-mail");
        ui::RectOf(email->object()).Place({0, 1}, {20, -190}, {300, 40});
        email->SetText("demo@velmoro.example");
        InputField* password = ui::CreateInputField(*canvas, "Password", "Password", InputField::ContentType::Password);
        ui::RectOf(password->object()).Place({0, 1}, {20, -240}, {300, 40});
        // The word "secret" appears in no object's name or label, so finding it in a published
        // name would mean the password's text got out.
        password->SetText("secret words");

        SceneObject* hidden = ui::CreateRect(*canvas, "Hidden");
        ui::RectOf(*hidden).Stretch();
        // Set on the parent only. The button below it is an ordinary one, so its absence from the
        // tree shows that hiding covers the whole subtree.
        hidden->AddComponent<Accessible>()->hidden = true;
        Make(*hidden, "Unheard", {220, -140});

        ScrollView* scroll = ui::CreateScrollView(*canvas, "List", true, 0);
        ui::RectOf(scroll->object()).Place({0, 0}, {0, 0}, {430, 300});
        // With the pivot at the lower left, the 430 by 300 rect reaches up and right from the
        // canvas's bottom left corner.
        ui::RectOf(scroll->object()).pivot = {0, 0};
        scroll->object().AddComponent<Accessible>(AccessibleRole::List);
        // The rows go into the first child of the scroll view's first child. This depends on the
        // order in which CreateScrollView builds its objects.
        SceneObject& content = *scroll->object().GetChild(0)->GetChild(0);
        for (int i = 0; i < 20; ++i) {
            Button* row = ui::CreateButton(content, "Row" + std::to_string(i), "Row " + std::to_string(i));
            // Twenty rows of 60 make 1200 in a view 300 high, so Row 0 is in view at the start and
            // Row 19 is far outside it.
            row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 60;
        }
        list = &scroll->object();

        RawImage* dim = ui::CreateImage(*canvas, "PopUp", Color{0, 0, 0, 0.5f});
        ui::RectOf(dim->object()).Stretch();
        // No name is given here; the tests expect the alert to take its name from the message
        // label inside it.
        dim->object().AddComponent<Accessible>(AccessibleRole::Alert);
        TextLabel* message = ui::CreateLabel(dim->object(), "Message", "Watch not found.");
        ui::RectOf(message->object()).Place({0, 1}, {40, -500}, {300, 30});
        Make(dim->object(), "Ok", {100, -600})->shortcut = Button::KeyShortcut::Confirm;
        popUp = &dim->object();
        // Built last, so it lies over the other controls, and left inactive until a test switches
        // it on.
        popUp->SetActive(false);
    }
};

class AccessibleTreeTest : public testing::Test {
protected:
    // The publisher is registered before the scene loads, and the step afterwards gives each test
    // a first snapshot to read.
    void SetUp() override
    {
        f.engine.services().Set<AccessibilityPublisher>(&reader);
        f.Load([this](Engine& engine) { scene.Build(engine); });
        f.Step();
    }

    UiFixture f;
    RecordingPublisher reader;
    ShopScene scene;
};

TEST_F(AccessibleTreeTest, ControlsAndLabelsReadWithTheirRolesNamesAndStates)
{
    ASSERT_FALSE(reader.trees.empty());
    const AccessibleTree& tree = reader.last();
    // Node 0 is the frame, the root of the tree. Parents and children are indices into the same
    // node list, which is why a parent of 0 below means directly under the frame.
    ASSERT_EQ(tree.nodes[0].role, AccessibleRole::Frame);

    struct Case {
        const char* path;
        AccessibleRole role;
        const char* name;
        std::uint32_t states; // that must be set
    };
    const Case cases[] = {
        {"Canvas/Back", AccessibleRole::PushButton, "Back", st::kEnabled | st::kFocusable | st::kShowing},
        {"Canvas/Title", AccessibleRole::Heading, "Regent 44", st::kShowing},
        {"Canvas/Price", AccessibleRole::Label, "€2,100", st::kShowing},
        {"Canvas/Heart", AccessibleRole::ToggleButton, "Add to favorites", st::kCheckable | st::kFocusable},
        {"Canvas/Buy", AccessibleRole::PushButton, "Buy", st::kEnabled | st::kFocusable},
        {"Canvas/Email", AccessibleRole::Entry, "E-mail", st::kEditable | st::kFocusable},
        {"Canvas/Password", AccessibleRole::PasswordText, "Password", st::kEditable | st::kFocusable},
        {"Canvas/List", AccessibleRole::List, "", st::kShowing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const AccessibleNode* node = reader.At(c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role, c.role);
        EXPECT_EQ(node->name, c.name);
        // Only the listed bits are compared. Others may be set too, so a row need not name every
        // state its control has.
        EXPECT_EQ(node->states & c.states, c.states);
        EXPECT_EQ(node->parent, 0); // right under the frame: no published group between
        EXPECT_GT(node->bounds.width, 0.0f);
    }
    // Places are from the screen's top left.
    EXPECT_EQ(reader.At("Canvas/Back")->bounds.x, 8.0f);
    EXPECT_EQ(reader.At("Canvas/Back")->bounds.y, 8.0f);
    // A button's label names it and is not read again; a field reads its text, a password not.
    EXPECT_EQ(reader.At("Canvas/Buy/Text"), nullptr);
    EXPECT_TRUE(reader.At("Canvas/Buy")->children.empty());
    EXPECT_EQ(reader.At("Canvas/Email")->text, "demo@velmoro.example");
    EXPECT_EQ(reader.At("Canvas/Password")->text, "");
    for (const AccessibleNode& node : tree.nodes)
        EXPECT_EQ(node.name.find("secret"), std::string::npos) << node.path;
    // Decoration, empty labels, hidden subtrees and what is not active are left out.
    for (const char* path : {"Canvas/Decoration", "Canvas/Empty", "Canvas/Hidden/Unheard", "Canvas/PopUp"})
        EXPECT_EQ(reader.At(path), nullptr) << path;
    // The list holds its rows, those scrolled out of view too, which do not show.
    const AccessibleNode& list = *reader.At("Canvas/List");
    // Checked fatally, since front() and back() below need a list that is not empty.
    ASSERT_EQ(list.children.size(), 20u);
    const AccessibleNode& first = tree.nodes[static_cast<std::size_t>(list.children.front())];
    const AccessibleNode& lastRow = tree.nodes[static_cast<std::size_t>(list.children.back())];
    EXPECT_EQ(first.name, "Row 0");
    EXPECT_TRUE(first.states & st::kShowing);
    EXPECT_EQ(lastRow.name, "Row 19");
    // A row scrolled out of view loses kShowing but keeps kVisible: it is not switched off, only
    // outside the view.
    EXPECT_FALSE(lastRow.states & st::kShowing);
    EXPECT_TRUE(lastRow.states & st::kVisible);
}

TEST_F(AccessibleTreeTest, AToggleIsNamedForWhatItDoesAndReadsItsState)
{
    scene.heart->SetIsOn(true);
    // States are read from the snapshot, so a change to the toggle is seen only after a step has
    // published a new one.
    f.Step();
    const AccessibleNode* heart = reader.At("Canvas/Heart");
    ASSERT_NE(heart, nullptr);
    EXPECT_EQ(heart->name, "Remove from favorites");
    EXPECT_TRUE(heart->states & st::kChecked);
    scene.heart->SetIsOn(false);
    f.Step();
    EXPECT_EQ(reader.At("Canvas/Heart")->name, "Add to favorites");
    EXPECT_FALSE(reader.At("Canvas/Heart")->states & st::kChecked);
}

TEST_F(AccessibleTreeTest, TheFocusedStateFollowsTheKeyboardsFocus)
{
    // Collects every focused node, not just the first, so comparing with a list of one also proves
    // that nothing else claims the focus.
    auto focused = [&] {
        std::vector<std::string> out;
        for (const AccessibleNode& node : reader.last().nodes)
            if (node.states & st::kFocused)
                out.push_back(node.path);
        return out;
    };
    EXPECT_TRUE(focused().empty());
    f.Keys({Key::Tab});
    EXPECT_EQ(focused(), std::vector<std::string>{f.ui->focusedControl()->Path()});
    std::string before = focused().front();
    f.Keys({Key::Tab});
    ASSERT_EQ(focused().size(), 1u);
    EXPECT_NE(focused().front(), before);

    // A pop-up takes the focus to its button; it comes as an alert named by its message.
    scene.popUp->SetActive(true);
    f.Step(2);
    const AccessibleNode* alert = reader.At("Canvas/PopUp");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->role, AccessibleRole::Alert);
    EXPECT_EQ(alert->name, "Watch not found.");
    EXPECT_TRUE(alert->states & st::kModal);
    EXPECT_EQ(focused(), std::vector<std::string>{"Canvas/PopUp/Ok"});
    // The parent is an index, so it is turned back into a path to show that the button hangs
    // directly under the alert.
    EXPECT_EQ(reader.last().nodes[static_cast<std::size_t>(reader.At("Canvas/PopUp/Ok")->parent)].path, "Canvas/PopUp");
}

TEST_F(AccessibleTreeTest, IdsHoldWhileAnObjectLivesAndAreNeverGivenAgain)
{
    std::uint64_t buy = reader.At("Canvas/Buy")->id;
    std::uint64_t back = reader.At("Canvas/Back")->id;
    EXPECT_NE(buy, back);
    f.Step(3);
    EXPECT_EQ(reader.At("Canvas/Buy")->id, buy);
    // A copy made where the old one was is another object.
    SceneObject& old = f.Find("Canvas/Buy");
    // The copy is expected at the same path as the original. Lookup by path returns the first
    // match, so the original must be gone before the copy can be found and its id compared.
    SceneObject* copy = f.engine.Instantiate(old, old.parent());
    old.Destroy();
    f.Step(2);
    ASSERT_NE(copy, nullptr);
    const AccessibleNode* again = reader.At("Canvas/Buy");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->id, buy);
    EXPECT_NE(again->id, back);
}

TEST_F(AccessibleTreeTest, AReadersRequestsReachOnlyWhatAPersonCouldReach)
{
    // Finds the id in the newest snapshot, queues the request and steps once so that it is taken.
    // A failed assertion returns from the lambda only: the request is then not queued, but the
    // test goes on.
    auto ask = [&](AccessibleRequest::Kind kind, const std::string& path) {
        const AccessibleNode* node = reader.At(path);
        ASSERT_NE(node, nullptr) << path;
        reader.requests.push_back({kind, node->id});
        f.Step();
    };
    ask(AccessibleRequest::Kind::Activate, "Canvas/Buy");
    EXPECT_EQ(scene.pressed["Buy"], 1);
    ask(AccessibleRequest::Kind::Activate, "Canvas/Heart");
    EXPECT_TRUE(scene.heart->isOn());
    ask(AccessibleRequest::Kind::Focus, "Canvas/Email");
    EXPECT_EQ(f.ui->focusedControl(), &f.Find("Canvas/Email"));

    // Under the pop-up, nothing but the pop-up answers; a disabled button does not either.
    scene.popUp->SetActive(true);
    f.Step(2);
    ask(AccessibleRequest::Kind::Activate, "Canvas/Buy");
    // Still 1 from the first activation. The button stays in the tree behind the pop-up, so the
    // request has a valid id and is refused rather than lost.
    EXPECT_EQ(scene.pressed["Buy"], 1);
    ask(AccessibleRequest::Kind::Activate, "Canvas/PopUp/Ok");
    EXPECT_EQ(scene.pressed["Ok"], 1);
    scene.popUp->SetActive(false);
    // A disabled button is still published, without kEnabled, so it can be asked for and must not
    // respond: the count stays at 1.
    f.Find("Canvas/Buy").GetComponent<Button>()->SetInteractable(false);
    f.Step(2);
    EXPECT_FALSE(reader.At("Canvas/Buy")->states & st::kEnabled);
    ask(AccessibleRequest::Kind::Activate, "Canvas/Buy");
    EXPECT_EQ(scene.pressed["Buy"], 1);
    // An id of an object that is gone asks nothing.
    reader.requests.push_back({AccessibleRequest::Kind::Activate, 999999});
    // No expectation follows; the step only has to get through an id that matches no object.
    f.Step();
}

TEST_F(AccessibleTreeTest, NoSnapshotIsBuiltWhileNoReaderLooks)
{
    reader.wanted = false;
    // Drops the snapshot published during set-up, so anything found after the five steps was
    // published while no reader was looking.
    reader.trees.clear();
    f.Step(5);
    EXPECT_TRUE(reader.trees.empty());
    reader.wanted = true;
    f.Step();
    // One step gives one snapshot; the five steps without a reader are not made up for.
    EXPECT_EQ(reader.trees.size(), 1u);
}

} // namespace
