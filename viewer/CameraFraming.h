#pragma once

// Keeps a 3D camera framed on the model: the camera keeps the direction the scene gave it and
// stands back along it just far enough that the whole model, whichever way it has spun about
// its upright, fills the view with a margin on every side, at the aspect the camera draws
// (its target texture's, or the screen's). The model is measured once, in its neutral pose, by
// the holder's ObjectRotationController (without the flat shadow plane), so the camera does
// not breathe as the model spins, and a pinch or the wheel zooms against a framing that stays.
//
// A camera whose AR tracking runs is left alone: the tracking owns it then. Without a model the
// camera stays where it was.

#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Object.h"
#include "platform/render/Mesh.h"

namespace velmoro {

class Camera;
class ObjectRotationController;

class CameraFraming final : public Component {
public:
    // The share of the view's half-width and half-height kept free around the model.
    static constexpr float kMargin = 0.1f;

    Ref<ObjectRotationController> model; // weak: the holder whose model is framed

    // Where a camera looking along `rotation` stands to frame `bounds` (their box in the world,
    // the model upright, spinning about the box's vertical centre line) at `aspect` (width over
    // height) through a vertical field of view of `fieldOfView` degrees; also how far the model
    // reaches in front of and behind that point, for the clip planes.
    struct Placement {
        Vector3 position{0.0f};
        float distance = 0.0f; // from the box's centre
        float reach = 0.0f; // the model's radius about the centre
    };
    static Placement Frame(const Bounds& bounds, const Quaternion& rotation, float fieldOfView, float aspect);

protected:
    void Update() override;
};

} // namespace velmoro
