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
    Add("Box", Box({0.1f, 0.1f, 0.1f}), Flat({0.5f, 0.5f, 0.5f, 1.0f}));
    TexturePtr frame = Frame("unlit-box");
    // Linear 0.5 is written as sRGB (about 186), not as 128.
    Color32 centre = frame->GetPixel(100, 100);
    // The exact sRGB curve gives about 188 and a plain 2.2 power about 186. The tolerance accepts
    // either but rejects an unconverted 128.
    EXPECT_NEAR(centre.r, 186, 3);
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
    // The body is 0.02 high, so raising its centre by 0.01 stands it on y = 0, where the catcher
    // lies.
    Add("Body", Box({0.04f, 0.02f, 0.04f}), Flat({1, 1, 1, 1}), model)->transform().localPosition = {0, 0.01f, 0};
    auto catcher = Flat({0, 0, 0, 0.45f}, Shader::kShadowDrawer);
    catcher->SetInt("_OutlineVal", 0);
    // Flat has already queued this material because its alpha is 0.45; this call replaces that
    // queue.
    catcher->SetRenderQueue(3000);
    Add("TransparentObject", Box({0.3f, 0.001f, 0.3f}, "ShadowPlane"), catcher, model);
    TexturePtr frame = Frame("shadow");
    // The body is white; just beside it the plane is darkened; far out it is not drawn at all.
    const int bodyEdge = 100 + static_cast<int>(0.02f / (0.6f * std::tan(glm::radians(15.0f))) * 100.0f);
    EXPECT_GT(Luma(frame->GetPixel(100, 100)), 240);
    // At distance 0.6 half the view spans 0.6 × tan 15°, about 0.161, so the body's half width of
    // 0.02 is 12 pixels and bodyEdge is 112. Seen from above, the raised top reaches a little
    // further, hence the extra 2 pixels.
    EXPECT_LT(Luma(frame->GetPixel(bodyEdge + 2, 100)), 200);
    // The plane reaches 0.15 / 0.161 × 100, about 93 pixels from the centre, so pixel 190 still
    // lies over it. An exact background colour there shows that the catcher leaves unshadowed
    // areas untouched.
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
    // The view axis meets the origin: 0.42 / 0.5 is the tangent of 40 degrees, the downward pitch
    // set on the next line. A model standing at the origin therefore covers the centre pixel.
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
        // Nothing of the watch touches the frame's edge.
        for (int x = 0; x < 200; x += 7)
            for (int y : {0, 199})
                EXPECT_EQ(frame->GetPixel(x, y), (Color32{245, 245, 245, 255})) << x << "," << y;
        // Without this the next watch would be drawn together with this one. The object is gone by
        // the next picture, since Frame steps the engine first.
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

} // namespace
} // namespace velmoro
