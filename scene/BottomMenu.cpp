// The bottom menu: four buttons (home, catalogue, profile, settings) across the frame's foot,
// each an icon over a short label, under a thin line.

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

BottomMenu BuildBottomMenu(SceneObject& canvas)
{
    BottomMenu parts;
    RawImage* menu = ui::CreateImage(canvas, "BottomMenu", theme::kBackground);
    UiRect& rect = R(*menu);
    rect.SetAnchors({0, 0}, {1, 0});
    rect.pivot = {0.5f, 0};
    rect.sizeDelta = {0, theme::kMenuHeight};
    RawImage* line = ui::CreateImage(menu->object(), "Line", theme::kLine);
    R(*line).SetAnchors({0, 1}, {1, 1});
    R(*line).pivot = {0.5f, 1};
    R(*line).sizeDelta = {0, 1};
    struct Item {
        const char* name;
        const char* caption;
        TexturePtr icon;
        BottomMenu::Entry* entry;
    };
    const Item items[] = {{"HomeButton", "Home", icons::Home(theme::kBackground), &parts.home},
                          {"CategoriesButton", "Catalogue", icons::Catalogue(theme::kBackground), &parts.catalogue},
                          {"ProfileButton", "Profile", icons::Profile(theme::kBackground), &parts.profile},
                          {"SettingsButton", "Settings", icons::Settings(theme::kBackground), &parts.settings}};
    for (int i = 0; i < 4; ++i) {
        RawImage* area = ui::CreateImage(menu->object(), items[i].name, theme::kBackground);
        R(*area).SetAnchors({0.25f * static_cast<float>(i), 0}, {0.25f * static_cast<float>(i + 1), 1});
        R(*area).sizeDelta = {0, -1};
        R(*area).anchoredPosition = {0, -0.5f};
        auto* button = area->object().AddComponent<Button>();
        button->targetGraphic = area;
        // The icon is drawn white and tinted; the tint and the caption's colour follow the
        // button's colour set, which the screens give it.
        RawImage* icon = Icon(area->object(), "Icon", items[i].icon, theme::kIconSize, theme::kAccent);
        R(*icon).Place({0.5f, 1}, {0, -10}, {theme::kIconSize, theme::kIconSize});
        TextLabel* caption = Label(area->object(), "Text", items[i].caption, theme::kMenuLabelSize, theme::kAccent,
                                   false, TextAlign::LowerCenter);
        R(*caption).Stretch(0, 8, 0, 0);
        *items[i].entry = {button, icon, caption};
    }
    parts.menu = &menu->object();
    return parts;
}

} // namespace velmoro::scene
