// The model-bundle loader on untrusted bytes. Whatever the file, loading answers a bundle or a
// reason; a bundle's meshes are safe to draw (every index names a vertex, every per-vertex list
// is empty or one a vertex, every sub-mesh is whole triangles inside the indices, materials one
// a sub-mesh at most); and the bundle's model can be copied into the scene and the bundle
// unloaded, as the viewer does.

#include "backends/model/GltfModelLoader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmoro {
namespace {

void CheckMesh(const Mesh& mesh, std::size_t materials)
{
    const std::size_t vertices = mesh.positions.size();
    for (std::uint32_t index : mesh.indices)
        fuzz::Check(index < vertices, "an index beyond the vertices", mesh.name);
    fuzz::Check(mesh.indices.size() % 3 == 0, "indices that are not whole triangles", mesh.name);
    auto perVertex = [&](std::size_t size) { return size == 0 || size == vertices; };
    fuzz::Check(perVertex(mesh.normals.size()) && perVertex(mesh.uv0.size()) && perVertex(mesh.uv1.size()) &&
                    perVertex(mesh.colors.size()),
                "a per-vertex list of another length than the vertices", mesh.name);
    for (const SubMesh& part : mesh.subMeshes)
        fuzz::Check(part.indexCount % 3 == 0 && std::size_t{part.firstIndex} + part.indexCount <= mesh.indices.size(),
                    "a sub-mesh outside the indices", mesh.name);
    fuzz::Check(materials <= std::max<std::size_t>(mesh.subMeshes.size(), 1), "more materials than sub-meshes",
                mesh.name);
}

void CheckMaterials(const Renderer& renderer)
{
    for (const MaterialPtr& material : renderer.materials)
        fuzz::Check(material != nullptr && material->shader() != nullptr, "a material without a shader");
}

} // namespace
} // namespace velmoro

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmoro;
    Engine engine;
    GltfModelLoader loader;
    auto loaded = loader.Load(engine, std::span<const std::uint8_t>(data, size));
    if (!loaded.ok()) {
        fuzz::Check(!loaded.error().empty(), "a failed bundle without a reason");
        engine.Step();
        return 0;
    }
    std::vector<SceneObject*> assets = loaded.value()->LoadAllAssets();
    fuzz::Check(!assets.empty() && assets.front() != nullptr, "a bundle without its model");
    SceneObject& model = *assets.front();
    const std::vector<Renderer*> renderers = model.GetComponentsInChildren<Renderer>(IncludeInactive::Yes);
    for (const Renderer* renderer : renderers) {
        CheckMaterials(*renderer);
        if (MeshPtr mesh = renderer->mesh())
            CheckMesh(*mesh, renderer->materials.size());
    }
    SceneObject* copy = engine.Instantiate(model, nullptr);
    fuzz::Check(copy != nullptr, "the model cannot be copied into the scene");
    loaded.value()->Unload(true);
    engine.Step();
    fuzz::Check(copy->GetComponentsInChildren<Renderer>(IncludeInactive::Yes).size() == renderers.size(),
                "the copy lost parts of the model when the bundle was unloaded");
    return 0;
}
