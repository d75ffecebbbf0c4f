#pragma once

// Clips the object's subtree to the object's rectangle: nothing of it is drawn outside, and
// touches outside do not reach it. A scroll view's viewport carries one.

#include "platform/ui/UiComponent.h"

namespace velmoro {

class RectClip final : public UiComponent {
public:
    UiRole role() const override { return UiRole::Clip; }
};

} // namespace velmoro
