// Animation state machines: the bool pattern the app drives everything with, state hooks,
// blends, animated properties, enable and disable, controllers assigned at run time.

#include "tests/support/UiTestKit.h"

#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/AlphaGroup.h"
#include "platform/ui/UiBuilder.h"

using namespace velmoro;
using namespace velmoro::test;

namespace {

// The app's pattern: on entering a state, clear the bool of the same name.
struct ResetOnEnter final : StateHook {
    // State names in the order they were entered, so a test can check the path as well as the
    // final state.
    std::vector<std::string> entered;
    int updates = 0;
    void OnStateEnter(AnimationStateMachine& machine, const StateInfo& state, int layer) override
    {
        // The controllers here use a single layer, so another index would mean a wrong call.
        EXPECT_EQ(layer, 0);
        entered.push_back(state.name());
        // Not every state has a bool of its name: "Categories" is a state but no parameter, so it
        // must be skipped here.
        if (machine.HasParameter(state.name()))
            machine.SetBool(state.name(), false);
    }
    void OnStateUpdate(AnimationStateMachine&, const StateInfo&, int) override { ++updates; }
};

// Tabs: Categories -> Shops -> Brands by one-shot bools; the panel slides by 100 per tab.
AnimationControllerPtr TabsController(const std::shared_ptr<ResetOnEnter>& hook, float blend = 0.0f)
{
    auto c = std::make_shared<AnimationController>("Tabs");
    c->AddBool("CategoryToShop").AddBool("ShopToBrand").AddBool("BrandToCategory");
    // No default state is set, so the machine starts in this one, the first added. Its single key
    // holds the panel at 0.
    c->AddState("Categories").Hook(hook).Track("Panel", AnimatedProperty::AnchoredPositionX, {{0, 0}});
    // Keys are pairs of seconds and value: the panel goes from 0 to -100 in half a second and then
    // stays there, as the state does not loop.
    c->AddState("CategoryToShop")
        .Hook(hook)
        .Track("Panel", AnimatedProperty::AnchoredPositionX, {{0, 0}, {0.5f, -100}});
    c->AddState("ShopToBrand")
        .Hook(hook)
        .Track("Panel", AnimatedProperty::AnchoredPositionX, {{0, -100}, {0.5f, -200}});
    c->AddState("BrandToCategory").Hook(hook).Track("Panel", AnimatedProperty::AnchoredPositionX, {{0, 0}});
    // The arguments are source state, target state, the bool that fires it and the blend time in
    // seconds. Bool and target share a name, which is what lets ResetOnEnter find the bool to
    // clear.
    c->AddTransition("Categories", "CategoryToShop", "CategoryToShop", blend);
    c->AddTransition("CategoryToShop", "ShopToBrand", "ShopToBrand", blend);
    c->AddAnyStateTransition("BrandToCategory", "BrandToCategory", blend);
    return c;
}

// A machine on "Header" with the animated "Panel" as its child. The pointers are null until Build
// has run inside UiFixture's Load.
struct MachineScene {
    AnimationStateMachine* machine = nullptr;
    UiRect* panel = nullptr;
    void Build(Engine& engine, AnimationControllerPtr controller)
    {
        SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
        SceneObject* header = ui::CreateRect(*canvas, "Header");
        panel = &ui::RectOf(*ui::CreateRect(*header, "Panel"));
        // Track paths start at the machine's own object, so "Panel" in TabsController means this
        // child of the header.
        machine = header->AddComponent<AnimationStateMachine>(std::move(controller));
    }
};

TEST(AnimationStateMachine, AHookThatThrowsAnythingIsLoggedAndTheOtherHooksAndMachinesGoOn)
{
    // An int and a string literal do not derive from std::exception, so a handler for that type
    // alone would let both through.
    struct Throws final : StateHook {
        void OnStateEnter(AnimationStateMachine&, const StateInfo&, int) override { throw 1; }
        void OnStateUpdate(AnimationStateMachine&, const StateInfo&, int) override { throw "update"; }
    };
    UiFixture f;
    auto hook = std::make_shared<ResetOnEnter>();
    auto controller = std::make_shared<AnimationController>("Tabs");
    controller->AddBool("Open");
    // The throwing hook is added first, so the recording one is reached only if the exception is
    // caught for each hook separately.
    controller->AddState("Closed").Hook(std::make_shared<Throws>()).Hook(hook);
    controller->AddState("Open").Hook(std::make_shared<Throws>()).Hook(hook);
    controller->AddTransition("Closed", "Open", "Open", 0.0f);
    MachineScene s;
    f.Load([&](Engine& e) { s.Build(e, controller); });
    s.machine->SetBool("Open", true);
    f.Step(3);
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("Open"));
    EXPECT_EQ(hook->entered, (std::vector<std::string>{"Closed", "Open"}));
    EXPECT_FALSE(s.machine->GetBool("Open")) << "the hook after the faulty one still ran";
    // The throwing update hook comes first on each frame as well, so this count shows that updates
    // go on after it.
    EXPECT_GE(hook->updates, 2);
}

TEST(AnimationStateMachine, ABoolFiresItsTransitionAndTheHookOfTheStateOfThatNameResetsIt)
{
    UiFixture f;
    auto hook = std::make_shared<ResetOnEnter>();
    MachineScene s;
    f.Load([&](Engine& e) { s.Build(e, TabsController(hook)); });
    // Loading already enters the default state and calls its hook, before any Step of the test.
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("Categories"));
    EXPECT_EQ(hook->entered, (std::vector<std::string>{"Categories"}));

    s.machine->SetBool("CategoryToShop", true);
    // SetBool only stores the value; the transition is taken in the next step, where the hook then
    // clears it.
    EXPECT_TRUE(s.machine->GetBool("CategoryToShop"));
    f.Step();
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("CategoryToShop"));
    EXPECT_FALSE(s.machine->GetBool("CategoryToShop")) << "reset on entering, so it fires once";
    // 60 frames are one second, twice the length of the slide, so the panel must rest on its last
    // key.
    f.Step(60);
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("CategoryToShop"));
    EXPECT_FLOAT_EQ(s.panel->anchoredPosition.x, -100.0f) << "the slide ran to its end";
    EXPECT_EQ(hook->entered.size(), 2u);
    EXPECT_GE(hook->updates, 60) << "the hook is called on every frame in a state";

    // A bool whose transition does not start from the current state waits for its turn.
    s.machine->SetBool("ShopToBrand", true);
    f.Step();
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("ShopToBrand"));
    // "Any state" transitions fire from anywhere, but not again into the state they lead to.
    s.machine->SetBool("BrandToCategory", true);
    f.Step();
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("BrandToCategory"));
    // Each state appears once, so no bool fired its transition a second time.
    EXPECT_EQ(hook->entered,
              (std::vector<std::string>{"Categories", "CategoryToShop", "ShopToBrand", "BrandToCategory"}));
}

TEST(AnimationStateMachine, ABlendMovesFromWhereThePropertyWasToTheNewState)
{
    UiFixture f;
    auto hook = std::make_shared<ResetOnEnter>();
    MachineScene s;
    f.Load([&](Engine& e) { s.Build(e, TabsController(hook, 0.25f)); });
    // Set after loading, so that the start of the blend differs from the 0 that both "Categories"
    // and "BrandToCategory" hold.
    s.panel->anchoredPosition.x = 40.0f; // somewhere else than the state says
    s.machine->SetBool("BrandToCategory", true);
    f.Step();
    EXPECT_TRUE(s.machine->IsInTransition(0));
    // The step that starts the blend still shows the old value. Had the blend started from the
    // track of "Categories", this would be 0.
    EXPECT_FLOAT_EQ(s.panel->anchoredPosition.x, 40.0f);
    f.Step(7); // 7 / 60 s of a quarter second
    // 7 / 60 s is about 47 % of the blend, so a straight line from 40 to 0 would be near 21. The
    // wide bounds leave room for another curve.
    EXPECT_GT(s.panel->anchoredPosition.x, 10.0f);
    EXPECT_LT(s.panel->anchoredPosition.x, 30.0f);
    // 17 frames since the blend began, about 0.28 s, so the quarter second is over.
    f.Step(10);
    EXPECT_FALSE(s.machine->IsInTransition(0));
    EXPECT_FLOAT_EQ(s.panel->anchoredPosition.x, 0.0f);
}

TEST(AnimationStateMachine, TracksAnimateOpacityScaleAndActiveAndLoop)
{
    UiFixture f;
    AnimationStateMachine* machine = nullptr;
    SceneObject* item = nullptr;
    auto shimmer = std::make_shared<AnimationController>("Loader");
    // An empty path means the machine's own object. The last keys lie at one second, which is the
    // length of the loop.
    shimmer->AddState("Loading")
        .Looping()
        .Track("", AnimatedProperty::Opacity, {{0, 1}, {0.5f, 0.25f}, {1, 1}})
        .Track("Spinner", AnimatedProperty::Scale, {{0, 1}, {1, 2}})
        .Track("Badge", AnimatedProperty::Active, {{0, 0}, {0.5f, 1}});
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        item = ui::CreateRect(*canvas, "Item");
        // The Opacity track drives this group's alpha, so the item needs one before the machine
        // runs.
        item->AddComponent<AlphaGroup>();
        ui::CreateRect(*item, "Spinner");
        ui::CreateRect(*item, "Badge");
    });
    // Added at run time to an object that exists, as loading animations are put on placeholders.
    machine = item->AddComponent<AnimationStateMachine>(shimmer);
    // At 0.5 s the opacity is on its lowest key, the scale is halfway from 1 to 2 and the badge
    // has just been switched on. The tolerance of 0.03 allows one frame of slack: opacity moves by
    // 0.025 a frame, scale by about 0.017.
    f.Step(30); // half a second
    EXPECT_NEAR(item->GetComponent<AlphaGroup>()->alpha, 0.25f, 0.03f);
    EXPECT_NEAR(item->Find("Spinner")->transform().localScale.x, 1.5f, 0.03f);
    EXPECT_TRUE(item->Find("Badge")->activeSelf());
    f.Step(45); // 1.25 s: the loop is a quarter into its second run
    // A quarter second into the run the fade from 1 to 0.25 is half done: 1 - 0.75 / 2 = 0.625.
    // The badge is off again, as its key at 0.5 s is still ahead.
    EXPECT_NEAR(item->GetComponent<AlphaGroup>()->alpha, 0.625f, 0.03f);
    EXPECT_FALSE(item->Find("Badge")->activeSelf());
    // Normalized time keeps counting over the runs, about 1.25 here, and does not wrap to 0.25.
    EXPECT_GT(machine->GetCurrentStateInfo().normalizedTime, 1.0f);

    // The machine pointer must not be used after this; the checks below go through the item and
    // the animation system.
    machine->Destroy(); // the picture arrived: the loading animation goes, the item stays
    f.Step(10);
    EXPECT_EQ(item->GetComponent<AnimationStateMachine>(), nullptr);
    EXPECT_EQ(f.animation->machineCount(), 0u);
}

TEST(AnimationStateMachine, DisabledItStandsStillAndEnabledItGoesOn)
{
    UiFixture f;
    auto hook = std::make_shared<ResetOnEnter>();
    MachineScene s;
    f.Load([&](Engine& e) { s.Build(e, TabsController(hook)); });
    s.machine->SetBool("CategoryToShop", true);
    // A quarter second is half of the slide, so the panel is near -50 and a later jump or restart
    // would show.
    f.Step(15);
    float half = s.panel->anchoredPosition.x;
    EXPECT_LT(half, -20.0f);
    EXPECT_GT(half, -80.0f);

    s.machine->object().SetActive(false); // the page is hidden
    // Long enough to finish the slide if time went on while hidden; the position must still be the
    // same afterwards.
    f.Step(60);
    s.machine->object().SetActive(true);
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("CategoryToShop")) << "a hidden page keeps its state";
    EXPECT_FLOAT_EQ(s.panel->anchoredPosition.x, half);
    s.machine->SetEnabled(false);
    // The bool is kept while the machine is disabled and fires on the first step after it is
    // enabled.
    s.machine->SetBool("ShopToBrand", true);
    f.Step(5);
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("CategoryToShop")) << "disabled: nothing fires";
    s.machine->SetEnabled(true);
    f.Step();
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("ShopToBrand"));

    // Has to be set before disabling. The hook has cleared the bools used so far, so none of them
    // moves the machine on from its default state.
    s.machine->keepStateOnDisable = false;
    s.machine->SetEnabled(false);
    s.machine->SetEnabled(true);
    f.Step();
    EXPECT_TRUE(s.machine->GetCurrentStateInfo(0).IsName("Categories")) << "starts afresh when asked to";
}

TEST(AnimationStateMachine, AControllerAssignedAtRunTimeStartsInItsDefaultState)
{
    UiFixture f;
    auto hook = std::make_shared<ResetOnEnter>();
    MachineScene s;
    f.Load([&](Engine& e) { s.Build(e, nullptr); });
    s.machine->SetBool("CategoryToShop", true); // no controller yet: said once, nothing happens
    f.Step();
    // Without a controller the state info holds no state, so test it before relying on a name.
    EXPECT_FALSE(s.machine->GetCurrentStateInfo().state);

    auto other = std::make_shared<AnimationController>("Switch");
    other->AddBool("FromCategoryToWatcheslist");
    other->AddState("CategoriesSatandartState");
    other->AddState("FromCategoryToWatcheslist").Hook(hook);
    // States the default by name, so it does not depend on the order in which states are added.
    other->SetDefaultState("CategoriesSatandartState");
    other->AddAnyStateTransition("FromCategoryToWatcheslist", "FromCategoryToWatcheslist");
    s.machine->SetController(other);
    // Checked without a step: assigning the controller enters its default state at once.
    EXPECT_TRUE(s.machine->GetCurrentStateInfo().IsName("CategoriesSatandartState"));
    s.machine->SetBool("FromCategoryToWatcheslist", true);
    f.Step();
    EXPECT_TRUE(s.machine->GetCurrentStateInfo().IsName("FromCategoryToWatcheslist"));
    EXPECT_FALSE(s.machine->GetBool("FromCategoryToWatcheslist"));

    s.machine->SetController(TabsController(hook));
    f.Step();
    // Also shows that the "CategoryToShop" set before there was a controller left nothing behind,
    // or this step would have fired it.
    EXPECT_TRUE(s.machine->GetCurrentStateInfo().IsName("Categories"));
    // Parameters belong to the controller, so those of the previous one go with it.
    EXPECT_FALSE(s.machine->HasParameter("FromCategoryToWatcheslist"));
}

TEST(AnimationStateMachine, ExitTimeTransitionsWaitForTheStateToPlayOut)
{
    UiFixture f;
    auto c = std::make_shared<AnimationController>("Flash");
    // Both keys have the value 1; the second is there to give the state its length of half a
    // second.
    c->AddState("Show").Track("", AnimatedProperty::Opacity, {{0, 1}, {0.5f, 1}});
    c->AddState("Hidden").Track("", AnimatedProperty::Opacity, {{0, 0}});
    // An empty bool name means no condition, so only the exit time counts. It is a fraction of the
    // state's length: 1.0 is 0.5 s here, or 30 frames.
    c->AddTransition("Show", "Hidden", "").ExitTime(1.0f);
    AnimationStateMachine* machine = nullptr;
    f.Load([&](Engine& e) {
        SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
        SceneObject* toast = ui::CreateRect(*canvas, "Toast");
        toast->AddComponent<AlphaGroup>();
        machine = toast->AddComponent<AnimationStateMachine>(c);
    });
    // 20 frames are 0.33 s, before the exit time; the next 20 bring it to 0.67 s, past it.
    f.Step(20);
    EXPECT_TRUE(machine->GetCurrentStateInfo().IsName("Show"));
    f.Step(20);
    EXPECT_TRUE(machine->GetCurrentStateInfo().IsName("Hidden"));
    EXPECT_EQ(f.Find("Canvas/Toast").GetComponent<AlphaGroup>()->alpha, 0.0f);
}

TEST(AnimationStateMachine, CopiesOfATemplateRunOnTheirOwn)
{
    UiFixture f;
    auto hook = std::make_shared<ResetOnEnter>();
    MachineScene s;
    f.Load([&](Engine& e) { s.Build(e, TabsController(hook)); });
    // Copies the header with its panel under the same canvas, so two objects named "Panel" exist
    // and each machine has to find the one below itself.
    SceneObject* copy = f.engine.Instantiate(s.machine->object(), s.machine->object().parent());
    auto* copied = copy->GetComponent<AnimationStateMachine>();
    copied->SetBool("CategoryToShop", true);
    // The slide takes 30 frames, so the copy's panel has reached its end.
    f.Step(40);
    EXPECT_TRUE(copied->GetCurrentStateInfo().IsName("CategoryToShop"));
    EXPECT_TRUE(s.machine->GetCurrentStateInfo().IsName("Categories"));
    EXPECT_FLOAT_EQ(copy->Find("Panel")->GetComponent<UiRect>()->anchoredPosition.x, -100.0f);
    EXPECT_FLOAT_EQ(s.panel->anchoredPosition.x, 0.0f) << "the copy animates its own panel";
}

} // namespace
