/*
 * Runs the AR tracking engine for as long as the component is enabled and turns its snapshots into
 * scene state. Each update copies the engine's status, shows or hides the camera picture, moves
 * the target onto the marker, and sends events where something changed since the last update. The
 * picture is a child object of the camera, made on first use and afterwards only hidden and shown
 * again. The events rest on two flags, found_ and announced_, which enabling and disabling both
 * reset.
 */
#include "MarkerTracking.h"

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmoro {

namespace {

constexpr const char* kNoEngine = "The camera view is not available in this version of the app.";

// The vertical field of view, in degrees, at which the picture covers a view of `aspect`
// (width over height) with the optical axis at the view's centre.
float CoveringFieldOfView(const CameraIntrinsics& in, float aspect)
{
    // Measuring to the nearer edge keeps the view inside the picture even when the principal point
    // is off centre.
    const double vertical = std::min(in.cy, in.height - in.cy) / in.fy;
    const double horizontal = std::min(in.cx, in.width - in.cx) / in.fx;
    // The tighter of the two limits wins. For a 640 × 480 picture with focal lengths of 600 and a
    // centred principal point, the limits are 0.4 and 0.533. At aspect 0.5 the second becomes
    // 1.067, so 0.4 decides, giving about 43.6 degrees; at aspect 2 it becomes 0.267 and decides,
    // giving about 29.9.
    const double halfTan = std::min(vertical, horizontal / std::max(double(aspect), 1e-3));
    return static_cast<float>(2.0 * std::atan(halfTan) * 180.0 / 3.14159265358979323846);
}

// The camera's image plane at `depth` in front of it, in the camera's local frame: pixel (u, v)
// lies where its ray meets that plane.
MeshPtr PictureQuad(const CameraIntrinsics& in, double depth)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "CameraPicture";
    const double corners[4][2] = {
        {0.0, 0.0}, {double(in.width), 0.0}, {double(in.width), double(in.height)}, {0.0, double(in.height)}};
    for (const auto& [u, v] : corners) {
        // Pixel rows count downwards while y points up, hence the minus sign. With cx 320, fx 600
        // and depth 90, the left edge lies at x = -48.
        mesh->positions.emplace_back(static_cast<float>((u - in.cx) / in.fx * depth),
                                     static_cast<float>(-(v - in.cy) / in.fy * depth), static_cast<float>(-depth));
        mesh->normals.emplace_back(0.0f, 0.0f, 1.0f);
        // Texture coordinates as glTF has them: (0, 0) at the picture's top left corner.
        mesh->uv0.emplace_back(static_cast<float>(u / in.width), static_cast<float>(v / in.height));
    }
    // The corners run clockwise from the top left, so this order makes both triangles
    // counter-clockwise as seen from the camera, matching the normals.
    mesh->indices = {0, 3, 2, 0, 2, 1};
    mesh->subMeshes.push_back({0, 6});
    mesh->RecalculateBounds();
    return mesh;
}

// Width over height of what the camera draws to: its target texture, else the screen, else the
// picture's own shape while no usable size is known.
float ViewAspect(const Engine& engine, const Camera& camera, const CameraIntrinsics& in)
{
    if (camera.targetTexture && camera.targetTexture->height() > 0)
        return float(camera.targetTexture->width()) / float(camera.targetTexture->height());
    if (const auto* input = engine.services().TryGet<InputState>(); input && input->screenSize.y > 0.0f)
        return input->screenSize.x / input->screenSize.y;
    return float(in.width) / float(in.height);
}

} // namespace

void MarkerTracking::OnEnable()
{
    found_ = false;
    announced_ = false;
    if (auto* tracking = engine().services().TryGet<ArTrackingEngine>()) {
        SetStatus(TrackingStatus::Starting, {});
        tracking->Start();
    } else {
        // Update returns early without an engine, so this status stays until the component is
        // disabled.
        SetStatus(TrackingStatus::Unavailable, kNoEngine);
    }
}

void MarkerTracking::Update()
{
    auto* tracking = engine().services().TryGet<ArTrackingEngine>();
    if (!tracking)
        return;
    const TrackingSnapshot& snapshot = tracking->snapshot();
    // A snapshot still saying Stopped belongs to before our Start: wait for the engine's answer.
    if (snapshot.status != TrackingStatus::Stopped)
        SetStatus(snapshot.status, snapshot.message);

    Camera* camera = object().GetComponent<Camera>();
    if (status_ == TrackingStatus::Running && camera && snapshot.intrinsics.valid() && snapshot.picture)
        ShowPicture(snapshot, *camera);
    else
        HidePicture();

    if (status_ == TrackingStatus::Running && !announced_) {
        // Set before the event goes out, so that if a handler disables the component, OnDisable
        // still sends the matching false.
        announced_ = true;
        onTrackingEnabled.Invoke(true);
    }

    const bool found = status_ == TrackingStatus::Running && snapshot.markerFound;
    if (found) {
        if (SceneObject* onMarker = target.get()) {
            const Transform& eye = transform();
            // The pose is relative to the camera, so the camera's own pose carries it into the
            // world. This happens before onMarkerFound, whose handlers thus find the target
            // already in place.
            onMarker->transform().SetPosition(eye.GetPosition() + eye.GetRotation() * snapshot.pose.position);
            onMarker->transform().SetRotation(eye.GetRotation() * snapshot.pose.rotation);
        }
    }
    if (found != found_) {
        found_ = found;
        if (found)
            onMarkerFound.Invoke();
        else
            onMarkerLost.Invoke();
    }
}

void MarkerTracking::OnDisable()
{
    if (auto* tracking = engine().services().TryGet<ArTrackingEngine>())
        tracking->Stop();
    HidePicture();
    // The flags are copied and cleared before any event is sent, so handlers see a stopped
    // component with no marker. The loss of the marker is reported before the end of tracking.
    const bool wasFound = found_;
    const bool wasAnnounced = announced_;
    found_ = false;
    announced_ = false;
    SetStatus(TrackingStatus::Stopped, {});
    if (wasFound)
        onMarkerLost.Invoke();
    if (wasAnnounced)
        onTrackingEnabled.Invoke(false);
}

void MarkerTracking::ShowPicture(const TrackingSnapshot& snapshot, Camera& camera)
{
    const CameraIntrinsics& in = snapshot.intrinsics;
    camera.fieldOfView = CoveringFieldOfView(in, ViewAspect(engine(), camera, in));

    SceneObject* picture = picture_.get();
    if (!picture) {
        picture = engine().CreateObject(std::string(kPictureName), &object());
        picture->AddComponent<MeshFilter>();
        auto* renderer = picture->AddComponent<MeshRenderer>();
        auto material = std::make_shared<Material>(Shader::Find(Shader::kUnlit));
        material->name = "CameraPicture";
        material->SetRenderQueue(kPictureQueue);
        renderer->materials.push_back(std::move(material));
        int layer = 0;
        // Takes the lowest layer this camera draws, as the picture would otherwise be culled; with
        // an empty mask it ends at 31.
        while (layer < 31 && !camera.DrawsLayer(layer))
            ++layer;
        picture->SetLayer(layer);
        picture_ = picture;
        // A new object has no quad yet. Empty intrinsics never equal the valid ones Update insists
        // on, so the comparison below is sure to build one.
        pictureIntrinsics_ = {};
    }
    picture->SetActive(true);
    const float depth = camera.farClipPlane * kPictureDepth;
    if (pictureIntrinsics_ != in || depth != pictureDepth_) {
        picture->GetComponent<MeshFilter>()->sharedMesh = PictureQuad(in, double(depth));
        pictureIntrinsics_ = in;
        pictureDepth_ = depth;
    }
    if (Material* material = picture->GetComponent<MeshRenderer>()->material())
        material->baseColorTexture.texture = snapshot.picture;
}

void MarkerTracking::HidePicture()
{
    if (SceneObject* picture = picture_.get())
        picture->SetActive(false);
}

void MarkerTracking::SetStatus(TrackingStatus status, std::string message)
{
    // Update passes the status on every frame; leaving here when nothing changed keeps an
    // unavailable engine from being logged each time.
    if (status == status_ && message == message_)
        return;
    if (status == TrackingStatus::Unavailable)
        Log::Error("AR tracking unavailable: ", message);
    status_ = status;
    message_ = std::move(message);
}

} // namespace velmoro
