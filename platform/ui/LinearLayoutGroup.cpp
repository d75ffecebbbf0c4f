/*
 * Lays children out in a row or column in two steps for each axis. CalculateLayout sums or
 * maximises the children's sizes into the group's own node; SetLayout then reads those totals back
 * to share out the real size, so along the stacking axis it depends on CalculateLayout having run
 * for the same children. Both take child sizes from ChildSizes, which keeps their arithmetic in
 * agreement.
 */
#include "LinearLayoutGroup.h"

#include "platform/ui/UiNode.h"

#include <algorithm>

namespace velmoro {

void LinearLayoutGroup::ChildSizes(const UiNodes& nodes, int child, int axis, float& min, float& preferred,
                                   float& flexible) const
{
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    const UiNode& n = nodes[child];
    auto a = static_cast<std::size_t>(axis);
    if (control) {
        min = n.min[a];
        preferred = n.preferred[a];
        flexible = n.flexible[a];
    } else {
        // A child the group does not control counts with its present size as both minimum and
        // preferred, so it cannot be squeezed.
        min = n.rect->sizeDelta[axis];
        preferred = min;
        flexible = 0.0f;
    }
    // Force-expand raises the weight to at least 1; a child that already has flexible 2 keeps its
    // larger share.
    if (expand)
        flexible = std::max(flexible, 1.0f);
}

void LinearLayoutGroup::CalculateLayout(int axis, UiNodes& nodes, int self) const
{
    float combinedPadding = axis == 0 ? padding.horizontal() : padding.vertical();
    // True for a column's x and a row's y, where children lie side by side and the largest counts
    // instead of the sum.
    bool alongOtherAxis = vertical_ != (axis == 1);
    float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0.0f;
    int count = 0;
    nodes.ForEachLayoutChild(self, [&](int child) {
        float min = 0, preferred = 0, flexible = 0;
        ChildSizes(nodes, child, axis, min, preferred, flexible);
        if (alongOtherAxis) {
            totalMin = std::max(min + combinedPadding, totalMin);
            totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        } else {
            totalMin += min + spacing;
            totalPreferred += preferred + spacing;
            totalFlexible += flexible;
        }
        ++count;
    });
    // The loop added a spacing after the last child too. The count check keeps an empty group at
    // exactly its padding.
    if (!alongOtherAxis && count > 0) {
        totalMin -= spacing;
        totalPreferred -= spacing;
    }
    auto a = static_cast<std::size_t>(axis);
    UiNode& n = nodes[self];
    n.min[a] = totalMin;
    n.preferred[a] = std::max(totalMin, totalPreferred);
    n.flexible[a] = totalFlexible;
}

void LinearLayoutGroup::SetLayout(int axis, UiNodes& nodes, int self) const
{
    auto a = static_cast<std::size_t>(axis);
    const UiNode& n = nodes[self];
    float size = n.rect->size()[axis];
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    float alignment = AlignmentOnAxis(axis);
    bool alongOtherAxis = vertical_ != (axis == 1);
    float combinedPadding = axis == 0 ? padding.horizontal() : padding.vertical();

    if (alongOtherAxis) {
        float inner = size - combinedPadding;
        nodes.ForEachLayoutChild(self, [&](int child) {
            float min = 0, preferred = 0, flexible = 0;
            ChildSizes(nodes, child, axis, min, preferred, flexible);
            float required = std::clamp(inner, min, flexible > 0.0f ? size : std::max(min, preferred));
            float start = StartOffset(axis, size, required);
            if (control) {
                nodes.SetChildAlongAxis(child, axis, start, required);
            } else {
                float own = nodes[child].rect->sizeDelta[axis];
                // The child keeps its size and is aligned within its slot: slot 100, own size 40
                // and alignment 0.5 shift it by 30.
                nodes.SetChildAlongAxis(child, axis, start + (required - own) * alignment);
            }
        });
        return;
    }

    float pos = axis == 0 ? padding.left : padding.top;
    float totalMin = n.min[a], totalPreferred = n.preferred[a], totalFlexible = n.flexible[a];
    float flexibleMultiplier = 0.0f;
    float surplus = size - totalPreferred;
    if (surplus > 0.0f) {
        // With no child to absorb the surplus, the whole block is aligned. Padding is taken off
        // because StartOffset adds it again.
        if (totalFlexible == 0.0f)
            pos = StartOffset(axis, size, totalPreferred - combinedPadding);
        else
            flexibleMultiplier = surplus / totalFlexible;
    }
    float minMaxLerp = 0.0f;
    // Between minimum and preferred, all children grow by the same fraction: totals 100 and 200 in
    // a size of 150 give 0.5. Equal totals would divide by zero.
    if (totalMin != totalPreferred)
        minMaxLerp = std::clamp((size - totalMin) / (totalPreferred - totalMin), 0.0f, 1.0f);

    nodes.ForEachLayoutChild(self, [&](int child) {
        float min = 0, preferred = 0, flexible = 0;
        ChildSizes(nodes, child, axis, min, preferred, flexible);
        float childSize = min + (preferred - min) * minMaxLerp + flexible * flexibleMultiplier;
        if (control) {
            nodes.SetChildAlongAxis(child, axis, pos, childSize);
        } else {
            float own = nodes[child].rect->sizeDelta[axis];
            nodes.SetChildAlongAxis(child, axis, pos + (childSize - own) * alignment);
        }
        pos += childSize + spacing;
    });
}

} // namespace velmoro
