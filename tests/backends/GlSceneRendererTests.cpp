// The 3D pass drawing offscreen and read back pixel by pixel: a camera into a target texture
// that the UI shows, the reference service's watch framed by it, the shadow catcher, blending,
// layers, colours, and the release of GPU copies. Set VELMORO_TEST_PNG_DIR to keep the frames.

#include "backends/capture/PngFile.h"
#include "backends/gl/EglOffscreenContext.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlSceneRenderer.h"
#include "backends/model/GltfModelLoader.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ModelFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmoro {
namespace {

const Color kBackdrop = Color::FromRgb(245, 245, 245);

// Integer brightness with weights 3, 6 and 1 out of 10, so a grey keeps its own value: 245 in each
// channel gives 245.
int Luma(Color32 c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

// An axis-aligned box of `size` centred on the origin, faces pointing out.
MeshPtr Box(Vector3 size, std::string name = "Box")
{
    auto mesh = std::make_shared<Mesh>();
    mesh->name = std::move(name);
    const Vector3 h = size * 0.5f;
    // Each of the six faces gets four vertices of its own, 24 in all with 36 indices. Shared
    // corners would need one normal for three faces, and the flat shading would be lost.
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f}) {
            Vector3 n(0.0f);
            n[axis] = sign;
            Vector3 u(0.0f), v(0.0f);
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            // Taking the other two axes in cyclic order makes u × v point along the positive axis.
            // For a negative face the swap reverses that, so the triangles wind counter-clockwise
            // seen from outside on all six faces.
            if (sign < 0)
                std::swap(u, v);
            const auto base = static_cast<std::uint32_t>(mesh->positions.size());
            for (auto [a, b] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}}) {
                // The sum is a corner of a cube from -1 to 1, and the component-wise product with
                // the half size scales it. For a 0.1 box the first corner of the +X face is (1,
                // -1, -1) × 0.05.
                mesh->positions.push_back((n + u * a + v * b) * h);
                mesh->normals.push_back(n);
            }
            mesh->indices.insert(mesh->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    // The bounds are derived from the positions, so this has to follow the last vertex.
    mesh->RecalculateBounds();
    return mesh;
}

// A sphere of `radius` about the origin, with normals and texture coordinates (u around from
// -z, v down from the top, as glTF lays them).
MeshPtr Sphere(float radius, int rings = 32, int segments = 48)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Sphere";
    for (int r = 0; r <= rings; ++r) {
        const float v = static_cast<float>(r) / static_cast<float>(rings);
        const float polar = v * glm::pi<float>();
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const float around = u * 2.0f * glm::pi<float>();
            const Vector3 n(-std::sin(polar) * std::sin(around), std::cos(polar), -std::sin(polar) * std::cos(around));
            mesh->positions.push_back(n * radius);
            mesh->normals.push_back(n);
            mesh->uv0.emplace_back(u, v);
        }
    }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
            const std::uint32_t a = r * row + s, b = a + row;
            mesh->indices.insert(mesh->indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    mesh->RecalculateBounds();
    return mesh;
}

// A lit metallic-roughness material of sRGB colour `rgb`.
MaterialPtr Lit(Color32 rgb, float metallic, float roughness)
{
    auto material = std::make_shared<Material>(Shader::Find(Shader::kStandard));
    auto linear = [](std::uint8_t c) {
        const float v = static_cast<float>(c) / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    material->baseColorFactor = {linear(rgb.r), linear(rgb.g), linear(rgb.b), 1.0f};
    material->metallicFactor = metallic;
    material->roughnessFactor = roughness;
    return material;
}

MaterialPtr Flat(Vector4 color, std::string_view shader = Shader::kUnlit)
{
    auto material = std::make_shared<Material>(Shader::Find(shader));
    material->baseColorFactor = color;
    // The alpha decides how the material is drawn: anything below 1 is blended and moved to the
    // transparent queue. A caller that wants another queue must set it afterwards, as the shadow
    // test does.
    if (color.a < 1.0f) {
        material->alphaMode = AlphaMode::Blend;
        material->SetRenderQueue(kTransparentQueue); // as the loader queues blending materials
    }
    return material;
}

class SceneRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Result<std::unique_ptr<EglOffscreenContext>> context = EglOffscreenContext::Create();
        ASSERT_TRUE(context.ok()) << context.error();
        context_ = std::move(context).value().release();
        // No text engine is needed, because these tests draw only quads and 3D.
        renderer_ = GlRenderer::Create(nullptr).value_or(nullptr).release();
        scene_ = GlSceneRenderer::Create().value_or(nullptr).release();
    }
    static void TearDownTestSuite()
    {
        delete scene_;
        delete renderer_;
        delete context_;
    }

    void SetUp() override
    {
        ASSERT_TRUE(renderer_ && scene_);
        // The renderer calls this from within Render, before it draws the UI. A camera's target
        // texture is therefore already filled when a quad in the same frame shows it. Both
        // renderers use one texture cache.
        renderer_->SetUnderlay([this](unsigned framebuffer, int width, int height) {
            scene_->Render(engine, framebuffer, width, height, renderer_->textureCache());
        });
        cameraObject = engine.CreateObject("Camera");
        camera = cameraObject->AddComponent<Camera>();
        camera->fieldOfView = 30.0f;
        camera->nearClipPlane = 0.05f;
        camera->farClipPlane = 20.0f;
        camera->backgroundColor = kBackdrop;
        camera->targetTexture = std::make_shared<RenderTexture>(200, 200);
    }
    // The renderer outlives the test, while the underlay captures this fixture and its engine.
    // Left in place, it would point at a destroyed object.
    void TearDown() override { renderer_->SetUnderlay(nullptr); }

    // Looks straight down at the origin from `height`.
    void LookDown(float height)
    {
        // A camera looks along its own -Z, and -90 degrees about X turns that to world -Y. The top
        // of the frame then faces world -Z.
        cameraObject->transform().localPosition = {0, height, 0};
        cameraObject->transform().SetLocalEulerAngles({-90, 0, 0});
    }

    SceneObject* Add(const char* name, MeshPtr mesh, MaterialPtr material, SceneObject* parent = nullptr)
    {
        SceneObject* object = engine.CreateObject(name, parent);
        object->AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
        object->AddComponent<MeshRenderer>()->materials.push_back(std::move(material));
        return object;
    }

    // One frame: the UI shows the camera's target texture over the whole 200 × 200 frame.
    TexturePtr Frame(const char* name)
    {
        // The step runs before rendering, so changes made since the last frame, such as a Destroy,
        // are in the picture that is read back.
        engine.Step();
        DrawList list;
        DrawQuad quad;
        quad.rect = {0, 0, 200, 200};
        quad.texture = camera->targetTexture;
        list.AddQuad(quad);
        renderer_->Render({&list}, 200, 200);
        TexturePtr frame = renderer_->ReadPixels();
        if (const char* dir = std::getenv("VELMORO_TEST_PNG_DIR"))
            (void)PngFile::Write(*frame,
                                 std::filesystem::path(dir) / (std::string(name) + ".png")); // a look, not a check
        return frame;
    }

    static EglOffscreenContext* context_;
    static GlRenderer* renderer_;
    static GlSceneRenderer* scene_;
    // Each test gets a new engine and scene, while the GL objects above are shared by the suite.
    Engine engine;
    SceneObject* cameraObject = nullptr;
    Camera* camera = nullptr;
};
EglOffscreenContext* SceneRendererTest::context_ = nullptr;
GlRenderer* SceneRendererTest::renderer_ = nullptr;
GlSceneRenderer* SceneRendererTest::scene_ = nullptr;

TEST_F(SceneRendererTest, ACameraDrawsIntoItsTargetTextureWithSrgbColours)
{
    LookDown(1.0f);
    // Linear light written through the exact sRGB curve: the straight segment near black, the
    // 2.4 power above (a 1/2.2 power would give 15, 65, 117, 217 and 243).
    const std::pair<float, int> cases[] = {{0.002f, 7}, {0.05f, 63}, {0.18f, 118}, {0.7f, 218}, {0.9f, 243}};
    for (int i = 0; i < 5; ++i) {
        const float v = cases[i].first;
        Add("Box", Box({0.06f, 0.06f, 0.06f}), Flat({v, v, v, 1.0f}))->transform().localPosition = {
            0.1f * static_cast<float>(i - 2), 0, 0};
    }
    TexturePtr frame = Frame("unlit-box");
    const float pixelsPerMetre = 100.0f / std::tan(glm::radians(15.0f));
    for (int i = 0; i < 5; ++i) {
        const int x = 100 + static_cast<int>(std::lround(0.1f * static_cast<float>(i - 2) * pixelsPerMetre / 0.97f));
        EXPECT_NEAR(frame->GetPixel(x, 100).r, cases[i].second, 1) << "linear " << cases[i].first;
    }
    EXPECT_EQ(frame->GetPixel(5, 5), (Color32{245, 245, 245, 255}));
    EXPECT_EQ(scene_->stats().cameras, 1u);
    EXPECT_GT(scene_->samples(), 1) << "3D is multisampled";
}

TEST_F(SceneRendererTest, TransparentPartsBlendOverOpaqueOnesWhateverTheSceneOrder)
{
    LookDown(1.0f);
    // The glass is added first yet lies above the red box. Drawn in scene order it would blend
    // with the background instead, and the red would not show through it.
    Add("Glass", Box({0.1f, 0.01f, 0.1f}), Flat({0.0f, 0.0f, 1.0f, 0.5f}))->transform().localPosition = {0, 0.1f, 0};
    Add("Red", Box({0.1f, 0.01f, 0.1f}), Flat({1.0f, 0.0f, 0.0f, 1.0f}));
    Color32 p = Frame("blend")->GetPixel(100, 100);
    // Half of each colour remains, about 128 if blended in sRGB and about 188 if blended in linear
    // light, so 100 is passed either way.
    EXPECT_GT(p.r, 100);
    EXPECT_GT(p.b, 100);
    EXPECT_LT(p.g, 40);
}

TEST_F(SceneRendererTest, TheCullingMaskLeavesOutOtherLayers)
{
    LookDown(1.0f);
    Add("Box", Box({0.1f, 0.1f, 0.1f}), Flat({0, 0, 0, 1}))->SetLayer(10);
    // Each layer is one bit of the mask. This clears bit 10 alone, and the second half of the test
    // sets nothing but that bit.
    camera->cullingMask = ~(1u << 10);
    EXPECT_EQ(Frame("layers")->GetPixel(100, 100), (Color32{245, 245, 245, 255}));
    camera->cullingMask = 1u << 10;
    EXPECT_EQ(Frame("layers")->GetPixel(100, 100), (Color32{0, 0, 0, 255}));
}

TEST_F(SceneRendererTest, TheShadowCatcherDarkensOnlyUnderTheModel)
{
    LookDown(0.6f);
    SceneObject* model = engine.CreateObject("Model");
    Add("Body", Box({0.04f, 0.02f, 0.04f}), Flat({1, 1, 1, 1}), model)->transform().localPosition = {0, 0.01f, 0};
    auto catcher = Flat({0, 0, 0, 0.45f}, Shader::kShadowDrawer);
    catcher->SetInt("_OutlineVal", 0);
    catcher->SetRenderQueue(3000);
    Add("TransparentObject", Box({0.3f, 0.001f, 0.3f}, "ShadowPlane"), catcher, model);
    TexturePtr frame = Frame("shadow");
    // The body is white; just beside it the plane is darkened; far out it is not drawn at all.
    const int bodyEdge = 100 + static_cast<int>(0.02f / (0.6f * std::tan(glm::radians(15.0f))) * 100.0f);
    EXPECT_GT(Luma(frame->GetPixel(100, 100)), 240);
    EXPECT_LT(Luma(frame->GetPixel(bodyEdge + 1, 100)), 225);
    EXPECT_LT(Luma(frame->GetPixel(bodyEdge + 1, 100)), Luma(frame->GetPixel(bodyEdge + 8, 100)))
        << "the shadow fades away from the body";
    EXPECT_EQ(frame->GetPixel(190, 190), (Color32{245, 245, 245, 255}));
    EXPECT_EQ(frame->GetPixel(100, 190), (Color32{245, 245, 245, 255}));
}

TEST_F(SceneRendererTest, ATargetShowingOnlyItsBackgroundIsNotDrawnAgainUntilSomethingComes)
{
    LookDown(1.0f);
    Frame("idle");
    EXPECT_EQ(scene_->stats().cameras, 1u);
    EXPECT_EQ(Frame("idle")->GetPixel(100, 100), (Color32{245, 245, 245, 255}));
    // The counter covers the last frame only, so 0 means the camera was skipped and the target
    // kept its earlier picture. Adding a box, destroying it or changing the background colour must
    // each end that state.
    EXPECT_EQ(scene_->stats().cameras, 0u) << "nothing changed: the picture stays";
    SceneObject* box = Add("Box", Box({0.1f, 0.1f, 0.1f}), Flat({0, 0, 0, 1}));
    EXPECT_EQ(Frame("idle")->GetPixel(100, 100), (Color32{0, 0, 0, 255}));
    box->Destroy();
    EXPECT_EQ(Frame("idle")->GetPixel(100, 100), (Color32{245, 245, 245, 255})) << "the model's picture goes with it";
    camera->backgroundColor = Color::White();
    EXPECT_EQ(Frame("idle")->GetPixel(100, 100), (Color32{255, 255, 255, 255}));
}

TEST_F(SceneRendererTest, GpuCopiesGoOnceTheModelIsDestroyed)
{
    LookDown(1.0f);
    SceneObject* box = Add("Box", Box({0.1f, 0.1f, 0.1f}), Flat({1, 0, 0, 1}));
    Frame("assets");
    EXPECT_EQ(scene_->stats().meshes, 1u);
    // Add moved the mesh into the object's component and the test keeps no reference, so a
    // leftover GPU copy cannot be blamed on this function. The extra frame after the unload brings
    // the counters up to date.
    box->Destroy();
    engine.Step();
    scene_->UnloadUnusedAssets();
    Frame("assets");
    EXPECT_EQ(scene_->stats().meshes, 0u);
}

TEST_F(SceneRendererTest, AScreenCameraDrawsUnderTheUserInterface)
{
    LookDown(1.0f);
    // Without a target texture the camera draws straight into the framebuffer handed to the
    // underlay, so no quad is needed to show it.
    camera->targetTexture = nullptr;
    Add("Box", Box({0.2f, 0.2f, 0.2f}), Flat({0, 1, 0, 1}));
    engine.Step();
    DrawList list;
    DrawQuad bar;
    bar.rect = {0, 0, 200, 40};
    bar.color = Color::FromRgb(46, 52, 88);
    list.AddQuad(bar);
    renderer_->Render({&list}, 200, 200);
    TexturePtr frame = renderer_->ReadPixels();
    // The box's top is 0.9 below the camera and spans roughly pixels 59 to 141, while the bar
    // takes rows 0 to 39. The two samples therefore fall clearly in one or the other.
    EXPECT_EQ(frame->GetPixel(100, 100), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(frame->GetPixel(100, 20), (Color32{46, 52, 88, 255})) << "the UI covers the 3D";
}

// Spheres under the studio light seen from the front, as a product viewer shows them.
TEST_F(SceneRendererTest, MetalFacesTurnedAwayReflectTheStudioNotABlackFloor)
{
    cameraObject->transform().localPosition = {0, 0, 1};
    const Color32 gold{255, 195, 86, 255}, steel{196, 199, 199, 255};
    Add("Gold", Sphere(0.1f), Lit(gold, 1.0f, 0.0f))->transform().localPosition = {-0.12f, 0, 0};
    Add("Steel", Sphere(0.1f), Lit(steel, 1.0f, 0.3f))->transform().localPosition = {0.12f, 0, 0};
    TexturePtr frame = Frame("metal-spheres");
    const float pixelsPerMetre = 100.0f / std::tan(glm::radians(15.0f));
    const int radius = static_cast<int>(0.1f * pixelsPerMetre);
    for (int centre :
         {100 - static_cast<int>(0.12f * pixelsPerMetre), 100 + static_cast<int>(0.12f * pixelsPerMetre)}) {
        // Left, right and lower faces (rows run bottom-up).
        const std::pair<int, int> faces[] = {
            {centre - radius * 8 / 10, 100}, {centre + radius * 8 / 10, 100}, {centre, 100 - radius * 8 / 10}};
        for (auto [x, y] : faces)
            EXPECT_GT(Luma(frame->GetPixel(x, y)), 90) << x << "," << y << " is near black";
    }
    // The mirror gold reads gold, not brown: bright, red over green over blue, saturated.
    long r = 0, g = 0, b = 0, count = 0;
    const int goldX = 100 - static_cast<int>(0.12f * pixelsPerMetre);
    for (int y = 100 - radius / 2; y <= 100 + radius / 2; ++y)
        for (int x = goldX - radius / 2; x <= goldX + radius / 2; ++x) {
            const Color32 c = frame->GetPixel(x, y);
            r += c.r, g += c.g, b += c.b, ++count;
        }
    r /= count, g /= count, b /= count;
    EXPECT_GT(r, 170) << r << " " << g << " " << b;
    EXPECT_GT(r, g + 15);
    EXPECT_GT(g, b + 40);
}

TEST_F(SceneRendererTest, ADialShowsItsRecordColourThroughTheToneMapper)
{
    // The watch page's preview camera, over a matte dial lying face up.
    cameraObject->transform().localPosition = {0.0f, 0.34f, 0.45f};
    cameraObject->transform().SetLocalEulerAngles({-37.0f, 0.0f, 0.0f});
    camera->fieldOfView = 18.0f;
    const Color32 salmon{232, 162, 132, 255};
    Add("Dial", Box({0.2f, 0.002f, 0.2f}), Lit(salmon, 0.0f, 0.6f));
    const Color32 c = Frame("dial")->GetPixel(100, 100);
    EXPECT_NEAR(c.r, salmon.r, 8);
    EXPECT_NEAR(c.g, salmon.g, 8);
    EXPECT_NEAR(c.b, salmon.b, 8);
}

// A flat square lying face up, its picture's top (v = 0) towards -z.
MeshPtr Square(float half)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Square";
    mesh->positions = {{-half, 0, half}, {half, 0, half}, {half, 0, -half}, {-half, 0, -half}};
    mesh->normals.assign(4, Vector3(0, 1, 0));
    mesh->uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->RecalculateBounds();
    return mesh;
}

TEST_F(SceneRendererTest, ATextureAndItsTransformReachThePixelsAndRepeat)
{
    LookDown(1.0f);
    // Red on the left half of the picture, blue on the right.
    auto picture = std::make_shared<Texture>(4, 4, TextureFormat::RGBA8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture->SetPixel(x, y, x < 2 ? Color32{255, 0, 0, 255} : Color32{0, 0, 255, 255});
    MaterialPtr material = Lit({255, 255, 255, 255}, 0.0f, 1.0f);
    material->baseColorTexture.texture = picture;
    Add("Square", Square(0.2f), material);
    const int left = 100 - 37, right = 100 + 37; // a quarter of the square in from each side
    TexturePtr plain = Frame("texture");
    EXPECT_GT(plain->GetPixel(left, 100).r, 150);
    EXPECT_LT(plain->GetPixel(left, 100).b, 60);
    EXPECT_GT(plain->GetPixel(right, 100).b, 150);
    EXPECT_LT(plain->GetPixel(right, 100).r, 60);
    // Moved by half its width, the picture repeats: blue comes in on the left, red on the right.
    material->baseColorTexture.offset = {0.5f, 0.0f};
    TexturePtr moved = Frame("texture-offset");
    EXPECT_GT(moved->GetPixel(left, 100).b, 150);
    EXPECT_LT(moved->GetPixel(left, 100).r, 60);
    EXPECT_GT(moved->GetPixel(right, 100).r, 150);
    EXPECT_LT(moved->GetPixel(right, 100).b, 60);
}

// A watch crystal over a red dial: the dial shows through it, bent a little, and the crystal
// still reflects; tinted glass over the same dial tints it.
TEST_F(SceneRendererTest, TheDialShowsThroughATransmittingCrystal)
{
    LookDown(1.0f);
    Add("Dial", Box({0.2f, 0.01f, 0.2f}), Flat({0.8f, 0.05f, 0.05f, 1.0f}));
    MaterialPtr crystal = Lit({255, 255, 255, 255}, 0.0f, 0.05f);
    crystal->transmissionFactor = 1.0f;
    crystal->ior = 1.5f;
    crystal->thicknessFactor = 0.004f;
    Add("Crystal", Box({0.1f, 0.004f, 0.1f}), crystal)->transform().localPosition = {0, 0.02f, 0};
    const Color32 clear = Frame("crystal")->GetPixel(100, 100);
    EXPECT_GT(clear.r, 170);
    EXPECT_LT(clear.g, 110);
    EXPECT_LT(clear.b, 110);
    // Attenuated to green over a short distance: the red dial goes dark through it.
    crystal->attenuationColor = {0.1f, 1.0f, 0.1f};
    crystal->attenuationDistance = 0.002f;
    const Color32 tinted = Frame("crystal-tinted")->GetPixel(100, 100);
    EXPECT_LT(tinted.r, clear.r - 60);
}

// Every part of the material model builds its program and draws: each map with its
// extension, alone and all together, with tangents from the mesh and without.
TEST_F(SceneRendererTest, EveryPartOfTheMaterialModelDraws)
{
    cameraObject->transform().localPosition = {0, 0, 1};
    auto picture = std::make_shared<Texture>(8, 8, TextureFormat::RGBA8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture->SetPixel(x, y, Color32{static_cast<std::uint8_t>(128 + x * 8), 128, 255, 200});
    using Edit = void (*)(Material&, const TexturePtr&);
    const std::pair<const char*, Edit> parts[] = {
        {"maps",
         [](Material& m, const TexturePtr& t) {
             m.baseColorTexture.texture = m.metallicRoughnessTexture.texture = m.normalTexture.texture = t;
             m.occlusionTexture.texture = m.emissiveTexture.texture = t;
             m.emissiveFactor = Vector3(0.1f);
             m.emissiveStrength = 2.0f;
         }},
        {"clearcoat",
         [](Material& m, const TexturePtr& t) {
             m.clearcoatFactor = 1.0f;
             m.clearcoatRoughnessFactor = 0.1f;
             m.clearcoatTexture.texture = m.clearcoatRoughnessTexture.texture = m.clearcoatNormalTexture.texture = t;
         }},
        {"anisotropy",
         [](Material& m, const TexturePtr& t) {
             m.anisotropyStrength = 0.8f;
             m.anisotropyRotation = 0.4f;
             m.anisotropyTexture.texture = t;
         }},
        {"specular",
         [](Material& m, const TexturePtr& t) {
             m.specularFactor = 0.5f;
             m.specularColorFactor = {1.0f, 0.8f, 0.6f};
             m.specularTexture.texture = m.specularColorTexture.texture = t;
         }},
        {"transmission",
         [](Material& m, const TexturePtr& t) {
             m.transmissionFactor = 1.0f;
             m.transmissionTexture.texture = m.thicknessTexture.texture = t;
             m.thicknessFactor = 0.05f;
             m.attenuationDistance = 0.1f;
             m.attenuationColor = {0.9f, 0.8f, 0.7f};
         }},
    };
    for (bool tangents : {false, true})
        for (std::size_t n = 0; n <= std::size(parts); ++n) {
            // Each part alone, then all of them on one material.
            MaterialPtr material = Lit({200, 180, 160, 255}, 0.5f, 0.4f);
            for (std::size_t i = 0; i < std::size(parts); ++i)
                if (i == n || n == std::size(parts))
                    parts[i].second(*material, picture);
            MeshPtr mesh = Sphere(0.1f);
            if (tangents)
                mesh->RecalculateTangents();
            SceneObject* sphere = Add("Sphere", mesh, material);
            const Color32 c = Frame("material-model")->GetPixel(100, 100);
            const char* what = n == std::size(parts) ? "all" : parts[n].first;
            EXPECT_NE(c, (Color32{245, 245, 245, 255})) << what << (tangents ? " with tangents" : "");
            EXPECT_EQ(scene_->stats().drawCalls, 2u) << what << ": the sphere and its shadow";
            sphere->Destroy();
        }
}

// Brushing follows the texture's directions; a surface without any (no tangents, no texture
// coordinates) is drawn as if unbrushed rather than brushed along a made-up direction.
TEST_F(SceneRendererTest, BrushingStretchesHighlightsOnlyWhereTheSurfaceHasDirections)
{
    cameraObject->transform().localPosition = {0, 0, 1};
    auto draw = [&](bool directions, float anisotropy) {
        MeshPtr mesh = Sphere(0.15f);
        if (directions)
            mesh->RecalculateTangents();
        else
            mesh->uv0.clear();
        MaterialPtr steel = Lit({200, 200, 205, 255}, 1.0f, 0.35f);
        steel->anisotropyStrength = anisotropy;
        SceneObject* sphere = Add("Steel", mesh, steel);
        TexturePtr frame = Frame("brushed");
        sphere->Destroy();
        return frame;
    };
    auto differences = [](const Texture& a, const Texture& b) {
        int count = 0;
        for (int y = 40; y < 160; y += 2)
            for (int x = 40; x < 160; x += 2)
                count += std::abs(Luma(a.GetPixel(x, y)) - Luma(b.GetPixel(x, y))) > 6;
        return count;
    };
    EXPECT_GT(differences(*draw(true, 0.0f), *draw(true, 0.9f)), 100) << "brushed where it has directions";
    EXPECT_EQ(differences(*draw(false, 0.0f), *draw(false, 0.9f)), 0) << "round where it has none";
}

// The brushing's direction is where the highlights are drawn out: along the tangent (the way u
// grows) at rotation 0 and along the bitangent at a quarter turn, whether the directions come
// from the mesh's tangents or from its texture coordinates. A sphere seen from the front has
// its tangent running across the screen, so at rotation 0 the light changes less from column
// to column than from row to row, against the unbrushed sphere's own balance of the two.
TEST_F(SceneRendererTest, BrushedHighlightsAreDrawnOutAlongTheAnisotropyDirection)
{
    cameraObject->transform().localPosition = {0, 0, 1};
    auto balance = [&](bool tangents, float anisotropy, float rotation) {
        MeshPtr mesh = Sphere(0.15f, 64, 96);
        if (tangents)
            mesh->RecalculateTangents();
        MaterialPtr steel = Lit({200, 200, 205, 255}, 1.0f, 0.3f);
        steel->anisotropyStrength = anisotropy;
        steel->anisotropyRotation = rotation;
        SceneObject* sphere = Add("Brushed", mesh, steel);
        TexturePtr frame = Frame("brushed-direction");
        sphere->Destroy();
        // Changes across and down over the sphere's middle, away from its outline.
        long across = 0, down = 0;
        for (int y = 55; y < 145; ++y)
            for (int x = 55; x < 145; ++x) {
                const int here = Luma(frame->GetPixel(x, y));
                across += std::abs(Luma(frame->GetPixel(x + 1, y)) - here);
                down += std::abs(Luma(frame->GetPixel(x, y + 1)) - here);
            }
        return static_cast<double>(across) / static_cast<double>(std::max(down, 1L));
    };
    for (bool tangents : {true, false}) {
        const double round = balance(tangents, 0.0f, 0.0f);
        const double alongU = balance(tangents, 0.9f, 0.0f);
        const double alongV = balance(tangents, 0.9f, glm::half_pi<float>());
        SCOPED_TRACE(tangents ? "mesh tangents" : "tangents from texture coordinates");
        EXPECT_LT(alongU, round * 0.75) << "rotation 0 draws highlights across the screen: " << alongU << " vs "
                                        << round;
        EXPECT_GT(alongV, round * 1.33) << "a quarter turn draws them up and down: " << alongV << " vs " << round;
    }
}

// Rough metal keeps the light its microfacets send to one another before it leaves: a rough
// white metal ball shows about as bright as a white matte one (the studio's furnace test), and
// rough gold comes out bright and saturated; smooth metal and plastic, which lose almost nothing
// that way, stay where they were.
TEST_F(SceneRendererTest, RoughMetalKeepsTheLightItReflectsMoreThanOnce)
{
    cameraObject->transform().localPosition = {0, 0, 1};
    struct Mean {
        double r, g, b, luma;
    };
    auto mean = [&](Color32 colour, float metallic, float roughness) {
        SceneObject* sphere = Add("Ball", Sphere(0.15f), Lit(colour, metallic, roughness));
        TexturePtr frame = Frame("energy");
        sphere->Destroy();
        Mean m{0, 0, 0, 0};
        int count = 0;
        for (int y = 50; y < 150; ++y)
            for (int x = 50; x < 150; ++x)
                if ((x - 100) * (x - 100) + (y - 100) * (y - 100) < 45 * 45) {
                    const Color32 c = frame->GetPixel(x, y);
                    m.r += c.r, m.g += c.g, m.b += c.b, m.luma += Luma(c), ++count;
                }
        m.r /= count, m.g /= count, m.b /= count, m.luma /= count;
        return m;
    };
    const Color32 white{255, 255, 255, 255}, gold{255, 195, 86, 255}, steel{196, 199, 199, 255};
    const Color32 red{200, 40, 30, 255};

    const Mean matte = mean(white, 0.0f, 1.0f);
    const Mean roughWhiteMetal = mean(white, 1.0f, 1.0f);
    EXPECT_NEAR(roughWhiteMetal.luma, matte.luma, 6) << "rough white metal against white matte";

    const Mean roughGold = mean(gold, 1.0f, 1.0f);
    // Without the light of the further bounces it was 96, its red over its blue 119.
    EXPECT_GT(roughGold.luma, 125) << "rough gold is not dimmed";
    EXPECT_GT(roughGold.r - roughGold.b, 160) << "rough gold is not greyed: " << roughGold.r << " " << roughGold.b;

    // What they were before the compensation, give or take a level or two.
    const struct {
        const char* name;
        Color32 colour;
        float metallic, roughness;
        double luma;
    } unchanged[] = {
        {"mirror gold", gold, 1.0f, 0.0f, 147.9},
        {"smooth steel", steel, 1.0f, 0.1f, 155.7},
        {"rough red plastic", red, 0.0f, 1.0f, 67.2},
        {"glossy red plastic", red, 0.0f, 0.2f, 76.9},
    };
    for (const auto& c : unchanged)
        EXPECT_NEAR(mean(c.colour, c.metallic, c.roughness).luma, c.luma, 2) << c.name;
}

// The shadow's map is drawn again only when the model moves on its ground: not while it spins
// about the ground's up (the preview's spin), but when it is turned over or lifted.
TEST_F(SceneRendererTest, ASpinningModelsShadowIsNotDrawnAgainButATurnedOneIs)
{
    cameraObject->transform().localPosition = {0, 0.3f, 0.6f};
    cameraObject->transform().SetLocalEulerAngles({-30, 0, 0});
    SceneObject* holder = engine.CreateObject("Holder");
    Add("Body", Box({0.16f, 0.01f, 0.05f}), Lit({200, 200, 200, 255}, 1.0f, 0.3f), holder);
    Frame("spin");
    EXPECT_EQ(scene_->stats().shadowMaps, 1u);
    for (float turn : {20.0f, 40.0f, 60.0f}) {
        holder->transform().SetLocalEulerAngles({0, turn, 0});
        Frame("spin");
        EXPECT_EQ(scene_->stats().shadowMaps, 0u) << "spun by " << turn;
    }
    holder->transform().SetLocalEulerAngles({50, 60, 0});
    Frame("spin");
    EXPECT_EQ(scene_->stats().shadowMaps, 1u) << "turned over";
    holder->transform().localPosition = {0, 0.02f, 0};
    Frame("spin");
    EXPECT_EQ(scene_->stats().shadowMaps, 0u) << "lifted whole: the floor stays under its lowest point";
}

// The reference service's watches, lit, framed as the watch page frames them.
class ServiceWatchRendering : public SceneRendererTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one in the base class, so the base must be called
        // explicitly or there would be no context and no renderers.
        SceneRendererTest::SetUpTestSuite();
        test::CatalogueServer server;
        ASSERT_TRUE(server.Start()) << server.Stderr();
        // The server is local to this function, so the bundles have to carry the model bytes
        // themselves for the tests that run later.
        bundles_ = new std::vector<test::ServiceBundle>(test::FetchServiceBundles(server));
    }
    static void TearDownTestSuite()
    {
        delete bundles_;
        SceneRendererTest::TearDownTestSuite();
    }
    static std::vector<test::ServiceBundle>* bundles_;
    GltfModelLoader loader;
};
std::vector<test::ServiceBundle>* ServiceWatchRendering::bundles_ = nullptr;

TEST_F(ServiceWatchRendering, EveryWatchCoversThePreviewCentreAndStaysInFrame)
{
    cameraObject->transform().localPosition = {0, 0.42f, 0.5f};
    cameraObject->transform().SetLocalEulerAngles({-40, 0, 0});
    camera->fieldOfView = 18.0f;
    for (std::size_t i = 0; i < bundles_->size(); ++i) {
        auto loaded = loader.Load(engine, (*bundles_)[i].bytes);
        ASSERT_TRUE(loaded) << loaded.error();
        SceneObject* model = engine.Instantiate(*loaded.value()->LoadAllAssets().front(), nullptr);
        model->SetActive(true);
        model->GetChild(0)->SetActive(false); // the shadow catcher is for AR
        TexturePtr frame = Frame(("watch-" + std::to_string(i)).c_str());
        EXPECT_NE(frame->GetPixel(100, 100), (Color32{245, 245, 245, 255}));
        // Nothing of the watch touches the frame's edge; the faint end of its shadow may.
        for (int x = 0; x < 200; x += 7)
            for (int y : {0, 199}) {
                const Color32 c = frame->GetPixel(x, y);
                EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r >= 240 && c.r <= 245) << x << "," << y;
            }
        model->Destroy();
    }
}

// A spinning watch is drawn as drafts and then once in full: the full picture is the one a
// renderer that never drew a draft gives, pixel for pixel, and a draft, from fewer triangles,
// comes close to it everywhere, the watch's maps and lacquer left out or not.
TEST_F(ServiceWatchRendering, DraftsLeaveTheFullPictureAsItWasAndComeCloseToIt)
{
    cameraObject->transform().localPosition = {0, 0.34f, 0.45f};
    cameraObject->transform().SetLocalEulerAngles({-37, 0, 0});
    camera->fieldOfView = 18.0f;
    for (std::size_t i = 0; i < bundles_->size(); ++i) {
        SCOPED_TRACE("watch " + std::to_string(i));
        auto loaded = loader.Load(engine, (*bundles_)[i].bytes);
        ASSERT_TRUE(loaded) << loaded.error();
        SceneObject* model = engine.Instantiate(*loaded.value()->LoadAllAssets().front(), nullptr);
        model->SetActive(true);
        model->GetChild(0)->SetActive(false); // the shadow catcher is for AR
        model->transform().SetLocalEulerAngles({0, 30, 0});
        const TexturePtr full = Frame(("full-" + std::to_string(i)).c_str());
        const std::size_t fullTriangles = scene_->stats().triangles;
        scene_->SetQuality(GlSceneRenderer::Quality::Draft);
        for (float turn : {32.0f, 30.0f}) {
            model->transform().SetLocalEulerAngles({0, turn, 0});
            Frame(("draft-" + std::to_string(i)).c_str());
        }
        const TexturePtr draft = Frame(("draft-" + std::to_string(i)).c_str());
        // From simplified geometry: the finely modelled parts come with far more triangles than
        // a view in motion shows.
        EXPECT_LT(scene_->stats().triangles * 2, fullTriangles) << "triangles of a draft beside the full picture's";
        scene_->SetQuality(GlSceneRenderer::Quality::Full);
        const TexturePtr again = Frame(("again-" + std::to_string(i)).c_str());

        int changed = 0;
        double difference = 0.0;
        int covered = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const Color32 a = full->GetPixel(x, y), b = again->GetPixel(x, y), d = draft->GetPixel(x, y);
                changed += a != b;
                if (a == Color32{245, 245, 245, 255})
                    continue; // the backdrop
                ++covered;
                const int off = std::abs(a.r - d.r) + std::abs(a.g - d.g) + std::abs(a.b - d.b);
                difference += off / 3.0;
            }
        EXPECT_EQ(changed, 0) << "pixels of the full picture changed by drafts drawn before it";
        ASSERT_GT(covered, 2000);
        // Edges (no multisampling: about 3 steps on the plainest watches) and fine relief differ
        // a little; highlights do not (leaving out the lacquer or the brushing gives 6 to 7).
        EXPECT_LT(difference / covered, 4.5) << "mean difference over the watch, in 8-bit steps";
        model->Destroy();
    }
}

// The AR camera's picture behind the scene: upright, and covering the whole view.
class PictureOnly final : public ArTrackingEngine {
public:
    // Tests fill this snapshot directly. snapshot() returns a reference to it, so a change is
    // visible at the next read without any real tracking.
    TrackingSnapshot now;
    void Start() override { now.status = TrackingStatus::Running; }
    void Stop() override { now.status = TrackingStatus::Stopped; }
    std::string source() const override { return {}; }
    void SetSource(const std::string&) override {}
    const TrackingSnapshot& snapshot() const override { return now; }
};

TEST_F(SceneRendererTest, TheTrackingCameraShowsItsPictureUprightBehindTheScene)
{
    PictureOnly tracking;
    // Red above, blue below (texture rows go bottom-up).
    auto picture = std::make_shared<Texture>(64, 48, TextureFormat::RGB8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture->SetPixel(x, y, y < 24 ? Color32{0, 0, 255, 255} : Color32{255, 0, 0, 255});
    tracking.now.picture = picture;
    // The last two values are the middle of the 64 × 48 picture, so the camera's axis passes
    // through its centre.
    tracking.now.intrinsics = {64, 48, 60.0, 60.0, 32.0, 24.0};
    // The engine keeps only a pointer to this local object and outlives it, so the service must be
    // cleared at the end of the test.
    engine.services().Set<ArTrackingEngine>(&tracking);
    cameraObject->AddComponent<MarkerTracking>();
    engine.Step();
    // LookDown is not called here, so the camera looks along -Z and the box at z = -1 is in front
    // of it. It covers only about 10 pixels either side of the centre, which leaves the top and
    // bottom samples on the picture.
    Add("Box", Box({0.05f, 0.05f, 0.05f}), Flat({0, 1, 0, 1}))->transform().localPosition = {0, 0, -1};

    TexturePtr frame = Frame("ar-picture");
    const Color32 top = frame->GetPixel(100, 190), bottom = frame->GetPixel(100, 10);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 40);
    EXPECT_GT(bottom.b, 200);
    EXPECT_LT(bottom.r, 40);
    // The picture is 4:3 and the view is square, so covering it means scaling to the height and
    // cropping the sides. Fitting the whole width instead would leave bands above and below. Row
    // 150 is in the upper, red half.
    const Color32 side = frame->GetPixel(2, 150);
    EXPECT_GT(side.r, 200) << "the picture reaches the view's edges";
    const Color32 centre = frame->GetPixel(100, 100);
    EXPECT_GT(centre.g, 200) << "the scene draws over the picture";
    engine.services().Set<ArTrackingEngine>(nullptr);
}

// The AR shadow lies on the marker's paper under the watch, computed in the marker's frame,
// whether the paper faces the camera or is tilted back and rolled, and whether the model brings
// its own shadow catcher or the renderer lays the floor.
TEST_F(SceneRendererTest, TheArShadowLiesOnTheMarkersPlaneUnderTheModelAtEveryTiltAndRoll)
{
    PictureOnly tracking;
    auto picture = std::make_shared<Texture>(64, 48, TextureFormat::RGB8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture->SetPixel(x, y, Color32{200, 200, 200, 255});
    tracking.now.picture = picture;
    tracking.now.intrinsics = {64, 48, 60.0, 60.0, 32.0, 24.0};
    tracking.now.markerFound = true;
    engine.services().Set<ArTrackingEngine>(&tracking);
    auto* markerTracking = cameraObject->AddComponent<MarkerTracking>();
    SceneObject* marker = engine.CreateObject("ImageTarget");
    markerTracking->target = marker;

    struct Pose {
        float tilt, roll;
        bool catcher;
    };
    const Pose poses[] = {{0, 0, false}, {-35, 0, false}, {-20, 30, false}, {-40, -25, true}, {-15, 40, true}};
    for (const Pose& pose : poses) {
        SCOPED_TRACE(testing::Message() << "tilt " << pose.tilt << ", roll " << pose.roll << ", catcher "
                                        << pose.catcher);
        // The paper's up (its y) towards the camera, then tilted back and rolled.
        tracking.now.pose.position = {0.0f, 0.0f, -1.0f};
        tracking.now.pose.rotation = glm::angleAxis(glm::radians(pose.roll), Vector3(0, 0, 1)) *
            glm::angleAxis(glm::radians(90.0f + pose.tilt), Vector3(1, 0, 0));
        SceneObject* model = engine.CreateObject("Model", marker);
        Add("Body", Box({0.16f, 0.01f, 0.06f}), Lit({200, 200, 205, 255}, 1.0f, 0.3f), model)
            ->transform()
            .localPosition = {0, 0.005f, 0};
        if (pose.catcher) {
            auto material = Flat({0, 0, 0, 0.5f}, Shader::kShadowDrawer);
            material->SetRenderQueue(3000);
            Add("TransparentObject", Box({0.4f, 0.0005f, 0.4f}, "ShadowPlane"), material, model);
        }
        TexturePtr frame = Frame(("ar-shadow-" + std::to_string(&pose - poses)).c_str());

        const Matrix4 viewProjection = camera->ProjectionMatrix(1.0f) * camera->ViewMatrix();
        auto pixel = [&](Vector3 local) {
            const Vector4 clip = viewProjection *
                Vector4(Vector3(marker->transform().LocalToWorldMatrix() * Vector4(local, 1.0f)), 1.0f);
            const Vector2 ndc = Vector2(clip) / clip.w;
            const int x = static_cast<int>((ndc.x * 0.5f + 0.5f) * 200.0f);
            const int y = static_cast<int>((ndc.y * 0.5f + 0.5f) * 200.0f);
            EXPECT_TRUE(x >= 0 && y >= 0 && x < 200 && y < 200) << "in view";
            return frame->GetPixel(std::clamp(x, 0, 199), std::clamp(y, 0, 199));
        };
        // Beside the body on the paper, on the side facing the camera (nothing of the body in
        // front of it), the paper is darker; far out on the paper it is the picture itself.
        const Vector3 toCamera = glm::inverse(glm::mat3(marker->transform().LocalToWorldMatrix())) *
            (cameraObject->transform().GetPosition() - marker->transform().GetPosition());
        const Vector3 sides[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        Vector3 near = sides[0];
        for (const Vector3& side : sides)
            if (glm::dot(side, toCamera) > glm::dot(near, toCamera))
                near = side;
        const Vector3 edge = near * (near.x != 0.0f ? 0.08f : 0.03f);
        const int paper = Luma(pixel(near * 0.2f));
        EXPECT_NEAR(paper, 200, 3) << "far out the paper shows as it is";
        EXPECT_LT(Luma(pixel(edge + near * 0.004f)), paper - 12) << "the shadow lies beside the body";
        model->Destroy();
        engine.Step();
    }
    engine.services().Set<ArTrackingEngine>(nullptr);
}

// In AR the studio takes the camera picture's light: a white matte card on the paper is no
// brighter than the paper around it, in a dim room as in a bright one, and in a warm room it
// turns warm.
TEST_F(SceneRendererTest, InArTheModelTakesTheCameraPicturesLight)
{
    PictureOnly tracking;
    auto picture = std::make_shared<Texture>(64, 48, TextureFormat::RGB8);
    tracking.now.picture = picture;
    tracking.now.intrinsics = {64, 48, 60.0, 60.0, 32.0, 24.0};
    tracking.now.markerFound = true;
    tracking.now.pose.position = {0.0f, 0.0f, -1.0f};
    tracking.now.pose.rotation = glm::angleAxis(glm::radians(90.0f), Vector3(1, 0, 0)); // facing the camera
    engine.services().Set<ArTrackingEngine>(&tracking);
    auto* markerTracking = cameraObject->AddComponent<MarkerTracking>();
    SceneObject* marker = engine.CreateObject("ImageTarget");
    markerTracking->target = marker;
    Add("Card", Box({0.12f, 0.002f, 0.12f}), Lit({255, 255, 255, 255}, 0.0f, 0.9f), marker)->transform().localPosition =
        {0, 0.001f, 0};

    const Color32 rooms[] = {{110, 110, 110, 255}, {215, 215, 215, 255}, {235, 200, 160, 255}};
    for (const Color32& room : rooms) {
        SCOPED_TRACE(testing::Message() << int(room.r) << "," << int(room.g) << "," << int(room.b));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                picture->SetPixel(x, y, room);
        picture->MarkChanged();
        ++tracking.now.pictureNumber;
        TexturePtr frame;
        // The estimate is smoothed over pictures: a few frames of the same room settle it.
        for (int i = 0; i < 12; ++i) {
            frame = Frame("ar-light");
            ++tracking.now.pictureNumber;
        }
        const Color32 card = frame->GetPixel(100, 100), paper = frame->GetPixel(5, 5);
        EXPECT_LE(Luma(card), Luma(paper) + 6) << "the card glows on the paper";
        EXPECT_GE(Luma(card), Luma(paper) - 45) << "the card is lost in the dark";
        if (room.r > room.b)
            EXPECT_GT(card.r, card.b + 20) << "the warm room's light";
        else
            EXPECT_NEAR(card.r, card.b, 4);
    }
    engine.services().Set<ArTrackingEngine>(nullptr);
}

} // namespace
} // namespace velmoro
