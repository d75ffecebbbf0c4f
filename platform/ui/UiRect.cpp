#include "UiRect.h"

namespace velmoro {

UiRect::UiRect(const UiRect& other)
    : UiComponent(other),
      anchorMin(other.anchorMin),
      anchorMax(other.anchorMax),
      anchoredPosition(other.anchoredPosition),
      sizeDelta(other.sizeDelta),
      pivot(other.pivot),
      size_(other.size_),
      parentSize_(other.parentSize_),
      scale_(other.scale_)
{
    // A copy has not been laid out or drawn yet: it keeps no screen position of its source.
}

void UiRect::Stretch(float left, float bottom, float right, float top)
{
    anchorMin = {0.0f, 0.0f};
    anchorMax = {1.0f, 1.0f};
    sizeDelta = {-(left + right), -(bottom + top)};
    // The pivot point of the shrunk rectangle sits at the same fraction of the margins.
    anchoredPosition.x = left * (1.0f - pivot.x) - right * pivot.x;
    anchoredPosition.y = bottom * (1.0f - pivot.y) - top * pivot.y;
}

void UiRect::Place(Vector2 anchor, Vector2 position, Vector2 size)
{
    anchorMin = anchor;
    anchorMax = anchor;
    pivot = anchor;
    anchoredPosition = position;
    sizeDelta = size;
}

void UiRect::SetSizeWithCurrentAnchors(int axis, float size)
{
    auto a = axis;
    sizeDelta[a] = size - parentSize_[a] * (anchorMax[a] - anchorMin[a]);
    size_[a] = size;
}

Rect UiRect::LocalRectIn(Vector2 parentSize) const
{
    Vector2 size = parentSize * (anchorMax - anchorMin) + sizeDelta;
    Vector2 anchorPoint = parentSize * (anchorMin + (anchorMax - anchorMin) * pivot);
    Vector2 lowerLeft = anchorPoint + anchoredPosition - size * pivot;
    return {lowerLeft.x, lowerLeft.y, size.x, size.y};
}

} // namespace velmoro
