#pragma once

// A button: a press and a release on it call its click listeners, while it is interactable.
// onClick keeps the listeners configured with the scene apart from those that code adds
// (UiEvent.h): code re-wires a button with RemoveAllListeners and AddListener.

#include "platform/ui/Control.h"
#include "platform/ui/UiEvent.h"

namespace velmoro {

class Button final : public Control, public PointerClickReceiver {
public:
    // The key that presses the button while it shows and nothing covers it (UiSystem.h):
    // Enter a pop-up's action, Escape a back arrow or a close control.
    enum class KeyShortcut { None, Confirm, Back };

    UiEvent<> onClick;
    KeyShortcut shortcut = KeyShortcut::None;

    void OnPointerClick(const PointerEvent& event) override;
    // Clicks the button as a tap would (when active and interactable).
    void Press();
};

} // namespace velmoro
