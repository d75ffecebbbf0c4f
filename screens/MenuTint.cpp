/*
 * Each frame, picks one ink for icon and caption from the brightness of the button's normal
 * colour, so a swapped colour set needs no notification.
 */
#include "MenuTint.h"

#include "platform/Need.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"

namespace velmoro {

void MenuTint::Update()
{
    Button* owner = VELMORO_NEED(button);
    if (!owner)
        return;
    const Color base = owner->colors.normalColor;
    // Weighted brightness: full green gives 0.587, light; full red 0.299, dark.
    const bool dark = 0.299f * base.r + 0.587f * base.g + 0.114f * base.b < 0.5f;
    const Color ink = dark ? theme::kBackground : theme::kAccent;
    if (RawImage* image = VELMORO_NEED(icon))
        image->color = ink;
    if (TextLabel* label = VELMORO_NEED(caption))
        label->color = ink;
}

} // namespace velmoro
