// Opening a model bundle as the watch page does once it is cached (parse, checks, scene
// objects, GPU upload), against tinygltf's own parse of the same bytes: a 5 MB glTF binary of
// twelve parts with positions, normals, texture coordinates and 32-bit indices.

#include "backends/model/GltfModelLoader.h"
#include "bench/OffscreenScene.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "tests/support/ModelFiles.h"

#include <tiny_gltf.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace velmoro {
namespace {

// Twelve parts, each a grid of 90 × 90 vertices (a rippled sheet), about 5 MB in all.
const test::Bytes& FiveMegabyteModel()
{
    // Built once, on the first call, and kept for the whole run. The benchmarks fetch it before
    // their loops, so building it is not timed, and they all work on the same bytes.
    static const test::Bytes bytes = [] {
        test::GlbBuilder glb;
        constexpr int kSide = 90;
        // The parent of all twelve parts, pushed before them because the scene and the child links
        // below refer to it as node 0.
        glb.gltf["nodes"].push_back({{"name", "Model"}, {"children", nlohmann::json::array()}});
        glb.gltf["scenes"][0]["nodes"] = {0};
        for (int part = 0; part < 12; ++part) {
            std::vector<float> positions, normals, uvs;
            std::vector<std::uint32_t> indices;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const float u = static_cast<float>(x) / (kSide - 1), v = static_cast<float>(y) / (kSide - 1);
                    // The part number shifts the phase of the ripple, so the twelve sheets differ
                    // in their positions.
                    positions.insert(positions.end(),
                                     {u * 0.05f, 0.002f * std::sin(u * 20.0f + static_cast<float>(part)), v * 0.05f});
                    normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
                    uvs.insert(uvs.end(), {u, v});
                    // The last column and the last row start no cell: 89 × 89 cells of two
                    // triangles give 47,526 indices a part.
                    if (x + 1 < kSide && y + 1 < kSide) {
                        const auto i = static_cast<std::uint32_t>(y * kSide + x);
                        const auto side = static_cast<std::uint32_t>(kSide);
                        // For i = 0 this gives 0, 90, 1 and 1, 90, 91. Both triangles turn
                        // counterclockwise seen from above, which agrees with the upward normals.
                        indices.insert(indices.end(), {i, i + side, i + 1, i + 1, i + side, i + side + 1});
                    }
                }
            // 8,100 vertices of 32 bytes and 47,526 indices of 4 bytes make about 449 kB a part,
            // so about 5.4 MB for twelve.
            const std::size_t count = static_cast<std::size_t>(kSide) * kSide;
            nlohmann::json attributes = {{"POSITION", glb.Accessor(glb.View(positions), 5126, count, "VEC3")},
                                         {"NORMAL", glb.Accessor(glb.View(normals), 5126, count, "VEC3")},
                                         {"TEXCOORD_0", glb.Accessor(glb.View(uvs), 5126, count, "VEC2")}};
            const int index = glb.Accessor(glb.View(indices), 5125, indices.size(), "SCALAR");
            const std::size_t node = glb.TriangleMesh("Part" + std::to_string(part), attributes, index);
            glb.gltf["nodes"][0]["children"].push_back(node);
        }
        // Set again after the parts, so that the scene ends with node 0 as its one root, whatever
        // the list holds by now.
        glb.gltf["scenes"][0]["nodes"] = {0};
        return glb.Build();
    }();
    return bytes;
}

// Parser and model are new in each iteration, so their construction and destruction count towards
// the time. The result stays in main memory: nothing is placed in a scene or uploaded.
void TinygltfParseAlone(benchmark::State& state)
{
    const test::Bytes& bytes = FiveMegabyteModel();
    for (auto _ : state) {
        tinygltf::TinyGLTF parser;
        tinygltf::Model model;
        std::string error, warning;
        bool ok =
            parser.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size()));
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError(error.c_str());
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(TinygltfParseAlone)->Unit(benchmark::kMillisecond);

void OpenAndPlaceCachedBundle(benchmark::State& state)
{
    bench::OffscreenScene gl(state);
    // The constructor has already marked the run as skipped, so returning is enough.
    if (!gl)
        return;
    Engine engine;
    GltfModelLoader loader;
    SceneObject* holder = engine.CreateObject("Holder");
    // A tiny target: the upload is measured, not the drawing.
    Camera* camera = engine.CreateObject("Camera")->AddComponent<Camera>();
    camera->targetTexture = std::make_shared<RenderTexture>(8, 8);
    // The renderer keeps references to both `gl` and `engine`, so both must outlive the last
    // Render call.
    gl.DrawUnder(engine);
    const test::Bytes& bytes = FiveMegabyteModel();
    // With nothing in the 2D list, the frame's content comes from the 3D pass under it.
    const DrawList empty;
    for (auto _ : state) {
        auto bundle = loader.Load(engine, bytes);
        if (!bundle) {
            state.SkipWithError(bundle.error().c_str());
            break;
        }
        SceneObject* model = engine.Instantiate(*bundle.value()->LoadAllAssets().front(), holder);
        bundle.value()->Unload(false);
        gl.renderer->Render({&empty}, 8, 8); // uploads the meshes
        benchmark::DoNotOptimize(gl.renderer->ReadPixels()); // waits until the GPU has them
        state.PauseTiming();
        // Untimed cleanup: without it, earlier models would stay under the holder and be drawn
        // again in each later iteration.
        model->Destroy();
        engine.Step();
        gl.scene->UnloadUnusedAssets();
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(OpenAndPlaceCachedBundle)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoro

namespace velmoro {
namespace {

// The loader's share of OpenAndPlaceCachedBundle, without placing or drawing. It needs no OpenGL
// context, so it also runs where that one is skipped.
void LoadAlone(benchmark::State& state)
{
    Engine engine;
    GltfModelLoader loader;
    const test::Bytes& bytes = FiveMegabyteModel();
    for (auto _ : state) {
        auto bundle = loader.Load(engine, bytes);
        benchmark::DoNotOptimize(bundle);
        state.PauseTiming();
        // Overwriting the result releases the bundle while the clock is paused. Left to the end of
        // the loop body, that would happen after ResumeTiming and be counted.
        bundle = Result<std::unique_ptr<ModelBundle>>::Failure("");
        engine.Step();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadAlone)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoro
