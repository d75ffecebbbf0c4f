#pragma once

// The scene side of the 3D and AR viewer: the references that the screens read while the viewer
// itself (model download, 3D view, AR tracking, photos) is not part of the app yet. It does no
// work of its own: no model is ordered, so the watch page's try button stays disabled, and the
// viewer page is never entered.

#include "platform/Component.h"
#include "platform/Object.h"

namespace velmoro {

class SceneObject;

class ARcontroller final : public Component {
public:
    static inline Ref<ARcontroller> Instance;

    Ref<SceneObject> ARObject;           // the model shown now, or none
    Ref<SceneObject> ARObjectParentIn3D; // the holder of the model in the 3D view
    Ref<SceneObject> BottomMenu;
    Ref<SceneObject> UIBackground;       // hidden in itself exactly while the viewer shows
    Ref<SceneObject> AR3DPage;           // the viewer page; child 1 carries its back button

protected:
    void Awake() override { Instance = this; }
};

} // namespace velmoro
