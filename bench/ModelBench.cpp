// Opening a cached model bundle as the watch page does, each beside a baseline that does the
// same work, in the same run: our loader against a validate-only loader (the JSON chunk parsed,
// every view and accessor range-checked against the binary chunk, and the vertex data a mesh
// needs copied out once and checked: finite numbers, indices inside their vertices), and the
// open-and-place (load, copy under the holder, unload the bundle) without any drawing. The file:
// a 5 MB glTF binary of twelve parts with positions, normals, texture coordinates and 32-bit
// indices. tinygltf's parse alone is there for reference.

#include "backends/model/GltfModelLoader.h"
#include "bench/RatioReporter.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "tests/support/ModelFiles.h"

#include <tiny_gltf.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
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

// The least a loader that hands out meshes must do with the file: parse the JSON chunk, check
// every view and accessor against the binary chunk, and copy each primitive's attributes and
// indices once into arrays of their own, checking the numbers. Nothing else: no scene objects,
// no materials, no pictures.
struct ValidatedMesh {
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint32_t> indices;
};

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::vector<ValidatedMesh> ValidateOnly(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 28 || Le32(bytes.data()) != 0x46546C67u)
        throw std::runtime_error("not a glTF binary");
    const std::size_t jsonLength = Le32(bytes.data() + 12);
    const std::size_t binAt = 20 + jsonLength;
    if (binAt + 8 > bytes.size())
        throw std::runtime_error("no binary chunk");
    const std::size_t binLength = Le32(bytes.data() + binAt);
    if (binAt + 8 + binLength > bytes.size())
        throw std::runtime_error("cut short");
    const std::uint8_t* bin = bytes.data() + binAt + 8;
    const nlohmann::json gltf = nlohmann::json::parse(bytes.data() + 20, bytes.data() + binAt);

    struct View {
        std::size_t offset, length, stride;
    };
    std::vector<View> views;
    for (const nlohmann::json& view : gltf.at("bufferViews")) {
        const std::size_t offset = view.value("byteOffset", std::size_t{0});
        const std::size_t length = view.at("byteLength").get<std::size_t>();
        if (view.value("buffer", 0) != 0 || offset > binLength || length > binLength - offset)
            throw std::runtime_error("a view lies past the binary chunk");
        views.push_back({offset, length, view.value("byteStride", std::size_t{0})});
    }
    struct Accessor {
        const std::uint8_t* data;
        std::size_t count, components, componentType;
    };
    std::vector<Accessor> accessors;
    for (const nlohmann::json& accessor : gltf.at("accessors")) {
        const auto view = accessor.at("bufferView").get<std::size_t>();
        if (view >= views.size())
            throw std::runtime_error("no such view");
        const auto type = accessor.at("type").get<std::string>();
        const std::size_t components = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
        const auto componentType = accessor.at("componentType").get<std::size_t>();
        const std::size_t element = components * 4;
        const std::size_t count = accessor.at("count").get<std::size_t>();
        const std::size_t offset = accessor.value("byteOffset", std::size_t{0});
        const std::size_t stride = views[view].stride ? views[view].stride : element;
        if (count > 0 && (offset > views[view].length || offset + stride * (count - 1) + element > views[view].length))
            throw std::runtime_error("an accessor reaches past its view");
        accessors.push_back({bin + views[view].offset + offset, count, components, componentType});
    }
    auto floats = [&](int index, std::vector<float>& out) {
        const Accessor& a = accessors.at(static_cast<std::size_t>(index));
        out.resize(a.count * a.components);
        std::memcpy(out.data(), a.data, out.size() * 4);
        for (float v : out)
            if (!std::isfinite(v))
                throw std::runtime_error("not a finite number");
        return a.count;
    };
    std::vector<ValidatedMesh> meshes;
    for (const nlohmann::json& mesh : gltf.at("meshes"))
        for (const nlohmann::json& primitive : mesh.at("primitives")) {
            ValidatedMesh& out = meshes.emplace_back();
            const nlohmann::json& attributes = primitive.at("attributes");
            const std::size_t vertices = floats(attributes.at("POSITION").get<int>(), out.positions);
            if (floats(attributes.at("NORMAL").get<int>(), out.normals) != vertices ||
                floats(attributes.at("TEXCOORD_0").get<int>(), out.uvs) != vertices)
                throw std::runtime_error("attributes of different lengths");
            const Accessor& a = accessors.at(primitive.at("indices").get<std::size_t>());
            out.indices.resize(a.count);
            std::memcpy(out.indices.data(), a.data, a.count * 4);
            for (std::uint32_t i : out.indices)
                if (i >= vertices)
                    throw std::runtime_error("an index past the vertices");
        }
    return meshes;
}

void ValidateOnlyLoader(benchmark::State& state)
{
    const test::Bytes& bytes = FiveMegabyteModel();
    for (auto _ : state) {
        std::vector<ValidatedMesh> meshes = ValidateOnly(bytes);
        benchmark::DoNotOptimize(meshes.data());
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(ValidateOnlyLoader)->Unit(benchmark::kMillisecond);

// Our loader, all of it: parse, checks, meshes and materials, and the bundle's scene objects.
void Load(benchmark::State& state)
{
    Engine engine;
    GltfModelLoader loader;
    const test::Bytes& bytes = FiveMegabyteModel();
    for (auto _ : state) {
        auto bundle = loader.Load(engine, bytes);
        if (!bundle) {
            state.SkipWithError(bundle.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(bundle);
        state.PauseTiming();
        bundle.value()->Unload(false);
        bundle = Result<std::unique_ptr<ModelBundle>>::Failure("");
        engine.Step();
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

// The watch page's open-and-place once the bundle is cached: load, copy the model under the
// holder, unload the bundle. No drawing: the GPU upload belongs to the frames that show it.
void OpenAndPlaceCachedBundle(benchmark::State& state)
{
    Engine engine;
    GltfModelLoader loader;
    SceneObject* holder = engine.CreateObject("Holder");
    const test::Bytes& bytes = FiveMegabyteModel();
    for (auto _ : state) {
        auto bundle = loader.Load(engine, bytes);
        if (!bundle) {
            state.SkipWithError(bundle.error().c_str());
            break;
        }
        SceneObject* model = engine.Instantiate(*bundle.value()->LoadAllAssets().front(), holder);
        model->transform().localPosition = Vector3(0.0f);
        bundle.value()->Unload(false);
        benchmark::DoNotOptimize(model);
        state.PauseTiming();
        model->Destroy();
        bundle = Result<std::unique_ptr<ModelBundle>>::Failure("");
        engine.Step();
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(OpenAndPlaceCachedBundle)->Unit(benchmark::kMillisecond);

// The main thread's longest frame while a cached model is placed, as the watch page places it:
// read on the loader's worker, the frames going on (a quarter millisecond apart, untimed) until
// it is read, then finished and copied under the holder in one frame; beside the same with the
// whole load inside one frame, as it was before the worker. The time shown is that longest
// frame (the engine's Step with the hand-over in it); the GPU upload comes later, in the frames
// that draw the model.
void LongestFrameWhilePlacing(benchmark::State& state, bool onTheWorker)
{
    Engine engine;
    GltfModelLoader loader;
    SceneObject* holder = engine.CreateObject("Holder");
    auto bytes = std::make_shared<const test::Bytes>(FiveMegabyteModel());
    double frames = 0;
    for (auto _ : state) {
        std::unique_ptr<ModelBundleOpening> opening = onTheWorker ? loader.Open(bytes) : nullptr;
        SceneObject* model = nullptr;
        double longest = 0;
        while (!model) {
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<ModelBundle> bundle;
            if (!onTheWorker) {
                auto loaded = loader.Load(engine, *bytes);
                if (loaded)
                    bundle = std::move(loaded).value();
            } else if (opening->isDone()) {
                auto opened = opening->Finish(engine);
                if (opened)
                    bundle = std::move(opened).value();
            }
            if (bundle) {
                model = engine.Instantiate(*bundle->LoadAllAssets().front(), holder);
                model->transform().localPosition = Vector3(0.0f);
                bundle->Unload(false);
            }
            engine.Step();
            longest =
                std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ++frames;
            if (!model && !onTheWorker) {
                state.SkipWithError("the model did not load");
                return;
            }
            if (!model)
                std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        state.SetIterationTime(longest);
        model->Destroy();
        engine.Step();
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(LongestFrameWhilePlacing, inline, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LongestFrameWhilePlacing, worker, true)->UseManualTime()->Unit(benchmark::kMillisecond);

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

} // namespace
} // namespace velmoro

int main(int argc, char** argv)
{
    return velmoro::bench::RunWithRatios(
        argc, argv,
        [](const velmoro::bench::RatioReporter& reporter) {
            reporter.PrintRatio("Load", "ValidateOnlyLoader");
            reporter.PrintRatio("OpenAndPlaceCachedBundle", "ValidateOnlyLoader");
        },
        true);
}
