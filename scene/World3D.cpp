// The 3D world: the model holder with its spin, and the AR camera that draws the watch page's
// preview from above and in front, standing back as far as the whole watch with its straps
// needs (CameraFraming).

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "scene/Pages.h"
#include "scene/Theme.h"
#include "viewer/CameraFraming.h"
#include "viewer/ObjectRotationController.h"
#include "viewer/TouchGesturesDetector.h"

namespace velmoro::scene {

World3D BuildWorld3D(Engine& engine)
{
    World3D world;
    world.root = engine.CreateObject("World3D");
    world.modelHolder = engine.CreateObject("ARObjectParentIn3D", world.root);
    // Switched on by the watch page once a model is in place.
    auto* spin = world.modelHolder->AddComponent<ObjectRotationController>();
    spin->SetEnabled(false);

    // Always active, whichever page shows: the touch areas of the watch page and of the viewer
    // listen to it.
    world.gesturesDetector = engine.CreateObject("gesturesDetector", world.root)->AddComponent<TouchGesturesDetector>();

    SceneObject* cameraObject = engine.CreateObject("ARCamera", world.root);
    cameraObject->transform().localPosition = {0.0f, 0.34f, 0.45f};
    cameraObject->transform().SetLocalEulerAngles({-37.0f, 0.0f, 0.0f});
    world.camera = cameraObject->AddComponent<Camera>();
    cameraObject->AddComponent<CameraFraming>()->model = spin;
    // Off until a model is there to show: a camera that is on redraws every frame.
    world.camera->SetEnabled(false);
    world.camera->fieldOfView = 18.0f;
    world.camera->nearClipPlane = 0.05f;
    world.camera->farClipPlane = 20.0f;
    world.camera->backgroundColor = theme::kSection; // the preview's own grey
    // The preview's size in points, half again: smooth edges on ordinary screens, sharp enough
    // on dense ones, at a cost software drawing keeps up with.
    constexpr float kPreviewScale = 1.5f;
    // The size of the watch page's preview: the frame less its margins, 40% of its height.
    const float width = theme::kWidth - 2 * theme::kMargin;
    const float height = theme::kHeight * 0.4f;
    world.preview = std::make_shared<RenderTexture>(static_cast<int>(width * kPreviewScale),
                                                    static_cast<int>(height * kPreviewScale));
    // In motion it draws the preview's size in points, which an ordinary screen shows pixel for
    // pixel; at rest the full picture.
    world.preview->draftScale = 1.0f / kPreviewScale;
    world.camera->targetTexture = world.preview;
    return world;
}

} // namespace velmoro::scene
