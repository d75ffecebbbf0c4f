// The main thread's time for one frame (the engine's step and the 3D pass, offscreen on a
// phone-sized frame) in AR, with the tracking engine running on a 1280 × 720 marker video,
// against the same frame in 3D mode with tracking off. The detection runs on the tracking
// engine's threads, so it must not show here; what AR adds is taking the newest picture over and
// drawing it (its upload included).

#include "backends/ar/OpenCvArTracking.h"
#include "backends/ar/detail/SyntheticScene.h"
#include "bench/OffscreenScene.h"
#include "platform/DrawList.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <opencv2/videoio.hpp>

#include <chrono>
#include <thread>

namespace velmoro {
namespace {

constexpr int kWidth = 430, kHeight = 932;

// A flat slab standing in for the watch, under the marker's holder.
MeshPtr Slab()
{
    auto mesh = std::make_shared<Mesh>();
    mesh->positions = {{-0.02f, 0, -0.1f}, {0.02f, 0, -0.1f}, {0.02f, 0, 0.1f}, {-0.02f, 0, 0.1f}};
    mesh->normals.assign(4, Vector3(0, 1, 0));
    mesh->indices = {0, 2, 1, 0, 3, 2};
    mesh->subMeshes.push_back({0, 6});
    mesh->RecalculateBounds();
    return mesh;
}

const std::string& MarkerVideo()
{
    static test::TempDir dir;
    static const std::string file = [] {
        const std::string path = (dir.path() / "marker.avi").string();
        ar::SyntheticScene scene(ar::ModelFromFieldOfView(1280, 720, 64.0));
        cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               {1280, 720});
        for (int n = 0; n < 60; ++n)
            writer.write(scene.Render(ar::DemoPose(n / 30.0), 2.0, 0.6));
        return path;
    }();
    return file;
}

void MainThreadFrame(benchmark::State& state)
{
    const bool ar = state.range(0) == 1;
    bench::OffscreenScene gl(state);
    if (!gl)
        return;
    ArTrackingConfig config;
    config.source = MarkerVideo();
    config.fieldOfView = 64.0;
    OpenCvArTracking tracking(config);
    InputState input;
    input.screenSize = {kWidth, kHeight};
    Engine engine;
    engine.AddSystem(FramePhase::Services, tracking);
    engine.services().Set<ArTrackingEngine>(&tracking);
    engine.services().Set<InputState>(&input);

    SceneObject* eye = engine.CreateObject("ARCamera");
    eye->transform().localPosition = {0.0f, 0.34f, 0.45f};
    eye->transform().SetLocalEulerAngles({-37.0f, 0.0f, 0.0f});
    auto* camera = eye->AddComponent<Camera>();
    camera->farClipPlane = 20.0f;
    auto* marker = eye->AddComponent<MarkerTracking>();
    marker->SetEnabled(ar);
    SceneObject* target = engine.CreateObject("ImageTarget");
    marker->target = target;
    SceneObject* model = engine.CreateObject("Watch", target);
    model->AddComponent<MeshFilter>()->sharedMesh = Slab();
    model->AddComponent<MeshRenderer>()->materials.push_back(
        std::make_shared<Material>(Shader::Find(Shader::kStandard)));

    gl.DrawUnder(engine);
    const DrawList empty;
    auto frame = [&] {
        engine.Step();
        gl.renderer->Render({&empty}, kWidth, kHeight);
        benchmark::DoNotOptimize(gl.renderer->ReadPixels()); // the frame is done when its pixels are
    };
    // AR measures a running camera with the marker in sight.
    for (int n = 0; ar && n < 2000 && !marker->markerFound(); ++n) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ar && !marker->markerFound()) {
        state.SkipWithError("the marker was not found");
        return;
    }
    const ArTrackingStats before = tracking.stats();
    for (auto _ : state)
        frame();
    const ArTrackingStats after = tracking.stats();
    state.counters["pictures_shown"] = static_cast<double>(after.shown - before.shown);
    state.counters["pictures_tracked"] = static_cast<double>(after.tracked - before.tracked);
    engine.RemoveSystem(tracking);
    engine.services().Set<ArTrackingEngine>(nullptr);
}
BENCHMARK(MainThreadFrame)->ArgName("ar")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velmoro
