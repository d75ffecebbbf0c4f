// The 3D cameras framing the model: a tall and a wide watch, spinning through a whole turn, stay
// wholly inside the view with the margin at every aspect a camera draws (its target's, or the
// screen's), and fill it closely; the shadow plane under the model does not count; a zoom does
// not move the camera.

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "viewer/CameraFraming.h"
#include "viewer/ObjectRotationController.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmoro {
namespace {

MeshPtr Box(const std::string& name, Vector3 size)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->name = name;
    const Vector3 h = size * 0.5f;
    for (int i = 0; i < 8; ++i)
        mesh->positions.emplace_back(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    mesh->indices = {0, 1, 2, 1, 3, 2};
    mesh->RecalculateBounds();
    return mesh;
}

struct Framed {
    Engine engine{std::make_unique<FixedFrameClock>(0.1)};
    InputState input;
    SceneObject* holder = nullptr;
    ObjectRotationController* spin = nullptr;
    Camera* camera = nullptr;
    std::vector<Renderer*> watch; // what must stay in view

    Framed(Vector3 size, Vector3 at, float pitch, float fieldOfView, Vector2 target)
    {
        input.screenSize = {430, 932};
        engine.services().Set<InputState>(&input);
        engine.LoadScene([&](Engine& e) {
            SceneObject* world = e.CreateObject("World3D");
            holder = e.CreateObject("Holder", world);
            spin = holder->AddComponent<ObjectRotationController>();
            spin->SetEnabled(false);
            SceneObject* eye = e.CreateObject("Camera", world);
            eye->transform().localPosition = {0.0f, 0.3f, 0.5f};
            eye->transform().SetLocalEulerAngles({pitch, 0.0f, 0.0f});
            camera = eye->AddComponent<Camera>();
            camera->fieldOfView = fieldOfView;
            if (target.x > 0)
                camera->targetTexture =
                    std::make_shared<RenderTexture>(static_cast<int>(target.x), static_cast<int>(target.y));
            eye->AddComponent<CameraFraming>()->model = spin;
        });
        SceneObject* model = engine.CreateObject("Watch", holder);
        auto part = [&](const std::string& name, const std::string& mesh, Vector3 box, Vector3 pos) {
            SceneObject* object = engine.CreateObject(name, model);
            object->transform().localPosition = pos;
            object->AddComponent<MeshFilter>()->sharedMesh = Box(mesh, box);
            auto* renderer = object->AddComponent<MeshRenderer>();
            renderer->materials.push_back(std::make_shared<Material>(Shader::Find(Shader::kStandard)));
            return renderer;
        };
        watch.push_back(part("Case", "Case", size, at));
        part("TransparentObject", "ShadowPlane", {1.5f, 0.0f, 1.5f}, at - Vector3(0, size.y * 0.5f, 0));
        spin->SetEnabled(true);
    }

    float Aspect() const
    {
        if (camera->targetTexture)
            return static_cast<float>(camera->targetTexture->width()) /
                static_cast<float>(camera->targetTexture->height());
        return input.screenSize.x / input.screenSize.y;
    }

    // The farthest any corner of the watch lies from the view's centre, in the view's own units
    // (1 is its edge), across x and y.
    float Reach() const
    {
        const Matrix4 clip = camera->ProjectionMatrix(Aspect()) * camera->ViewMatrix();
        float reach = 0.0f;
        for (const Renderer* renderer : watch) {
            const Bounds& box = renderer->mesh()->bounds();
            const Matrix4 toWorld = renderer->transform().LocalToWorldMatrix();
            for (int i = 0; i < 8; ++i) {
                const Vector3 corner(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                     i & 4 ? box.max.z : box.min.z);
                const Vector4 p = clip * toWorld * Vector4(corner, 1.0f);
                EXPECT_GT(p.w, 0.0f) << "in front of the camera";
                reach = std::max({reach, std::abs(p.x / p.w), std::abs(p.y / p.w)});
            }
        }
        return reach;
    }
};

TEST(CameraFraming, ATallAndAWideWatchStayWhollyInViewWithTheMarginAtEveryAspect)
{
    struct Model {
        const char* what;
        Vector3 size;
        Vector3 at; // off the holder's origin, as a model's parts may be
    };
    const std::vector<Model> models = {
        {"tall (straps up and down)", {0.045f, 0.24f, 0.012f}, {0.01f, 0.05f, 0.0f}},
        {"wide (lying, straps sideways)", {0.24f, 0.012f, 0.045f}, {0.0f, 0.0f, -0.02f}},
    };
    struct View {
        const char* what;
        float pitch, fieldOfView;
        Vector2 target; // 0: the screen's 430 x 932
    };
    const std::vector<View> views = {
        {"the watch page's preview", -37.0f, 18.0f, {597, 559}},
        {"a tall target", -37.0f, 18.0f, {300, 900}},
        {"a wide target", -37.0f, 18.0f, {900, 300}},
        {"the full-screen view", -37.0f, 26.0f, {0, 0}},
        {"straight on", 0.0f, 30.0f, {500, 500}},
    };
    for (const Model& model : models)
        for (const View& view : views) {
            SCOPED_TRACE(std::string(model.what) + ", " + view.what);
            Framed f(model.size, model.at, view.pitch, view.fieldOfView, view.target);
            float widest = 0.0f;
            // A whole turn at 20 degrees a second: 180 frames of a tenth of a second.
            for (int frame = 0; frame < 180; frame += 5) {
                f.engine.Step();
                const float reach = f.Reach();
                EXPECT_LE(reach, 1.0f - CameraFraming::kMargin + 1e-3f) << "frame " << frame;
                widest = std::max(widest, reach);
                for (int i = 0; i < 4; ++i)
                    f.engine.Step();
            }
            EXPECT_GT(widest, 1.0f - CameraFraming::kMargin - 0.12f) << "the watch fills the view";
        }
}

TEST(CameraFraming, AZoomLeavesTheCameraWhereItStandsAndANewModelIsFramedAgain)
{
    Framed f({0.045f, 0.24f, 0.012f}, {0, 0, 0}, -37.0f, 18.0f, {597, 559});
    f.engine.Step();
    const Vector3 framed = f.camera->transform().GetPosition();
    f.holder->transform().localScale = Vector3(2.0f);
    f.spin->CalculateCenter();
    f.engine.Step();
    EXPECT_EQ(f.camera->transform().GetPosition(), framed) << "the zoom shows: the camera keeps its place";
    EXPECT_GT(f.Reach(), 1.0f) << "zoomed in, the model outgrows the view";

    // The spin starting again (a new model, or back from AR) measures the model anew.
    f.holder->transform().localScale = Vector3(1.0f);
    f.watch.front()->object().transform().localScale = {1.0f, 0.5f, 1.0f};
    f.spin->StartRotate();
    f.engine.Step();
    EXPECT_LT(glm::distance(f.camera->transform().GetPosition(), f.holder->transform().GetPosition()),
              glm::distance(framed, f.holder->transform().GetPosition()))
        << "a smaller model is seen from closer";
    EXPECT_LE(f.Reach(), 1.0f - CameraFraming::kMargin + 1e-3f);
}

} // namespace
} // namespace velmoro
