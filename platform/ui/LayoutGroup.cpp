/*
 * Turns distances measured from a group's left or top edge into child anchors and positions, and
 * childAlignment into the share of spare room that goes before the content.
 */
#include "LayoutGroup.h"

#include "platform/ui/UiNode.h"

namespace velmoro {

void UiNodes::SetChildAlongAxis(int child, int axis, float pos, float size)
{
    UiRect& r = *(*this)[child].rect;
    auto a = axis;
    float anchor = axis == 0 ? 0.0f : 1.0f; // children are placed from the left and the top
    r.anchorMin[a] = anchor;
    r.anchorMax[a] = anchor;
    if (size >= 0.0f)
        r.sizeDelta[a] = size;
    float s = r.sizeDelta[a];
    // The y axis points up from the top anchor, so distances turn negative: pos 10, size 40 and
    // pivot.y 0.5 give -10 - 20 = -30.
    r.anchoredPosition[a] = axis == 0 ? pos + s * r.pivot.x : -pos - s * (1.0f - r.pivot.y);
}

float LayoutGroup::AlignmentOnAxis(int axis) const
{
    int index = static_cast<int>(childAlignment);
    return axis == 0 ? static_cast<float>(index % 3) * 0.5f : static_cast<float>(index / 3) * 0.5f;
}

float LayoutGroup::StartOffset(int axis, float available, float required) const
{
    float withPadding = required + (axis == 0 ? padding.horizontal() : padding.vertical());
    float surplus = available - withPadding;
    return (axis == 0 ? padding.left : padding.top) + surplus * AlignmentOnAxis(axis);
}

} // namespace velmoro
