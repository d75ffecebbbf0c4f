/*
 * Gives each renderer copy its own materials and derives world bounds from whatever mesh()
 * returns.
 */
#include "Renderer.h"

#include "platform/SceneObject.h"

namespace velmoro {

Renderer::Renderer(const Renderer& other) : Component(other)
{
    materials.reserve(other.materials.size());
    // A null entry stays null, so the materials after it keep their sub-mesh index.
    for (const MaterialPtr& material : other.materials)
        materials.push_back(material ? std::make_shared<Material>(*material) : nullptr);
}

Bounds Renderer::bounds() const
{
    MeshPtr drawn = mesh();
    if (!drawn)
        return {};
    return drawn->bounds().Transformed(transform().LocalToWorldMatrix());
}

MeshPtr MeshRenderer::mesh() const
{
    const MeshFilter* filter = object().GetComponent<MeshFilter>();
    return filter ? filter->sharedMesh : nullptr;
}

} // namespace velmoro
