#pragma once

// Keeps a bottom-menu button's icon and caption readable on whatever colour set the screen
// controller gives the button: the accent on the idle white, white on the current accent.

#include "platform/Component.h"
#include "platform/Object.h"

namespace velmoro {

class Button;
class RawImage;
class TextLabel;

class MenuTint final : public Component {
public:
    // Weak: the button and its own icon and caption.
    Ref<Button> button;
    Ref<RawImage> icon;
    Ref<TextLabel> caption;

protected:
    void Update() override;
};

} // namespace velmoro
