#pragma once

// The tints of a control in each of its states. The control's graphic is drawn in its own
// colour times the tint of the current state times colorMultiplier; a change of state moves
// the tint over fadeDuration seconds (0: at once).

#include "platform/DrawList.h"

namespace velmoro {

struct ColorSet {
    Color normalColor = Color::White();
    Color highlightedColor = Color::FromRgb(245, 245, 245);
    Color pressedColor = Color::FromRgb(200, 200, 200);
    Color selectedColor = Color::FromRgb(245, 245, 245);
    Color disabledColor = {0.7843137f, 0.7843137f, 0.7843137f, 0.5f};
    float colorMultiplier = 1.0f;
    float fadeDuration = 0.1f;

    friend bool operator==(const ColorSet&, const ColorSet&) = default;
};

} // namespace velmoro
