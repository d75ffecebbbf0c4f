// The settings page: show the help again, the service address and the app's version.

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

SettingsPage BuildSettingsPage(SceneObject& parent, const std::string& serviceAddress)
{
    SettingsPage parts;
    parts.page = Page(parent, "SettingsPage");
    PageTitle(*parts.page, "Settings");
    SceneObject* list = Rect(*parts.page, "List");
    TopBar(*list, 0, 72);
    R(*list).sizeDelta = {-2 * theme::kMargin, 0};
    auto* column = list->AddComponent<VerticalLayoutGroup>();
    column->spacing = 8;
    column->childControlWidth = column->childControlHeight = true;
    column->childForceExpandWidth = true;
    list->AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    parts.showHelp = ui::CreateButton(*list, "ShowHelp", "Show the help again", theme::kSection, theme::kAccent);
    parts.showHelp->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48;
    Label(*list, "ServiceAddress", "Service: " + serviceAddress, theme::kCaptionSize, theme::kSecondaryText);
    Label(*list, "Version", std::string("Version ") + VELMORO_VERSION, theme::kCaptionSize, theme::kSecondaryText);
    parts.page->SetActive(false);
    return parts;
}

} // namespace velmoro::scene
