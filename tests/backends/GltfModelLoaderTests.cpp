// The model-bundle loader on the reference service's own models, on the same models rewritten
// by gltfpack (quantised), on small hand-made files of every accepted form, and on broken and
// hostile files, which must give a data error and read nothing outside the bundle.

#include "backends/ImageCodec.h"
#include "backends/model/GltfModelLoader.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace velmoro {
namespace {

using test::Bytes;
using test::GlbBuilder;
using Json = nlohmann::json;

// Checks what a loader hands back for a bundle of bytes, from a direct load and from an opening
// read on a worker thread. Bundles come from three places: a catalogue server started once for its
// fixture, a packer run over those same bytes, and a builder whose JSON the tests edit before it
// is turned into bytes. Each load goes into an Engine, and the objects, meshes and materials found
// under the bundle's first asset are compared with the numbers written into the file. References
// to those objects are used only while their bundle is kept, so the fixtures and tests hold the
// bundle for as long as they look at it. The numbers here are the glTF component type codes passed
// with each accessor.
constexpr int kFloat = 5126, kUByte = 5121, kUShort = 5123, kUInt = 5125, kShort = 5122, kByte = 5120;

// The union of the world bounds of every renderer under `root`, inactive ones included.
Bounds ModelBounds(const SceneObject& root)
{
    Bounds box;
    for (const Renderer* renderer : root.GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        box.Encapsulate(renderer->bounds());
    return box;
}

// Counts index triples, so it works on any mesh the loader has turned into a triangle list. A
// renderer without a mesh adds nothing.
std::size_t Triangles(const SceneObject& root)
{
    std::size_t count = 0;
    for (const Renderer* renderer : root.GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        if (MeshPtr mesh = renderer->mesh())
            count += mesh->indices.size() / 3;
    return count;
}

// The server and the fetched bytes are shared by the whole suite and only read by the tests, while
// each test gets a fresh engine and loader, so no scene state passes from one test to the next.
class ServiceModels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new test::CatalogueServer();
        // The server must be running before the next line asks it for bundles; its error output is
        // shown if it did not start.
        ASSERT_TRUE(server_->Start()) << server_->Stderr();
        bundles_ = new std::vector<test::ServiceBundle>(test::FetchServiceBundles(*server_));
    }
    static void TearDownTestSuite()
    {
        delete bundles_;
        delete server_;
    }
    // Held by pointer so that they are made and deleted in the suite's set-up and tear-down, not
    // at static initialisation and program exit.
    static test::CatalogueServer* server_;
    static std::vector<test::ServiceBundle>* bundles_;

    Engine engine;
    GltfModelLoader loader;
};
test::CatalogueServer* ServiceModels::server_ = nullptr;
std::vector<test::ServiceBundle>* ServiceModels::bundles_ = nullptr;

TEST_F(ServiceModels, EveryModelOpensAsTheWatchWithItsNamedPartsAndMaterials)
{
    ASSERT_GE(bundles_->size(), 4u) << "the demo catalogue has watches of several looks";
    for (const auto& bundle : *bundles_) {
        SCOPED_TRACE(bundle.url);
        auto loaded = loader.Load(engine, bundle.bytes);
        ASSERT_TRUE(loaded) << loaded.error();
        std::vector<SceneObject*> assets = loaded.value()->LoadAllAssets();
        ASSERT_EQ(assets.size(), 1u);
        SceneObject& root = *assets.front();
        EXPECT_EQ(root.name(), "Watch");
        EXPECT_FALSE(root.activeInHierarchy()) << "assets wait under the bundle's hidden holder";
        ASSERT_EQ(root.childCount(), 11u);
        // The order counts as well as the names: child i must be parts[i]. The checks below rely
        // on it, taking child 0 as the shadow catcher and child 1 as the case.
        const char* parts[] = {"TransparentObject", "Case",       "Bezel", "Dial",     "HourMarkers", "HourHand",
                               "MinuteHand",        "SecondHand", "Crown", "StrapTop", "StrapBottom"};
        for (std::size_t i = 0; i < root.childCount(); ++i) {
            SceneObject& part = *root.GetChild(i);
            EXPECT_EQ(part.name(), parts[i]);
            auto* filter = part.GetComponent<MeshFilter>();
            auto* renderer = part.GetComponent<MeshRenderer>();
            ASSERT_TRUE(filter && filter->sharedMesh && renderer);
            // One normal for each vertex; a shorter array would leave some vertices without one.
            EXPECT_EQ(filter->sharedMesh->normals.size(), filter->sharedMesh->positions.size());
            ASSERT_EQ(renderer->materials.size(), 1u);
            // The shadow catcher is unlit, so a viewer that does not know it draws nothing.
            EXPECT_EQ(renderer->material()->shader()->name(), i == 0 ? Shader::kUnlit : Shader::kStandard);
        }
        // The object and its mesh are named apart: the object is \"TransparentObject\" while the
        // mesh it draws is \"ShadowPlane\", so a loader that copied one name onto the other would
        // be caught here.
        EXPECT_EQ(root.GetChild(0)->GetComponent<MeshFilter>()->sharedMesh->name, "ShadowPlane");
        const Material& shadow = *root.GetChild(0)->GetComponent<MeshRenderer>()->material();
        EXPECT_EQ(shadow.alphaMode, AlphaMode::Blend);
        // Blended materials must land in the transparent queue and the case, which is opaque, in
        // the geometry queue; the queue follows from the material's alpha mode.
        EXPECT_EQ(shadow.renderQueue(), kTransparentQueue);
        EXPECT_EQ(root.GetChild(1)->GetComponent<MeshRenderer>()->material()->renderQueue(), kGeometryQueue);
        // A wrist watch in metres: straps make it about a quarter of a metre long.
        Vector3 size = ModelBounds(root).size();
        // The straps run along z and the thickness along y. The limits are wide enough for several
        // looks, yet a model read in millimetres or turned onto another axis falls outside them.
        EXPECT_GT(size.z, 0.12f);
        EXPECT_LT(size.z, 0.4f);
        EXPECT_LT(size.y, 0.05f);
    }
}

TEST_F(ServiceModels, TheSameModelsRewrittenByGltfpackOpenWithTheSameShape)
{
    test::TempDir work;
    for (const auto& bundle : *bundles_) {
        SCOPED_TRACE(bundle.url);
        std::string why;
        // The packer works through files in the temporary directory and gives nothing on failure,
        // with the cause left in `why`.
        auto packed = test::Gltfpack(bundle.bytes, work.path(), &why);
        ASSERT_TRUE(packed) << why;
        Json json = test::GlbJson(*packed);
        ASSERT_TRUE(json.contains("extensionsRequired")) << "gltfpack quantises by default";
        // The array is searched as text, so the extension may stand at any position among the
        // others.
        EXPECT_NE(json["extensionsRequired"].dump().find("KHR_mesh_quantization"), std::string::npos);

        // Both bundles stay in scope to the end of the loop body because `a` and `b` below refer
        // to objects they own.
        auto original = loader.Load(engine, bundle.bytes);
        auto rewritten = loader.Load(engine, *packed);
        ASSERT_TRUE(original && rewritten) << rewritten.error();
        SceneObject& a = *original.value()->LoadAllAssets().front();
        SceneObject& b = *rewritten.value()->LoadAllAssets().front();
        // World bounds are compared, not raw positions: quantised positions are in another range
        // and come back to size only through the scale on their nodes.
        Bounds boxA = ModelBounds(a), boxB = ModelBounds(b);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(boxA.min[axis], boxB.min[axis], 0.001f);
            EXPECT_NEAR(boxA.max[axis], boxB.max[axis], 0.001f);
        }
        // Triangles are compared instead of vertices, since a packer may merge or reorder vertices
        // without changing the shape.
        EXPECT_EQ(Triangles(a), Triangles(b));
    }
}

TEST_F(ServiceModels, UnloadingTheBundleKeepsACopyAndItsMeshes)
{
    auto loaded = loader.Load(engine, bundles_->front().bytes);
    ASSERT_TRUE(loaded);
    SceneObject* holder = engine.CreateObject("Holder");
    // The copy goes under a holder of its own in the scene. Under the bundle's hidden holder it
    // would be inactive, and the later check of activeInHierarchy would fail.
    SceneObject* copy = engine.Instantiate(*loaded.value()->LoadAllAssets().front(), holder);
    // A weak pointer watches the mesh without owning it; a shared one would keep the mesh alive
    // and the last check could not succeed.
    std::weak_ptr<Mesh> mesh = copy->GetChild(1)->GetComponent<MeshFilter>()->sharedMesh;
    // With false, unloading takes away the bundle's own assets but leaves copies, and what they
    // use, in place. The step after it lets the engine carry out pending removals before anything
    // is checked.
    loaded.value()->Unload(false);
    engine.Step();
    EXPECT_TRUE(loaded.value()->LoadAllAssets().empty());
    Ref<SceneObject> kept(copy);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(mesh.expired());
    EXPECT_TRUE(copy->activeInHierarchy());
    copy->Destroy();
    engine.Step();
    EXPECT_TRUE(mesh.expired()) << "the model's meshes go with its last copy";
}

// Hand-made files: one triangle in the x-y plane, counter-clockwise seen from +z.
struct Triangle {
    // Nine floats, 36 bytes, for three vertices. The broken files further down count on this size.
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
};

// `edit` may change the file and the triangle's primitive.
Bytes OneTriangle(const std::function<void(GlbBuilder&, Json& primitive)>& edit = {})
{
    GlbBuilder glb;
    Triangle t;
    // The -1 means no index accessor. Positions become view 0 and accessor 0, and the triangle is
    // primitive 0 of mesh 0; the edits address them by these numbers, and an index accessor added
    // by an edit becomes accessor 1.
    glb.TriangleMesh("Tri", {{"POSITION", glb.Accessor(glb.View(t.positions), kFloat, 3, "VEC3")}}, -1);
    // An empty function tests false, so calling without an argument gives the plain triangle. The
    // edit runs before Build, so its changes to the JSON and its added views both reach the bytes.
    if (edit)
        edit(glb, glb.gltf["meshes"][0]["primitives"][0]);
    return glb.Build();
}

class LoaderForms : public ::testing::Test {
protected:
    // Loads the file, keeps its bundle for the rest of the test and returns the bundle's first
    // asset. It throws on failure because gtest's ASSERT macros cannot be used in a function that
    // returns a value, and there is no object to return; the EXPECT before it has already recorded
    // the reason.
    SceneObject& Root(const Bytes& bytes)
    {
        auto loaded = loader.Load(engine, bytes);
        EXPECT_TRUE(loaded) << loaded.error();
        if (!loaded)
            throw std::runtime_error(loaded.error());
        // The vector may grow on a later call, but it holds pointers, so the objects behind
        // references already returned do not move.
        bundles.push_back(std::move(loaded).value());
        return *bundles.back()->LoadAllAssets().front();
    }
    // Asks for the Renderer base, so it serves plain and skinned parts alike. The part must have a
    // renderer with a mesh, as both pointers are followed unchecked.
    const Mesh& MeshOf(SceneObject& object) { return *object.GetComponent<Renderer>()->mesh(); }

    Engine engine;
    GltfModelLoader loader;
    // Declared last so that it is destroyed first: the bundles go while the engine they were
    // loaded into still exists.
    std::vector<std::unique_ptr<ModelBundle>> bundles;
};

TEST_F(LoaderForms, IndicesOfEveryWidthAndNoIndicesAtAllGiveTheSameTriangle)
{
    std::vector<std::uint8_t> i8 = {0, 1, 2};
    std::vector<std::uint16_t> i16 = {0, 1, 2};
    std::vector<std::uint32_t> i32 = {0, 1, 2};
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"none", OneTriangle()},
        {"8-bit",
         OneTriangle([&](GlbBuilder& g, Json& p) { p["indices"] = g.Accessor(g.View(i8), kUByte, 3, "SCALAR"); })},
        {"16-bit",
         OneTriangle([&](GlbBuilder& g, Json& p) { p["indices"] = g.Accessor(g.View(i16), kUShort, 3, "SCALAR"); })},
        {"32-bit",
         OneTriangle([&](GlbBuilder& g, Json& p) { p["indices"] = g.Accessor(g.View(i32), kUInt, 3, "SCALAR"); })},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const Mesh& mesh = MeshOf(Root(bytes));
        // Every width is widened to 32 bits, and a file without indices gets them counted up from
        // its vertices, so all four files must give 0, 1, 2.
        EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
        ASSERT_EQ(mesh.normals.size(), 3u) << "missing normals are computed";
        // Edges (1,0,0) and (0,1,0) have the cross product (0,0,1), so the computed normal faces
        // +z.
        EXPECT_NEAR(mesh.normals[0].z, 1.0f, 1e-5f);
    }
}

TEST_F(LoaderForms, AccessorsOfNoElementsGiveAnEmptyPart)
{
    // Accessor 0 is the positions, so the primitive keeps its attribute but has no vertices. This
    // must load as an empty mesh and not be refused.
    const Bytes noVertices = OneTriangle([](GlbBuilder& g, Json&) { g.gltf["accessors"][0]["count"] = 0; });
    EXPECT_TRUE(MeshOf(Root(noVertices)).positions.empty());
    // One real value lies behind the view, so that only the accessor's count of 0 makes the index
    // list empty.
    std::vector<std::uint32_t> unused = {0};
    const Bytes noIndices =
        OneTriangle([&](GlbBuilder& g, Json& p) { p["indices"] = g.Accessor(g.View(unused), kUInt, 0, "SCALAR"); });
    const Mesh& mesh = MeshOf(Root(noIndices));
    EXPECT_EQ(mesh.positions.size(), 3u);
    // An index accessor that is present but empty means no triangles. It must not be taken for a
    // missing one, which would give 0, 1, 2.
    EXPECT_TRUE(mesh.indices.empty());
}

TEST_F(LoaderForms, QuantisedAndNormalisedAttributesAreScaledBack)
{
    Bytes bytes;
    {
        GlbBuilder g;
        // Positions as normalised 16-bit, with the node's scale undoing the quantisation (as
        // gltfpack writes them); normals as normalised bytes; texture coordinates as
        // normalised unsigned shorts.
        std::vector<std::int16_t> positions = {0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0};
        // Each normal takes four bytes, x, y, z and one of padding, so its view below has 12 bytes
        // and a stride of 4. The value 127 / 127 scales back to 1.
        std::vector<std::int8_t> normals = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
        // As unsigned shorts 65535 / 65535 is 1, so the third vertex must come back with v = 1.
        std::vector<std::uint16_t> uvs = {0, 0, 65535, 0, 0, 65535};
        Json attributes = {
            {"POSITION", g.Accessor(g.View(positions.data(), 18, 0), kShort, 3, "VEC3", true)},
            {"NORMAL", g.Accessor(g.View(normals.data(), 12, 4), kByte, 3, "VEC3", true)},
            {"TEXCOORD_0", g.Accessor(g.View(uvs), kUShort, 3, "VEC2", true)},
        };
        std::size_t node = g.TriangleMesh("Tri", attributes, -1);
        // The stored 32767 becomes 1 in the mesh, and this scale makes it 2 in the world. The mesh
        // and the bounds are checked separately below, so scaling the vertices themselves as well
        // as the node would show.
        g.gltf["nodes"][node]["scale"] = {2.0, 2.0, 2.0};
        g.gltf["extensionsUsed"] = {"KHR_mesh_quantization"};
        g.gltf["extensionsRequired"] = {"KHR_mesh_quantization"};
        bytes = g.Build();
    }
    SceneObject& tri = Root(bytes);
    const Mesh& mesh = MeshOf(tri);
    EXPECT_NEAR(mesh.positions[1].x, 1.0f, 1e-4f);
    EXPECT_NEAR(mesh.normals[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(mesh.uv0[2].y, 1.0f, 1e-5f);
    EXPECT_EQ(tri.transform().localScale, Vector3(2.0f));
    EXPECT_NEAR(tri.GetComponent<Renderer>()->bounds().max.x, 2.0f, 1e-3f);
}

TEST_F(LoaderForms, PosesMaterialsTexturesAndSkinsComeThrough)
{
    GlbBuilder g;
    Triangle t;
    std::vector<float> uvs = {0, 0, 1, 0, 0, 1};
    Json attributes = {{"POSITION", g.Accessor(g.View(t.positions), kFloat, 3, "VEC3")},
                       {"TEXCOORD_0", g.Accessor(g.View(uvs), kFloat, 3, "VEC2")}};
    // Width and height differ, so a swap of the two would show when the width is checked.
    auto png = ImageCodec::EncodePng(Texture(4, 2, TextureFormat::RGBA8));
    ASSERT_TRUE(png);
    int image = g.View(png.value());
    g.gltf["images"] = {{{"bufferView", image}, {"mimeType", "image/png"}}};
    g.gltf["textures"] = {{{"source", 0}}};
    g.gltf["materials"] = {
        {{"name", "Glass"},
         {"alphaMode", "BLEND"},
         {"doubleSided", true},
         {"pbrMetallicRoughness",
          {{"baseColorFactor", {0.5, 0.6, 0.7, 0.3}},
           {"metallicFactor", 0.2},
           {"roughnessFactor", 0.1},
           {"baseColorTexture",
            {{"index", 0},
             {"extensions", {{"KHR_texture_transform", {{"offset", {0.5, 0.25}}, {"scale", {2, 3}}}}}}}}}}},
        {{"name", "Flat"}, {"extensions", {{"KHR_materials_unlit", Json::object()}}}}};
    std::size_t glass = g.TriangleMesh("Glass", attributes, -1, 0);
    std::size_t flat = g.TriangleMesh("Flat", attributes, -1, 1);
    // The second triangle sits under the first by a matrix pose and is skinned to it.
    g.gltf["nodes"][flat]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    // This translation is given as a vector and the other node's as a matrix. glTF matrices are
    // stored column by column, so 3, 4, 5 in the last four numbers above are a translation, and
    // both spellings must end up in localPosition.
    g.gltf["nodes"][glass]["translation"] = {1, 2, 3};
    g.gltf["nodes"][flat]["skin"] = 0;
    // The one joint is the first triangle's node and no inverse bind matrices are given, so the
    // loader must manage without them. The joint is a node index, which must come out as a
    // reference to the object made from that node.
    g.gltf["skins"] = {{{"joints", {glass}}}};
    g.gltf["extensionsUsed"] = {"KHR_texture_transform", "KHR_materials_unlit"};

    SceneObject& root = Root(g.Build());
    ASSERT_EQ(root.childCount(), 2u) << "two scene roots are held by one object";
    SceneObject& a = *root.GetChild(0);
    SceneObject& b = *root.GetChild(1);
    EXPECT_EQ(a.transform().localPosition, Vector3(1, 2, 3));
    EXPECT_EQ(b.transform().localPosition, Vector3(3, 4, 5));
    const Material& m = *a.GetComponent<MeshRenderer>()->material();
    EXPECT_EQ(m.name, "Glass");
    EXPECT_EQ(m.alphaMode, AlphaMode::Blend);
    EXPECT_TRUE(m.doubleSided);
    EXPECT_EQ(m.renderQueue(), kTransparentQueue);
    EXPECT_FLOAT_EQ(m.baseColorFactor.a, 0.3f);
    EXPECT_FLOAT_EQ(m.metallicFactor, 0.2f);
    ASSERT_TRUE(m.baseColorTexture);
    EXPECT_EQ(m.baseColorTexture.texture->width(), 4);
    EXPECT_EQ(m.baseColorTexture.offset, Vector2(0.5f, 0.25f));
    EXPECT_EQ(m.baseColorTexture.scale, Vector2(2.0f, 3.0f));
    auto* skinned = b.GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(skinned, nullptr);
    // A skinned part carries its mesh on the skinned renderer itself and must not get a filter as
    // well.
    EXPECT_EQ(b.GetComponent<MeshFilter>(), nullptr);
    ASSERT_EQ(skinned->bones.size(), 1u);
    EXPECT_EQ(skinned->bones[0].get(), &a);
    EXPECT_EQ(skinned->material()->shader()->name(), Shader::kUnlit);
    // The triangle's lowest corner (0,0,0) moved by the object's own pose gives (3,4,5). Following
    // the joint at (1,2,3) instead would give a different box.
    EXPECT_EQ(skinned->bounds().min, Vector3(3, 4, 5));
}

// The material extensions a watch uses: lacquered dial, crystal, brushed steel, a glowing hand.
TEST_F(LoaderForms, TheMaterialExtensionsComeThroughWithTheirTexturesAndTransforms)
{
    GlbBuilder g;
    Triangle t;
    std::vector<float> uvs = {0, 0, 1, 0, 0, 1};
    Json attributes = {{"POSITION", g.Accessor(g.View(t.positions), kFloat, 3, "VEC3")},
                       {"TEXCOORD_0", g.Accessor(g.View(uvs), kFloat, 3, "VEC2")},
                       {"TEXCOORD_1", g.Accessor(g.View(uvs), kFloat, 3, "VEC2")}};
    auto png = ImageCodec::EncodePng(Texture(2, 2, TextureFormat::RGBA8));
    ASSERT_TRUE(png);
    g.gltf["images"] = {{{"bufferView", g.View(png.value())}, {"mimeType", "image/png"}}};
    g.gltf["textures"] = {{{"source", 0}}};
    // Uses the second set of texture coordinates, which is why the attributes above include
    // TEXCOORD_1, and leaves out the offset, so the transform is read with one member missing.
    const Json brushed = {{"index", 0},
                          {"texCoord", 1},
                          {"extensions", {{"KHR_texture_transform", {{"rotation", 0.5}, {"scale", {4, 1}}}}}}};
    g.gltf["materials"] = {
        {{"name", "Watch"},
         {"extensions",
          {{"KHR_materials_clearcoat",
            {{"clearcoatFactor", 0.8},
             {"clearcoatRoughnessFactor", 0.1},
             {"clearcoatNormalTexture", {{"index", 0}, {"scale", 0.5}}}}},
           {"KHR_materials_transmission", {{"transmissionFactor", 1.0}, {"transmissionTexture", {{"index", 0}}}}},
           {"KHR_materials_ior", {{"ior", 1.77}}},
           {"KHR_materials_volume",
            {{"thicknessFactor", 0.002}, {"attenuationDistance", 0.05}, {"attenuationColor", {0.9, 0.95, 1.0}}}},
           {"KHR_materials_specular", {{"specularFactor", 0.7}, {"specularColorFactor", {1.0, 0.9, 0.8}}}},
           {"KHR_materials_anisotropy",
            {{"anisotropyStrength", 0.6}, {"anisotropyRotation", 1.2}, {"anisotropyTexture", brushed}}},
           {"KHR_materials_emissive_strength", {{"emissiveStrength", 4.0}}}}}},
        // Out of range values are held to what their extension allows; values of the wrong
        // kind are left out (they once stopped the loader on an assertion).
        {{"name", "Odd"},
         {"extensions",
          {{"KHR_materials_clearcoat", {{"clearcoatFactor", 3.0}, {"clearcoatNormalTexture", 5}}},
           {"KHR_materials_anisotropy", "brushed"},
           {"KHR_materials_specular", {{"specularColorFactor", "white"}, {"specularTexture", {1, 2}}}},
           {"KHR_materials_transmission", {{"transmissionFactor", -1.0}}},
           {"KHR_materials_ior", {{"ior", 0.5}}},
           {"KHR_materials_volume", {{"thicknessFactor", -2.0}, {"attenuationDistance", -1.0}}}}}}};
    g.TriangleMesh("Watch", attributes, -1, 0);
    g.TriangleMesh("Odd", attributes, -1, 1);
    g.gltf["extensionsUsed"] = {"KHR_materials_clearcoat",
                                "KHR_materials_transmission",
                                "KHR_materials_ior",
                                "KHR_materials_volume",
                                "KHR_materials_specular",
                                "KHR_materials_anisotropy",
                                "KHR_materials_emissive_strength",
                                "KHR_texture_transform"};
    // These two are listed as required, not just used, because a loader must refuse a file whose
    // required extensions it does not support; opening at all shows they are accepted.
    g.gltf["extensionsRequired"] = {"KHR_materials_transmission", "KHR_materials_volume"};

    SceneObject& root = Root(g.Build());
    const Material& m = *root.GetChild(0)->GetComponent<MeshRenderer>()->material();
    EXPECT_FLOAT_EQ(m.clearcoatFactor, 0.8f);
    EXPECT_FLOAT_EQ(m.clearcoatRoughnessFactor, 0.1f);
    EXPECT_TRUE(m.clearcoatNormalTexture);
    EXPECT_FLOAT_EQ(m.clearcoatNormalScale, 0.5f);
    EXPECT_FLOAT_EQ(m.transmissionFactor, 1.0f);
    EXPECT_TRUE(m.transmissionTexture);
    EXPECT_FLOAT_EQ(m.ior, 1.77f);
    EXPECT_FLOAT_EQ(m.thicknessFactor, 0.002f);
    EXPECT_FLOAT_EQ(m.attenuationDistance, 0.05f);
    EXPECT_EQ(m.attenuationColor, Vector3(0.9f, 0.95f, 1.0f));
    EXPECT_FLOAT_EQ(m.specularFactor, 0.7f);
    EXPECT_EQ(m.specularColorFactor, Vector3(1.0f, 0.9f, 0.8f));
    EXPECT_FLOAT_EQ(m.anisotropyStrength, 0.6f);
    EXPECT_FLOAT_EQ(m.anisotropyRotation, 1.2f);
    ASSERT_TRUE(m.anisotropyTexture);
    EXPECT_EQ(m.anisotropyTexture.texCoord, 1);
    EXPECT_FLOAT_EQ(m.anisotropyTexture.rotation, 0.5f);
    EXPECT_EQ(m.anisotropyTexture.scale, Vector2(4.0f, 1.0f));
    EXPECT_FLOAT_EQ(m.emissiveStrength, 4.0f);
    const Mesh& watch = MeshOf(*root.GetChild(0));
    EXPECT_EQ(watch.tangents.size(), watch.positions.size()) << "brushing needs tangents; the file has none";

    const Material& odd = *root.GetChild(1)->GetComponent<MeshRenderer>()->material();
    // The clamped results, traced from the file: clearcoat 3.0 becomes 1, transmission -1.0
    // becomes 0, the index of refraction 0.5 becomes 1, and the negative thickness and attenuation
    // distance become 0.
    EXPECT_FLOAT_EQ(odd.clearcoatFactor, 1.0f);
    EXPECT_FLOAT_EQ(odd.transmissionFactor, 0.0f);
    EXPECT_FLOAT_EQ(odd.ior, 1.0f);
    EXPECT_FLOAT_EQ(odd.thicknessFactor, 0.0f);
    EXPECT_FLOAT_EQ(odd.attenuationDistance, 0.0f);
    // Its anisotropy is a string and its clearcoat normal texture a number, so both are left out
    // and no tangent-space feature remains to ask for tangents.
    EXPECT_TRUE(MeshOf(*root.GetChild(1)).tangents.empty()) << "nothing there needs them";
}

TEST_F(LoaderForms, TangentsAreGeneratedForANormalMappedFileWithNoneAndReadWhereGiven)
{
    // A quad facing +z, u to the right and v downwards as a picture lies on it; then the same
    // quad with its picture mirrored left to right.
    auto quad = [](bool mirrored, bool withTangents) {
        GlbBuilder g;
        std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        // The lower left corner (0,0) has v = 1 and the upper left (0,1) has v = 0, so v grows
        // downwards while y grows upwards.
        std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
        if (mirrored)
            for (std::size_t i = 0; i < uvs.size(); i += 2)
                uvs[i] = 1.0f - uvs[i];
        std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
        Json attributes = {{"POSITION", g.Accessor(g.View(positions), kFloat, 4, "VEC3")},
                           {"NORMAL", g.Accessor(g.View(normals), kFloat, 4, "VEC3")},
                           {"TEXCOORD_0", g.Accessor(g.View(uvs), kFloat, 4, "VEC2")}};
        if (withTangents) {
            // Given as normalised shorts, a little short of unit length.
            std::vector<std::int16_t> tangents = {0, 32000, 0, 32767, 0, 32000, 0, 32767,
                                                  0, 32000, 0, 32767, 0, 32000, 0, -32767};
            attributes["TANGENT"] = g.Accessor(g.View(tangents), kShort, 4, "VEC4", true);
            // Core glTF allows only float tangents; shorts are permitted by this extension, so the
            // file has to require it.
            g.gltf["extensionsRequired"] = {"KHR_mesh_quantization"};
        }
        auto png = ImageCodec::EncodePng(Texture(2, 2, TextureFormat::RGBA8));
        g.gltf["images"] = {{{"bufferView", g.View(png.value())}, {"mimeType", "image/png"}}};
        g.gltf["textures"] = {{{"source", 0}}};
        // The normal map is what makes the loader generate tangents when the file has none.
        g.gltf["materials"] = {{{"normalTexture", {{"index", 0}}}}};
        g.TriangleMesh("Quad", attributes, g.Accessor(g.View(indices), kUShort, 6, "SCALAR"), 0);
        return g.Build();
    };
    // Without mirroring u grows along +x, so t is +x. With n = +z, cross(n, t) is +y, which is
    // already up the picture, so w is 1.
    const Mesh& plain = MeshOf(Root(quad(false, false)));
    ASSERT_EQ(plain.tangents.size(), 4u);
    for (const Vector4& t : plain.tangents) {
        EXPECT_NEAR(t.x, 1.0f, 1e-5f);
        EXPECT_NEAR(glm::length(Vector3(t)), 1.0f, 1e-5f);
        EXPECT_EQ(t.w, 1.0f) << "the bitangent cross(n, t) points up the picture";
    }
    // Mirrored, u grows along -x, and cross(n, t) becomes -y. Only w = -1 turns it back to +y,
    // which is still up the picture because v was not changed.
    const Mesh& mirrored = MeshOf(Root(quad(true, false)));
    ASSERT_EQ(mirrored.tangents.size(), 4u);
    for (const Vector4& t : mirrored.tangents) {
        EXPECT_NEAR(t.x, -1.0f, 1e-5f);
        EXPECT_EQ(t.w, -1.0f) << "a mirrored picture turns the bitangent's sign";
    }
    const Mesh& given = MeshOf(Root(quad(false, true)));
    ASSERT_EQ(given.tangents.size(), 4u);
    // A generated tangent would lie along x, so a value along y shows the file's own was read. It
    // is stored as 32000 / 32767, about 0.977, and must be brought to length 1.
    EXPECT_NEAR(given.tangents[0].y, 1.0f, 1e-5f) << "the file's own, scaled back to unit length";
    // The fourth vertex alone is given a negative w, so the sign has to be read for each vertex
    // and must survive the rescaling of x, y and z.
    EXPECT_EQ(given.tangents[3].w, -1.0f);
}

TEST_F(LoaderForms, StripsAndFansBecomeTriangleLists)
{
    // In glTF mode 5 is a triangle strip and 6 a fan. Four vertices make two triangles either way,
    // which is six indices as a list.
    for (int mode : {5, 6}) {
        GlbBuilder g;
        std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        g.TriangleMesh("Quad", {{"POSITION", g.Accessor(g.View(quad), kFloat, 4, "VEC3")}}, -1);
        g.gltf["meshes"][0]["primitives"][0]["mode"] = mode;
        EXPECT_EQ(MeshOf(Root(g.Build())).indices.size(), 6u) << "mode " << mode;
    }
}

// Broken and hostile files: each is a data error with a reason, never a crash.
struct Broken {
    const char* what;
    // Builds the file when its case runs, not when the table is made.
    std::function<Bytes()> make;
    const char* reason; // a part of the error text
};

// Keeps the first `keep` bytes, which must not be more than the file has. The length written in
// the header is left as it was, so it no longer agrees with the bytes.
Bytes Truncated(const Bytes& good, std::size_t keep)
{
    return Bytes(good.begin(), good.begin() + static_cast<long>(keep));
}

std::vector<Broken> BrokenFiles(const test::TempDir& dir)
{
    // A real file of 36 bytes, just enough for three float positions. A loader that followed the
    // path would find usable data and succeed, so the refusal must come from the path itself.
    const std::string secret = (dir.path() / "secret.bin").string();
    std::ofstream(secret, std::ios::binary) << std::string(36, 'x');
    // Turns an edit into a maker without arguments. The edit is captured by value in the inner
    // function because the table outlives this call.
    auto edited = [](std::function<void(GlbBuilder&, Json&)> edit) { return [edit] { return OneTriangle(edit); }; };
    return {
        {"empty", [] { return Bytes{}; }, "too short"},
        {"wrong magic",
         [] {
             Bytes b = OneTriangle();
             b[0] = 'x';
             return b;
         },
         "not a glTF binary"},
        {"version 1",
         [] {
             Bytes b = OneTriangle();
             b[4] = 1;
             return b;
         },
         "version 1"},
        {"truncated header", [] { return Truncated(OneTriangle(), 16); }, "too short"},
        {"truncated body",
         [] {
             Bytes b = OneTriangle();
             // The headers are whole and only the end is missing, so the mismatch with the length
             // in the header has to be noticed.
             return Truncated(b, b.size() - 10);
         },
         "cut short"},
        {"truncated json",
         [] {
             Bytes b = OneTriangle();
             Bytes t = Truncated(b, 40);
             // Bytes 8 to 11 hold the file length, little-endian. Setting it to 40 makes the
             // header agree with the shortened file, so only the JSON chunk's own length still
             // reaches past the end.
             t[8] = 40;
             t[9] = t[10] = t[11] = 0;
             return t;
         },
         "cut short"},
        {"binary chunk longer than the file",
         [] {
             Bytes b = OneTriangle();
             std::uint32_t json = 0;
             std::memcpy(&json, b.data() + 12, 4); // little-endian, as the machine
             // The file header takes 12 bytes and the JSON chunk's header 8, so the binary chunk
             // begins at 20 plus the JSON length, with its own length in the first four bytes.
             // Adding 8 to the lowest of them claims eight bytes more than the file has.
             const std::size_t at = 20 + json;
             b[at] = static_cast<std::uint8_t>(b[at] + 8);
             return b;
         },
         "cut short inside its binary chunk"},
        {"accessor past its buffer", edited([](GlbBuilder& g, Json&) { g.gltf["accessors"][0]["count"] = 4; }),
         "past the end"},
        {"view past its buffer", edited([](GlbBuilder& g, Json&) { g.gltf["bufferViews"][0]["byteLength"] = 4000; }),
         "past the end"},
        {"huge count", edited([](GlbBuilder& g, Json&) { g.gltf["accessors"][0]["count"] = 4000000000ull; }),
         "more than the model allows"},
        {"huge index count", edited([](GlbBuilder& g, Json& p) {
             std::vector<std::uint32_t> i = {0, 1, 2};
             p["indices"] = g.Accessor(g.View(i), kUInt, 3, "SCALAR");
             // Accessor 1 is the one just added. At four bytes each this count comes to
             // 12,000,000,000 bytes, too many for 32 bits, and the expected reason shows the count
             // is held against the limit, not just against the buffer.
             g.gltf["accessors"][1]["count"] = 3000000000ull;
         }),
         "more than the model allows"},
        {"index past the vertices", edited([](GlbBuilder& g, Json& p) {
             // The vertices are 0 to 2, so 7 would read outside the positions.
             std::vector<std::uint16_t> i = {0, 1, 7};
             p["indices"] = g.Accessor(g.View(i), kUShort, 3, "SCALAR");
         }),
         "points past"},
        {"missing accessor", edited([](GlbBuilder&, Json& p) { p["attributes"]["NORMAL"] = 9; }), "does not exist"},
        {"no nodes", edited([](GlbBuilder& g, Json&) { g.gltf["scenes"][0]["nodes"] = {5}; }), "does not exist"},
        {"points", edited([](GlbBuilder&, Json& p) { p["mode"] = 0; }), "points or lines"},
        {"unknown required extension", edited([](GlbBuilder& g, Json&) {
             g.gltf["extensionsUsed"] = {"KHR_draco_mesh_compression"};
             g.gltf["extensionsRequired"] = {"KHR_draco_mesh_compression"};
         }),
         "KHR_draco_mesh_compression"},
        {"external buffer ../../etc/passwd",
         [] {
             GlbBuilder g;
             // Count, type and lengths all agree on 36 bytes, which leaves the path as the only
             // ground for refusal.
             g.gltf["buffers"] = {{{"uri", "../../etc/passwd"}, {"byteLength", 36}}};
             g.gltf["bufferViews"] = {{{"buffer", 0}, {"byteLength", 36}}};
             g.gltf["accessors"] = {{{"bufferView", 0}, {"componentType", kFloat}, {"count", 3}, {"type", "VEC3"}}};
             g.TriangleMesh("Tri", {{"POSITION", 0}}, -1);
             return g.Build();
         },
         "outside file"},
        {"external buffer by absolute path",
         [secret] {
             GlbBuilder g;
             g.gltf["buffers"] = {{{"uri", secret}, {"byteLength", 36}}};
             g.gltf["bufferViews"] = {{{"buffer", 0}, {"byteLength", 36}}};
             g.gltf["accessors"] = {{{"bufferView", 0}, {"componentType", kFloat}, {"count", 3}, {"type", "VEC3"}}};
             g.TriangleMesh("Tri", {{"POSITION", 0}}, -1);
             return g.Build();
         },
         "outside file"},
        {"external image", edited([secret](GlbBuilder& g, Json&) {
             // No material uses this picture; it must be refused all the same.
             g.gltf["images"] = {{{"uri", secret}}};
         }),
         "outside file"},
        {"picture that is no picture", edited([](GlbBuilder& g, Json&) {
             std::string junk = "not a png at all";
             g.gltf["images"] = {{{"bufferView", g.View(junk.data(), junk.size())}, {"mimeType", "image/png"}}};
         }),
         "picture 0"},
        {"picture whose view reaches past its buffer", edited([](GlbBuilder& g, Json&) {
             // The PNG's bytes are in the file, after the positions, but the buffer is then
             // declared to be 36 bytes long. The triangle still fits, and only the picture's view
             // reaches past the declared end.
             auto png = ImageCodec::EncodePng(Texture(4, 4, TextureFormat::RGBA8));
             g.gltf["images"] = {{{"bufferView", g.View(png.value())}, {"mimeType", "image/png"}}};
             g.gltf["buffers"] = {{{"byteLength", 36}}}; // the triangle's positions alone
         }),
         "picture 0 lies past the end of its buffer"},
        {"picture over 8192 pixels wide", edited([](GlbBuilder& g, Json&) {
             // Just over the limit in width and one pixel high, so the side is what is refused and
             // not the amount of data.
             auto png = ImageCodec::EncodePng(Texture(8200, 1, TextureFormat::RGBA8));
             g.gltf["images"] = {{{"bufferView", g.View(png.value())}, {"mimeType", "image/png"}}};
         }),
         "picture 0"},
        {"node cycle", edited([](GlbBuilder& g, Json&) {
             // Node 0 has node 1 as a child and node 1 has node 0, so walking the tree without
             // remembering visited nodes would never end.
             g.gltf["nodes"][0]["children"] = {1};
             g.gltf["nodes"].push_back({{"name", "Loop"}, {"children", {0}}});
         }),
         "twice"},
        {"lines", edited([](GlbBuilder&, Json& p) { p["mode"] = 1; }), "points or lines"},
        {"corner count not a multiple of three", edited([](GlbBuilder& g, Json& p) {
             std::vector<std::uint16_t> i = {0, 1, 2, 0};
             p["indices"] = g.Accessor(g.View(i), kUShort, 4, "SCALAR");
         }),
         "multiple of three"},
    };
}

// Opens `bytes` as the watch page does: read on the loader's worker, then finished here.
Result<std::unique_ptr<ModelBundle>> OpenOnTheWorker(GltfModelLoader& loader, Engine& engine, const Bytes& bytes)
{
    std::unique_ptr<ModelBundleOpening> opening = loader.Open(std::make_shared<const Bytes>(bytes));
    // Waits in steps of a millisecond, 10000 at most, so a worker that hangs fails the test
    // instead of stopping the run.
    for (int wait = 0; wait < 10000 && !opening->isDone(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!opening->isDone())
        return Error{"the worker never finished"};
    return opening->Finish(engine);
}

TEST(LoaderRefuses, BrokenAndHostileFilesWithADataErrorAndReadsNoOutsideFile)
{
    test::TempDir dir;
    Engine engine;
    GltfModelLoader loader;
    for (const Broken& broken : BrokenFiles(dir)) {
        SCOPED_TRACE(broken.what);
        Bytes bytes = broken.make();
        auto loaded = loader.Load(engine, bytes);
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find(broken.reason), std::string::npos) << loaded.error();
        // The same bytes go through the other way in, so both ways must give not only a refusal
        // but the same text.
        auto opened = OpenOnTheWorker(loader, engine, bytes);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), loaded.error()) << "the same reason, read on the worker";
    }
    engine.Step();
    // Checked once after all the cases, so anything a single failed load left behind would still
    // be counted.
    EXPECT_EQ(engine.rootCount(), 0u) << "a failed load leaves nothing in the scene";
    // Nothing was written beside the file the hostile bundles pointed at.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(LoaderRefuses, FilesOverTheSizeLimitsBeforeReadingThem)
{
    Engine engine;
    // The file header, two chunk headers and the positions already take 12 + 8 + 8 + 36 = 64
    // bytes, so any JSON at all puts the triangle over this limit.
    GltfModelLoader small({.maxBytes = 64,
                           .maxTextureSide = 8192,
                           .maxTriangles = 1u << 20,
                           .maxVertices = 1u << 20,
                           .maxNodes = 1u << 10});
    auto tooBig = small.Load(engine, OneTriangle());
    ASSERT_FALSE(tooBig);
    EXPECT_NE(tooBig.error().find("MiB allowed"), std::string::npos);

    // Only the triangle limit is given and the other limits keep their defaults; at 0 even a
    // single triangle is too many.
    GltfModelLoader fewTriangles({.maxTriangles = 0});
    auto tooMany = fewTriangles.Load(engine, OneTriangle());
    ASSERT_FALSE(tooMany);
    EXPECT_NE(tooMany.error().find("triangles"), std::string::npos) << tooMany.error();

    GltfModelLoader defaults;
    // All zeros, so it has no valid header either. Getting the size message shows that the size is
    // checked before the contents.
    Bytes huge(std::size_t{65} << 20, 0);
    auto over64 = defaults.Load(engine, huge);
    ASSERT_FALSE(over64);
    EXPECT_NE(over64.error().find("64 MiB"), std::string::npos);
}

// Files opened together are read one after another on the worker and come out as Load makes
// them; an opening dropped while it waits or is read leaves nothing behind, and the loader can
// go with openings still on its queue.
TEST(LoaderOnItsWorker, OpensAsLoadDoesAndDropsWhatIsLeft)
{
    Engine engine;
    // Held by pointer so that it can be destroyed below while the openings and the engine live on.
    auto loader = std::make_unique<GltfModelLoader>();
    const Bytes triangle = OneTriangle();
    // The right magic and version, but only 8 bytes, so the file ends inside its header.
    const Bytes broken = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
    std::vector<std::unique_ptr<ModelBundleOpening>> openings;
    for (int i = 0; i < 6; ++i)
        openings.push_back(loader->Open(std::make_shared<const Bytes>(i == 3 ? broken : triangle)));
    // Removing the second opening moves the broken file from index 3 to index 2, which is where
    // the loop below expects it.
    openings.erase(openings.begin() + 1); // dropped before it is read
    // Waiting for the last one is enough, since the queue is worked through in order; the loop
    // then checks that the earlier ones are done too.
    for (int wait = 0; wait < 10000 && !openings.back()->isDone(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(openings.back()->isDone());
    auto expected = loader->Load(engine, triangle);
    ASSERT_TRUE(expected) << expected.error();
    const std::size_t vertices =
        expected.value()->LoadAllAssets().front()->GetComponent<Renderer>()->mesh()->positions.size();
    for (std::size_t i = 0; i < openings.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(openings[i]->isDone()) << "read in the order they were opened";
        auto opened = openings[i]->Finish(engine);
        if (i == 2) {
            // A broken file in the middle of the queue must not stop the ones behind it from being
            // read.
            EXPECT_FALSE(opened);
            continue;
        }
        ASSERT_TRUE(opened) << opened.error();
        SceneObject& root = *opened.value()->LoadAllAssets().front();
        // A scene with a single root node uses that node as the asset itself; only several roots
        // get an extra object to hold them.
        EXPECT_EQ(root.name(), "Tri");
        EXPECT_EQ(root.GetComponent<Renderer>()->mesh()->positions.size(), vertices);
        EXPECT_FALSE(root.parent()->activeSelf()) << "waiting under the bundle's hidden holder";
    }
    // The bundles finished in the loop were already destroyed at the end of each pass, so
    // `expected` is the only one left and its hidden holder the one root counted.
    openings.clear();
    engine.Step();
    const std::size_t roots = engine.rootCount();
    EXPECT_EQ(roots, 1u) << "only the bundle Load made";

    // Openings left on the queue when the loader goes are never read; dropping them is safe.
    for (int i = 0; i < 20; ++i)
        openings.push_back(loader->Open(std::make_shared<const Bytes>(triangle)));
    // The loader goes first, with openings still waiting, and the openings after it. This order is
    // the point of the test: an opening may outlive its loader, and neither may add anything to
    // the scene.
    loader.reset();
    openings.clear();
    engine.Step();
    EXPECT_EQ(engine.rootCount(), roots);
}

} // namespace
} // namespace velmoro
