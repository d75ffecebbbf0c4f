#pragma once

// The 3D and AR mode controller: it holds the model being shown (ARObject) and the scene
// around it (the cameras, the holders of the 3D views and of AR, the viewer's page and
// controls), and prepares a new model's materials: every material draws in queue 3001; the
// direct child "TransparentObject" becomes the soft shadow catcher (queue 3000, so it draws
// first), shown in AR and hidden in the 3D views; the whole model goes into render layer 10.
//
// It moves the model between its three places: the watch page's preview and the full-screen
// 3D view (under ARObjectParentIn3D, neutral pose, spinning) and AR (under ARObjectParentInAr,
// which the camera's tracking keeps on the printed marker, at (0, 2.8, 0) and scale 100: the
// holder's own scale of 0.01 makes that the watch's real size). It switches the cameras and the
// tracking, the scan prompt, and the AR/photo button's animation ("SwitchToAR" offers AR,
// "SwitchToPhoto" offers a photo).
//
//   mode  entered by        holder               camera3D  tracking  scanMarker  touch area
//   3D    BackTo3DMode      ARObjectParentIn3D   shown     off       hidden      on
//   AR    ITryWatcheInAR    ARObjectParentInAr   hidden    on        shown       off
//
// Leaving the viewer for the watch page (OpenARModeFromWatchePage) also switches the camera's
// tracking off and hides camera3D, so nothing films or draws behind the pages.
//
// In AR the button (the Button on PhotoArButtonSwitchAnimator's object) takes photos; while
// there is no camera picture (the tracking is unavailable, and the viewer says so) it cannot be
// pressed, since its photo would be one of an empty screen.

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/Task.h"

#include "platform/render/RenderTexture.h"
#include "service/ModelViewer.h"
#include "viewer/ViewerScreens.h"

#include <cstdint>
#include <string_view>

namespace velmoro {

class AnimationStateMachine;
class Camera;
class MarkerTracking;
class MeshRenderer;
class SceneObject;

// What the viewer's AR/photo button offers.
enum class ArPhotoButtonState : std::int32_t { none = 0, standard = 1, photo = 2 };

class ARcontroller final : public Component, public ModelViewer {
public:
    static inline Ref<ARcontroller> Instance;

    static constexpr std::string_view kShadowObjectName = "TransparentObject";
    static constexpr std::string_view kShadowOutlineProperty = "_OutlineVal";
    static constexpr int kModelLayer = 10;
    static constexpr int kModelQueue = 3001;
    static constexpr int kShadowQueue = 3000;
    static constexpr float kFieldOfViewOnWatchPage = 18.0f;

    // Scene references, all weak.
    Ref<Camera> camera; // the AR camera; it draws the watch page's preview too
    Ref<Camera> camera3D; // the full-screen 3D viewer's camera
    Ref<SceneObject> ARObject; // the model shown now, or none
    Ref<SceneObject> BottomMenu;
    Ref<SceneObject> UIBackground; // hidden in itself exactly while the viewer shows
    Ref<SceneObject> ARObjectParentIn3D; // the holder of the model in the preview and in 3D
    Ref<SceneObject> AR3DPage; // the viewer page; child 0 a touch area, child 1 its back button
    Ref<AnimationStateMachine> PhotoArButtonSwitchAnimator;
    Ref<SceneObject> ARObjectParentInAr; // the holder on the tracked marker
    Ref<MeshRenderer> CylinderMesh;
    Ref<SceneObject> rotateObjectIn3DMode;
    Ref<SceneObject> scanMarker;
    Ref<ViewerScreens> screens; // the pages it hands back to, handed in by the scene (weak)

    // Back to the watch page from either mode (the viewer's back action, despite the name).
    void OpenARModeFromWatchePage();
    // Starts ITryWatcheInAR, in place of one still waiting for the camera.
    void TryWatcheInAR();
    // Enters AR: the model onto the marker's holder, camera3D hidden, tracking on; once the
    // tracking has answered, the button offers a photo, the shadow shows and the prompt too.
    Task<> ITryWatcheInAR();
    // From AR to the 3D mode of the full-screen page.
    void BackTo3DMode();
    // Starts the button task: at the end of the frame, `stat` is what the button offers.
    void switchBetweenArAndPhotoButton(ArPhotoButtonState stat);
    // The marker found and lost events of the camera's tracking.
    void TrackingMarker();
    void LostTracking();
    // The viewer was left for another page (the bottom menu): the AR camera rests and draws the
    // preview again, and camera3D stops drawing under the pages.
    void AfterViewerClosed();
    // The tracking component on `camera`, or null.
    MarkerTracking* tracking() const;

    // Starts the task that shows (AR) or hides (3D views) the shadow catcher and puts the model
    // into its render layer, at the end of this frame.
    void TransparenObjectController(bool enabled);
    // Every material of every renderer under `obj` draws in queue 3001.
    static void ReselectMaterialrenderQueue(SceneObject* obj);
    // Every material takes the registered shader of the name its shader has.
    static void ReselectAllShadersInEditor(SceneObject* obj);
    // The watch page closes: a running model download stops, the model goes, and the GPU
    // copies nothing holds any more are released.
    void ClearAfterCloseWatchePage();
    // Switches the model's mesh renderers back on, unless the first one is on already.
    void EnableMeshRendrerAfterArMode();
    // The model under the 3D holder at position 0, rotation 0, scale 1; the holder at scale 1.
    void PlaceModelNeutrallyIn3D();

    bool isARMode() const { return isARMode_; }

    // The model download's hand-over (ModelViewer): the old model goes, the new one is ARObject
    // with its materials in queue 3001.
    void DropModel() override;
    bool HasModel() const override { return static_cast<bool>(ARObject); }
    void TakeModel(SceneObject& model) override;

protected:
    void Awake() override { Instance = this; }
    void Start() override;
    void Update() override;

private:
    Task<> ITransparenObjectController(bool enabled);
    Task<> ISwitchBetweenArAndPhotoButton(ArPhotoButtonState stat);
    void SetPageTouchArea(bool enabled);
    void ShowCamera3D(bool shown);
    // The marker holder's height on the paper, so that the model's lowest point rests on it.
    void StandModelOnMarker();

    // The model's place inside the marker holder, and two values nothing reads.
    Vector3 correctingVectorForVelmoro{0.0f, 2.8f, 0.0f};
    [[maybe_unused]] Vector3 correctingVectorForARCamera{0.0f, 0.0f, 0.1f};
    [[maybe_unused]] bool isARItemsViewOpened = false;
    bool isARMode_ = false;
    TaskHandle entering_; // the running ITryWatcheInAR, if any
    RenderTexturePtr previewTexture_; // what `camera` draws for the watch page, kept while in the viewer
};

} // namespace velmoro
