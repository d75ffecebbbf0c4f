// The scene graph as the app leans on it: hierarchy, activity, component search, references
// that read as none once their target is gone, and template copies.

#include "platform/Engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmoro;

namespace {

// The tag tells apart several markers on one object or in one tree, so a test can check both which
// markers a search found and in what order.
struct Marker : Component {
    std::string tag;
    explicit Marker(std::string t = {}) : tag(std::move(t)) {}
};
// Without data of its own: it stands between markers in a search and shows that removing one
// component leaves the rest.
struct Other : Component {};

// A component that holds references of every kind a controller holds.
struct Holder : Component {
    // A template copy has to handle a plain reference, a component reference, references inside a
    // vector and one hidden in a callback's capture, so each has a field here.
    Ref<SceneObject> object;
    Ref<Marker> marker;
    std::vector<Ref<SceneObject>> list;
    Action onTap;
};

// Keeps the order of the search, so comparing the result with a list checks order and membership
// at once. The pointers are dereferenced and must not be null.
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
    // From "abcd", moving the child at 3 to the front gives "dabc"; the child at 1 is then a, and
    // moving it to the end gives "dbca". The second index counts in the order the first move left.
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
    // Only the page's own flag changes. The label keeps activeSelf and still reads inactive,
    // because one inactive ancestor at any height is enough.
    page->SetActive(false);
    EXPECT_TRUE(label->activeSelf());
    EXPECT_FALSE(label->activeInHierarchy());
    page->SetActive(true);
    panel->SetActive(false);
    EXPECT_FALSE(label->activeInHierarchy());
    // The panel is still inactive here. The label turns active only because its chain of parents
    // now skips the panel.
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
    // Makes x the one marker a default search must leave out, while its siblings are still found.
    a1->SetActive(false);
    engine.CreateObject("A2", a)->AddComponent<Marker>("y");
    engine.CreateObject("B", root)->AddComponent<Marker>("b");

    // Both markers of A come in the order they were added, and A's whole branch comes before B, so
    // y precedes b although B is nearer the root.
    EXPECT_EQ(Tags(root->GetComponentsInChildren<Marker>()), (std::vector<std::string>{"r", "a1", "a2", "y", "b"}));
    EXPECT_EQ(Tags(root->GetComponentsInChildren<Marker>(IncludeInactive::Yes)),
              (std::vector<std::string>{"r", "a1", "a2", "x", "y", "b"}));
    EXPECT_EQ(a->GetComponent<Marker>()->tag, "a1");
    // The activity rule holds for the object the search starts from too: A1 is inactive itself, so
    // even its own marker is passed over.
    EXPECT_EQ(a1->GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(a1->GetComponentInChildren<Marker>(IncludeInactive::Yes)->tag, "x");
    // With the root inactive nothing below it is active in the hierarchy, so the default search
    // finds nothing, while the inclusive one still returns all six markers.
    root->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(root->GetComponentsInChildren<Marker>(IncludeInactive::Yes).size(), 6u);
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
    // A reference to the base type made from one to the derived type must follow the same target
    // and go empty with it.
    Ref<Component> asComponent = markerRef;

    // Destroy only records the request. Until the next Step the object stays in its parent's list
    // and references to it still resolve.
    item->Destroy();
    EXPECT_TRUE(itemRef);
    EXPECT_EQ(list->childCount(), 1u) << "still counted until the frame's destroy phase";
    EXPECT_TRUE(item->destroyRequested());

    // Only the item was asked to go, yet its child and the child's component go with it, so
    // references to any depth of the branch read as none.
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
    // Removing a component is deferred in the same way: it can still be found until the Step
    // below.
    marker->Destroy();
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
    // One entry for each case of the remapping: an object inside the template, one outside it, and
    // the template's own root.
    holder->list = {Ref<SceneObject>(picture), Ref<SceneObject>(outside), Ref<SceneObject>(templ)};
    // The callback captures this reference by value, so it sits inside the closure and not in a
    // field of the holder.
    Ref<SceneObject> captured = picture;
    int taps = 0;
    holder->onTap = [captured, &taps] {
        // An empty reference adds nothing and a wrong object adds 100, so a total of 1 means one
        // call that reached an object named Picture.
        if (captured)
            taps += captured->name() == "Picture" ? 1 : 100;
    };
    templ->transform().localPosition = {3, 4, 5};
    templ->SetActive(false);

    SceneObject* content = engine.CreateObject("Content");
    // An existing child makes the position of the copy visible: appended, it lands at index 1.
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
    // Runs the destroy phase, after which the template's picture is really gone. A callback still
    // bound to it would leave taps at 0.
    engine.Step();
    copied->onTap();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(holder->object);
}

TEST(Scene, CopiesOfActiveTemplatesWakeAndCopiesOfInactiveOnesWaitForActivation)
{
    struct Counting : Component {
        int* awakes;
        // The copy takes over this pointer from the template's component, so both count into the
        // same integer.
        explicit Counting(int* a) : awakes(a) {}
        void Awake() override { ++*awakes; }
    };
    Engine engine;
    int awakes = 0;
    SceneObject* templ = engine.CreateObject("Item");
    templ->AddComponent<Counting>(&awakes);
    EXPECT_EQ(awakes, 1);
    templ->SetActive(false);
    // The template is inactive by now, so its copy starts inactive and has not woken; the count
    // stays at the template's own 1.
    SceneObject* copy = engine.Instantiate(*templ, nullptr);
    EXPECT_EQ(awakes, 1);
    copy->SetActive(true);
    EXPECT_EQ(awakes, 2);
}

TEST(Scene, ReparentingKeepsTheWorldPoseOrTheLocalOne)
{
    Engine engine;
    SceneObject* holder = engine.CreateObject("Holder");
    // Offset, rotation and scale all differ from the identity, so a conversion that left one of
    // them out would show in the checks below.
    holder->transform().localPosition = {10, 0, 0};
    holder->transform().SetLocalEulerAngles({0, 90, 0});
    holder->transform().localScale = Vector3(2.0f);
    SceneObject* model = engine.CreateObject("Model");
    model->transform().localPosition = {1, 2, 3};

    // With true the world pose is kept, so the local values must change: under a parent scaled by
    // 2, a world scale of 1 needs a local scale of 0.5.
    model->SetParent(holder, true);
    EXPECT_NEAR(glm::distance(model->transform().GetPosition(), Vector3(1, 2, 3)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(model->transform().GetLossyScale(), Vector3(1.0f)), 0.0f, 1e-5f);

    // With false the local values stay as they are and the world pose follows the new parent.
    model->SetParent(nullptr, false);
    Vector3 local = model->transform().localPosition;
    model->SetParent(holder, false);
    EXPECT_EQ(model->transform().localPosition, local);
    // The parent's scale applies first, then its rotation, then its offset. As the local position
    // was worked out under this same holder, the result is the model's first world position, (1,
    // 2, 3), again.
    Vector3 expected = Vector3(10, 0, 0) + AngleAxis(90, {0, 1, 0}) * (2.0f * local);
    EXPECT_NEAR(glm::distance(model->transform().GetPosition(), expected), 0.0f, 1e-4f);
}

} // namespace
