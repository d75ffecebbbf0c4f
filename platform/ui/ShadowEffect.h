#pragma once

// Draws the object's graphics once more beneath them, moved by effectDistance (layout units, y
// up) and painted in effectColor, its alpha times the graphic's. Input fields carry one whose
// colour marks them: grey while normal, red when the service refused what was typed.

#include "platform/DrawList.h"
#include "platform/ui/UiComponent.h"

namespace velmoro {

class ShadowEffect final : public UiComponent {
public:
    Color effectColor{0.0f, 0.0f, 0.0f, 0.5f};
    Vector2 effectDistance{1.0f, -1.0f};

    UiRole role() const override { return UiRole::Shadow; }
};

} // namespace velmoro
