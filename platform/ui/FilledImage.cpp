/*
 * Paints the image as a single quad that carries the fill method and amount.
 */
#include "FilledImage.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

void FilledImage::SetFillAmount(float amount)
{
    // NaN is tested first because clamp would pass it through.
    fillAmount_ = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
}

void FilledImage::Paint(const GraphicPaint& paint, DrawList& out) const
{
    DrawQuad quad;
    quad.rect = paint.rect;
    quad.color = FinalColor(paint);
    if (quad.color.a <= 0.0f || fillAmount_ <= 0.0f)
        return;
    // With a shadow colour set, the quad is drawn untextured, as a plain shape.
    quad.texture = paint.shadowColor ? nullptr : texture;
    quad.uv = uvRect;
    quad.cornerRadius = cornerRadius * paint.scale;
    quad.outlineWidth = outlineWidth * paint.scale;
    quad.fill = fillMethod;
    quad.fillAmount = fillAmount_;
    out.AddQuad(quad, paint.clip);
}

} // namespace velmoro
