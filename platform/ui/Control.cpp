/*
 * Turns pointer and selection events into a state, and the state into a tint that fades on the
 * target graphic. The pointer handlers only set flags and call ApplyTint; state() derives the
 * state from those flags, and Update carries the fade on. Selection belongs to UiSystem: this code
 * asks it for a change, and selected_ moves only through OnSelect and OnDeselect.
 */
#include "Control.h"

#include "platform/Engine.h"
#include "platform/ui/UiGraphic.h"
#include "platform/ui/UiSystem.h"

#include <algorithm>

namespace velmoro {

// Members left out of this list take their defaults, so groupsAllow_ is true and the fade starts
// from white.
Control::Control(const Control& other)
    : UiComponent(other),
      PointerDownReceiver(other),
      PointerUpReceiver(other),
      PointerEnterReceiver(other),
      PointerExitReceiver(other),
      colors(other.colors),
      targetGraphic(other.targetGraphic),
      interactable_(other.interactable_)
{
    // A copy starts untouched: not pressed, not selected.
}

UiSystem* Control::ui() const { return engine().services().TryGet<UiSystem>(); }

void Control::SetInteractable(bool interactable)
{
    if (interactable_ == interactable)
        return;
    interactable_ = interactable;
    // A control that can't be used gives up the selection too.
    if (!interactable && selected_)
        if (UiSystem* system = ui())
            system->SetSelected(nullptr);
}

Control::State Control::state() const
{
    if (!IsInteractable())
        return State::Disabled;
    // Sliding off clears inside_ but not pressed_, so sliding back before the release shows the
    // pressed state again.
    if (pressed_ && inside_)
        return State::Pressed;
    if (selected_)
        return State::Selected;
    if (inside_)
        return State::Highlighted;
    return State::Normal;
}

Color Control::TargetTint() const
{
    Color c;
    switch (state()) {
    case State::Normal: c = colors.normalColor; break;
    case State::Highlighted: c = colors.highlightedColor; break;
    case State::Pressed: c = colors.pressedColor; break;
    case State::Selected: c = colors.selectedColor; break;
    case State::Disabled: c = colors.disabledColor; break;
    }
    // The multiplier scales alpha as well: an alpha of 0.5 with a multiplier of 2 gives 1.
    float m = colors.colorMultiplier;
    return {c.r * m, c.g * m, c.b * m, c.a * m};
}

void Control::Select()
{
    if (UiSystem* system = ui())
        system->SetSelected(&object());
}

void Control::OnPointerDown(const PointerEvent&)
{
    if (!IsInteractable())
        return;
    pressed_ = true;
    // Pressed needs both flags, so a press counts even if no enter event came first.
    inside_ = true;
    Select();
    ApplyTint(false);
}

void Control::OnPointerUp(const PointerEvent&)
{
    pressed_ = false;
    ApplyTint(false);
}

void Control::OnPointerEnter(const PointerEvent&)
{
    inside_ = true;
    ApplyTint(false);
}

void Control::OnPointerExit(const PointerEvent&)
{
    inside_ = false;
    ApplyTint(false);
}

void Control::Start() { ApplyTint(true); }

void Control::Update() { ApplyTint(false); }

void Control::OnDisable()
{
    pressed_ = false;
    inside_ = false;
    if (selected_)
        if (UiSystem* system = ui())
            system->SetSelected(nullptr);
}

void Control::ApplyTint(bool instant)
{
    Color target = TargetTint();
    if (!(target == fadeTo_)) {
        UiGraphic* graphic = targetGraphic.get();
        // Starts from the tint now on the graphic, so a change in the middle of a fade doesn't
        // jump.
        fadeFrom_ = graphic ? graphic->tint() : fadeTo_;
        fadeTo_ = target;
        fadeElapsed_ = 0.0f;
    } else if (!instant) {
        fadeElapsed_ += static_cast<float>(engine().deltaTime());
    }
    UiGraphic* graphic = targetGraphic.get();
    if (!graphic)
        return;
    float duration = colors.fadeDuration;
    // Testing for a duration of zero or less here also keeps the division below valid.
    if (instant || duration <= 0.0f || fadeElapsed_ >= duration) {
        graphic->SetTint(fadeTo_);
        return;
    }
    // For example, 0.05 s into a 0.1 s fade t is 0.5, so a channel going from 1.0 to 0.8 shows
    // 0.9.
    float t = std::clamp(fadeElapsed_ / duration, 0.0f, 1.0f);
    graphic->SetTint({fadeFrom_.r + (fadeTo_.r - fadeFrom_.r) * t, fadeFrom_.g + (fadeTo_.g - fadeFrom_.g) * t,
                      fadeFrom_.b + (fadeTo_.b - fadeFrom_.b) * t, fadeFrom_.a + (fadeTo_.a - fadeFrom_.a) * t});
}

} // namespace velmoro
