/*
 * Runs a small per-frame state machine that turns raw touches into listener callbacks. Update
 * measures the screen, and Step then handles a release, samples and classifies while no gesture is
 * active, and reports the active one. The two touch samples and currentGesture carry the state
 * from frame to frame, and a release clears them. The On... methods pass each result through
 * Dispatch to the registered listeners. The order inside Step matters: a gesture classified in a
 * frame is reported in that same frame, and previousGesture is updated only afterwards.
 */
#include "TouchGesturesDetector.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/ui/UiSystem.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

namespace {

using Gestures = TouchGesturesDetector::Gestures;

// The angle between two vectors in degrees, 0 to 180; 0 when either is (nearly) zero.
float Angle(Vector2 a, Vector2 b)
{
    // One square root of the product of both squared lengths gives the product of the lengths, the
    // divisor that turns the dot product into a cosine.
    const float d = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
    if (d < 1e-15f)
        return 0.0f;
    // Rounding can push the quotient just past 1 or -1, where acos returns NaN, hence the clamp.
    // The factor is 180 / pi, for degrees.
    return std::acos(std::clamp(glm::dot(a, b) / d, -1.0f, 1.0f)) * 57.29578f;
}

// Positive when b lies counter-clockwise from a; a zero cross product counts as positive.
float SignedAngle(Vector2 a, Vector2 b)
{
    // For a = (1, 0) and b = (0, 1) the cross product is 1, so the result is +90; with the two
    // swapped it is -90.
    const float cross = a.x * b.y - a.y * b.x;
    return cross < 0.0f ? -Angle(a, b) : Angle(a, b);
}

float Distance(Vector2 a, Vector2 b) { return glm::length(a - b); }

bool IsSingleDrag(Gestures gesture)
{
    return gesture == Gestures::SingleTouchDrag_X || gesture == Gestures::SingleTouchDrag_Y ||
        gesture == Gestures::SingleTouchDrag_Both;
}

bool Moved(const Touch& touch) { return touch.phase == TouchPhase::Moved; }

} // namespace

void TouchGesturesDetector::RegisterGesturesEventHandler(ITouchGesturesHandler& handler)
{
    if (!enabled())
        SetEnabled(true);
    // Duplicates are not filtered: a listener registered twice is called twice per dispatch and
    // has to be unregistered twice.
    registeredHandlers.emplace_back(&handler);
}

void TouchGesturesDetector::UnregisterGesturesEventHandler(ITouchGesturesHandler& handler)
{
    // Compares by address and removes only the first match; an unknown handler changes nothing.
    auto it = std::find_if(registeredHandlers.begin(), registeredHandlers.end(),
                           [&](const Ref<ITouchGesturesHandler>& entry) { return entry.get() == &handler; });
    if (it != registeredHandlers.end())
        registeredHandlers.erase(it);
    // An entry whose listener is gone still counts here, so it keeps the detector enabled.
    if (registeredHandlers.empty() && enabled())
        SetEnabled(false);
}

void TouchGesturesDetector::Awake()
{
    if (const InputState* input = engine().services().TryGet<InputState>())
        MeasureScreen(*input);
}

void TouchGesturesDetector::MeasureScreen(const InputState& input)
{
    // The diagonal is taken once; turning the phone does not change it. The shell may report
    // the size only from its first frame on, so it is taken at the first frame that has one.
    if (screen_diagonal_size > 0.0f || input.screenSize.x <= 0.0f || input.screenSize.y <= 0.0f)
        return;
    screen_diagonal_size = std::sqrt(input.screenSize.x * input.screenSize.x + input.screenSize.y * input.screenSize.y);
    // With a diagonal of 2000 pixels this is 0.0005, so a 20 pixel move at speed 10 is reported as
    // 0.1. Until a size is known the factor is 0, and so are the reported values.
    screen_pixel_kaef = 1.0f / screen_diagonal_size;
}

void TouchGesturesDetector::Update()
{
    if (const InputState* input = engine().services().TryGet<InputState>()) {
        // Measured before Step because the sampling thresholds and the reported values both depend
        // on the diagonal.
        MeasureScreen(*input);
        Step(*input);
    }
}

void TouchGesturesDetector::Step(const InputState& input)
{
    if (registeredHandlers.empty())
        return;

    // Handled before the selected-control check, so listeners get their end calls even when a
    // control is selected. OnEndAnyTouchGesture goes out on a release even if no gesture was
    // recognised, and after OnEndSingleDrag when a one-finger drag ends.
    if (input.primaryReleased) {
        initial_touches.reset();
        next_touches.reset();
        // Must be tested before currentGesture is reset on the way out of this block.
        if (IsSingleDrag(currentGesture))
            OnEndSingleTouchDrag();
        currentGesture = Gestures::noInputDetected;
        OnEndAnyTouchGesture();
    }

    // A finger on a selected control (a button, a field) is the toolkit's, not a gesture.
    if (input.touchCount() > 0)
        if (const UiSystem* ui = engine().services().TryGet<UiSystem>(); ui && ui->currentSelected())
            return;

    if (currentGesture == Gestures::noInputDetected)
        TakeSamples(input);
    Report(input);
    // Stays after Report: OnSingleTouchDragGesture compares against the previous frame's gesture
    // to tell whether a drag has just begun.
    previousGesture = currentGesture;
}

// Moves one stage per call: first sample, second sample, then Classify in a later frame. Frames
// with no moving finger, or with three or more fingers, leave the samples as they are.
void TouchGesturesDetector::TakeSamples(const InputState& input)
{
    const int count = input.touchCount();
    if (count == 1 && Moved(input.GetTouch(0))) {
        const Touch& touch = input.GetTouch(0);
        if (!initial_touches || initial_touches->empty()) {
            initial_touches = std::vector<Touch>{touch};
        } else if (!next_touches) {
            // Measured from the first sample, not from the previous frame, so a slow drag adds up
            // until it counts. A 2000 pixel diagonal needs 60 pixels.
            if (Distance((*initial_touches)[0].position, touch.position) >= screen_diagonal_size * 0.03f)
                next_touches = std::vector<Touch>{touch};
        } else {
            Classify(input);
            return;
        }
    }
    if (count != 2 || !(Moved(input.GetTouch(0)) || Moved(input.GetTouch(1))))
        return;
    // A one-finger sample is thrown away when a second finger joins.
    if (initial_touches && initial_touches->size() == 1)
        initial_touches.reset();
    // Classify reads two touches from each sample when two fingers are down, so a one-touch sample
    // must not survive to that point.
    if (next_touches && next_touches->size() == 1)
        next_touches.reset();
    const Touch& t0 = input.GetTouch(0);
    const Touch& t1 = input.GetTouch(1);
    if (!initial_touches) {
        initial_touches = std::vector<Touch>{t0, t1};
    } else if (!next_touches) {
        // The sum may come from one finger alone; a 2000 pixel diagonal needs 100 pixels in total.
        const float travel = Distance((*initial_touches)[0].position, t0.position) +
            Distance((*initial_touches)[1].position, t1.position);
        if (travel >= screen_diagonal_size * 0.05f)
            next_touches = std::vector<Touch>{t0, t1};
    } else {
        Classify(input);
    }
}

// Needs both samples taken, each with at least as many touches as there are fingers down, which
// TakeSamples ensures.
void TouchGesturesDetector::Classify(const InputState& input)
{
    if (input.touchCount() == 1) {
        if (!ignoreOtherActionsForSingleTouch) {
            currentGesture = Gestures::SingleTouchDrag_Both;
        } else {
            const float dx = std::abs((*initial_touches)[0].position.x - (*next_touches)[0].position.x);
            const float dy = std::abs((*initial_touches)[0].position.y - (*next_touches)[0].position.y);
            // Equal travel on both axes counts as Y.
            currentGesture = dx > dy ? Gestures::SingleTouchDrag_X : Gestures::SingleTouchDrag_Y;
        }
        return;
    }
    const Vector2 i0 = (*initial_touches)[0].position, i1 = (*initial_touches)[1].position;
    const Vector2 n0 = (*next_touches)[0].position, n1 = (*next_touches)[1].position;
    const float travelAngle = Angle(i0 - n0, i1 - n1); // between the two fingers' paths
    const float turnAngle = Angle(i0 - i1, n0 - n1); // how far the line through both turned
    const float startSpan = glm::length(i0 - i1);
    const float endSpan = glm::length(n0 - n1);
    // Tested first, so fingers moving the same way are a drag even if their span changes. A finger
    // that stayed put has a zero path, for which Angle gives 0, and this too is a drag. Spreading
    // fingers from x = 0 and 100 to x = -20 and 120 gives 180 degrees between paths, no turn and a
    // span change of 40 against the required 10: a pinch. What fits neither test is a rotation.
    if (travelAngle <= 30.0f)
        currentGesture = Gestures::MultiTochDragGesture;
    else if (turnAngle <= 20.0f && std::abs(startSpan - endSpan) >= 0.1f * startSpan)
        currentGesture = Gestures::PinchGesture;
    else
        currentGesture = Gestures::MultiTochRotateAroundGesture;
}

void TouchGesturesDetector::Report(const InputState& input)
{
    const int count = input.touchCount();
    switch (currentGesture) {
    case Gestures::noInputDetected: break;
    case Gestures::MultiTochDragGesture:
        if (count == 2) {
            const Vector2 mean = (input.GetTouch(0).deltaPosition + input.GetTouch(1).deltaPosition) * 0.5f;
            OnMultiTouchDragGesture(mean * multiTouchDragSpeed * screen_pixel_kaef);
        }
        break;
    case Gestures::PinchGesture:
        if (count == 2) {
            // Only a two-finger classification leads here, so next_touches holds two touches. The
            // old span is read before they are overwritten, making each report the change since
            // the last one, positive when the fingers part. The first report measures from the
            // second sample.
            std::vector<Touch>& previous = *next_touches;
            const float previousSpan = Distance(previous[0].position, previous[1].position);
            const float currentSpan = Distance(input.GetTouch(0).position, input.GetTouch(1).position);
            previous[0] = input.GetTouch(0);
            previous[1] = input.GetTouch(1);
            OnPinchZoomGesture((currentSpan - previousSpan) * pinchSpeed * screen_pixel_kaef);
        }
        break;
    case Gestures::SingleTouchDrag_X:
        if (count == 1)
            OnSingleTouchDragGesture(
                {input.GetTouch(0).deltaPosition.x * singleTouchDragSpeed * screen_pixel_kaef, 0.0f}, false);
        break;
    case Gestures::SingleTouchDrag_Y:
        if (count == 1)
            OnSingleTouchDragGesture(
                {0.0f, input.GetTouch(0).deltaPosition.y * singleTouchDragSpeed * screen_pixel_kaef}, false);
        break;
    case Gestures::SingleTouchDrag_Both:
        if (count == 1)
            OnSingleTouchDragGesture(input.GetTouch(0).deltaPosition * singleTouchDragSpeed * screen_pixel_kaef, false);
        break;
    case Gestures::MultiTochRotateAroundGesture:
        if (count == 2) {
            std::vector<Touch>& previous = *next_touches;
            const Vector2 from = previous[0].position - previous[1].position;
            const Vector2 to = input.GetTouch(0).position - input.GetTouch(1).position;
            previous[0] = input.GetTouch(0);
            previous[1] = input.GetTouch(1);
            Log::Info("Roate_Y");
            // The minus sign flips the direction: with a 2000 pixel diagonal and speed 10, a turn
            // of +2 degrees is reported as -0.1.
            OnRotateAroundTouchGesture(SignedAngle(from, to) * -10.0f * multiTouchAroundRotationSpeed *
                                       screen_pixel_kaef);
        }
        break;
    }
}

template <class Call>
void TouchGesturesDetector::Dispatch(Call call)
{
    // Walks the listeners present when the dispatch began, by index, so that a listener which
    // registers or unregisters from inside its callback cannot invalidate the walk.
    const std::size_t count = registeredHandlers.size();
    // The second bound ends the walk early if callbacks shrink the list below the starting count.
    for (std::size_t i = 0; i < count && i < registeredHandlers.size(); ++i) {
        // Copied, not referenced, because a registration inside the callback may reallocate the
        // vector.
        Ref<ITouchGesturesHandler> entry = registeredHandlers[i];
        if (ITouchGesturesHandler* handler = entry.get())
            call(*handler);
    }
}

void TouchGesturesDetector::OnMultiTouchDragGesture(Vector2 value)
{
    Dispatch([&](ITouchGesturesHandler& h) { h.OnMultiTouchDragGesture(value); });
}

void TouchGesturesDetector::OnSingleTouchDragGesture(Vector2 value, bool isFirstDrag)
{
    // Report passes false, so the flag comes from previousGesture: true in the frame the drag is
    // classified, false in the drag frames that follow.
    const bool first = isFirstDrag || !IsSingleDrag(previousGesture);
    Dispatch([&](ITouchGesturesHandler& h) { h.OnSingleTouchDragGesture(value, first); });
}

void TouchGesturesDetector::OnEndSingleTouchDrag()
{
    Dispatch([](ITouchGesturesHandler& h) { h.OnEndSingleDrag(); });
}

void TouchGesturesDetector::OnEndAnyTouchGesture()
{
    Dispatch([](ITouchGesturesHandler& h) { h.OnEndAnyTouchGesture(); });
}

void TouchGesturesDetector::OnPinchZoomGesture(float value)
{
    Dispatch([&](ITouchGesturesHandler& h) { h.OnPinchZoomGesture(value); });
}

void TouchGesturesDetector::OnRotateAroundTouchGesture(float value)
{
    Dispatch([&](ITouchGesturesHandler& h) { h.OnRotateAroundGesture(value); });
}

} // namespace velmoro
