// The viewer's model handling: the centre the holder spins about (with "Plane" meshes, only
// "Plane" meshes, a skinned renderer), the spin over frames of a fixed clock, the tracking
// engine's notification, and ARcontroller's material passes on a model.

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"
#include "viewer/ARcontroller.h"
#include "viewer/ControllerFor3D.h"
#include "viewer/ExtensionClass.h"
#include "viewer/ObjectRotationController.h"

#include <gtest/gtest.h>

namespace velmoro {
namespace {

// A unit cube's mesh named `name`, its bounds from -0.5 to 0.5.
MeshPtr NamedMesh(const std::string& name)
{
    // Two opposite corners are enough to fix the box, and its middle is the mesh's own origin. So
    // a part's position is also the centre of its bounds, which the expected centres in the tests
    // rely on. The bounds are worked out from the positions and must follow them.
    auto mesh = std::make_shared<Mesh>();
    mesh->name = name;
    mesh->positions = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
    mesh->indices = {0, 1, 2};
    mesh->RecalculateBounds();
    return mesh;
}

// A scene with a holder, a model inside it and a controller that knows both, built anew for each
// test. Members are initialised in the order they are declared, so clock_ has to stay above
// engine: the constructor hands that pointer on to the engine.
class ViewerTest : public ::testing::Test {
public:
    ViewerTest() : clock_(new FixedFrameClock(0.05)), engine(std::unique_ptr<FrameClock>(clock_)) {}

    void SetUp() override
    {
        engine.LoadScene([&](Engine& e) {
            holder = e.CreateObject("ARObjectParentIn3D");
            rotation = holder->AddComponent<ObjectRotationController>();
            // The spin starts off, so a test can add its parts first and choose the moment it
            // begins.
            rotation->SetEnabled(false);
            SceneObject* controllers = e.CreateObject("Controllers");
            ar = controllers->AddComponent<ARcontroller>();
            ar->ARObjectParentIn3D = holder;
        });
        model = engine.CreateObject("Watch", holder);
        ar->ARObject = model;
    }

    // Adds a visible part at `at`, under the model unless another parent is given. Each part gets
    // a material of its own, so changing one part's shader or queue cannot show up on another.
    SceneObject* Part(const std::string& name, const std::string& meshName, Vector3 at, SceneObject* parent = nullptr)
    {
        SceneObject* part = engine.CreateObject(name, parent ? parent : model);
        part->transform().localPosition = at;
        part->AddComponent<MeshFilter>()->sharedMesh = NamedMesh(meshName);
        part->AddComponent<MeshRenderer>()->materials.push_back(
            std::make_shared<Material>(Shader::Find(Shader::kStandard)));
        return part;
    }
    // The skinned counterpart of Part: the renderer holds the mesh itself, so there is no
    // MeshFilter to read a mesh name from.
    SceneObject* Skinned(const std::string& name, Vector3 at)
    {
        SceneObject* part = engine.CreateObject(name, model);
        part->transform().localPosition = at;
        auto* skinned = part->AddComponent<SkinnedMeshRenderer>();
        skinned->sharedMesh = NamedMesh("Body");
        skinned->materials.push_back(std::make_shared<Material>(Shader::Find(Shader::kStandard)));
        return part;
    }

    FixedFrameClock* clock_; // the engine owns it
    Engine engine;
    SceneObject* holder = nullptr;
    SceneObject* model = nullptr;
    ObjectRotationController* rotation = nullptr;
    ARcontroller* ar = nullptr;
};

TEST_F(ViewerTest, TheCentreLeavesOutPlaneMeshesUnlessNothingElseIsThere)
{
    struct Case {
        const char* what;
        std::function<void(ViewerTest&)> build;
        Vector3 centre;
    };
    const std::vector<Case> cases = {
        {"a case and a shadow plane: the plane does not count",
         [](ViewerTest& t) {
             // The plane sits far off so that counting it would show: the middle of both parts
             // would be (5, 1, 0) instead of (0, 2, 0).
             t.Part("TransparentObject", "ShadowPlane", {10, 0, 0});
             t.Part("Case", "Case", {0, 2, 0});
         },
         {0, 2, 0}},
        {"only Plane meshes: all of them count",
         [](ViewerTest& t) {
             // The middle of -2 and 4 is 1. Leaving out both planes would leave nothing to measure
             // and give the origin.
             t.Part("A", "PlaneA", {-2, 0, 0});
             t.Part("B", "BigPlane", {4, 0, 0});
         },
         {1, 0, 0}},
        {"a skinned body and a plane: the plane does not count",
         [](ViewerTest& t) {
             t.Skinned("Body", {0, 0, 3});
             t.Part("Floor", "Plane", {0, 0, -9});
         },
         {0, 0, 3}},
        {"a skinned body and an inactive part: inactive parts count too",
         [](ViewerTest& t) {
             // The middle of -1 and 3 is 1; skipping the hidden strap would give -1.
             t.Skinned("Body", {-1, 0, 0});
             t.Part("Hidden", "Strap", {3, 0, 0})->SetActive(false);
         },
         {1, 0, 0}},
        {"plane is case-sensitive: a 'plane' mesh counts",
         [](ViewerTest& t) {
             t.Part("Case", "Case", {0, 0, 0});
             t.Part("Low", "lowplane", {0, -4, 0});
         },
         {0, -2, 0}},
        {"no renderers: the origin", [](ViewerTest&) {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting down keeps the indexes still to come valid, even if a destroyed child leaves
        // the list at once. The frame after the loop lets the old parts go before the next case
        // builds its own.
        for (std::size_t i = model->childCount(); i-- > 0;)
            model->GetChild(i)->Destroy();
        engine.Step();
        c.build(*this);
        // Moved away on purpose: a centre measured before the holder returns to its origin would
        // be off by 5 on each axis.
        holder->transform().localPosition = {5, 5, 5};
        rotation->CalculateCenter();
        EXPECT_EQ(holder->transform().localPosition, Vector3(0.0f)) << "the holder goes back to its origin first";
        EXPECT_NEAR(ObjectRotationController::rotateCenter.x, c.centre.x, 1e-5f);
        EXPECT_NEAR(ObjectRotationController::rotateCenter.y, c.centre.y, 1e-5f);
        EXPECT_NEAR(ObjectRotationController::rotateCenter.z, c.centre.z, 1e-5f);
        EXPECT_EQ(rotation->GetModelCenter(), ObjectRotationController::rotateCenter);
    }
}

TEST_F(ViewerTest, EnablingSpinsAt20DegreesASecondAboutTheCentreAndDisablingStops)
{
    // The part lies one unit off the holder's origin. A turn of 20 degrees about that origin
    // instead of the part's centre would carry it about 0.35 units away, far beyond the tolerance
    // below.
    Part("Case", "Case", {1, 0, 0});
    holder->transform().SetLocalEulerAngles({0, 45, 0});
    rotation->SetEnabled(true);
    EXPECT_TRUE(rotation->canRotate);
    EXPECT_EQ(holder->transform().GetLocalEulerAngles(), Vector3(0.0f)) << "a neutral pose first";
    const Vector3 centreBefore = model->GetChild(0)->GetComponent<Renderer>()->bounds().center();
    for (int frame = 0; frame < 20; ++frame) // 20 frames of 0.05 s: one second
        engine.Step();
    // Clockwise seen from above: -20 degrees, that is 340.
    EXPECT_NEAR(holder->transform().GetLocalEulerAngles().y, 340.0f, 0.01f);
    const Vector3 centreAfter = model->GetChild(0)->GetComponent<Renderer>()->bounds().center();
    EXPECT_NEAR(glm::length(centreAfter - centreBefore), 0.0f, 1e-4f) << "the model turns about its own centre";

    // The engine owns the clock, but the test keeps a pointer to it and can change the frame
    // length midway. Half a second at 20 degrees a second is 10 degrees, from 340 to 330.
    clock_->SetDuration(0.5);
    engine.Step();
    EXPECT_NEAR(holder->transform().GetLocalEulerAngles().y, 330.0f, 0.01f) << "the spin follows the frame's duration";

    rotation->SetEnabled(false);
    EXPECT_FALSE(rotation->canRotate);
    // This frame also lasts half a second, so a spin still running would show up as 320.
    engine.Step();
    EXPECT_NEAR(holder->transform().GetLocalEulerAngles().y, 330.0f, 0.01f);
}

TEST_F(ViewerTest, TheTrackingEngineStopsTheSpinAndItsEndRestartsIt)
{
    Part("Case", "Case", {0, 0, 0});
    rotation->SetEnabled(true);
    engine.Step();
    rotation->OnTrackingEngineEnabled(true);
    EXPECT_FALSE(rotation->canRotate);
    // One frame of 0.05 s has turned the holder by 1 degree, to about 359. An angle other than
    // zero is needed here to tell a stopped spin from one that was reset.
    const float angle = holder->transform().GetLocalEulerAngles().y;
    engine.Step();
    EXPECT_EQ(holder->transform().GetLocalEulerAngles().y, angle);
    // The restart begins from the neutral pose and does not carry on from the angle where the spin
    // stopped.
    rotation->OnTrackingEngineEnabled(false);
    EXPECT_TRUE(rotation->canRotate);
    EXPECT_EQ(holder->transform().GetLocalEulerAngles(), Vector3(0.0f));
}

TEST_F(ViewerTest, MaterialPassesQueueTheModelAndMakeItsDirectShadowChildTheCatcher)
{
    SceneObject* shadow = Part("TransparentObject", "ShadowPlane", {0, -1, 0});
    SceneObject* strap = Part("Strap", "Strap", {0, 0, 0});
    // Has the catcher's name but hangs under the strap, so it is a grandchild of the model and
    // must keep its standard shader and queue.
    SceneObject* deep = Part("TransparentObject", "Glass", {0, 1, 0}, strap);
    SceneObject* hidden = Part("Crown", "Crown", {1, 0, 0});
    hidden->SetActive(false);
    // Two renderers that shared a material each keep their own.
    ARcontroller::ReselectMaterialrenderQueue(model);
    // Inactive parts are included, so the hidden crown is checked as well.
    for (Renderer* renderer : model->GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        EXPECT_EQ(renderer->material()->renderQueue(), 3001) << renderer->object().name();

    ar->TransparenObjectController(false);
    EXPECT_TRUE(shadow->activeSelf()) << "the task acts at the end of the frame";
    engine.Step();
    const Material& catcher = *shadow->GetComponent<Renderer>()->material();
    EXPECT_FALSE(shadow->activeSelf());
    EXPECT_EQ(catcher.shader()->name(), "Velmoro/ShadowDrawer");
    // The pass has replaced the 3001 set above with 3000, so the catcher draws before the rest of
    // the model.
    EXPECT_EQ(catcher.renderQueue(), 3000);
    EXPECT_TRUE(catcher.HasProperty("_OutlineVal"));
    EXPECT_EQ(catcher.GetInt("_OutlineVal"), 0);
    // Two levels down the name means nothing.
    EXPECT_TRUE(deep->activeSelf());
    EXPECT_EQ(deep->GetComponent<Renderer>()->material()->shader()->name(), Shader::kStandard);
    EXPECT_EQ(deep->GetComponent<Renderer>()->material()->renderQueue(), 3001);
    // The layer reaches the model itself, the nested part and the inactive one, not just the
    // catcher.
    for (const SceneObject* object : {model, shadow, strap, deep, hidden})
        EXPECT_EQ(object->layer(), 10) << object->name();

    ar->TransparenObjectController(true);
    engine.Step();
    EXPECT_TRUE(shadow->activeSelf()) << "AR shows the catcher";

    // With the model gone by the end of the frame, the task does nothing.
    ar->TransparenObjectController(false);
    // The model goes after the task has started but before it resumes. There is nothing left to
    // compare, so the test is that the frame runs through.
    model->Destroy();
    engine.Step();
}

TEST_F(ViewerTest, ShadersAreLookedUpAgainByNameAndMeshRenderersComeBackOn)
{
    SceneObject* a = Part("A", "A", {0, 0, 0});
    SceneObject* b = Part("B", "B", {0, 0, 0});
    // A separate shader object with a registered name. The check below compares pointers, so it
    // passes only if the lookup swapped this object for the registered one.
    a->GetComponent<Renderer>()->material()->SetShader(std::make_shared<Shader>("Velmoro/Unlit", 2000));
    ARcontroller::ReselectAllShadersInEditor(model);
    EXPECT_EQ(a->GetComponent<Renderer>()->material()->shader(), Shader::Find(Shader::kUnlit));

    // With both off, the first renderer found is off, and that is what makes the call switch all
    // of them on.
    a->GetComponent<MeshRenderer>()->SetEnabled(false);
    b->GetComponent<MeshRenderer>()->SetEnabled(false);
    ar->EnableMeshRendrerAfterArMode();
    EXPECT_TRUE(a->GetComponent<MeshRenderer>()->enabled());
    EXPECT_TRUE(b->GetComponent<MeshRenderer>()->enabled());
    // The first one on means all are left as they are.
    b->GetComponent<MeshRenderer>()->SetEnabled(false);
    ar->EnableMeshRendrerAfterArMode();
    EXPECT_FALSE(b->GetComponent<MeshRenderer>()->enabled());
}

TEST_F(ViewerTest, ResetPutsTheModelBackIntoTheHolderWithANeutralPose)
{
    SceneObject* elsewhere = engine.CreateObject("Elsewhere");
    // The model is taken out of the holder and given a pose like the one in AR, with a rotation
    // added, so every value the reset must restore starts out wrong.
    model->SetParent(elsewhere);
    model->transform().localPosition = {0, 2.8f, 0};
    model->transform().localScale = Vector3(100.0f);
    model->transform().SetLocalEulerAngles({10, 20, 30});
    holder->transform().localScale = Vector3(3.0f);
    // The component sits on an unrelated object and is handed neither the model nor the holder, so
    // it has to find both by itself.
    auto* reset = elsewhere->AddComponent<ControllerFor3D>();
    reset->ResetObjTransform();
    EXPECT_EQ(model->parent(), holder);
    EXPECT_EQ(model->transform().localPosition, Vector3(0.0f));
    EXPECT_EQ(model->transform().localScale, Vector3(1.0f));
    EXPECT_EQ(model->transform().GetLocalEulerAngles(), Vector3(0.0f));
    EXPECT_EQ(holder->transform().localScale, Vector3(1.0f));

    // Both helpers work on each component separately, and a plain number is added to all three.
    EXPECT_EQ(ExtensionClass::add(Vector3(1, 2, 3), Vector3(1, 1, 1)), Vector3(2, 3, 4));
    EXPECT_EQ(ExtensionClass::add(Vector3(1, 2, 3), 0.5f), Vector3(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(ExtensionClass::mul(Vector3(1, 2, 3), Vector3(2, 2, 0)), Vector3(2, 4, 0));
}

} // namespace
} // namespace velmoro
