// The pop-up: a centred card over a dimmed window, with an optional picture, the message, one
// primary button and the close control (x) top right when asked for.

#include "platform/SceneObject.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

PopUp BuildPopUp(SceneObject& canvas)
{
    PopUp parts;
    RawImage* dim = ui::CreateImage(canvas, "PopUpObject", theme::kDim);
    R(*dim).Stretch();
    // Announced as it comes, by its message.
    dim->object().AddComponent<Accessible>(AccessibleRole::Alert);
    RawImage* card = ui::CreateImage(dim->object(), "Card", theme::kBackground);
    card->cornerRadius = 16;
    R(*card).sizeDelta = {theme::kWidth - 64, 0};
    auto* column = card->object().AddComponent<VerticalLayoutGroup>();
    column->padding = {24, 24, 28, 24};
    column->spacing = 16;
    column->childAlignment = TextAlign::UpperCenter;
    column->childControlWidth = false;
    column->childControlHeight = true;
    card->object().AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    parts.picture = ui::CreateImage(card->object(), "PopUpImage", theme::kBackground);
    parts.picture->raycastTarget = false;
    // The column sets its children's heights: the picture's is its native one (the pop-up's
    // pictures are drawn at 128 px, and the pop-up sets its native size when it shows one).
    parts.picture->object().AddComponent<LayoutSizeHint>()->preferredHeight = 128;
    parts.text =
        Label(card->object(), "PopUpText", "", theme::kSubtitleSize, theme::kAccent, false, TextAlign::UpperCenter);
    // As wide as the card leaves between two close controls, so that a message without a
    // picture never runs under the close control in the top right corner.
    constexpr float kCloseRoom = 8 + theme::kTouchSize;
    R(*parts.text).sizeDelta = {theme::kWidth - 64 - 2 * kCloseRoom, 0};
    parts.button = ui::CreateButton(card->object(), "PopUpButton", "Ok");
    parts.button->shortcut = Button::KeyShortcut::Confirm;
    R(*parts.button).sizeDelta = {220, 48};
    parts.button->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48;
    parts.close = IconButton(card->object(), "PopUpCloseButton", icons::Close(theme::kAccent), "Close");
    parts.close->shortcut = Button::KeyShortcut::Back;
    parts.close->object().AddComponent<LayoutSizeHint>()->ignoreLayout = true;
    R(*parts.close).Place({1, 1}, {-8, -8}, {theme::kTouchSize, theme::kTouchSize});
    parts.close->object().SetActive(false);

    parts.noConnection = icons::NoConnection(theme::kAccent);
    parts.logIn = icons::LogIn(theme::kAccent);
    parts.root = &dim->object();
    dim->object().SetActive(false);
    return parts;
}

} // namespace velmoro::scene
