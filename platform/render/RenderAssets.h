#pragma once

// What the renderer keeps on the GPU for the scene's meshes and textures is released once
// nothing shows them any more. The renderer does that over time on its own; UnloadUnusedAssets
// does it now (after a model was destroyed, say). Installed as a service by the shell when it
// draws; without it there is nothing to release.

namespace velmoro {

class Engine;

class RenderAssets {
public:
    virtual ~RenderAssets() = default;
    virtual void UnloadUnusedAssets() = 0;
};

namespace Resources {
// Releases the GPU copies of meshes and textures that no scene object holds any more.
void UnloadUnusedAssets(Engine& engine);
} // namespace Resources

} // namespace velmoro
