#include "ARcontroller.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"
#include "platform/render/RenderAssets.h"
#include "platform/render/Shader.h"
#include "service/RequestController.h"

namespace velmoro {

namespace {

void SetLayerRecursively(SceneObject& object, int layer)
{
    object.SetLayer(layer);
    for (std::size_t i = 0; i < object.childCount(); ++i)
        SetLayerRecursively(*object.GetChild(i), layer);
}

} // namespace

void ARcontroller::TransparenObjectController(bool enabled) { StartCoroutine(ITransparenObjectController(enabled)); }

Task<> ARcontroller::ITransparenObjectController(bool enabled)
{
    Log::Info("Transparent object Enabled: ", enabled ? "True" : "False");
    co_await EndOfFrame();
    SceneObject* model = ARObject.get();
    if (!model)
        co_return;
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
            material->SetRenderQueue(kShadowQueue);
        }
    }
    SetLayerRecursively(*model, kModelLayer);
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
    if (!holder)
        return;
    if (model) {
        model->SetParent(holder);
        model->transform().SetLocalEulerAngles(Vector3(0.0f));
        model->transform().localPosition = Vector3(0.0f);
        model->transform().localScale = Vector3(1.0f);
    }
    holder->transform().localScale = Vector3(1.0f);
}

} // namespace velmoro
