/*
 * Works out the colour a graphic is drawn with.
 */
#include "UiGraphic.h"

#include <algorithm>

namespace velmoro {

Color UiGraphic::FinalColor(const GraphicPaint& paint) const
{
    Color c = color * tint_;
    if (paint.shadowColor) {
        float a = c.a;
        c = *paint.shadowColor;
        // The shadow fades with its graphic: a shadow alpha of 0.5 on a graphic of alpha 0.5 gives
        // 0.25.
        c.a *= a;
    }
    c.r = std::clamp(c.r, 0.0f, 1.0f);
    c.g = std::clamp(c.g, 0.0f, 1.0f);
    c.b = std::clamp(c.b, 0.0f, 1.0f);
    c.a = std::clamp(c.a * paint.alpha, 0.0f, 1.0f);
    return c;
}

} // namespace velmoro
