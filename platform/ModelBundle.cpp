/*
 * Keeps a bundle's assets as children of one holder object, so unloading comes down to destroying
 * that holder, and supplies the default opening, which holds on to the bytes and hands them to
 * Load() when finished.
 */
#include "ModelBundle.h"

#include "SceneObject.h"

namespace velmoro {

ModelBundle::ModelBundle(SceneObject* holder) : holder_(holder) {}

ModelBundle::~ModelBundle() { Unload(false); }

std::vector<SceneObject*> ModelBundle::LoadAllAssets() const
{
    std::vector<SceneObject*> assets;
    if (SceneObject* holder = holder_.get())
        for (std::size_t i = 0; i < holder->childCount(); ++i)
            assets.push_back(holder->GetChild(i));
    return assets;
}

void ModelBundle::Unload(bool)
{
    if (SceneObject* holder = holder_.get())
        holder->Destroy();
    // Clearing the reference makes loaded() false at once and turns a second Unload(), such as the
    // destructor's after an explicit one, into a no-op.
    holder_ = nullptr;
}

namespace {

// Done at once: the reading happens in Finish().
class OpeningInFinish final : public ModelBundleOpening {
public:
    OpeningInFinish(ModelBundleLoader& loader, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
        : loader_(loader),
          bytes_(std::move(bytes))
    {}
    bool isDone() const override { return true; }
    Result<std::unique_ptr<ModelBundle>> Finish(Engine& engine) override
    {
        // Open() accepts a null pointer; it surfaces here as an error before the dereference
        // below.
        if (!bytes_)
            return Error{"the bundle has no bytes"};
        return loader_.Load(engine, *bytes_);
    }

private:
    ModelBundleLoader& loader_; // outlives its openings, as a platform service does
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

} // namespace

std::unique_ptr<ModelBundleOpening> ModelBundleLoader::Open(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
{
    return std::make_unique<OpeningInFinish>(*this, std::move(bytes));
}

} // namespace velmoro
