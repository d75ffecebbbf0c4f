/*
 * Carries one model between the watch page, the full-screen 3D view and AR by giving it a new
 * parent and pose and switching cameras, tracking and touch areas around it. Each change of mode
 * does most of its scene work directly but leaves the button and the shadow catcher to coroutines
 * that resume at the end of the frame, so isARMode_ follows a little later. Entering AR is itself
 * a coroutine that waits for the tracking; its handle is entering_, and both ways back to a 3D
 * view stop it first, so that it cannot finish over them. Scene references are weak and tested
 * before use, so a missing object skips its own step and the rest goes on.
 */
#include "ARcontroller.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderAssets.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"
#include "platform/ui/Button.h"
#include "service/RequestController.h"
#include "viewer/ObjectRotation.h"
#include "viewer/ObjectRotationController.h"

#include <algorithm>
#include <limits>

namespace velmoro {

namespace {

void SetLayerRecursively(SceneObject& object, int layer)
{
    object.SetLayer(layer);
    for (std::size_t i = 0; i < object.childCount(); ++i)
        SetLayerRecursively(*object.GetChild(i), layer);
}

// Enabling the spin starts it from a neutral pose about the model's centre; a spin that is on
// already starts over the same way, since the centre it had may be the one of another pose.
void SetRotationControllerOn(SceneObject* holder)
{
    auto* rotation = holder ? holder->GetComponent<ObjectRotationController>() : nullptr;
    if (!rotation)
        return;
    // Entering AR leaves this controller as it is, so a return from AR can find it still on and
    // takes the StartRotate branch.
    if (rotation->enabled())
        rotation->StartRotate();
    else
        rotation->SetEnabled(true);
}

void SetObjectRotation(SceneObject* area, bool enabled)
{
    if (area)
        if (auto* rotation = area->GetComponent<ObjectRotation>())
            rotation->SetEnabled(enabled);
}

} // namespace

void ARcontroller::Start()
{
    // Remembers the target the scene gave the camera. This has to happen before anything redirects
    // the camera, because the ways out of the viewer restore this value.
    if (Camera* eye = camera.get())
        previewTexture_ = eye->targetTexture;
}

void ARcontroller::Update()
{
    AnimationStateMachine* faces = PhotoArButtonSwitchAnimator.get();
    Button* button = faces ? faces->object().GetComponent<Button>() : nullptr;
    if (!button)
        return;
    const MarkerTracking* marker = tracking();
    // Outside AR this is false whatever the tracking says, so leaving AR also makes a blocked
    // button pressable again.
    const bool noPicture = isARMode_ && (!marker || marker->status() == TrackingStatus::Unavailable);
    // The button should be the opposite of noPicture, so equal values mean it is out of date. With
    // no picture and a pressable button both are true and it is switched off; on the next frame
    // they differ and nothing is written.
    if (button->interactable() == noPicture)
        button->SetInteractable(!noPicture);
}

MarkerTracking* ARcontroller::tracking() const
{
    Camera* eye = camera.get();
    return eye ? eye->object().GetComponent<MarkerTracking>() : nullptr;
}

void ARcontroller::OpenARModeFromWatchePage()
{
    // An entry into AR still waiting for the camera must not finish on the watch page.
    StopCoroutine(entering_);
    if (ViewerScreens* pages = screens.get())
        pages->ShowPagesHiddenForViewer();
    if (Camera* eye = camera.get()) {
        // Tracking stops before the field of view is set: running, it sets its own.
        if (MarkerTracking* marker = tracking())
            marker->SetEnabled(false);
        eye->fieldOfView = kFieldOfViewOnWatchPage;
        eye->targetTexture = previewTexture_;
        eye->SetEnabled(ARObject.get() != nullptr); // it draws the preview while there is a model
    }
    ShowCamera3D(false);
    if (SceneObject* page = AR3DPage.get())
        page->SetActive(false);
    if (SceneObject* menu = BottomMenu.get())
        menu->SetActive(false);
    if (ViewerScreens* pages = screens.get())
        pages->ShowWatchPageAfterViewer();
    if (SceneObject* background = UIBackground.get())
        background->SetActive(true);
    TransparenObjectController(false);
    // Comes before the spin is started below, since the spin works about the model's centre and
    // must not take it from the pose used in AR.
    PlaceModelNeutrallyIn3D();
    switchBetweenArAndPhotoButton(ArPhotoButtonState::standard);
    SetRotationControllerOn(ARObjectParentIn3D.get());
    SetObjectRotation(rotateObjectIn3DMode.get(), true);
}

void ARcontroller::TryWatcheInAR()
{
    StopCoroutine(entering_);
    entering_ = StartCoroutine(ITryWatcheInAR());
}

Task<> ARcontroller::ITryWatcheInAR()
{
    // Without a model the entry still goes on, and the camera picture is shown alone.
    if (SceneObject* model = ARObject.get()) {
        SetPageTouchArea(false);
        // The new parent comes first: the angles, position and scale below are local values, meant
        // relative to the marker's holder.
        if (SceneObject* onMarker = ARObjectParentInAr.get())
            model->SetParent(onMarker);
        model->transform().SetLocalEulerAngles(Vector3(0.0f));
        // In the holder's scale of 0.01 the offset of 2.8 is only 0.028; StandModelOnMarker
        // subtracts it again when it sets the holder's height.
        model->transform().localPosition = Vector3(0.0f) + correctingVectorForVelmoro;
        model->transform().localScale = Vector3(100.0f);
        // The model has left this holder, but a pinch may have enlarged it; the reset keeps that
        // zoom from coming back with the model.
        if (SceneObject* holder = ARObjectParentIn3D.get())
            holder->transform().localScale = Vector3(1.0f);
        StandModelOnMarker();
    }
    ShowCamera3D(false);
    if (Camera* eye = camera.get())
        eye->SetEnabled(true); // the picture is drawn by it, with or without a model
    if (MarkerTracking* marker = tracking())
        marker->SetEnabled(true);
    // The tracking answers once the camera runs or it is known that it cannot; without a
    // tracking component there is nothing to wait for.
    co_await WaitUntil([this] {
        // The component is looked up again on each check, so one that disappears during the wait
        // ends it. So does one that is switched off, which might otherwise never become ready.
        MarkerTracking* marker = tracking();
        return !marker || marker->isReady() || !marker->IsActiveAndEnabled();
    });
    // Stopping entering_ during either wait drops all that follows, so the photo button, the
    // shadow and the prompt do not appear over a 3D view.
    co_await EndOfFrame();
    switchBetweenArAndPhotoButton(ArPhotoButtonState::photo);
    TransparenObjectController(true);
    if (SceneObject* prompt = scanMarker.get())
        prompt->SetActive(true);
}

void ARcontroller::BackTo3DMode()
{
    StopCoroutine(entering_);
    EnableMeshRendrerAfterArMode();
    ShowCamera3D(true);
    if (SceneObject* prompt = scanMarker.get())
        prompt->SetActive(false);
    SceneObject* model = ARObject.get();
    SceneObject* holder = ARObjectParentIn3D.get();
    if (model && holder)
        model->SetParent(holder);
    if (MarkerTracking* marker = tracking())
        marker->SetEnabled(false);
    // camera3D draws the 3D mode; the AR camera rests until AR or the watch page needs it.
    if (Camera* eye = camera.get())
        eye->SetEnabled(false);
    SetPageTouchArea(true);
    // The model arrives with scale 100 and the offset of 2.8 from AR; without this reset it would
    // stand in the 3D view a hundred times too large.
    PlaceModelNeutrallyIn3D();
    TransparenObjectController(false);
    SetRotationControllerOn(holder);
    switchBetweenArAndPhotoButton(ArPhotoButtonState::standard);
}

void ARcontroller::AfterViewerClosed()
{
    ShowCamera3D(false);
    if (Camera* eye = camera.get()) {
        // View angle and target are restored although the camera is going to rest, so that
        // enabling it later is enough to draw the preview.
        eye->fieldOfView = kFieldOfViewOnWatchPage;
        eye->targetTexture = previewTexture_;
        eye->SetEnabled(false); // no model is left to show
    }
}

void ARcontroller::switchBetweenArAndPhotoButton(ArPhotoButtonState stat)
{
    // The handle is not kept, so stopping entering_ does not stop a button change that has already
    // been started.
    StartCoroutine(ISwitchBetweenArAndPhotoButton(stat));
}

Task<> ARcontroller::ISwitchBetweenArAndPhotoButton(ArPhotoButtonState stat)
{
    co_await EndOfFrame();
    // Looked up after the wait, so an animator destroyed in the meantime is seen as missing;
    // isARMode_ still changes then.
    AnimationStateMachine* machine = PhotoArButtonSwitchAnimator.get();
    auto set = [machine](const char* name) {
        if (machine)
            machine->SetBool(name, true);
    };
    switch (stat) {
    case ArPhotoButtonState::standard:
        set("SwitchToAR");
        isARMode_ = false;
        break;
    case ArPhotoButtonState::photo:
        set("SwitchToPhoto");
        isARMode_ = true;
        break;
    // Any other value, such as none, toggles. In AR it sets "SwitchToAR" and isARMode_ becomes
    // false; a second call goes the other way.
    default:
        set(isARMode_ ? "SwitchToAR" : "SwitchToPhoto");
        isARMode_ = !isARMode_;
        break;
    }
}

void ARcontroller::TrackingMarker()
{
    if (SceneObject* onMarker = ARObjectParentInAr.get())
        onMarker->SetActive(true);
    // Finding the marker hides the cylinder for good as far as tracking goes: losing the marker
    // hides the model's holder but does not bring the cylinder back.
    if (MeshRenderer* cylinder = CylinderMesh.get())
        cylinder->SetEnabled(false);
}

void ARcontroller::LostTracking()
{
    if (SceneObject* onMarker = ARObjectParentInAr.get())
        onMarker->SetActive(false);
}

void ARcontroller::SetPageTouchArea(bool enabled)
{
    SceneObject* page = AR3DPage.get();
    // The touch area is found by position, so it has to stay the page's first child. A missing
    // page or child is passed on as null, which SetObjectRotation ignores.
    SetObjectRotation(page && page->childCount() > 0 ? page->GetChild(0) : nullptr, enabled);
}

void ARcontroller::ShowCamera3D(bool shown)
{
    if (Camera* eye = camera3D.get())
        eye->object().SetActive(shown);
}

void ARcontroller::StandModelOnMarker()
{
    SceneObject* model = ARObject.get();
    SceneObject* onMarker = ARObjectParentInAr.get();
    if (!model || !onMarker)
        return;
    // The model's lowest point in its own frame (the shadow catcher lies there).
    float lowest = std::numeric_limits<float>::max();
    // Going from each renderer's space to the world and back into the model's space cancels the
    // model's own position, rotation and scale, so the result does not depend on where the model
    // stands now.
    const Matrix4 toModel = model->transform().WorldToLocalMatrix();
    // Inactive renderers count too, because the shadow catcher may still be hidden when AR is
    // entered.
    for (Renderer* renderer : model->GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        if (MeshPtr mesh = renderer->mesh(); mesh && !mesh->bounds().empty())
            lowest = std::min(lowest,
                              mesh->bounds().Transformed(toModel * renderer->transform().LocalToWorldMatrix()).min.y);
    // No usable mesh was found; left at the maximum, the value would throw the holder far away
    // from the marker.
    if (lowest == std::numeric_limits<float>::max())
        lowest = 0.0f;
    // Model point p sits at holder + scale × (correction + 100 p) on the marker; with the
    // holder's scale of 0.01 that is holder + 0.01 × correction + p.
    const float scale = onMarker->transform().localScale.y;
    // With scale 0.01, correction 2.8 and a lowest point of -0.02, the height is -(0.028 - 0.02) =
    // -0.008. The lowest point then lies at -0.008 + 0.028 - 0.02 = 0, on the paper.
    onMarker->transform().localPosition.y = -(scale * correctingVectorForVelmoro.y + lowest);
}

void ARcontroller::TransparenObjectController(bool enabled) { StartCoroutine(ITransparenObjectController(enabled)); }

Task<> ARcontroller::ITransparenObjectController(bool enabled)
{
    Log::Info("Transparent object Enabled: ", enabled ? "True" : "False");
    co_await EndOfFrame();
    // Read after the wait, so the work goes to the model held at the end of the frame, even if it
    // was replaced since the call.
    SceneObject* model = ARObject.get();
    if (!model)
        co_return;
    // Only direct children are compared by name; a deeper object of the same name stays an
    // ordinary part of the model.
    for (std::size_t i = 0; i < model->childCount(); ++i) {
        SceneObject* child = model->GetChild(i);
        if (child->name() != kShadowObjectName)
            continue;
        Renderer* renderer = child->GetComponent<Renderer>();
        Material* material = renderer ? renderer->material() : nullptr;
        if (material)
            material->SetShader(Shader::Find(Shader::kShadowDrawer));
        child->SetActive(enabled);
        if (material) {
            material->SetInt(kShadowOutlineProperty, 0);
            // TakeModel puts every material into queue 3001, this one included, so the catcher has
            // to be moved to 3000 afterwards to draw before the watch.
            material->SetRenderQueue(kShadowQueue);
        }
    }
    SetLayerRecursively(*model, kModelLayer);
}

void ARcontroller::DropModel()
{
    if (SceneObject* old = ARObject.get())
        old->Destroy();
}

void ARcontroller::TakeModel(SceneObject& model)
{
    // Only registers the model and sets its queues. Its parent, pose, layer and shadow catcher are
    // left to PlaceModelNeutrallyIn3D and TransparenObjectController.
    ARObject = &model;
    ReselectMaterialrenderQueue(&model);
}

void ARcontroller::ReselectMaterialrenderQueue(SceneObject* obj)
{
    if (!obj)
        return;
    for (Renderer* renderer : obj->GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        for (const MaterialPtr& material : renderer->materials)
            if (material)
                material->SetRenderQueue(kModelQueue);
}

void ARcontroller::ReselectAllShadersInEditor(SceneObject* obj)
{
    if (!obj)
        return;
    for (Renderer* renderer : obj->GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        for (const MaterialPtr& material : renderer->materials)
            if (material && material->shader())
                material->SetShader(Shader::Find(material->shader()->name()));
}

void ARcontroller::ClearAfterCloseWatchePage()
{
    // The download stops before the model goes; still running, it could hand over a new model
    // after the page has closed.
    if (RequestController* requests = RequestController::instance.get())
        requests->StopDownloadModel();
    if (SceneObject* model = ARObject.get())
        model->Destroy();
    // Nothing to collect by hand here: the model's meshes and textures are freed with it, and
    // what the renderer keeps of them is released now.
    Resources::UnloadUnusedAssets(engine());
}

void ARcontroller::EnableMeshRendrerAfterArMode()
{
    SceneObject* model = ARObject.get();
    if (!model)
        return;
    // The first renderer stands for all of them: if it is on, the others are not looked at, so a
    // mixed state stays as it is.
    MeshRenderer* first = model->GetComponentInChildren<MeshRenderer>();
    if (!first || first->enabled())
        return;
    for (MeshRenderer* renderer : model->GetComponentsInChildren<MeshRenderer>())
        renderer->SetEnabled(true);
}

void ARcontroller::PlaceModelNeutrallyIn3D()
{
    SceneObject* model = ARObject.get();
    SceneObject* holder = ARObjectParentIn3D.get();
    // Without the holder the model keeps its parent and pose, since a neutral local pose means
    // nothing under another parent.
    if (!holder)
        return;
    if (model) {
        model->SetParent(holder);
        model->transform().SetLocalEulerAngles(Vector3(0.0f));
        model->transform().localPosition = Vector3(0.0f);
        model->transform().localScale = Vector3(1.0f);
    }
    // Takes back a pinch zoom, and does so without a model too, so the next one starts at its
    // normal size.
    holder->transform().localScale = Vector3(1.0f);
}

} // namespace velmoro
