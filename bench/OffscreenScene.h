#pragma once

// An offscreen OpenGL context with the 2D renderer and the 3D pass drawn under it, for the
// benchmarks that place a model and draw frames. Without a context the benchmark is skipped.

#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlSceneRenderer.h"
#include "platform/Engine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace velmoro::bench {

struct OffscreenScene {
    std::unique_ptr<EglOffscreenContext> context = EglOffscreenContext::Create().value_or(nullptr);
    std::unique_ptr<GlRenderer> renderer = context ? GlRenderer::Create(nullptr).value_or(nullptr) : nullptr;
    std::unique_ptr<GlSceneRenderer> scene = renderer ? GlSceneRenderer::Create().value_or(nullptr) : nullptr;

    explicit OffscreenScene(benchmark::State& state)
    {
        if (!scene)
            state.SkipWithError("no offscreen OpenGL context");
    }
    explicit operator bool() const { return scene != nullptr; }

    // Every frame the renderer draws shows `engine`'s cameras under its 2D list.
    void DrawUnder(Engine& engine)
    {
        renderer->SetUnderlay([this, &engine](unsigned framebuffer, int width, int height) {
            scene->Render(engine, framebuffer, width, height, renderer->textureCache());
        });
    }
};

} // namespace velmoro::bench
