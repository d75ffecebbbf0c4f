#pragma once

// The 3D viewer as the model download sees it: the model it shows, which a new download
// replaces, and the hand-over of the model placed under the 3D holder. The AR mode controller
// implements it; the scene hands it to RequestController when it is wired, so the service
// client reaches up into no viewer code.

namespace velmoro {

class SceneObject;

class ModelViewer {
public:
    virtual ~ModelViewer() = default;

    // Destroys the model shown now, if any (it goes at the end of the frame).
    virtual void DropModel() = 0;
    // Whether a model is shown (one dropped counts until it is gone).
    virtual bool HasModel() const = 0;
    // `model` is the one shown from now on, its materials in the viewer's render queue.
    virtual void TakeModel(SceneObject& model) = 0;
};

} // namespace velmoro
