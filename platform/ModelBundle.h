#pragma once

// Model bundles: a downloaded file of 3D assets, opened into scene objects. The bundle's assets
// are kept under a hidden holder object of its own; the app copies the one it wants into the
// visible scene (Engine::Instantiate) and then unloads the bundle, which removes the holder and
// what is under it but never the copies: meshes, materials and textures live on in them.
//
// The loader is a platform service (engine.services().Get<ModelBundleLoader>()). Loading reads
// only the bytes it is given: a bundle never opens a file or an address of its own.
//
// Open() is the frame-friendly way: the file is read and checked off the main thread (where the
// loader can), the caller polls isDone() once a frame and then Finish() makes the bundle's
// objects on the main thread, which is all that is left to do by then. An opening dropped
// before it is finished is abandoned: nothing of it ever reaches the scene.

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

// A bundle on its way: its file being read away from the frames.
class ModelBundleOpening {
public:
    virtual ~ModelBundleOpening() = default;
    // Whether the reading is over (then Finish() costs next to nothing).
    virtual bool isDone() const = 0;
    // Makes the bundle, or says why the file cannot be used. Main thread, once, after isDone().
    virtual Result<std::unique_ptr<ModelBundle>> Finish(Engine& engine) = 0;
};

class ModelBundleLoader {
public:
    virtual ~ModelBundleLoader() = default;
    // Opens a bundle from its bytes; a file that cannot be used is an error with the reason.
    virtual Result<std::unique_ptr<ModelBundle>> Load(Engine& engine, std::span<const std::uint8_t> bytes) = 0;
    // Starts opening `bytes` (kept alive by the opening). This one reads them in Finish(), on the
    // main thread, with Load(); a loader that can read off the main thread does so.
    virtual std::unique_ptr<ModelBundleOpening> Open(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
};

} // namespace velmoro
