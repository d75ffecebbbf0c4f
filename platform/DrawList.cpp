/*
 * Appends quads and texts to the frame's list and works out where two rectangles overlap.
 */
#include "DrawList.h"

#include <algorithm>

namespace velmoro {

Rect Rect::Intersect(const Rect& o) const
{
    float left = std::max(x, o.x);
    float bottom = std::max(y, o.y);
    float right = std::min(xMax(), o.xMax());
    float top = std::min(yMax(), o.yMax());
    // Rectangles that do not meet get a zero size, not a negative one: spans 0..10 and 20..30 give
    // left 20, right 10, width 0.
    return {left, bottom, std::max(0.0f, right - left), std::max(0.0f, top - bottom)};
}

void DrawList::AddQuad(const DrawQuad& quad, const Rect* clip)
{
    DrawItem item;
    item.kind = DrawItem::Kind::Quad;
    item.quad = quad;
    if (clip) {
        item.clipped = true;
        item.clip = *clip;
    }
    items.push_back(std::move(item));
}

void DrawList::AddText(const DrawText& text, const Rect* clip)
{
    DrawItem item;
    item.kind = DrawItem::Kind::Text;
    item.text = text;
    if (clip) {
        item.clipped = true;
        item.clip = *clip;
    }
    items.push_back(std::move(item));
}

} // namespace velmoro
