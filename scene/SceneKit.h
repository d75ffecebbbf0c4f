#pragma once

// The small building blocks every page of the scene is made of: rects, labels, icons, pictures
// that pulse until they arrive, and the page frame with its title. Layout only: nothing here
// knows a controller.

#include "platform/DrawList.h"
#include "platform/Texture.h"
#include "platform/anim/AnimationController.h"
#include "platform/ui/AspectRatioFitter.h"

#include <stdexcept>
#include <string>

namespace velmoro {

class Button;
class Component;
class RawImage;
class SceneObject;
class ScrollView;
class TextLabel;
class Toggle;
class UiRect;

namespace scene {

SceneObject* Rect(SceneObject& parent, const std::string& name);
UiRect& R(SceneObject& object);
UiRect& R(Component& component);

// A full-width bar at the top of its parent.
void TopBar(SceneObject& object, float height, float top = 0.0f);

TextLabel* Label(SceneObject& parent, const std::string& name, const std::string& text, float size, Color color,
                 bool bold = false, TextAlign align = TextAlign::UpperLeft);

// A picture that takes no taps, `size` square.
RawImage* Icon(SceneObject& parent, const std::string& name, TexturePtr texture, float size,
               Color tint = Color::White());

// A favorite's toggle: a heart outline, filled while on. The whole square takes the tap. A
// screen reader hears "Add to favorites" while it is off, "Remove from favorites" while on.
Toggle* HeartToggle(SceneObject& parent, const std::string& name);

// An icon on a clear touch area that tints while held; `spokenName` is what a screen reader
// calls it ("Back", "Close").
Button* IconButton(SceneObject& parent, const std::string& name, TexturePtr texture, const std::string& spokenName);

// The content object of a scroll view the builder has just made (it always has one).
SceneObject& ContentOf(const ScrollView& scroll);

// A page: a white rect over its parent above the bottom menu.
SceneObject* Page(SceneObject& parent, const std::string& name);
TextLabel* PageTitle(SceneObject& page, const std::string& text);

// A loading shimmer: the object's opacity pulses. Every picture and loader shares one.
AnimationControllerPtr MakeImageLoaderAnimator();

// A placeholder picture area, 16:9 in the given fit, that pulses until its picture arrives.
RawImage* Picture(SceneObject& parent, const std::string& name, AspectMode mode, const AnimationControllerPtr& loader);

// A small round loader named "Loader" that pulses, `diameter` across.
RawImage* Spinner(SceneObject& parent, Color color, float diameter, const AnimationControllerPtr& loader);

// A component the builder has just added: its absence is a fault of the scene's code.
template <class T>
T& Need(T* component)
{
    if (!component)
        throw std::logic_error("a scene part is missing its component");
    return *component;
}

} // namespace scene
} // namespace velmoro
