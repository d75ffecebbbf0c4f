#pragma once

// An image of which only a part shows: filled from the left, from the bottom, or as a
// clockwise sweep from the top (a progress ring, with an outline width and round corners).
// fillAmount runs from 0 (nothing) to 1 (all).

#include "platform/ui/RawImage.h"

namespace velmoro {

class FilledImage final : public RawImage {
public:
    FillMethod fillMethod = FillMethod::Radial;

    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount);

    void Paint(const GraphicPaint& paint, DrawList& out) const override;

private:
    float fillAmount_ = 1.0f;
};

} // namespace velmoro
