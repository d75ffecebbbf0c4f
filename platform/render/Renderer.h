#pragma once

// The components that put geometry on screen. A MeshFilter holds the mesh of its object; a
// MeshRenderer beside it draws that mesh with one material per sub-mesh. A SkinnedMeshRenderer
// holds its mesh itself, with the bones it is bound to. Every renderer answers its bounds: the
// axis-aligned box in world space around what it draws.
//
// Materials: a renderer owns its material instances. Copying a renderer (a template or model
// copy) copies its materials, so changing a material of one copy (its render queue, its shader)
// never changes another; textures and meshes stay shared.

#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

#include <memory>
#include <vector>

namespace velmoro {

class SceneObject;

class MeshFilter final : public Component {
public:
    MeshPtr sharedMesh; // shared with every copy
};

class Renderer : public Component {
public:
    std::vector<MaterialPtr> materials; // we own these instances: one a sub-mesh

    // The first material, or null.
    Material* material() const { return materials.empty() ? nullptr : materials.front().get(); }

    // The mesh this renderer draws, or null.
    virtual MeshPtr mesh() const = 0;
    // World-space axis-aligned bounds of what it draws; empty without a mesh.
    Bounds bounds() const;

protected:
    Renderer() = default;
    Renderer(const Renderer& other);
};

class MeshRenderer final : public Renderer {
public:
    // The mesh of the MeshFilter on the same object.
    MeshPtr mesh() const override;
};

class SkinnedMeshRenderer final : public Renderer {
public:
    MeshPtr sharedMesh;
    std::vector<Ref<SceneObject>> bones; // weak, like every scene reference
    Ref<SceneObject> rootBone;

    // The mesh is drawn as bound (its rest pose) under this renderer's object.
    MeshPtr mesh() const override { return sharedMesh; }
};

} // namespace velmoro
