// The scene graph as the app leans on it: hierarchy, activity, component search, references
// that read as none once their target is gone, and template copies.

#include "platform/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmoro;

namespace {

using Trace = std::vector<std::string>;

// Builds small scenes and checks what callers may rely on when they move, search, destroy, copy
// and recycle objects. Each test owns its Engine, which creates the objects and hands out plain
// pointers, while Ref is the handle that turns to none once its target is gone. Destroy and
// Recycle are requests: the object stays in place until engine.Step() carries them out, so the
// tests look both before and after a step. Instantiate makes a copy from a template, or takes back
// a recycled one, and points references within the template at their counterparts in the copy.
struct Marker : Component {
    std::string tag;
    explicit Marker(std::string t = {}) : tag(std::move(t)) {}
};
// Carries no state; it stands beside Marker to show that searches and removals by type leave other
// components alone.
struct Other : Component {};
// A final class is found by its exact type, a base through the classes derived from it.
struct Part : Component {};
// Reachable both as Wheel, by exact type, and as Part, through its base.
struct Wheel final : Part {};
// The second base is an ordinary vector, so the search has to return a correct Seat pointer for a
// class that is more than a Component.
struct Seat final : Component, Trace {};

// A component that holds references of every kind a controller holds.
struct Holder : Component {
    Ref<SceneObject> object;
    Ref<Marker> marker;
    // References inside a container have to be remapped on copying just like the single fields.
    std::vector<Ref<SceneObject>> list;
    // May capture references in a lambda, which a copy has to remap too.
    Action onTap;
};

// Keeps the order of the search, so comparing tags checks the order as well as the set found.
std::vector<std::string> Tags(const std::vector<Marker*>& markers)
{
    std::vector<std::string> out;
    for (const Marker* m : markers)
        out.push_back(m->tag);
    return out;
}

TEST(Scene, ChildrenKeepOrderAndSiblingIndexMovesThem)
{
    Engine engine;
    SceneObject* root = engine.CreateObject("Root");
    for (const char* name : {"a", "b", "c", "d"})
        engine.CreateObject(name, root);
    ASSERT_EQ(root->childCount(), 4u);
    // Moving d to index 0 turns abcd into dabc. The next line then finds a at index 1, not b, and
    // sends it to the end, giving dbca.
    root->GetChild(3)->SetSiblingIndex(0);
    root->GetChild(1)->SetAsLastSibling();
    std::string order;
    for (std::size_t i = 0; i < root->childCount(); ++i)
        order += root->GetChild(i)->name();
    EXPECT_EQ(order, "dbca");
    EXPECT_EQ(root->Find("c")->GetSiblingIndex(), 2u);
    EXPECT_EQ(engine.FindObject("Root/b")->Path(), "Root/b");
    EXPECT_EQ(engine.FindObject("Root/x"), nullptr);
}

TEST(Scene, ActiveInHierarchyFollowsEveryParent)
{
    Engine engine;
    SceneObject* page = engine.CreateObject("Page");
    SceneObject* panel = engine.CreateObject("Panel", page);
    SceneObject* label = engine.CreateObject("Label", panel);
    // Switching off a parent does not touch the child's own flag: activeSelf stays true and
    // activeInHierarchy turns false, so the label returns by itself when the page does.
    page->SetActive(false);
    EXPECT_TRUE(label->activeSelf());
    EXPECT_FALSE(label->activeInHierarchy());
    page->SetActive(true);
    panel->SetActive(false);
    EXPECT_FALSE(label->activeInHierarchy());
    // The panel is still inactive; the label becomes active merely by leaving it for a parent that
    // is active.
    label->SetParent(page);
    EXPECT_TRUE(label->activeInHierarchy());
}

TEST(Scene, ComponentSearchIsSelfFirstThenDepthFirst)
{
    Engine engine;
    // Root(r) ─ A(a1, a2) ─ A1(x, inactive)
    //         └ B(b)      └ A2(y)
    SceneObject* root = engine.CreateObject("Root");
    root->AddComponent<Marker>("r");
    SceneObject* a = engine.CreateObject("A", root);
    a->AddComponent<Marker>("a1");
    a->AddComponent<Other>();
    a->AddComponent<Marker>("a2");
    SceneObject* a1 = engine.CreateObject("A1", a);
    a1->AddComponent<Marker>("x");
    a1->SetActive(false);
    engine.CreateObject("A2", a)->AddComponent<Marker>("y");
    engine.CreateObject("B", root)->AddComponent<Marker>("b");

    // An object's own components come first in the order they were added, then its children, each
    // with its whole subtree. A is therefore finished with y before B gives b, and x is missing
    // because A1 is inactive.
    EXPECT_EQ(Tags(root->GetComponentsInChildren<Marker>()), (std::vector<std::string>{"r", "a1", "a2", "y", "b"}));
    EXPECT_EQ(Tags(root->GetComponentsInChildren<Marker>(IncludeInactive::Yes)),
              (std::vector<std::string>{"r", "a1", "a2", "x", "y", "b"}));
    EXPECT_EQ(a->GetComponent<Marker>()->tag, "a1");
    // The starting object is subject to the filter too: A1 is inactive, so even its own marker is
    // not found without IncludeInactive::Yes.
    EXPECT_EQ(a1->GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(a1->GetComponentInChildren<Marker>(IncludeInactive::Yes)->tag, "x");
    root->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(root->GetComponentsInChildren<Marker>(IncludeInactive::Yes).size(), 6u);
}

TEST(Scene, ComponentSearchTellsFinalClassesAndBasesApart)
{
    Engine engine;
    SceneObject* car = engine.CreateObject("Car");
    Seat* seat = car->AddComponent<Seat>();
    Part* part = car->AddComponent<Part>();
    Wheel* wheel = car->AddComponent<Wheel>();
    SceneObject* axle = engine.CreateObject("Axle", car);
    Wheel* inner = axle->AddComponent<Wheel>();
    EXPECT_EQ(car->GetComponent<Seat>(), seat);
    EXPECT_EQ(car->GetComponent<Wheel>(), wheel);
    // Both Part and Wheel match the base; the one added first is returned, so the order of
    // AddComponent calls matters.
    EXPECT_EQ(car->GetComponent<Part>(), part);
    // Looks at this object alone, so the wheel on the axle is not in the list.
    EXPECT_EQ(car->GetComponents<Part>(), (std::vector<Part*>{part, wheel}));
    EXPECT_EQ(car->GetComponentsInChildren<Wheel>(), (std::vector<Wheel*>{wheel, inner}));
    EXPECT_EQ(axle->GetComponent<Seat>(), nullptr);
    // The axle has no seat, so the search climbs to the car.
    EXPECT_EQ(axle->GetComponentInParent<Seat>(), seat);
    EXPECT_EQ(axle->GetComponent<Part>(), inner);
    // A copy's components are of their originals' classes.
    SceneObject* copy = engine.Instantiate(*car, nullptr);
    ASSERT_NE(copy->GetComponent<Seat>(), nullptr);
    EXPECT_NE(copy->GetComponent<Seat>(), seat);
    // One wheel on the copied car and one on its copied axle: children are copied along with their
    // components.
    EXPECT_EQ(copy->GetComponentsInChildren<Wheel>().size(), 2u);
    EXPECT_EQ(copy->GetComponents<Part>().size(), 2u);
}

TEST(Scene, DestroyedObjectStaysUntilTheDestroyPhaseThenEveryReferenceReadsNone)
{
    Engine engine;
    SceneObject* list = engine.CreateObject("List");
    SceneObject* item = engine.CreateObject("Item", list);
    SceneObject* child = engine.CreateObject("Picture", item);
    Ref<SceneObject> itemRef = item;
    Ref<SceneObject> childRef = child;
    Ref<Marker> markerRef = child->AddComponent<Marker>("m");
    // A reference to a derived component converts to one of its base and must turn to none
    // together with it.
    Ref<Component> asComponent = markerRef;

    item->Destroy();
    // Between the request and the step the object is still valid, so a caller who must not use a
    // doomed object has to ask destroyRequested().
    EXPECT_TRUE(itemRef);
    EXPECT_EQ(list->childCount(), 1u) << "still counted until the frame's destroy phase";
    EXPECT_TRUE(item->destroyRequested());

    // Removing the item takes its child and the child's component with it, though neither was
    // destroyed directly.
    engine.Step();
    EXPECT_FALSE(itemRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(markerRef);
    EXPECT_FALSE(asComponent);
    EXPECT_EQ(itemRef.get(), nullptr);
    EXPECT_EQ(list->childCount(), 0u);
}

TEST(Scene, DestroyingAComponentLeavesItsObject)
{
    Engine engine;
    SceneObject* object = engine.CreateObject("Image");
    Ref<Marker> marker = object->AddComponent<Marker>("loader");
    object->AddComponent<Other>();
    marker->Destroy();
    // A component follows the same delay as an object: it is still found until the step.
    EXPECT_EQ(object->GetComponent<Marker>(), marker.get());
    engine.Step();
    EXPECT_FALSE(marker);
    EXPECT_EQ(object->GetComponent<Marker>(), nullptr);
    EXPECT_NE(object->GetComponent<Other>(), nullptr);
}

TEST(Scene, TemplateCopyRemapsInnerReferencesAndKeepsOuterOnes)
{
    Engine engine;
    SceneObject* outside = engine.CreateObject("Outside");
    SceneObject* templ = engine.CreateObject("Template");
    SceneObject* picture = engine.CreateObject("Picture", templ);
    Marker* pictureMarker = picture->AddComponent<Marker>("picture");
    auto* holder = templ->AddComponent<Holder>();
    holder->object = picture;
    holder->marker = pictureMarker;
    // Three cases in one list: a child of the template, an object outside it, and the template
    // itself.
    holder->list = {Ref<SceneObject>(picture), Ref<SceneObject>(outside), Ref<SceneObject>(templ)};
    Ref<SceneObject> captured = picture;
    int taps = 0;
    // Adds 1 for the expected target and 100 for a wrong one, so the final count tells a right
    // call from a wrong or skipped one.
    holder->onTap = [captured, &taps] {
        if (captured)
            taps += captured->name() == "Picture" ? 1 : 100;
    };
    templ->transform().localPosition = {3, 4, 5};
    templ->SetActive(false);

    SceneObject* content = engine.CreateObject("Content");
    // Gives the content a child beforehand, so that index 1 proves the copy was put last.
    engine.CreateObject("First", content);
    SceneObject* copy = engine.Instantiate(*templ, content);

    ASSERT_EQ(content->childCount(), 2u);
    EXPECT_EQ(content->GetChild(1), copy) << "copies go last";
    EXPECT_EQ(copy->name(), "Template");
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(copy->transform().localPosition, Vector3(3, 4, 5));
    auto* copied = copy->GetComponent<Holder>();
    ASSERT_NE(copied, nullptr);
    SceneObject* copiedPicture = copy->GetChild(0);
    EXPECT_EQ(copied->object.get(), copiedPicture);
    EXPECT_EQ(copied->marker.get(), copiedPicture->GetComponent<Marker>());
    EXPECT_EQ(copied->list[0].get(), copiedPicture);
    EXPECT_EQ(copied->list[1].get(), outside) << "outside references are kept";
    EXPECT_EQ(copied->list[2].get(), copy);
    EXPECT_EQ(holder->object.get(), picture) << "the template is untouched";

    // The callback's captured reference points into the copy: destroying the template's
    // picture must not silence the copy's callback.
    picture->Destroy();
    engine.Step();
    // The template's picture is gone by now. Had the copied lambda still referred to it, the call
    // would add nothing and taps would be 0.
    copied->onTap();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(holder->object);
}

TEST(Scene, CopiesOfActiveTemplatesWakeAndCopiesOfInactiveOnesWaitForActivation)
{
    struct Counting : Component {
        // Copying the component copies this pointer, so template and copy count into the same
        // integer.
        int* awakes;
        explicit Counting(int* a) : awakes(a) {}
        void Awake() override { ++*awakes; }
    };
    Engine engine;
    int awakes = 0;
    SceneObject* templ = engine.CreateObject("Item");
    templ->AddComponent<Counting>(&awakes);
    EXPECT_EQ(awakes, 1);
    // The copy takes over the template's inactive state, so Awake is held back for it until
    // SetActive(true), which runs it at once without a step.
    templ->SetActive(false);
    SceneObject* copy = engine.Instantiate(*templ, nullptr);
    EXPECT_EQ(awakes, 1);
    copy->SetActive(true);
    EXPECT_EQ(awakes, 2);
}

// A recycled copy leaves the scene as a destroyed one does, and the template's next copy is the
// same memory made over: whatever was done to the old copy (fields, listeners, a component or a
// child removed, a child added, moved, renamed, hidden) is gone, and the references inside it
// point into it again.
TEST(Scene, ARecycledCopyLeavesTheSceneAndComesBackAsAFreshCopyOfItsTemplate)
{
    struct Hooks : Component {
        // Shared by template and copies, since copying the component copies the pointer.
        std::vector<std::string>* trace;
        explicit Hooks(std::vector<std::string>* t) : trace(t) {}
        void Awake() override { trace->push_back("Awake"); }
        void Start() override { trace->push_back("Start"); }
        void OnDisable() override { trace->push_back("OnDisable"); }
        void OnDestroy() override { trace->push_back("OnDestroy"); }
    };
    Engine engine;
    std::vector<std::string> trace;
    SceneObject* outside = engine.CreateObject("Outside");
    SceneObject* holderOfTemplates = engine.CreateObject("Templates");
    // Keeps the template out of the active scene while its own flag stays true. Its hooks stay
    // silent, so the trace holds the copy's calls alone, and a copy placed under an active parent
    // is active at once.
    holderOfTemplates->SetActive(false);
    SceneObject* templ = engine.CreateObject("Row", holderOfTemplates);
    SceneObject* picture = engine.CreateObject("Picture", templ);
    picture->AddComponent<Marker>("placeholder");
    engine.CreateObject("Badge", templ)->SetActive(false);
    auto* holder = templ->AddComponent<Holder>();
    holder->object = picture;
    holder->marker = picture->GetComponent<Marker>();
    holder->list = {Ref<SceneObject>(outside)};
    templ->AddComponent<Hooks>(&trace);
    SceneObject* list = engine.CreateObject("List");

    SceneObject* first = engine.Instantiate(*templ, list);
    // Start is among the hooks expected below, so a step has to pass before the trace is kept as
    // the pattern for a fresh copy.
    engine.Step();
    const Trace fresh = trace;
    ASSERT_EQ(fresh, (Trace{"Awake", "Start"}));
    // Everything a page's code and its pictures do to a row.
    first->SetName("0");
    first->transform().localPosition = {9, 9, 9};
    first->GetChild(0)->GetComponent<Marker>()->tag = "picture";
    first->GetComponent<Holder>()->list.push_back(Ref<SceneObject>(first));
    first->GetComponent<Holder>()->onTap = [] {};
    first->GetChild(1)->SetActive(true);
    // Takes effect at the step further down, so the row is recycled with its marker already gone.
    first->GetChild(0)->GetComponent<Marker>()->Destroy();
    engine.CreateObject("Extra", first->GetChild(0));
    // Taken before recycling: the memory is kept for reuse, so these must turn to none through the
    // removal itself, not because anything was freed.
    Ref<SceneObject> oldRow = first;
    Ref<SceneObject> oldPicture = first->GetChild(0);
    Ref<Holder> oldHolder = first->GetComponent<Holder>();
    engine.Step();

    trace.clear();
    first->Recycle();
    EXPECT_EQ(list->childCount(), 1u) << "until the end of the frame the row is still there";
    engine.Step();
    // Code in these hooks cannot tell recycling from destruction, so listeners released there are
    // released in both cases.
    EXPECT_EQ(trace, (Trace{"OnDisable", "OnDestroy"}));
    EXPECT_EQ(list->childCount(), 0u);
    EXPECT_FALSE(oldRow) << "every reference to the old row reads as none";
    EXPECT_FALSE(oldPicture);
    EXPECT_FALSE(oldHolder);
    // Recycled copies are kept per template, and the next Instantiate of that template takes from
    // them.
    EXPECT_EQ(engine.recycledCount(*templ), 1u);
    EXPECT_EQ(engine.FindObject("List/0"), nullptr) << "a recycled row is nowhere in the scene";

    trace.clear();
    SceneObject* again = engine.Instantiate(*templ, list);
    // The same address is handed out for a new row, so a plain pointer kept from the old row would
    // now refer to the new one; a Ref is needed to notice the change.
    EXPECT_EQ(again, first) << "the recycled row is taken";
    EXPECT_EQ(engine.recycledCount(*templ), 0u);
    engine.Step();
    EXPECT_EQ(trace, fresh) << "its hooks run as a new copy's do";
    EXPECT_EQ(again->name(), "Row");
    EXPECT_EQ(again->transform().localPosition, Vector3(0, 0, 0));
    ASSERT_EQ(again->childCount(), 2u);
    // Badge was switched on in the old row and is hidden in the template, so hidden is what must
    // come back.
    EXPECT_FALSE(again->GetChild(1)->activeSelf());
    SceneObject* againPicture = again->GetChild(0);
    EXPECT_EQ(againPicture->childCount(), 0u) << "the child added goes";
    ASSERT_NE(againPicture->GetComponent<Marker>(), nullptr) << "the component removed is back";
    EXPECT_EQ(againPicture->GetComponent<Marker>()->tag, "placeholder");
    auto* copied = again->GetComponent<Holder>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->object.get(), againPicture);
    EXPECT_EQ(copied->marker.get(), againPicture->GetComponent<Marker>());
    // The list had grown to two entries with the row's reference to itself; the template's single
    // outside reference is restored.
    ASSERT_EQ(copied->list.size(), 1u);
    EXPECT_EQ(copied->list[0].get(), outside);
    EXPECT_FALSE(copied->onTap);
}

// Only copies whose template still lives are kept; anything else is destroyed.
TEST(Scene, RecyclingWhatIsNoCopyOrWhoseTemplateIsGoneDestroysIt)
{
    Engine engine;
    SceneObject* templ = engine.CreateObject("Row");
    templ->AddComponent<Marker>("row");
    SceneObject* list = engine.CreateObject("List");
    SceneObject* plain = engine.CreateObject("Plain", list);
    SceneObject* copy = engine.Instantiate(*templ, list);
    Ref<SceneObject> plainRef = plain;
    plain->Recycle();
    // The template is still present when the copy is recycled in the next line, as its destruction
    // waits for the step; the copy must not stay in the list even so.
    templ->Destroy();
    copy->Recycle();
    engine.Step();
    EXPECT_FALSE(plainRef);
    EXPECT_EQ(list->childCount(), 0u);
    // A new object with the same name starts at 0: the count belongs to the template object, not
    // to its name.
    EXPECT_EQ(engine.recycledCount(*engine.CreateObject("Row")), 0u);
}

TEST(Scene, ReparentingKeepsTheWorldPoseOrTheLocalOne)
{
    Engine engine;
    SceneObject* holder = engine.CreateObject("Holder");
    holder->transform().localPosition = {10, 0, 0};
    holder->transform().SetLocalEulerAngles({0, 90, 0});
    // Offset, rotation and scale together, so that leaving one out of the conversion moves the
    // result.
    holder->transform().localScale = Vector3(2.0f);
    SceneObject* model = engine.CreateObject("Model");
    model->transform().localPosition = {1, 2, 3};

    // With true the world pose stays and the local values are recalculated: under a parent scaled
    // by 2 the world scale of 1 means a local scale of one half.
    model->SetParent(holder, true);
    EXPECT_NEAR(glm::distance(model->transform().GetPosition(), Vector3(1, 2, 3)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(model->transform().GetLossyScale(), Vector3(1.0f)), 0.0f, 1e-5f);

    model->SetParent(nullptr, false);
    // Read after the model was detached with false, so these are the values worked out under the
    // holder, not the original 1, 2, 3.
    Vector3 local = model->transform().localPosition;
    model->SetParent(holder, false);
    EXPECT_EQ(model->transform().localPosition, local);
    // The parent's transform applied by hand: scale by 2, turn 90 degrees about y, then shift by
    // 10 along x. Shifting before turning would give another point.
    Vector3 expected = Vector3(10, 0, 0) + AngleAxis(90, {0, 1, 0}) * (2.0f * local);
    EXPECT_NEAR(glm::distance(model->transform().GetPosition(), expected), 0.0f, 1e-4f);
}

} // namespace
