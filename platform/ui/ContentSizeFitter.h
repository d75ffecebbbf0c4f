#pragma once

// Sizes its own object after its content, on each axis as asked: the preferred (or minimum) size
// that its text label or layout group reports. A label with a fitter grows with its text; a list
// content with a vertical group and a fitter grows with its items.

#include "platform/ui/UiComponent.h"

namespace velmoro {

enum class FitMode { Unconstrained, MinSize, PreferredSize };

class ContentSizeFitter final : public UiComponent {
public:
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    ContentSizeFitter() = default;
    ContentSizeFitter(FitMode horizontal, FitMode vertical) : horizontalFit(horizontal), verticalFit(vertical) {}

    UiRole role() const override { return UiRole::ContentFitter; }
};

} // namespace velmoro
