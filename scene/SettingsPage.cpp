// The settings page: show the help again, AR try-on's marker to print and its camera, the
// service address and the app's version.

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"
#include "service/ServiceAddress.h"

namespace velmoro::scene {

// Builds the page as one column of rows and returns pointers to the parts that need behaviour; no
// listener is attached here. WireSettings later gives the buttons their actions and adds
// ArSourceSetting and ServiceAddressSetting to the two input fields, with the status labels made
// here. Rows stack in the order they are created, so moving a call moves its row on screen.
SettingsPage BuildSettingsPage(SceneObject& parent, const std::string& serviceAddress)
{
    SettingsPage parts;
    parts.page = Page(parent, "SettingsPage");
    PageTitle(*parts.page, "Settings");
    SceneObject* list = Rect(*parts.page, "List");
    TopBar(*list, 0, 72);
    // With kMargin at 16 the list is 32 narrower than the page. The height can stay 0 because the
    // fitter below sets it from the rows.
    R(*list).sizeDelta = {-2 * theme::kMargin, 0};
    auto* column = list->AddComponent<VerticalLayoutGroup>();
    column->spacing = 8;
    // The column sets each row's height from its preferred height, so the buttons and input fields
    // below carry a LayoutSizeHint (48 and 44).
    column->childControlWidth = column->childControlHeight = true;
    column->childForceExpandWidth = true;
    list->AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    parts.showHelp = ui::CreateButton(*list, "ShowHelp", "Show the help again", theme::kSection, theme::kAccent);
    parts.showHelp->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48;

    Label(*list, "ArHeading", "AR try-on", theme::kSubtitleSize, theme::kAccent, true);
    parts.printMarker = ui::CreateButton(*list, "PrintMarker", "Print the AR marker", theme::kSection, theme::kAccent);
    parts.printMarker->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48;
    Label(*list, "MarkerSize", "Print it at actual size: the black square is 80 mm wide.", theme::kCaptionSize,
          theme::kSecondaryText);
    Label(*list, "ArSourceLabel", "Camera pictures from", theme::kCaptionSize, theme::kSecondaryText);
    // Starts empty and goes to ArSourceSetting as its choices; rows added later lengthen the list
    // through the nested layout.
    parts.arChoices = Rect(*list, "ArChoices");
    auto* choices = parts.arChoices->AddComponent<VerticalLayoutGroup>();
    choices->spacing = 4;
    choices->childControlWidth = choices->childControlHeight = true;
    choices->childForceExpandWidth = true;
    Label(*list, "ArSourcePathLabel", "Or a video file or a folder of pictures:", theme::kCaptionSize,
          theme::kSecondaryText);
    parts.arSource = ui::CreateInputField(*list, "ArSource", "/path/to/video.avi or /path/to/pictures");
    parts.arSource->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
    parts.arStatus = Label(*list, "ArSourceStatus", "", theme::kCaptionSize, theme::kSecondaryText);

    Label(*list, "ServiceHeading", "Catalogue service", theme::kSubtitleSize, theme::kAccent, true);
    Label(*list, "ServiceUrlLabel", "Service address (used from the next start)", theme::kCaptionSize,
          theme::kSecondaryText);
    // The field is given BuildServiceUrl(), while the address in use is the parameter, shown in
    // the label below.
    parts.serviceUrl = ui::CreateInputField(*list, "ServiceUrl", BuildServiceUrl());
    parts.serviceUrl->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
    parts.serviceStatus =
        Label(*list, "ServiceAddress", "In use: " + serviceAddress, theme::kCaptionSize, theme::kSecondaryText);
    // The std::string is needed for + to join the text: two string literals can't be added.
    Label(*list, "Version", std::string("Version ") + VELMORO_VERSION, theme::kCaptionSize, theme::kSecondaryText);
    // Starts hidden, since Home is the page shown first.
    parts.page->SetActive(false);
    return parts;
}

} // namespace velmoro::scene
