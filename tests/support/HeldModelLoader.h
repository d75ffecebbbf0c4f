#pragma once

// A model loader for tests whose openings stay unfinished until the test lets them go: the file
// is read by the loader it wraps (on that loader's worker, for the glTF one), but isDone() says
// no until Release(), so a test can act while a model is still being read. Main thread only.

#include "platform/ModelBundle.h"

#include <memory>

namespace velmoro::test {

class HeldModelLoader final : public ModelBundleLoader {
public:
    explicit HeldModelLoader(ModelBundleLoader& inner) : inner_(inner) {}

    Result<std::unique_ptr<ModelBundle>> Load(Engine& engine, std::span<const std::uint8_t> bytes) override
    {
        return inner_.Load(engine, bytes);
    }
    std::unique_ptr<ModelBundleOpening> Open(std::shared_ptr<const std::vector<std::uint8_t>> bytes) override
    {
        ++opened;
        return std::make_unique<Held>(inner_.Open(std::move(bytes)), released_);
    }

    // Every opening, made or to come, may finish once its file is read.
    void Release() { *released_ = true; }

    int opened = 0; // openings asked for

private:
    class Held final : public ModelBundleOpening {
    public:
        Held(std::unique_ptr<ModelBundleOpening> inner, std::shared_ptr<bool> released)
            : inner_(std::move(inner)),
              released_(std::move(released))
        {}
        bool isDone() const override { return *released_ && inner_->isDone(); }
        Result<std::unique_ptr<ModelBundle>> Finish(Engine& engine) override { return inner_->Finish(engine); }

    private:
        std::unique_ptr<ModelBundleOpening> inner_;
        std::shared_ptr<bool> released_;
    };

    ModelBundleLoader& inner_; // outlives this
    std::shared_ptr<bool> released_ = std::make_shared<bool>(false);
};

} // namespace velmoro::test
