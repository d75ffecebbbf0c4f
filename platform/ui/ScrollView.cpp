/*
 * Moves a content rectangle behind a viewport by changing its anchoredPosition, in layout units.
 * Drags, wheel steps and code write that position straight away; LateUpdate then adds the glide
 * and the spring back, measures the speed of a drag and reports changes to onValueChanged.
 * CalculateOffset is the common rule for where the ends lie: it gives the shift that would bring
 * the content back inside, and dragging, wheel steps and gliding are built on it. Sizes are valid
 * only after a layout pass, so a normalized position set earlier waits in pending_ until
 * LateUpdate can apply it.
 */
#include "ScrollView.h"

#include "platform/DrawList.h"
#include "platform/SceneObject.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmoro {

namespace {

// A critically damped spring toward `target`, as a camera follows: smooth, no overshoot.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime)
{
    // The floor keeps omega finite when the smoothing time is zero.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTarget = target;
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // True when the step reached or crossed the target: the result then lands exactly on it and
    // the velocity comes out as zero.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        output = originalTarget;
        velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : 0.0f;
    }
    return output;
}

// How far the content follows a finger that pulls it `overStretching` past its end.
float RubberDelta(float overStretching, float viewSize)
{
    // The result grows ever more slowly and stays below viewSize. With a view of 100, a pull of
    // 100 gives 1 - 1/1.55, so the content follows by about 35.5.
    if (viewSize <= 0.0f)
        return 0.0f;
    float sign = overStretching < 0.0f ? -1.0f : 1.0f;
    return (1.0f - 1.0f / (std::abs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize * sign;
}

// The pull that RubberDelta turns into `overStretched` (its inverse), so that wheel steps past an
// end add up the way a finger's pull does.
float RubberPull(float overStretched, float viewSize)
{
    if (viewSize <= 0.0f)
        return 0.0f;
    float sign = overStretched < 0.0f ? -1.0f : 1.0f;
    // The cap keeps viewSize - over above zero; at the full view size the pull would be infinite.
    // With a view of 100, 35.5 turns back into a pull of about 100.
    float over = std::min(std::abs(overStretched), viewSize * 0.999f);
    return over / (viewSize - over) * viewSize / 0.55f * sign;
}

} // namespace

// Members left out of this list, among them velocity, drag state and a waiting position, are not
// taken from the source. A new setting must be added here or copies will not carry it.
ScrollView::ScrollView(const ScrollView& other)
    : UiComponent(other),
      BeginDragReceiver(other),
      DragReceiver(other),
      EndDragReceiver(other),
      content(other.content),
      viewport(other.viewport),
      horizontal(other.horizontal),
      vertical(other.vertical),
      movementType(other.movementType),
      elasticity(other.elasticity),
      inertia(other.inertia),
      decelerationRate(other.decelerationRate),
      onValueChanged(other.onValueChanged)
{
    // A copy starts at rest.
}

// Without a viewport set, the view's own rectangle serves as one.
UiRect* ScrollView::View() const
{
    if (UiRect* view = viewport.get())
        return view;
    return object().GetComponent<UiRect>();
}

// Both rectangles must have been through layout at least once; before that their sizes mean
// nothing and positions worked out from them would be wrong.
bool ScrollView::Ready() const
{
    UiRect* view = View();
    UiRect* moving = content.get();
    return view && moving && view->layoutPass() > 0 && moving->layoutPass() > 0;
}

Vector2 ScrollView::ViewSize() const
{
    UiRect* view = View();
    return view ? view->size() : Vector2(0.0f);
}

// Edges of the content in the viewport's units, with the viewport running from 0 to its size on
// each axis.
ScrollView::Bounds ScrollView::ContentBounds() const
{
    Bounds b;
    UiRect* moving = content.get();
    if (!moving)
        return b;
    Vector2 view = ViewSize();
    Rect r = moving->LocalRectIn(view);
    b.min = {r.x, r.y};
    b.max = {r.xMax(), r.yMax()};
    // Content smaller than the viewport counts as the viewport's size, placed by its pivot: a
    // short list stays at its top.
    for (glm::length_t a = 0; a < 2; ++a) {
        // Example: a view 400 high and content 150 high with pivot y 1, its bottom at 250. The
        // excess of 250 all goes below, giving 0 to 400, so no offset arises.
        float excess = view[a] - (b.max[a] - b.min[a]);
        if (excess > 0.0f) {
            b.min[a] -= excess * moving->pivot[a];
            b.max[a] += excess * (1.0f - moving->pivot[a]);
        }
    }
    return b;
}

// Returns the correction needed if the content were first moved by delta; zero means it would lie
// within its ends. Because ContentBounds is at least as large as the view, a gap can open at only
// one end of an axis at a time. Example: a left edge that would land at 20 gives -20.
Vector2 ScrollView::CalculateOffset(Vector2 delta) const
{
    Vector2 offset(0.0f);
    if (movementType == MovementType::Unrestricted)
        return offset;
    Bounds b = ContentBounds();
    Vector2 view = ViewSize();
    Vector2 min = b.min + delta, max = b.max + delta;
    if (horizontal) {
        if (min.x > 0.0f)
            offset.x = -min.x;
        else if (max.x < view.x)
            offset.x = view.x - max.x;
    }
    if (vertical) {
        if (max.y < view.y)
            offset.y = view.y - max.y;
        else if (min.y > 0.0f)
            offset.y = -min.y;
    }
    return offset;
}

float ScrollView::NormalizedOnAxis(int axis) const
{
    auto a = axis;
    // A waiting value is reported as if already applied, so a caller reads back what it set.
    if (hasPending_[axis])
        return pending_[axis];
    if (!Ready())
        return 0.0f;
    Bounds b = ContentBounds();
    float view = ViewSize()[a];
    float contentSize = b.max[a] - b.min[a];
    // With nothing hidden the division below would be by zero, so the answer is one end or the
    // other.
    if (contentSize <= view || std::abs(contentSize - view) < 1e-4f)
        return 0.0f > b.min[a] ? 1.0f : 0.0f;
    // Example: view 400, content 1000, lower edge at -150: 150 / 600 = 0.25. On y, 0 is the bottom
    // and 1 the top.
    return (0.0f - b.min[a]) / (contentSize - view);
}

void ScrollView::SetNormalizedPosition(Vector2 position)
{
    SetNormalizedOnAxis(0, position.x);
    SetNormalizedOnAxis(1, position.y);
}

// Works on an axis whose scrolling is switched off too, and does not limit the value to 0 to 1.
void ScrollView::SetNormalizedOnAxis(int axis, float value)
{
    if (std::isnan(value))
        return;
    if (!Ready()) {
        // Not laid out yet: applied once the sizes are known.
        pending_[axis] = value;
        hasPending_[axis] = true;
        return;
    }
    hasPending_[axis] = false;
    auto a = axis;
    UiRect* moving = content.get();
    Bounds b = ContentBounds();
    float hidden = (b.max[a] - b.min[a]) - ViewSize()[a];
    // Where the lower edge has to go. With 600 hidden, a value of 1 wants -600; from -150 the
    // content moves by -450.
    float wantedMin = 0.0f - value * hidden;
    float position = moving->anchoredPosition[a] + wantedMin - b.min[a];
    if (std::abs(moving->anchoredPosition[a] - position) > 0.001f) {
        moving->anchoredPosition[a] = position;
        // Stops a glide, which would otherwise carry the content away from the position just set.
        velocity_[a] = 0.0f;
    }
}

// An axis that is switched off keeps its position, whatever the caller worked out for it.
void ScrollView::SetContentPosition(Vector2 position)
{
    UiRect* moving = content.get();
    if (!moving)
        return;
    if (horizontal)
        moving->anchoredPosition.x = position.x;
    if (vertical)
        moving->anchoredPosition.y = position.y;
}

// Screen pixels to viewport units, from its lower left corner. Example: a viewport 400 units wide
// drawn over 800 pixels from x 100: a finger at 300 gives 100. None before the first layout or
// when the viewport has no area on screen.
std::optional<Vector2> ScrollView::LocalPointer(Vector2 screen) const
{
    UiRect* view = View();
    if (!view || view->layoutPass() == 0)
        return std::nullopt;
    const Rect& r = view->screenRect();
    Vector2 size = view->size();
    if (r.width <= 0.0f || r.height <= 0.0f)
        return std::nullopt;
    return Vector2((screen.x - r.x) * size.x / r.width, (screen.y - r.y) * size.y / r.height);
}

// The touch alone stops a glide, even when no drag follows.
void ScrollView::OnInitializePotentialDrag(const PointerEvent&) { velocity_ = Vector2(0.0f); }

void ScrollView::OnBeginDrag(const PointerEvent& event)
{
    if (!IsActiveAndEnabled() || !content)
        return;
    // From where the finger went down: the content keeps under the finger once the drag starts.
    std::optional<Vector2> local = LocalPointer(event.pressPosition);
    // dragging_ stays false here, so the OnDrag calls that follow do nothing.
    if (!local)
        return;
    pointerStart_ = *local;
    contentStart_ = content->anchoredPosition;
    dragging_ = true;
}

void ScrollView::OnDrag(const PointerEvent& event)
{
    if (!dragging_ || !IsActiveAndEnabled() || !content)
        return;
    std::optional<Vector2> local = LocalPointer(event.position);
    if (!local)
        return;
    // Worked out afresh from the start of the drag, not added up frame by frame, so rounding and
    // the give past an end do not build up.
    Vector2 position = contentStart_ + (*local - pointerStart_);
    // The bounds are those of the content where it is now, so the trial move is counted from
    // there.
    Vector2 offset = CalculateOffset(position - content->anchoredPosition);
    position += offset;
    // The offset has put the content back at its end; this lets part of the pull through again.
    // Example: 100 too far right in a view of 400 gives an offset of -100, and RubberDelta of
    // about -48 leaves the content 48 past the end.
    if (movementType == MovementType::Elastic) {
        Vector2 view = ViewSize();
        if (offset.x != 0.0f)
            position.x -= RubberDelta(offset.x, view.x);
        if (offset.y != 0.0f)
            position.y -= RubberDelta(offset.y, view.y);
    }
    SetContentPosition(position);
}

// velocity_ is kept: it is what LateUpdate glides on with.
void ScrollView::OnEndDrag(const PointerEvent&) { dragging_ = false; }

bool ScrollView::CanScroll(int axis) const
{
    if (!(axis == 0 ? horizontal : vertical) || !Ready())
        return false;
    // Half a unit of slack keeps rounding in the layout from making content that fits scrollable.
    return ContentBounds().size()[axis] > ViewSize()[axis] + 0.5f;
}

// A positive amount moves the content left or down, bringing what lies to the right or above into
// view. Ignored during a drag, whose next move would overwrite it.
void ScrollView::Scroll(Vector2 amount)
{
    UiRect* moving = content.get();
    if (dragging_ || !moving || !IsActiveAndEnabled() || !Ready())
        return;
    Vector2 position = moving->anchoredPosition;
    Vector2 view = ViewSize();
    // Where the content lies past an end now (zero inside), per axis.
    Vector2 over = -CalculateOffset(Vector2(0.0f));
    for (glm::length_t a = 0; a < 2; ++a) {
        if (amount[a] == 0.0f || !CanScroll(a))
            continue;
        velocity_[a] = 0.0f;
        float wanted = position[a] - amount[a];
        if (movementType == MovementType::Unrestricted) {
            position[a] = wanted;
            continue;
        }
        // How far past an end the step would take it, ignoring give.
        Vector2 step(0.0f);
        step[a] = wanted - position[a];
        float past = -CalculateOffset(step)[a];
        if (past == 0.0f) {
            position[a] = wanted;
        } else if (movementType == MovementType::Clamped) {
            position[a] = wanted - past;
        } else {
            // The part inside moves freely; the part past the end adds to the pull already
            // there, which gives way as a finger's pull does.
            bool sameEnd = over[a] != 0.0f && (over[a] < 0.0f) == (past < 0.0f);
            // The give already shown is turned back into the pull behind it, so that steps add up
            // as pulls. Example, view 400: a step of 20 past the end shows about 10.7; a second
            // one makes the pull 40, which shows about 20.9 in all.
            float pullBefore = sameEnd ? RubberPull(over[a], view[a]) : 0.0f;
            float overBefore = sameEnd ? over[a] : 0.0f;
            float freely = (wanted - position[a]) - (past - overBefore);
            float pullAfter = pullBefore + (past - overBefore);
            position[a] += freely + (RubberDelta(pullAfter, view[a]) - overBefore);
        }
    }
    SetContentPosition(position);
}

// The target is in screen pixels, the margin in layout units. Returns true when a scroll was asked
// for, false when nothing had to move or could.
bool ScrollView::ScrollToShow(const Rect& target, float margin)
{
    UiRect* view = View();
    if (dragging_ || !view || !content.get() || !IsActiveAndEnabled() || !Ready())
        return false;
    const Rect& port = view->screenRect();
    Vector2 scale = view->pixelScale();
    Vector2 amount(0.0f);
    float lo[2] = {target.x, target.y}, hi[2] = {target.xMax(), target.yMax()};
    float portLo[2] = {port.x, port.y}, portHi[2] = {port.xMax(), port.yMax()};
    for (glm::length_t a = 0; a < 2; ++a) {
        if (!CanScroll(a) || scale[a] <= 0.0f)
            continue;
        float m = margin * scale[a];
        // How far the target sticks out past the viewport's lower (left) and upper (right) edge.
        float low = portLo[a] - (lo[a] - m), high = (hi[a] + m) - portHi[a];
        // A target larger than the viewport shows its top, or its left edge.
        float move = 0.0f;
        if (a == 1)
            move = high > 0.0f ? high : low > 0.0f ? -low : 0.0f;
        else
            move = low > 0.0f ? -low : high > 0.0f ? high : 0.0f;
        // Back to layout units for Scroll. Example: a target 30 pixels above the top edge at scale
        // 2 gives 15, which lowers the content by 15 units.
        amount[a] = move / scale[a];
    }
    if (amount == Vector2(0.0f))
        return false;
    Scroll(amount);
    return true;
}

void ScrollView::PaintIndicator(DrawList& out, const Rect* clip) const
{
    if (sinceMoved_ >= kIndicatorHold + kIndicatorFade || !Ready())
        return;
    // Full strength during the hold, then a straight fade to nothing.
    float fade = sinceMoved_ <= kIndicatorHold ? 1.0f : 1.0f - (sinceMoved_ - kIndicatorHold) / kIndicatorFade;
    UiRect* view = View();
    const Rect& screen = view->screenRect();
    float scale = view->pixelScale().x;
    Bounds b = ContentBounds();
    Vector2 viewSize = ViewSize();
    constexpr float kThickness = 3.0f, kInset = 2.0f, kShortest = 24.0f;
    for (int axis = 0; axis < 2; ++axis) {
        if (!CanScroll(axis))
            continue;
        float length = axis == 0 ? screen.width : screen.height;
        float share = std::clamp(viewSize[axis] / b.size()[axis], 0.0f, 1.0f);
        // The bar takes the share of the track that the view has of the content, 400 of 1000
        // giving 0.4, but does not shrink below kShortest, so it stays visible on very long lists.
        float bar = std::max(kShortest * scale, length * share);
        // Clamped, since content pulled past an end reads below 0 or above 1 and would push the
        // bar off its track.
        float t = std::clamp(NormalizedOnAxis(axis), 0.0f, 1.0f);
        DrawQuad quad;
        quad.color = theme::kSecondaryText;
        quad.color.a = 0.6f * fade;
        quad.cornerRadius = kThickness * scale * 0.5f;
        if (axis == 1)
            quad.rect = {screen.xMax() - (kInset + kThickness) * scale, screen.y + (length - bar) * t,
                         kThickness * scale, bar};
        else
            quad.rect = {screen.x + (length - bar) * t, screen.y + kInset * scale, bar, kThickness * scale};
        out.AddQuad(quad, clip);
    }
}

void ScrollView::OnDisable()
{
    // Ends a drag cut short by deactivation; the content would otherwise stay held, with no glide
    // or spring, after the view comes back.
    dragging_ = false;
    velocity_ = Vector2(0.0f);
}

void ScrollView::LateUpdate(float deltaTime)
{
    UiRect* moving = content.get();
    if (!moving || !View())
        return;
    // Comes before the time check, so a waiting position is applied even in a frame of zero
    // length. If layout has still not run, SetNormalizedOnAxis puts the value back to wait.
    for (int axis = 0; axis < 2; ++axis)
        if (hasPending_[axis]) {
            float value = pending_[axis];
            hasPending_[axis] = false;
            SetNormalizedOnAxis(axis, value);
        }
    if (deltaTime <= 0.0f)
        return;
    Vector2 offset = CalculateOffset(Vector2(0.0f));
    if (!dragging_ && (offset != Vector2(0.0f) || velocity_ != Vector2(0.0f))) {
        Vector2 position = moving->anchoredPosition;
        for (glm::length_t a = 0; a < 2; ++a) {
            if (movementType == MovementType::Elastic && offset[a] != 0.0f) {
                // Close enough: finishes exactly on the end, as the spring alone would keep
                // creeping towards it.
                if (std::abs(offset[a]) < 0.01f) {
                    position[a] += offset[a];
                    velocity_[a] = 0.0f;
                    continue;
                }
                float speed = velocity_[a];
                // The spring starts from the speed of the glide, so content that runs past its end
                // slows and returns without a jerk.
                position[a] = SmoothDamp(position[a], position[a] + offset[a], speed, elasticity, deltaTime);
                if (std::abs(speed) < 1.0f)
                    speed = 0.0f;
                velocity_[a] = speed;
            } else if (inertia) {
                // The rate is the part of the speed left after one second, whatever the frame
                // rate. With a rate of 0.25, 800 units a second become 400 after half a second.
                velocity_[a] *= std::pow(decelerationRate, deltaTime);
                if (std::abs(velocity_[a]) < 1.0f)
                    velocity_[a] = 0.0f;
                position[a] += velocity_[a] * deltaTime;
            } else {
                velocity_[a] = 0.0f;
            }
        }
        // Checks the position about to be set, so a glide stops at the end within this same frame.
        if (movementType == MovementType::Clamped)
            position += CalculateOffset(position - moving->anchoredPosition);
        SetContentPosition(position);
    }
    if (dragging_ && inertia) {
        // previousPosition_ still holds the last recorded position here; it must not be updated
        // before this.
        Vector2 moved = (moving->anchoredPosition - previousPosition_) / deltaTime;
        // Moves the measured speed part of the way to the latest one, evening out jerky fingers:
        // 20 percent in a frame of 0.02 seconds. The cap keeps frames longer than 0.1 seconds from
        // overshooting.
        velocity_ += (moved - velocity_) * std::min(1.0f, deltaTime * 10.0f);
    }
    Vector2 normalized = normalizedPosition();
    Vector2 contentSize = ContentBounds().size();
    // A negative previous size marks that nothing has been recorded yet, so the first placement
    // does not bring up the indicator.
    if (moving->anchoredPosition != previousPosition_ && previousContentSize_.x >= 0.0f)
        sinceMoved_ = 0.0f;
    else
        sinceMoved_ += deltaTime;
    if (moving->anchoredPosition != previousPosition_ || contentSize != previousContentSize_ ||
        normalized != previousNormalized_) {
        bool first = previousContentSize_.x < 0.0f;
        previousPosition_ = moving->anchoredPosition;
        previousContentSize_ = contentSize;
        previousNormalized_ = normalized;
        // Called last, after the new values are stored: if a listener moves the content, the next
        // frame sees that as a further change. The first recording is silent.
        if (!first)
            onValueChanged.Invoke(normalized);
    }
}

} // namespace velmoro
