#pragma once

// The 3D pass: draws the scene's cameras with OpenGL 3.3 core, in the same frame and context as
// the 2D renderer. Every enabled camera draws, lowest depth first: one with a target texture
// into that texture (which the 2D renderer then shows wherever a raw image holds it), one
// without into the frame itself, under the user interface.
//
// A camera draws the renderers of its culling mask with multisampling and a depth buffer,
// ordered by render queue, then nearest first up to the transparent queues and farthest first
// above them, so what blends sees what lies behind it. Shaders by name: "Velmoro/Standard" is
// physically based (glTF metallic-roughness: base colour, metallic, roughness, normal,
// occlusion and emissive maps) under a key light, a fill light and a small studio environment
// computed in the shader, so metal shows reflections; "Velmoro/Unlit" is the base colour alone;
// "Velmoro/ShadowDrawer" draws only a soft darkening under the model it belongs to (the
// renderers under the same parent) and is otherwise invisible. Colours are worked in linear
// light and written as sRGB.
//
// GPU copies of meshes and textures are kept while something holds them and released once
// nothing does (each frame for what is gone, or at once through UnloadUnusedAssets). Needs a
// current OpenGL 3.3 core context for its whole life.

#include "platform/Result.h"
#include "platform/render/RenderAssets.h"

#include <cstddef>
#include <memory>

namespace velmoro {

class Engine;
class GlTextureCache;

struct SceneRenderStats {
    std::size_t cameras = 0;
    std::size_t drawCalls = 0;
    std::size_t triangles = 0;
    std::size_t meshes = 0; // meshes held on the GPU
    std::size_t textures = 0; // material textures held on the GPU
};

class GlSceneRenderer final : public RenderAssets {
public:
    // Fails, saying why, when a shader cannot be built.
    static Result<std::unique_ptr<GlSceneRenderer>> Create();
    ~GlSceneRenderer() override;
    GlSceneRenderer(const GlSceneRenderer&) = delete;
    GlSceneRenderer& operator=(const GlSceneRenderer&) = delete;

    // Draws every camera of `engine`'s scene. Screen cameras draw into `framebuffer` (width ×
    // height); target textures are named in `targets`, the 2D renderer's texture cache.
    void Render(Engine& engine, unsigned framebuffer, int width, int height, GlTextureCache& targets);

    void UnloadUnusedAssets() override;

    // How the next frames draw. Full: every camera at its target's size with multisampling.
    // Draft, for a view in motion: without multisampling, a target at its draftScale of its size
    // (shown scaled), a screen camera at the frame's size; the caller draws a Full frame once
    // the view comes to rest.
    enum class Quality { Full, Draft };
    void SetQuality(Quality quality) { quality_ = quality; }
    Quality quality() const { return quality_; }

    const SceneRenderStats& stats() const { return stats_; }
    int samples() const;

private:
    struct Impl;
    explicit GlSceneRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    SceneRenderStats stats_;
    Quality quality_ = Quality::Full;
};

} // namespace velmoro
