/*
 * Runs in two modes: while pressed, Update limits the view's position, derives the page from the
 * drag's direction and raises onPageTurned; otherwise it eases the view to that page and moves the
 * dot. The event is static, so a turn reaches PageTuned of each subscribed pager still alive,
 * which switches its help texts. Start measures the step between pages that both modes calculate
 * with.
 */
#include "ScrollPageturner.h"

#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiRect.h"

#include <algorithm>

namespace velmoro {

void ScrollPageturner::PageTurnedEvent::Subscribe(ScrollPageturner& owner, Listener listener)
{
    listeners.emplace_back(Ref<ScrollPageturner>(&owner), std::move(listener));
}

void ScrollPageturner::PageTurnedEvent::Invoke(int page)
{
    // A pager removed from the scene no longer hears the event.
    std::erase_if(listeners, [](const auto& entry) { return entry.first.get() == nullptr; });
    // Iterates over a copy, so a listener that subscribes during the call cannot invalidate the
    // loop; owners are checked again because an earlier listener may have removed one.
    auto calls = listeners;
    for (const auto& [owner, listener] : calls)
        if (owner.get() && listener)
            listener(page);
}

void ScrollPageturner::Start()
{
    scrollRect_ = object().GetComponent<ScrollView>();
    ScrollView* scroll = scrollRect_.get();
    const std::size_t pages = scroll && scroll->content.get() ? scroll->content->object().childCount() : 0;
    // The help has three pages; a single page would have no step at all.
    deltaSize_ = pages >= 2 ? 1.0f / static_cast<float>(pages - 1) : 1.0f;
}

void ScrollPageturner::OnEnable()
{
    // The listener list outlives disabling, so subscribing on each enable would run PageTuned
    // several times per turn.
    if (!subscribed_) {
        onPageTurned.Subscribe(*this, WeakAction(this, &ScrollPageturner::PageTuned));
        subscribed_ = true;
    }
    if (ScrollView* scroll = scrollRect_.get())
        scroll->SetHorizontalNormalizedPosition(0.0f);
    page_ = 0;
    // The first page shows at once with its own text and dot, not those of the page the help
    // was left on.
    PageTuned(page_);
    MoveDot();
}

void ScrollPageturner::Update()
{
    ScrollView* scroll = scrollRect_.get();
    if (!scroll)
        return;
    const InputState* input = engine().services().TryGet<InputState>();
    if (input) {
        if (!input->touches.empty() && input->touches.front().phase == TouchPhase::Began) {
            lastScrollValue_ = scroll->horizontalNormalizedPosition();
            pressed_ = true;
        }
        if (input->primaryReleased)
            pressed_ = false;
    }
    if (pressed_) {
        float position = std::clamp(scroll->horizontalNormalizedPosition(), -0.015f, 1.015f);
        scroll->SetHorizontalNormalizedPosition(position);
        const float diff = position - lastScrollValue_;
        // A drag past 5% of a step turns the page. With a step of 0.5, moving from 0 to 0.03 gives
        // (0.03 + 0.475) / 0.5 = 1.01, page 1; moving back from 0.5 to 0.47 gives (0.47 + 0.025) /
        // 0.5 = 0.99, page 0.
        const float bias = diff >= 0.0f ? 0.95f : 0.05f;
        page_ = std::clamp(static_cast<int>((position + deltaSize_ * bias) / deltaSize_), 0, 5);
        onPageTurned.Invoke(page_);
    } else {
        const float current = scroll->horizontalNormalizedPosition();
        // Capped at 1 so that a frame longer than 0.05 s lands on the page instead of overshooting
        // it.
        const float factor = std::min(1.0f, 20.0f * static_cast<float>(engine().deltaTime()));
        scroll->SetHorizontalNormalizedPosition(current + (deltaSize_ * static_cast<float>(page_) - current) * factor);
        MoveDot();
    }
}

void ScrollPageturner::MoveDot()
{
    SceneObject* dots = VELMORO_NEED(Dotes);
    SceneObject* highlight = VELMORO_NEED(dote);
    if (!dots || !highlight || static_cast<std::size_t>(page_) >= dots->childCount())
        return;
    SceneObject* target = dots->GetChild(static_cast<std::size_t>(page_));
    if (highlight->parent() != target)
        highlight->SetParent(target, false);
    if (auto* rect = highlight->GetComponent<UiRect>())
        rect->anchoredPosition = Vector2(0.0f);
    highlight->transform().localPosition = Vector3(0.0f);
}

void ScrollPageturner::PageTuned(int page)
{
    SceneObject* texts = VELMORO_NEED(HelpTexts);
    // An out-of-range page leaves the current text showing rather than hiding all three.
    if (!texts || page < 0 || page > 2)
        return;
    for (std::size_t i = 0; i < texts->childCount() && i < 3; ++i)
        texts->GetChild(i)->SetActive(static_cast<int>(i) == page);
}

} // namespace velmoro
