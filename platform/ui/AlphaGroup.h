#pragma once

// Fades and gates a whole subtree (a page): alpha multiplies the opacity of everything drawn
// inside it; with interactable false the controls inside take no input (they show their
// disabled colours); with blocksInput false nothing inside is hit by a touch, so touches go to
// whatever lies below.

#include "platform/ui/UiComponent.h"

namespace velmoro {

class AlphaGroup final : public UiComponent {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksInput = true;

    UiRole role() const override { return UiRole::AlphaGroup; }
};

} // namespace velmoro
