// ARcontroller's AR operations on a small scene of their own: the model moving between the 3D
// holder and the marker's holder, the cameras and the tracking, the prompt, the AR/photo
// button's bools, the marker events, and a second action while the camera is still starting.
// The tracking engine is scripted, so the tests say when the camera answers and what it sees.

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationController.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "screens/UiController.h"
#include "screens/WatchesPageInfo.h"
#include "viewer/ARcontroller.h"
#include "viewer/ObjectRotation.h"
#include "viewer/ObjectRotationController.h"
#include "viewer/ScanMarkerPrompt.h"

#include <gtest/gtest.h>

namespace velmoro {
namespace {

// A tracking engine that does nothing by itself: a test writes the next answer into `now`, and
// MarkerTracking reads it through snapshot(). The counters tell how often the camera was switched
// on and off.
class ScriptedTracking final : public ArTrackingEngine {
public:
    TrackingSnapshot now;
    int starts = 0, stops = 0;
    std::string from;

    void Start() override
    {
        // The whole snapshot is reset, so a picture, a found marker or a message from an earlier
        // run cannot leak into this one. A test must therefore script its answer after the call
        // that starts tracking, or the answer is lost.
        ++starts;
        now = {};
        now.status = TrackingStatus::Starting;
    }
    void Stop() override
    {
        ++stops;
        now = {};
    }
    std::string source() const override { return from; }
    void SetSource(const std::string& s) override { from = s; }
    const TrackingSnapshot& snapshot() const override { return now; }

    // The camera's good answer: running, with a picture and intrinsics of the same 640 × 480 size.
    // The marker is left as it was, so a test decides separately when it comes into view.
    void Runs()
    {
        now.status = TrackingStatus::Running;
        now.intrinsics = {640, 480, 500, 500, 320, 240};
        now.picture = std::make_shared<Texture>(640, 480, TextureFormat::RGB8);
    }
};

// Compares by distance with a fixed tolerance, not a relative one. It still suits the scale of 100
// used below, where neighbouring floats lie less than 1e-5 apart.
bool Near(Vector3 a, Vector3 b) { return glm::length(a - b) < 1e-4f; }

// Builds by hand the part of the app's scene that ARcontroller works on, anew for each test. A
// test calls the controller as the buttons would, changes `scripted.now` as the camera would, and
// steps the engine so that components and tasks can react. The raw pointers refer to objects of
// the engine's scene; `model`, `shadow` and `deepShadow` stay null until AddModel().
class ARModeTest : public testing::Test {
protected:
    Engine engine;
    ScriptedTracking scripted;
    ARcontroller* ar = nullptr;
    UiController* screens = nullptr;
    SceneObject* holder3D = nullptr;
    SceneObject* holderAR = nullptr;
    SceneObject* model = nullptr;
    SceneObject* shadow = nullptr;
    SceneObject* deepShadow = nullptr;
    SceneObject* page = nullptr;
    SceneObject* watchPage = nullptr;
    SceneObject* home = nullptr;
    Camera* camera = nullptr;
    Camera* camera3D = nullptr;
    MarkerTracking* tracking = nullptr;
    AnimationStateMachine* button = nullptr;
    Button* photoButton = nullptr; // the AR/photo button itself
    ScanMarkerPrompt* prompt = nullptr;
    RenderTexturePtr preview = std::make_shared<RenderTexture>(64, 64);

    void SetUp() override
    {
        // Registered before the scene is built, so the tracking engine is already there when
        // MarkerTracking is created.
        engine.services().Set<ArTrackingEngine>(&scripted);
        engine.LoadScene([&](Engine& e) {
            SceneObject* controllers = e.CreateObject("Controllers");
            screens = controllers->AddComponent<UiController>();
            ar = controllers->AddComponent<ARcontroller>();

            holder3D = e.CreateObject("ARObjectParentIn3D");
            // Off from the start, so the later check that the return to 3D enables it proves
            // something.
            holder3D->AddComponent<ObjectRotationController>()->SetEnabled(false);
            SceneObject* eye = e.CreateObject("ARCamera");
            camera = eye->AddComponent<Camera>();
            camera->targetTexture = preview;
            camera->fieldOfView = 18.0f;
            tracking = eye->AddComponent<MarkerTracking>();
            // Tracking starts disabled, so the first start the script counts belongs to the entry
            // into AR.
            tracking->SetEnabled(false);
            camera3D = e.CreateObject("Camera3D")->AddComponent<Camera>();
            SceneObject* target = e.CreateObject("ImageTarget");
            tracking->target = target;
            holderAR = e.CreateObject("ARObjectParentInAr", target);
            // This scale undoes the factor of 100 the model gets in AR: 100 × 0.01 = 1, so the
            // watch keeps its real size on the marker.
            holderAR->transform().localScale = Vector3(0.01f);
            // Hidden until the marker is found; the marker events connected below show and hide
            // it.
            holderAR->SetActive(false);
            SceneObject* cylinder = e.CreateObject("CylinderMesh", holderAR);
            cylinder->AddComponent<MeshFilter>();
            ar->CylinderMesh = cylinder->AddComponent<MeshRenderer>();

            SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
            SceneObject* background = ui::CreateRect(*canvas, "Background");
            home = ui::CreateRect(*background, "HomeObject");
            watchPage = ui::CreateRect(*canvas, "WatchPage");
            page = ui::CreateRect(*canvas, "AR3DPage");
            // Must stay the page's first child, because TouchAreaOn() looks it up by index 0.
            ui::CreateRect(*page, "TouchArea")->AddComponent<ObjectRotation>();
            ui::CreateRect(*page, "BackButton");
            SceneObject* scan = ui::CreateRect(*page, "ScanMarker");
            prompt = scan->AddComponent<ScanMarkerPrompt>();
            prompt->promptCard = ui::CreateRect(*scan, "Prompt");
            prompt->promptText = ui::CreateLabel(*prompt->promptCard, "Text", "");
            prompt->noCameraCard = ui::CreateRect(*scan, "NoCamera");
            prompt->noCameraText = ui::CreateLabel(*prompt->noCameraCard, "Text", "");
            scan->SetActive(false);
            auto switcher = std::make_shared<AnimationController>("PhotoArButtonSwitch");
            // The two bools through which the tests see which way the AR/photo button was last
            // switched.
            switcher->AddBool("SwitchToAR");
            switcher->AddBool("SwitchToPhoto");
            SceneObject* round = ui::CreateRect(*page, "PhotoArButton");
            photoButton = round->AddComponent<Button>();
            button = round->AddComponent<AnimationStateMachine>(switcher);
            SceneObject* preview3D = ui::CreateRect(*canvas, "WatchPreview");
            preview3D->AddComponent<ObjectRotation>();

            screens->HomeObject = home;
            ar->camera = camera;
            ar->camera3D = camera3D;
            ar->UIBackground = background;
            ar->ARObjectParentIn3D = holder3D;
            ar->ARObjectParentInAr = holderAR;
            ar->AR3DPage = page;
            ar->PhotoArButtonSwitchAnimator = button;
            ar->scanMarker = scan;
            ar->rotateObjectIn3DMode = preview3D;
            ar->screens = screens;
            // The instance is static and outlives a test's scene, so it is cleared here for this
            // one.
            WatchesPageInfo::Instance = nullptr;
        });
        // These two connections close the loop: a change of `markerFound` in the script reaches
        // MarkerTracking in a frame, which raises the event that calls the controller.
        tracking->onMarkerFound.AddSceneListener([this] { ar->TrackingMarker(); });
        tracking->onMarkerLost.AddSceneListener([this] { ar->LostTracking(); });
        engine.Step();
    }
    // `scripted` is declared after `engine` and so is destroyed before it; the service entry is
    // cleared first so that it does not point at a dead object.
    void TearDown() override { engine.services().Set<ArTrackingEngine>(nullptr); }

    // Hangs a small watch under the 3D holder and hands it to the controller. It has a body with a
    // mesh, a TransparentObject directly below the watch, and a second object of that name one
    // level deeper, which must not be mistaken for the first.
    void AddModel()
    {
        model = engine.CreateObject("Watch", holder3D);
        ar->ARObject = model;
        SceneObject* caseBody = engine.CreateObject("Case", model);
        auto mesh = std::make_shared<Mesh>();
        // The lowest vertex lies at y = -0.015, which is the number the marker holder's expected
        // height is worked out from.
        mesh->positions = {{-0.02f, -0.015f, -0.1f}, {0.02f, 0.006f, 0.1f}, {0.0f, 0.0f, 0.0f}};
        mesh->indices = {0, 1, 2};
        // Bounds do not follow from setting positions, so they are computed before the mesh is
        // used.
        mesh->RecalculateBounds();
        caseBody->AddComponent<MeshFilter>()->sharedMesh = mesh;
        caseBody->AddComponent<MeshRenderer>()->materials.push_back(std::make_shared<Material>());
        shadow = engine.CreateObject("TransparentObject", model);
        shadow->AddComponent<MeshRenderer>()->materials.push_back(std::make_shared<Material>());
        SceneObject* strap = engine.CreateObject("Strap", model);
        deepShadow = engine.CreateObject("TransparentObject", strap);
    }
    void Steps(int frames)
    {
        for (int n = 0; n < frames; ++n)
            engine.Step();
    }
    // Steps until the entry into AR has flipped the button, at most `limit` frames.
    bool StepUntilInAR(int limit = 20)
    {
        // Each round steps before it looks, so at least one frame runs even if AR mode was already
        // on.
        for (int n = 0; n < limit; ++n) {
            engine.Step();
            if (ar->isARMode())
                return true;
        }
        return false;
    }
    bool TouchAreaOn() const { return page->GetChild(0)->GetComponent<ObjectRotation>()->enabled(); }
};

TEST_F(ARModeTest, EnteringARPutsTheModelOnTheMarkerHolderWhateverItsPoseIn3D)
{
    // The first pose is neutral; the second moves, turns and scales both the model and its holder.
    // Both must end in the same place on the marker, which shows that nothing of the 3D pose is
    // carried over.
    struct Pose {
        Vector3 position, euler, scale, holderScale;
    } poses[] = {{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}},
                 {{0.1f, -0.2f, 0.3f}, {30, 120, -10}, {2, 2, 2}, {0.4f, 0.4f, 0.4f}}};
    for (const Pose& p : poses) {
        AddModel();
        model->transform().localPosition = p.position;
        model->transform().SetLocalEulerAngles(p.euler);
        model->transform().localScale = p.scale;
        holder3D->transform().localScale = p.holderScale;

        ar->TryWatcheInAR();
        EXPECT_EQ(model->parent(), holderAR);
        // Under the holder's scale of 0.01, 2.8 is a height of 0.028. With the holder at -0.013,
        // the lowest vertex ends at 0.028 - 0.013 - 0.015 = 0, level with the marker.
        EXPECT_TRUE(Near(model->transform().localPosition, {0.0f, 2.8f, 0.0f}));
        EXPECT_TRUE(Near(model->transform().GetLocalEulerAngles(), Vector3(0.0f)));
        EXPECT_TRUE(Near(model->transform().localScale, Vector3(100.0f)));
        EXPECT_TRUE(Near(holder3D->transform().localScale, Vector3(1.0f)));
        // The holder's height puts the model's lowest point (1.5 cm under its origin) on the paper.
        EXPECT_NEAR(holderAR->transform().localPosition.y, -(0.028f - 0.015f), 1e-5f);
        EXPECT_FALSE(TouchAreaOn());
        EXPECT_FALSE(camera3D->object().activeSelf());
        EXPECT_TRUE(tracking->enabled());
        // Tracking has been started without a frame passing, inside the call itself. Tests rely on
        // this when they script the camera's answer right after TryWatcheInAR().
        EXPECT_EQ(scripted.starts, 1);

        // Nothing more until the tracking has answered.
        Steps(3);
        // The script still says Starting, so the entry is waiting: neither the button nor the
        // prompt may have changed.
        EXPECT_FALSE(ar->isARMode());
        EXPECT_FALSE(ar->scanMarker->activeSelf());
        scripted.Runs();
        ASSERT_TRUE(StepUntilInAR());
        EXPECT_TRUE(button->GetBool("SwitchToPhoto"));
        Steps(1); // the transparent-object task acts at the end of the frame
        EXPECT_TRUE(ar->scanMarker->activeSelf());
        EXPECT_TRUE(shadow->activeSelf());
        EXPECT_EQ(shadow->layer(), ARcontroller::kModelLayer);
        EXPECT_TRUE(deepShadow->activeSelf()) << "two levels down is not the shadow catcher";
        EXPECT_EQ(shadow->GetComponent<MeshRenderer>()->material()->renderQueue(), ARcontroller::kShadowQueue);

        ar->BackTo3DMode();
        Steps(2);
        EXPECT_EQ(scripted.stops, 1);
        // The next round adds a watch of its own, so this one is destroyed and given a frame to
        // go.
        model->Destroy();
        Steps(1);
        // The counters and bools are cleared so that the second round's checks cannot pass on what
        // the first one left.
        scripted.starts = scripted.stops = 0;
        button->SetBool("SwitchToPhoto", false);
        button->SetBool("SwitchToAR", false);
    }
}

TEST_F(ARModeTest, BackTo3DAndBackToTheWatchPageResetThePoseAndTheHolder)
{
    AddModel();
    // Stands for a screen hidden when the viewer was opened: the list remembers it, and going back
    // to the watch page must show it again and empty the list.
    screens->disabledGameobjects.emplace_back(home);
    home->SetActive(false);
    ar->TryWatcheInAR();
    scripted.Runs();
    ASSERT_TRUE(StepUntilInAR());

    ar->BackTo3DMode();
    // From here to the step below, everything is expected at once. The button's state and the
    // shadow are checked after a frame, because tasks change them.
    EXPECT_EQ(model->parent(), holder3D);
    EXPECT_TRUE(Near(model->transform().localPosition, Vector3(0.0f)));
    EXPECT_TRUE(Near(model->transform().localScale, Vector3(1.0f)));
    EXPECT_TRUE(Near(holder3D->transform().localScale, Vector3(1.0f)));
    EXPECT_TRUE(camera3D->object().activeSelf());
    EXPECT_FALSE(ar->scanMarker->activeSelf());
    EXPECT_FALSE(tracking->enabled());
    EXPECT_TRUE(TouchAreaOn());
    EXPECT_TRUE(holder3D->GetComponent<ObjectRotationController>()->enabled());
    Steps(1);
    EXPECT_FALSE(ar->isARMode());
    EXPECT_TRUE(button->GetBool("SwitchToAR"));
    EXPECT_FALSE(shadow->activeSelf());

    // The shopper turned and zoomed in 3D, then goes back to the watch page.
    holder3D->transform().localScale = Vector3(1.7f);
    model->transform().SetLocalEulerAngles({0, 45, 0});
    camera->targetTexture = nullptr; // the viewer drew to the screen
    // Despite its name, this call leaves the viewer for the watch page: the AR page ends up hidden
    // and the rotating preview works again.
    ar->OpenARModeFromWatchePage();
    EXPECT_TRUE(screens->disabledGameobjects.empty());
    EXPECT_TRUE(home->activeSelf());
    EXPECT_TRUE(Near(model->transform().GetLocalEulerAngles(), Vector3(0.0f)));
    EXPECT_TRUE(Near(holder3D->transform().localScale, Vector3(1.0f)));
    // The field of view SetUp gave the camera, which the preview on the watch page needs.
    EXPECT_FLOAT_EQ(camera->fieldOfView, 18.0f);
    EXPECT_EQ(camera->targetTexture, preview) << "the preview is drawn again";
    EXPECT_TRUE(camera->enabled());
    EXPECT_FALSE(page->activeSelf());
    EXPECT_TRUE(ar->rotateObjectIn3DMode->GetComponent<ObjectRotation>()->enabled());
}

TEST_F(ARModeTest, LeavingForTheWatchPageFromARSwitchesTheCameraOff)
{
    AddModel();
    ar->TryWatcheInAR();
    scripted.Runs();
    ASSERT_TRUE(StepUntilInAR());
    // Goes straight from AR to the watch page without BackTo3DMode(), so this one call has to stop
    // the tracking and bring the model back by itself.
    ar->OpenARModeFromWatchePage();
    EXPECT_TRUE(screens->disabledGameobjects.empty());
    EXPECT_FALSE(tracking->enabled());
    EXPECT_EQ(scripted.stops, 1);
    // Stays off, unlike after BackTo3DMode(): the watch page shows the preview drawn by the other
    // camera.
    EXPECT_FALSE(camera3D->object().activeSelf());
    EXPECT_EQ(model->parent(), holder3D);
    EXPECT_TRUE(Near(model->transform().localScale, Vector3(1.0f)));
}

TEST_F(ARModeTest, TheButtonToggledTwiceComesBackAndSetsEachBoolOnce)
{
    // With `none` no target is named, so the button flips from whatever state it is in: to AR
    // here, and back on the second call.
    ar->switchBetweenArAndPhotoButton(ArPhotoButtonState::none);
    EXPECT_FALSE(ar->isARMode()) << "the task acts at the end of the frame";
    Steps(1);
    EXPECT_TRUE(ar->isARMode());
    EXPECT_TRUE(button->GetBool("SwitchToPhoto"));
    EXPECT_FALSE(button->GetBool("SwitchToAR"));
    ar->switchBetweenArAndPhotoButton(ArPhotoButtonState::none);
    Steps(1);
    EXPECT_FALSE(ar->isARMode());
    EXPECT_TRUE(button->GetBool("SwitchToAR"));

    // Started in one frame, they act in order: the last one wins.
    ar->switchBetweenArAndPhotoButton(ArPhotoButtonState::photo);
    // Both tasks end in the same frame. If they ran in the other order, `photo` would win and
    // isARMode() would be true.
    ar->switchBetweenArAndPhotoButton(ArPhotoButtonState::standard);
    Steps(1);
    EXPECT_FALSE(ar->isARMode());
}

TEST_F(ARModeTest, EnteringARWithoutAModelStillSwitchesCamerasTrackingPromptAndButton)
{
    // AddModel() was not called, so ARObject has no watch. The entry must skip the model and still
    // do the rest.
    ar->TryWatcheInAR();
    EXPECT_FALSE(camera3D->object().activeSelf());
    EXPECT_TRUE(tracking->enabled());
    EXPECT_TRUE(camera->enabled());
    scripted.Runs();
    ASSERT_TRUE(StepUntilInAR());
    Steps(1);
    EXPECT_TRUE(ar->scanMarker->activeSelf());
    EXPECT_EQ(holderAR->childCount(), 1u); // the cylinder alone
    // The marker shows an empty holder; nothing breaks.
    scripted.now.markerFound = true;
    Steps(1);
    EXPECT_TRUE(holderAR->activeSelf());
}

TEST_F(ARModeTest, TheModelsHolderShowsOnlyWhileTheMarkerIsTracked)
{
    AddModel();
    ar->TryWatcheInAR();
    scripted.Runs();
    ASSERT_TRUE(StepUntilInAR());
    Steps(1);
    // AR mode is on, but no marker has been seen yet, so the watch has no place to stand and the
    // prompt asks for a scan.
    EXPECT_FALSE(holderAR->activeSelf());
    EXPECT_TRUE(prompt->promptCard->activeSelf());
    EXPECT_EQ(prompt->promptText->text(), ScanMarkerPrompt::kScan);

    scripted.now.markerFound = true;
    // The pose is given relative to the camera; the check below carries it through the camera's
    // transform to get the target's place in the scene.
    scripted.now.pose.position = {0.0f, -0.1f, -0.4f};
    Steps(1);
    EXPECT_TRUE(holderAR->activeSelf());
    EXPECT_FALSE(ar->CylinderMesh->enabled());
    EXPECT_FALSE(prompt->promptCard->activeSelf()) << "the prompt steps aside once the marker is found";
    EXPECT_TRUE(
        Near(tracking->target->transform().GetPosition(), camera->transform().TransformPoint({0.0f, -0.1f, -0.4f})));

    scripted.now.markerFound = false;
    Steps(1);
    EXPECT_FALSE(holderAR->activeSelf());
    EXPECT_FALSE(ar->CylinderMesh->enabled()) << "nothing switches the cylinder back on";
    EXPECT_TRUE(prompt->promptCard->activeSelf());

    // Found again, then tracking goes off while it is found: lost is raised.
    scripted.now.markerFound = true;
    Steps(1);
    // No frame runs before the next check, so the holder must be hidden within this call, not by
    // the next snapshot.
    ar->BackTo3DMode();
    EXPECT_FALSE(holderAR->activeSelf());
}

TEST_F(ARModeTest, NoCameraSaysWhyAndTheEntryDoesNotHang)
{
    AddModel();
    ar->TryWatcheInAR();
    Steps(1);
    EXPECT_FALSE(ar->scanMarker->activeSelf()) << "the prompt waits for the camera's answer";
    // Unavailable is an answer too. The entry has to finish on it just as on Running, or the
    // shopper would be left waiting without a message.
    scripted.now.status = TrackingStatus::Unavailable;
    scripted.now.message = "No camera was found.";
    ASSERT_TRUE(StepUntilInAR());
    Steps(1);
    EXPECT_TRUE(ar->scanMarker->activeSelf());
    // The scan prompt and the no-camera card share one parent, so it is not enough that the parent
    // is active; exactly one of the two cards may show.
    EXPECT_TRUE(prompt->noCameraCard->activeSelf());
    EXPECT_FALSE(prompt->promptCard->activeSelf());
    EXPECT_EQ(prompt->noCameraText->text(), "No camera was found.");
    // The 3D view it offers.
    ar->BackTo3DMode();
    EXPECT_TRUE(camera3D->object().activeSelf());
    EXPECT_EQ(model->parent(), holder3D);
}

TEST_F(ARModeTest, TheCameraButtonCannotBePressedWhileThereIsNoCameraPicture)
{
    AddModel();
    ar->TryWatcheInAR();
    // Set after TryWatcheInAR(), because Start() resets the snapshot and would wipe it.
    scripted.now.status = TrackingStatus::Unavailable;
    scripted.now.message = "No camera was found.";
    ASSERT_TRUE(StepUntilInAR());
    Steps(1);
    ASSERT_TRUE(prompt->noCameraCard->activeSelf());
    EXPECT_FALSE(photoButton->interactable()) << "a photo now would be one of an empty screen";

    // The 3D view the card offers: the button offers AR again, and can be pressed.
    ar->BackTo3DMode();
    Steps(1);
    EXPECT_FALSE(ar->isARMode());
    EXPECT_TRUE(photoButton->interactable());

    // Back in AR with a camera that runs: photos can be taken.
    ar->TryWatcheInAR();
    Steps(1);
    scripted.Runs();
    ASSERT_TRUE(StepUntilInAR());
    Steps(1);
    EXPECT_TRUE(photoButton->interactable());
    // The camera goes away while in AR.
    scripted.now = {};
    // The fresh snapshot also drops the last picture. AR mode stays on, so the button has to
    // follow the camera's state and not just the mode.
    scripted.now.status = TrackingStatus::Unavailable;
    Steps(2);
    EXPECT_FALSE(photoButton->interactable());
}

TEST_F(ARModeTest, LeavingWhileTheCameraStillStartsEndsTheEntry)
{
    AddModel();
    ar->TryWatcheInAR();
    Steps(2);
    // The shopper goes back before the camera answered, and the camera answers after all.
    ar->OpenARModeFromWatchePage();
    // Leaving stopped the tracking, so this is a late answer to an entry already given up. It must
    // not flip the button or bring up the prompt and the shadow on the watch page.
    scripted.now.status = TrackingStatus::Running;
    Steps(3);
    EXPECT_FALSE(ar->isARMode());
    EXPECT_FALSE(ar->scanMarker->activeSelf());
    EXPECT_FALSE(shadow->activeSelf());

    // The same with the 3D button, and a second try while the first still waits.
    ar->TryWatcheInAR();
    ar->TryWatcheInAR();
    // The one stop comes from leaving above; a second try during a pending entry does not stop the
    // camera.
    EXPECT_EQ(scripted.stops, 1);
    scripted.Runs();
    ASSERT_TRUE(StepUntilInAR());
    // The switch acts at the end of the frame, so the entry on the next line begins while
    // isARMode() still holds.
    ar->switchBetweenArAndPhotoButton(ArPhotoButtonState::standard);
    ar->TryWatcheInAR();
    Steps(1);
    // One frame into the new entry the shopper turns back. The further frames give any task left
    // over from it the chance to switch to AR after all, which must not happen.
    ar->BackTo3DMode();
    Steps(3);
    EXPECT_FALSE(ar->isARMode());
    EXPECT_FALSE(ar->scanMarker->activeSelf());
}

} // namespace
} // namespace velmoro
