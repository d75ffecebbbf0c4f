#pragma once

// The root of a UI tree: its object fills the screen, and it sets the UI scale, screen pixels
// per layout unit: the screen's pixels per logical pixel times scaleFactor. Canvases are drawn
// in the order of their sortingOrder, then in scene order; later ones cover earlier ones.

#include "platform/ui/UiComponent.h"

namespace velmoro {

class Canvas final : public UiComponent {
public:
    float scaleFactor = 1.0f;
    int sortingOrder = 0;

    UiRole role() const override { return UiRole::Canvas; }
};

} // namespace velmoro
