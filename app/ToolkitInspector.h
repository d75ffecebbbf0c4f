#pragma once

// Answers the driver's questions about an object from the UI toolkit: its screen rect as of the
// last layout pass, the text of its label or input field (bullets for a password), whether its
// control is interactable, and a toggle's state.

#include "platform/UiInspector.h"

namespace velmoro {

class UiSystem;

class ToolkitInspector final : public UiInspector {
public:
    explicit ToolkitInspector(const UiSystem& ui) : ui_(ui) {}
    UiObjectInfo Inspect(const SceneObject& object) const override;

private:
    const UiSystem& ui_; // not owned
};

} // namespace velmoro
