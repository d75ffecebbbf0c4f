#pragma once

// The model holder's spin. While spinning, the holder turns about the world up axis through
// `rotateCenter` at 20 degrees a second in the negative sense (clockwise seen from above). The
// centre is the middle of the world box around the model's renderers, with the flat "Plane"
// meshes (the AR shadow catcher) left out whenever something else can be measured. Enabling the
// component puts the holder back to a neutral pose, finds the centre again and starts the spin;
// disabling it stops the spin.
//
// It also measures the model for the cameras that frame it (CameraFraming): framingBounds is
// the box around the same renderers in the holder's neutral pose (its position, rotation and
// scale as a freshly placed model has them), taken when the spin starts.

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/render/Mesh.h"

#include <vector>

namespace velmoro {

class Renderer;

class ObjectRotationController final : public Component {
public:
    static inline Ref<ObjectRotationController> instance;
    static inline Vector3 rotateCenter{0.0f};

    // Degrees a second; negative turns clockwise seen from above.
    static constexpr float kSpinSpeed = -20.0f;

    std::vector<Ref<Renderer>> rendererComponents;
    std::vector<Ref<Renderer>> filteredRenderers;
    bool canRotate = false;
    Bounds framingBounds; // empty until a model was measured

    void StartRotate();
    void CalculateCenter();
    // The AR tracking engine's enable notification: the spin stops while AR runs.
    void OnTrackingEngineEnabled(bool enabled);
    Vector3 GetModelCenter() const;

protected:
    void Awake() override { instance = this; }
    void OnEnable() override { StartRotate(); }
    void OnDisable() override { canRotate = false; }
    void Update() override;

private:
    void CollectRenderers();
    void MeasureForFraming();
    std::vector<Ref<Renderer>> GetFilteredRenderers() const;
    static std::vector<Vector3> GetBoundsPositions(const std::vector<Ref<Renderer>>& renderers);
    static Vector3 GetVectoresMinPoint(const std::vector<Vector3>& points);
    static Vector3 GetVectoresMaxPoint(const std::vector<Vector3>& points);
    static Vector3 GetVectoresMiddlePoint(const std::vector<Vector3>& points);
    static Vector3 GetVectoresMaxSize(const std::vector<Vector3>& points);
};

} // namespace velmoro
