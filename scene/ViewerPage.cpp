// The 3D and AR viewer: the area where touches turn the model (child 0) and the back control
// (child 1), above the bottom menu while it is hidden. The model itself is in the 3D world.

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

ViewerPage BuildViewerPage(SceneObject& canvas)
{
    ViewerPage parts;
    RawImage* viewer = ui::CreateImage(canvas, "AR3DPage", theme::kSection);
    R(*viewer).Stretch(0, theme::kMenuHeight, 0, 0);
    parts.touchArea = Rect(viewer->object(), "TouchArea");
    R(*parts.touchArea).Stretch();
    parts.back = IconButton(viewer->object(), "BackButton", icons::BackArrow(theme::kAccent));
    parts.back->shortcut = Button::KeyShortcut::Back;
    R(*parts.back).Place({0, 1}, {8, -8}, {theme::kTouchSize, theme::kTouchSize});
    viewer->object().SetActive(false);
    parts.page = &viewer->object();
    return parts;
}

} // namespace velmoro::scene
