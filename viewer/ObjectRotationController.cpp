/*
 * Spins the model holder and measures the model for that spin and for the cameras. Both
 * measurements run through one pipeline: the renderers under the holder are collected, flat planes
 * are filtered out, the world boxes become corner points, and their extremes give a centre or a
 * framing box. StartRotate runs it from a neutral pose before Update may turn anything. The centre
 * is static, so ObjectRotation turns drags about the same point.
 */
#include "ObjectRotationController.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/render/Renderer.h"

#include <algorithm>

namespace velmoro {

namespace {

// The match is case-sensitive and anywhere in the name: "Plane.001" counts, "Airplane" does not.
bool IsFlatPlane(const Renderer& renderer)
{
    if (!dynamic_cast<const MeshRenderer*>(&renderer))
        return false;
    const MeshFilter* filter = renderer.object().GetComponent<MeshFilter>();
    return filter && filter->sharedMesh && filter->sharedMesh->name.find("Plane") != std::string::npos;
}

} // namespace

// The order matters: the turn is cleared before measuring, and CalculateCenter fills the
// filteredRenderers that MeasureForFraming reads. The scale is left as it is.
void ObjectRotationController::StartRotate()
{
    transform().localPosition = Vector3(0.0f);
    transform().SetLocalEulerAngles(Vector3(0.0f));
    CalculateCenter();
    MeasureForFraming();
    canRotate = true;
}

void ObjectRotationController::MeasureForFraming()
{
    // The box as the holder at scale 1 would have it: the pose is neutral now but for the scale,
    // which a zoom may have left; about the holder's own point it divides out.
    const std::vector<Vector3> points = GetBoundsPositions(filteredRenderers);
    // Cleared first, so a holder with nothing to measure leaves an empty box, on which
    // CameraFraming does not move its camera.
    framingBounds = Bounds{};
    if (points.empty())
        return;
    const Vector3 origin = transform().GetPosition();
    // The floor keeps a zero scale from dividing by zero. With the origin at x = 1 and scale 2, a
    // corner at x = 5 becomes 1 + 4 / 2 = 3.
    const Vector3 scale = glm::max(glm::abs(transform().localScale), Vector3(1e-6f));
    for (const Vector3& p : points)
        framingBounds.Encapsulate(origin + (p - origin) / scale);
}

void ObjectRotationController::CalculateCenter()
{
    // Turning about a centre away from the holder's own point also moves the holder; that shift is
    // dropped before measuring. Turn and scale stay, so a zoom can recentre midway.
    transform().localPosition = Vector3(0.0f);
    CollectRenderers();
    filteredRenderers = GetFilteredRenderers();
    rotateCenter = GetVectoresMiddlePoint(GetBoundsPositions(filteredRenderers));
}

void ObjectRotationController::OnTrackingEngineEnabled(bool enabled)
{
    if (enabled)
        canRotate = false;
    else
        StartRotate();
}

Vector3 ObjectRotationController::GetModelCenter() const
{
    return GetVectoresMiddlePoint(GetBoundsPositions(filteredRenderers));
}

void ObjectRotationController::Update()
{
    if (canRotate)
        transform().RotateAround(rotateCenter, Vector3(0, 1, 0), kSpinSpeed * static_cast<float>(engine().deltaTime()));
}

void ObjectRotationController::CollectRenderers()
{
    rendererComponents.clear();
    for (Renderer* renderer : object().GetComponentsInChildren<Renderer>(IncludeInactive::Yes))
        rendererComponents.emplace_back(renderer);
}

std::vector<Ref<Renderer>> ObjectRotationController::GetFilteredRenderers() const
{
    // The first pass learns whether anything but planes exists; if not, the planes are kept, so a
    // model made only of them still has a centre.
    bool noSkinned = true;
    bool noOtherMesh = true;
    for (const Ref<Renderer>& ref : rendererComponents) {
        const Renderer* renderer = ref.get();
        if (!renderer)
            continue;
        if (dynamic_cast<const SkinnedMeshRenderer*>(renderer))
            noSkinned = false;
        const MeshFilter* filter = renderer->object().GetComponent<MeshFilter>();
        if (filter && filter->sharedMesh && filter->sharedMesh->name.find("Plane") == std::string::npos)
            noOtherMesh = false;
    }
    std::vector<Ref<Renderer>> kept;
    for (const Ref<Renderer>& ref : rendererComponents) {
        const Renderer* renderer = ref.get();
        if (!renderer)
            continue;
        if ((noSkinned && noOtherMesh) || !IsFlatPlane(*renderer))
            kept.push_back(ref);
    }
    return kept;
}

std::vector<Vector3> ObjectRotationController::GetBoundsPositions(const std::vector<Ref<Renderer>>& renderers)
{
    std::vector<Vector3> points;
    for (const Ref<Renderer>& ref : renderers) {
        const Renderer* renderer = ref.get();
        if (!renderer)
            continue;
        const Bounds box = renderer->bounds();
        if (box.empty())
            continue; // it draws nothing
        // Two opposite corners are enough, as only the extremes per axis are taken later.
        points.push_back(box.min);
        points.push_back(box.max);
    }
    return points;
}

Vector3 ObjectRotationController::GetVectoresMinPoint(const std::vector<Vector3>& points)
{
    if (points.empty())
        return Vector3(0.0f);
    // Starting from a real point, not zero, keeps the world origin out of the box.
    Vector3 lo = points.front();
    for (const Vector3& p : points)
        lo = glm::min(lo, p);
    return lo;
}

Vector3 ObjectRotationController::GetVectoresMaxPoint(const std::vector<Vector3>& points)
{
    if (points.empty())
        return Vector3(0.0f);
    Vector3 hi = points.front();
    for (const Vector3& p : points)
        hi = glm::max(hi, p);
    return hi;
}

Vector3 ObjectRotationController::GetVectoresMiddlePoint(const std::vector<Vector3>& points)
{
    if (points.empty())
        return Vector3(0.0f);
    // The middle of the extremes, not an average: boxes spanning 0 to 2 and 4 to 10 give 5.
    return (GetVectoresMinPoint(points) + GetVectoresMaxPoint(points)) * 0.5f;
}

Vector3 ObjectRotationController::GetVectoresMaxSize(const std::vector<Vector3>& points)
{
    if (points.empty())
        return Vector3(0.0f);
    return GetVectoresMaxPoint(points) - GetVectoresMinPoint(points);
}

} // namespace velmoro
