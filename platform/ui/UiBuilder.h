#pragma once

// Short ways to build the common UI objects in code, as scene content is written here: each
// makes the object (with its UiRect) under `parent` and returns its main component. Names of the
// children they make are fixed, so paths read alike everywhere:
//   button       Button (background RawImage) / "Text" (TextLabel)
//   toggle       Toggle (box RawImage) / "Checkmark" (RawImage), "Label" (TextLabel)
//   input field  InputField (background RawImage, ShadowEffect, RectClip) / "Text", "Placeholder"
//   scroll view  ScrollView / "Viewport" (RectClip, transparent hit area) / "Content"
// Sizes are in layout units; every object starts anchored at its parent's centre unless said.

#include "platform/DrawList.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Theme.h"

#include <functional>
#include <string>

namespace velmoro {

class Engine;
class SceneObject;
class UiRect;
class TextLabel;
class RawImage;
class Button;
class Toggle;
class ScrollView;

namespace ui {

// A root object that fills the screen and carries a Canvas.
SceneObject* CreateCanvas(Engine& engine, std::string name);
// A sheet over the app: a canvas drawn at `sortingOrder`, a dimmed backdrop over the whole
// screen that runs `onBackdrop` when tapped, and on it a white card with rounded corners (the
// caller places it and fills it).
struct Sheet {
    SceneObject* root = nullptr;
    RawImage* card = nullptr;
};
Sheet CreateSheet(Engine& engine, std::string name, int sortingOrder, std::function<void()> onBackdrop);
// A plain UI object.
SceneObject* CreateRect(SceneObject& parent, std::string name);
UiRect& RectOf(SceneObject& object);

TextLabel* CreateLabel(SceneObject& parent, std::string name, std::string text, float fontSize = 15.0f,
                       Color color = theme::kAccent);
RawImage* CreateImage(SceneObject& parent, std::string name, Color color = Color::White());
Button* CreateButton(SceneObject& parent, std::string name, std::string caption, Color background = theme::kAccent,
                     Color text = Color::White());
Toggle* CreateToggle(SceneObject& parent, std::string name, std::string caption);
InputField* CreateInputField(SceneObject& parent, std::string name, std::string placeholder,
                             InputField::ContentType type = InputField::ContentType::Standard);
// A scroll view whose content is a column (vertical) or a row that grows with its children;
// the items take their length from their size hints or their content (text, nested groups).
ScrollView* CreateScrollView(SceneObject& parent, std::string name, bool vertical = true, float spacing = 0.0f);

} // namespace ui
} // namespace velmoro
