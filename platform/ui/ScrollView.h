#pragma once

// A scroll view: a viewport (a rectangle that clips, usually a child of the scroll view's object)
// and a content rectangle, a direct child of the viewport, that moves inside it. A drag moves
// the content with the finger; after release it glides on and slows down (inertia, by
// decelerationRate: the share of speed left after one second); dragged past an end it follows
// the finger less and less (elastic) and springs back once released, taking `elasticity`
// seconds or so.
//
// The normalized position runs from 0 to 1 on each axis: 0 when the content's bottom (left)
// edge lies on the viewport's bottom (left) edge, 1 when its top (right) edge lies on the
// viewport's top (right) edge. Past an end it goes below 0 or above 1. Setting it moves the
// content there at once and stops the glide on that axis. onValueChanged is called with the
// normalized position whenever the content moves.
//
// The wheel (Scroll) moves the content at once by the amount asked, on the axes the view scrolls
// on; pushed past an end it gives way less and less, as a finger would pull it, and springs
// back. While the content moves, and for a moment after, a thin indicator on the viewport's
// edge shows where the view is in the content.
//
// Begin, drag and end of drag are routed to the scroll view's object, so any other component
// there that implements EndDragReceiver hears each drag end too.
//
// The content moves in the layout phase, after sizes are known and before positions are
// resolved, so what is drawn in a frame is where the content is in that frame.

#include "platform/ui/PointerEvents.h"
#include "platform/ui/UiComponent.h"
#include "platform/ui/UiEvent.h"

#include <optional>

namespace velmoro {

class DrawList;
class UiRect;
struct Rect;

class ScrollView final : public UiComponent, public BeginDragReceiver, public DragReceiver, public EndDragReceiver {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    Ref<UiRect> content; // weak; a direct child of the viewport
    Ref<UiRect> viewport; // weak; none: the scroll view's own rectangle
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;

    UiEvent<Vector2> onValueChanged;

    ScrollView() = default;
    ScrollView(const ScrollView& other);

    UiRole role() const override { return UiRole::ScrollView; }

    Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
    void SetNormalizedPosition(Vector2 position);
    float horizontalNormalizedPosition() const { return NormalizedOnAxis(0); }
    float verticalNormalizedPosition() const { return NormalizedOnAxis(1); }
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedOnAxis(0, value); }
    void SetVerticalNormalizedPosition(float value) { SetNormalizedOnAxis(1, value); }

    // Layout units per second.
    Vector2 velocity() const { return velocity_; }
    void StopMovement() { velocity_ = Vector2(0.0f); }
    bool isDragging() const { return dragging_; }

    void OnInitializePotentialDrag(const PointerEvent& event) override;
    void OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnEndDrag(const PointerEvent& event) override;

    // True when the view scrolls on the axis (0: x, 1: y) and its content is larger than the
    // viewport there.
    bool CanScroll(int axis) const;
    // The wheel: `amount` in layout units, x > 0 showing more to the right, y > 0 more toward
    // the top. Ignored while a finger drags the view.
    void Scroll(Vector2 amount);
    // Moves the content at once so that `screenRect` (pixels, a part of the content), with
    // `margin` layout units around it, lies inside the viewport where the view scrolls; true
    // when it moved. A keyboard's focus moving to a row out of view brings it in.
    bool ScrollToShow(const Rect& screenRect, float margin = 8.0f);

    // Seconds the indicator stays after the content stopped, and how long it then fades.
    static constexpr float kIndicatorHold = 0.5f;
    static constexpr float kIndicatorFade = 0.3f;
    // The scroll indicator for this frame, drawn over the content, or nothing once it has faded.
    void PaintIndicator(DrawList& out, const Rect* clip) const;

    // The layout pass, once a frame: glide, spring back, report changes.
    void LateUpdate(float deltaTime);

protected:
    void OnDisable() override;

private:
    struct Bounds {
        Vector2 min{0.0f}, max{0.0f};
        Vector2 size() const { return max - min; }
    };
    UiRect* View() const;
    bool Ready() const;
    Bounds ContentBounds() const;
    Vector2 ViewSize() const;
    Vector2 CalculateOffset(Vector2 delta) const;
    float NormalizedOnAxis(int axis) const;
    void SetNormalizedOnAxis(int axis, float value);
    void SetContentPosition(Vector2 position);
    std::optional<Vector2> LocalPointer(Vector2 screen) const;

    Vector2 velocity_{0.0f};
    bool dragging_ = false;
    Vector2 pointerStart_{0.0f};
    Vector2 contentStart_{0.0f};
    Vector2 previousPosition_{0.0f};
    Vector2 previousNormalized_{-1e9f};
    Vector2 previousContentSize_{-1.0f};
    float sinceMoved_ = 1e9f; // seconds since the content last moved
    float pending_[2] = {0, 0};
    bool hasPending_[2] = {false, false};
};

} // namespace velmoro
