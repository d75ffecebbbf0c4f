#pragma once

// Model bundles as glTF 2.0 binary files (.glb), read with tinygltf from memory only.
//
// Security: bundles come from the network. The loader never opens a file or an address: every
// file access that tinygltf would make (an external buffer or image, whatever its URI says) is
// refused, so a bundle is its own bytes or nothing; data: URIs are decoded in memory. Pictures
// inside the file are decoded by ImageCodec with the same limits as downloaded pictures. Every
// accessor, view and index is checked against the bytes it points into before it is read, and
// the size limits below are checked before anything large is allocated, so a broken or hostile
// file is a data error with a reason, never a crash.
//
// What a bundle becomes: glTF nodes become scene objects with their names and local poses, in
// the file's order, under one root (the scene's one root node, or an object named after the
// scene holding several); meshes become a MeshFilter and a MeshRenderer, or a
// SkinnedMeshRenderer for skinned meshes; materials the lit metallic-roughness shader (the
// unlit one for KHR_materials_unlit), with the whole glTF material model: base colour,
// metallic-roughness, normal, occlusion and emissive textures with their coordinate sets and
// KHR_texture_transform, and KHR_materials_clearcoat, _transmission, _ior, _volume, _specular,
// _anisotropy and _emissive_strength. Accepted: triangles (lists, strips and fans, indexed or
// not, 8/16/32-bit indices), normalised and quantised attributes (KHR_mesh_quantization).
// Missing normals are computed; missing tangents are generated (MikkTSpace's convention) for
// the parts whose material needs them (a normal map, a lacquer's normal map, brushing).
//
// Threads: Open() reads the file on the loader's own worker thread (started by the first
// opening, one file at a time, in order): the parse, the pictures' decoding, every check and
// the meshes' arrays. Finish() on the main thread makes the scene objects and materials from
// them, a small part of the whole. The worker touches no engine state: nothing it makes is seen
// by the scene before Finish(). The loader outlives its use by the engine; its destructor waits
// for the file being read, if any, and drops those still waiting.

#include "platform/ModelBundle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmoro {

struct ModelLimits {
    std::size_t maxBytes = std::size_t{64} << 20;
    int maxTextureSide = 8192;
    std::size_t maxTriangles = std::size_t{4} << 20;
    std::size_t maxVertices = std::size_t{8} << 20;
    std::size_t maxNodes = 1 << 16;
};

class GltfModelLoader final : public ModelBundleLoader {
public:
    explicit GltfModelLoader(ModelLimits limits = {});
    ~GltfModelLoader() override;
    GltfModelLoader(const GltfModelLoader&) = delete;
    GltfModelLoader& operator=(const GltfModelLoader&) = delete;

    // All of it at once, on the calling thread.
    Result<std::unique_ptr<ModelBundle>> Load(Engine& engine, std::span<const std::uint8_t> bytes) override;
    // The file read on the worker; see above.
    std::unique_ptr<ModelBundleOpening> Open(std::shared_ptr<const std::vector<std::uint8_t>> bytes) override;

    // Installs a loader as the engine's ModelBundleLoader; it must outlive the engine's use.
    void Install(Engine& engine);

private:
    struct Worker;
    ModelLimits limits_;
    std::unique_ptr<Worker> worker_; // made by the first Open()
};

} // namespace velmoro
