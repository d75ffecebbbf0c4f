#pragma once

// Keeps its object at a width-to-height ratio. The ratio may change at run time (a downloaded
// picture sets it to its own proportions); the rectangle follows on the next layout pass.
//   WidthControlsHeight  the width comes from the anchors, the height = width / ratio
//   HeightControlsWidth  the height comes from the anchors, the width = height * ratio
//   FitInParent          as large as fits inside the parent, centred
//   EnvelopeParent       as small as covers the parent, centred

#include "platform/ui/UiComponent.h"

namespace velmoro {

enum class AspectMode { None, WidthControlsHeight, HeightControlsWidth, FitInParent, EnvelopeParent };

class AspectRatioFitter final : public UiComponent {
public:
    AspectMode aspectMode = AspectMode::WidthControlsHeight;
    float aspectRatio = 1.0f;

    AspectRatioFitter() = default;
    AspectRatioFitter(AspectMode mode, float ratio) : aspectMode(mode), aspectRatio(ratio) {}

    // A ratio that is not a positive finite number is ignored (a picture of zero height).
    void SetAspectRatio(float ratio)
    {
        if (ratio > 0.0f && ratio < 1e30f)
            aspectRatio = ratio;
    }

    UiRole role() const override { return UiRole::AspectFitter; }
};

} // namespace velmoro
