#pragma once

// An on/off control. A tap flips it. Its change listeners are called whenever the state
// changes, whether a tap or code changed it; SetIsOnWithoutNotify changes it silently.
// The check graphic's object is shown while the toggle is on.

#include "platform/ui/Control.h"
#include "platform/ui/UiEvent.h"

namespace velmoro {

class SceneObject;

class Toggle final : public Control, public PointerClickReceiver {
public:
    UiEvent<bool> onValueChanged;
    Ref<SceneObject> graphic; // weak; shown while on

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    void OnPointerClick(const PointerEvent& event) override;

protected:
    void Awake() override;

private:
    void ShowGraphic();
    bool isOn_ = false;
};

} // namespace velmoro
