#pragma once

// Model bundles: a downloaded file of 3D assets, opened into scene objects. The bundle's assets
// are kept under a hidden holder object of its own; the app copies the one it wants into the
// visible scene (Engine::Instantiate) and then unloads the bundle, which removes the holder and
// what is under it but never the copies: meshes, materials and textures live on in them.
//
// The loader is a platform service (engine.services().Get<ModelBundleLoader>()). Loading reads
// only the bytes it is given: a bundle never opens a file or an address of its own.

#include "platform/Object.h"
#include "platform/Result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velmoro {

class Engine;
class SceneObject;

class ModelBundle {
public:
    // Takes over `holder`, the inactive object under which the loaded assets wait.
    explicit ModelBundle(SceneObject* holder);
    ~ModelBundle();
    ModelBundle(const ModelBundle&) = delete;
    ModelBundle& operator=(const ModelBundle&) = delete;

    // Every asset of the bundle, in the file's order; the first is the model's root object.
    // Empty once the bundle is unloaded.
    std::vector<SceneObject*> LoadAllAssets() const;

    // Removes the bundle's own objects (at the end of the frame). Copies made from them stay;
    // this loader makes no other kind of asset, so unloadAllLoadedObjects changes nothing.
    void Unload(bool unloadAllLoadedObjects);
    bool loaded() const { return static_cast<bool>(holder_); }

private:
    Ref<SceneObject> holder_;
};

class ModelBundleLoader {
public:
    virtual ~ModelBundleLoader() = default;
    // Opens a bundle from its bytes; a file that cannot be used is an error with the reason.
    virtual Result<std::unique_ptr<ModelBundle>> Load(Engine& engine, std::span<const std::uint8_t> bytes) = 0;
};

} // namespace velmoro
