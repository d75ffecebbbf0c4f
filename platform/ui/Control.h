#pragma once

// The base of the controls that take input: buttons, toggles, input fields. A control has an
// interactable flag (an alpha group around it can also switch it off), a colour set that tints
// its target graphic by state, and takes part in the toolkit's current selection: pressing an
// interactable control makes it the selected one; pressing anything else clears it.
//
// States, first match wins: disabled (not interactable), pressed (a finger is down on it and
// still over it), selected, highlighted (a finger is over it), normal.

#include "platform/ui/ColorSet.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/UiComponent.h"

namespace velmoro {

class UiGraphic;
class UiSystem;

class Control : public UiComponent,
                public PointerDownReceiver,
                public PointerUpReceiver,
                public PointerEnterReceiver,
                public PointerExitReceiver {
public:
    enum class State { Normal, Highlighted, Pressed, Selected, Disabled };

    ColorSet colors;
    Ref<UiGraphic> targetGraphic; // weak; none: the control tints nothing

    UiRole role() const override { return UiRole::Control; }

    bool interactable() const { return interactable_; }
    void SetInteractable(bool interactable);
    // Own flag, and no alpha group around it that says otherwise (as of the last layout pass).
    bool IsInteractable() const { return interactable_ && groupsAllow_; }

    State state() const;
    bool isPressed() const { return pressed_ && inside_; }
    bool isSelected() const { return selected_; }
    // Makes this control the toolkit's current selection.
    void Select();

    // The tint that the colour set gives the current state, before fading.
    Color TargetTint() const;

    // Called by the toolkit when the current selection moves to or from this control.
    virtual void OnSelect() { selected_ = true; }
    virtual void OnDeselect() { selected_ = false; }

    void OnPointerDown(const PointerEvent& event) override;
    void OnPointerUp(const PointerEvent& event) override;
    void OnPointerEnter(const PointerEvent& event) override;
    void OnPointerExit(const PointerEvent& event) override;

protected:
    Control() = default;
    Control(const Control& other);

    void Start() override;
    void Update() override;
    void OnDisable() override;

    UiSystem* ui() const;

private:
    friend class UiLayout;
    void ApplyTint(bool instant);

    bool interactable_ = true;
    bool groupsAllow_ = true;
    bool pressed_ = false;
    bool inside_ = false;
    bool selected_ = false;
    Color fadeFrom_ = Color::White();
    Color fadeTo_ = Color::White();
    float fadeElapsed_ = 0.0f;
};

} // namespace velmoro
