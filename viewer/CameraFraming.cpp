#include "CameraFraming.h"

#include "ObjectRotationController.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

namespace {

// Points on the rims of the cylinder the model sweeps as it spins: enough that the fit between
// two of them is off by well under the margin.
constexpr int kRimPoints = 48;

} // namespace

CameraFraming::Placement CameraFraming::Frame(const Bounds& bounds, const Quaternion& rotation, float fieldOfView,
                                              float aspect)
{
    Placement placement;
    if (bounds.empty())
        return placement;
    const Vector3 centre = bounds.center();
    const Vector3 half = bounds.size() * 0.5f;
    const float radius = std::sqrt(half.x * half.x + half.z * half.z);
    const Vector3 right = rotation * Vector3(1, 0, 0);
    const Vector3 up = rotation * Vector3(0, 1, 0);
    const Vector3 view = rotation * Vector3(0, 0, -1);
    const float tanV = std::tan(glm::radians(fieldOfView) * 0.5f) * (1.0f - kMargin);
    const float tanH = tanV * std::max(aspect, 0.01f);
    // A point q (from the centre) is in view from distance d when |x| <= (d + z) tanH and
    // |y| <= (d + z) tanV, z its depth beyond the centre: so d is at least the largest of
    // |x| / tanH - z and |y| / tanV - z.
    float distance = 0.0f;
    for (int i = 0; i < kRimPoints; ++i) {
        const float a = 2.0f * 3.14159265f * static_cast<float>(i) / kRimPoints;
        for (const float y : {-half.y, half.y}) {
            const Vector3 q(radius * std::cos(a), y, radius * std::sin(a));
            const float x = glm::dot(q, right);
            const float v = glm::dot(q, up);
            const float z = glm::dot(q, view);
            distance = std::max({distance, std::abs(x) / tanH - z, std::abs(v) / tanV - z});
        }
    }
    placement.reach = glm::length(Vector3(radius, half.y, 0.0f));
    placement.distance = std::max(distance, placement.reach * 1.05f);
    placement.position = centre - view * placement.distance;
    return placement;
}

void CameraFraming::Update()
{
    Camera* camera = object().GetComponent<Camera>();
    const ObjectRotationController* holder = model.get();
    if (!camera || !holder || holder->framingBounds.empty())
        return;
    if (const MarkerTracking* tracking = object().GetComponent<MarkerTracking>(); tracking && tracking->enabled())
        return;
    float aspect = 1.0f;
    if (camera->targetTexture && camera->targetTexture->height() > 0) {
        aspect =
            static_cast<float>(camera->targetTexture->width()) / static_cast<float>(camera->targetTexture->height());
    } else if (const InputState* input = engine().services().TryGet<InputState>();
               input && input->screenSize.y > 0.0f) {
        aspect = input->screenSize.x / input->screenSize.y;
    }
    const Placement placement = Frame(holder->framingBounds, transform().GetRotation(), camera->fieldOfView, aspect);
    transform().SetPosition(placement.position);
    // Zoomed in, the model comes closer by its scale; the planes leave room for that and more.
    camera->nearClipPlane = std::max(0.005f, (placement.distance - placement.reach * 4.0f) * 0.5f);
    camera->farClipPlane = placement.distance + placement.reach * 4.0f + 1.0f;
}

} // namespace velmoro
