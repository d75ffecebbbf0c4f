#pragma once

// The rectangle of a UI object, in the layout units of its canvas (logical pixels; the canvas
// turns them into screen pixels). Every object of a UI tree carries one.
//
// The rectangle is placed in its parent's rectangle by anchors: anchorMin and anchorMax are
// fractions of the parent's size (0,0 lower left, 1,1 upper right). When both are equal the
// object has a fixed size (sizeDelta) and sits with its pivot at anchoredPosition from the
// anchor point; when they differ the object stretches with the parent, sizeDelta being what it
// has more than the anchored span (negative: a margin). The pivot (fractions of the object's own
// size) is the point that anchoredPosition places and about which the object scales
// (transform().localScale x and y). The transform's local position is not used by UI layout.
//
// Layout groups and fitters drive these values; the layout pass of the UiSystem resolves them
// once a frame, parents before children, and records the result here: size() and screenRect().

#include "platform/DrawList.h"
#include "platform/ui/UiComponent.h"

#include <cstdint>

namespace velmoro {

class UiRect final : public UiComponent {
public:
    Vector2 anchorMin{0.5f};
    Vector2 anchorMax{0.5f};
    Vector2 anchoredPosition{0.0f};
    Vector2 sizeDelta{100.0f, 100.0f};
    Vector2 pivot{0.5f};

    UiRect() = default;
    UiRect(const UiRect& other);

    UiRole role() const override { return UiRole::Rect; }

    // Fills the parent's rectangle, less the given margins (left, bottom, right, top).
    void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
    // Fixed size at a fixed anchor point; anchor and pivot the same point of both rectangles.
    void Place(Vector2 anchor, Vector2 position, Vector2 size);
    void SetAnchors(Vector2 min, Vector2 max)
    {
        anchorMin = min;
        anchorMax = max;
    }
    // Sets the size on one axis (0: x, 1: y) by changing sizeDelta, the anchors staying.
    void SetSizeWithCurrentAnchors(int axis, float size);

    // The size as of the last layout pass, in layout units.
    Vector2 size() const { return size_; }
    // The rectangle on screen as of the last layout pass, in pixels (lower-left origin).
    const Rect& screenRect() const { return screen_; }
    // Screen pixels per layout unit of this object's children (canvas scale times scales).
    Vector2 pixelScale() const { return scale_; }
    // The part of the screen that may show this object (clipping of scroll views), when clipped.
    bool clipped() const { return clipped_; }
    const Rect& clipRect() const { return clip_; }
    // True when the last layout pass found the object shown: active, under a canvas, not faded
    // out, and at least partly inside its clip and the screen.
    bool drawn() const { return drawn_; }
    // The layout pass that last saw this object (0: never).
    std::uint64_t layoutPass() const { return pass_; }

    // The rectangle within the parent's rectangle of the given size, in layout units, lower left
    // relative to the parent's lower left, before scaling.
    Rect LocalRectIn(Vector2 parentSize) const;

private:
    friend class UiLayout;
    Vector2 size_{0.0f};
    Vector2 parentSize_{0.0f};
    Vector2 scale_{1.0f};
    Rect screen_;
    Rect clip_;
    bool clipped_ = false;
    bool drawn_ = false;
    std::uint64_t pass_ = 0;
};

} // namespace velmoro
