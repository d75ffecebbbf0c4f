#pragma once

// The 3D and AR mode controller: it holds the model being shown (ARObject) and the scene
// around it (the cameras, the holders of the 3D views and of AR, the viewer's page and
// controls), and prepares a new model's materials: every material draws in queue 3001; the
// direct child "TransparentObject" becomes the soft shadow catcher (queue 3000, so it draws
// first), shown in AR and hidden in the 3D views; the whole model goes into render layer 10.
//
// Entering and leaving AR, the AR/photo switch and the marker events come with the AR viewer;
// their scene fields are here already.

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/Task.h"

#include <string_view>

namespace velmoro {

class AnimationStateMachine;
class Camera;
class MeshRenderer;
class SceneObject;

class ARcontroller final : public Component {
public:
    static inline Ref<ARcontroller> Instance;

    static constexpr std::string_view kShadowObjectName = "TransparentObject";
    static constexpr std::string_view kShadowOutlineProperty = "_OutlineVal";
    static constexpr int kModelLayer = 10;
    static constexpr int kModelQueue = 3001;
    static constexpr int kShadowQueue = 3000;

    // Scene references, all weak.
    Ref<Camera> camera;                  // the AR camera; it draws the watch page's preview too
    Ref<Camera> camera3D;                // the full-screen 3D viewer's camera
    Ref<SceneObject> ARObject;           // the model shown now, or none
    Ref<SceneObject> BottomMenu;
    Ref<SceneObject> UIBackground;       // hidden in itself exactly while the viewer shows
    Ref<SceneObject> ARObjectParentIn3D; // the holder of the model in the preview and in 3D
    Ref<SceneObject> AR3DPage;           // the viewer page; child 0 a touch area, child 1 its back button
    Ref<AnimationStateMachine> PhotoArButtonSwitchAnimator;
    Ref<SceneObject> ARObjectParentInAr; // the holder on the tracked marker
    Ref<MeshRenderer> CylinderMesh;
    Ref<SceneObject> rotateObjectIn3DMode;
    Ref<SceneObject> scanMarker;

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

protected:
    void Awake() override { Instance = this; }

private:
    Task<> ITransparenObjectController(bool enabled);

    // Kept for AR: the model's place on the marker holder, and two values nothing reads.
    [[maybe_unused]] Vector3 correctingVectorForVelmoro{0.0f, 2.8f, 0.0f};
    [[maybe_unused]] Vector3 correctingVectorForARCamera{0.0f, 0.0f, 0.1f};
    [[maybe_unused]] bool isARItemsViewOpened = false;
    bool isARMode_ = false;
};

} // namespace velmoro
