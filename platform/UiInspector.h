#pragma once

// What outside tools (the automation driver, its dump) ask of the user-interface toolkit about
// one scene object: where it is on screen and what it shows. The toolkit installs an
// implementation in the engine's service registry; without one, objects have no rect and no
// text, and taps cannot be aimed.

#include "DrawList.h"

#include <optional>
#include <string>

namespace velmoro {

class SceneObject;

struct UiObjectInfo {
    std::optional<Rect> screenRect; // pixels, lower-left origin; none for objects off the UI
    std::optional<std::string> text; // the text of a label or an input field
    std::optional<bool> interactable; // buttons, toggles and input fields
    std::optional<bool> toggleOn; // toggles
};

class UiInspector {
public:
    virtual ~UiInspector() = default;
    virtual UiObjectInfo Inspect(const SceneObject& object) const = 0;
};

} // namespace velmoro
