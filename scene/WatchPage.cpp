// The watch page, over the whole window: the back control, the preview with the download
// progress while the model loads, the name, price, description and info panel in one scroll
// view, and the "Buy" and "Try on" buttons at the bottom.

#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"
#include "viewer/ObjectRotation.h"

namespace velmoro::scene {

namespace {

// The preview's height: 40% of the frame.
constexpr float kPreviewHeight = theme::kHeight * 0.4f;

// A gentle pulse of the preview while the model loads.
AnimationControllerPtr MakeWatchPageAnimator()
{
    auto page = std::make_shared<AnimationController>("WatchPage");
    page->AddState("Loading").Looping().Track("Preview/Stage", AnimatedProperty::Opacity,
                                              {{0, 1}, {0.8f, 0.6f}, {1.6f, 1}});
    return page;
}

// The download's bar and percentage: track (child 0), fill (child 1), percentage (child 2).
SceneObject* BuildProgress(SceneObject& preview)
{
    SceneObject* progress = Rect(preview, "DownloadProgressInWatchPage");
    R(*progress).Place({0.5f, 0}, {0, 16}, {220, 28});
    RawImage* track = ui::CreateImage(*progress, "Track", theme::kLine);
    track->cornerRadius = 3;
    R(*track).Place({0.5f, 0.5f}, {-30, 0}, {160, 6});
    SceneObject* fillObject = Rect(*progress, "Fill");
    R(*fillObject).Place({0.5f, 0.5f}, {-30, 0}, {160, 6});
    auto* fill = fillObject->AddComponent<FilledImage>();
    fill->color = theme::kAccent;
    fill->fillMethod = FillMethod::Horizontal;
    fill->cornerRadius = 3;
    TextLabel* percent =
        Label(*progress, "Percent", "0%", theme::kCaptionSize, theme::kAccent, true, TextAlign::MiddleRight);
    R(*percent).Place({1, 0.5f}, {0, 0}, {52, 28});
    progress->SetActive(false);
    return progress;
}

} // namespace

WatchPage BuildWatchPage(SceneObject& canvas)
{
    WatchPage parts;
    RawImage* page = ui::CreateImage(canvas, "WatchPage", theme::kBackground);
    R(*page).Stretch();
    SceneObject& root = page->object();

    // Child 0: the back control, top left.
    parts.back = IconButton(root, "BackButton", icons::BackArrow(theme::kAccent), "Back");
    parts.back->shortcut = Button::KeyShortcut::Back;
    R(*parts.back).Place({0, 1}, {8, -14}, {theme::kTouchSize, theme::kTouchSize});

    RawImage* preview = ui::CreateImage(root, "Preview", theme::kSection);
    TopBar(preview->object(), kPreviewHeight, 64);
    R(*preview).sizeDelta = {-2 * theme::kMargin, kPreviewHeight};
    preview->cornerRadius = 16;
    Icon(preview->object(), "Stage", icons::HelpWatch(theme::kAccent), 160);
    // The watch's own picture, over the stage once it is in (and under the model once that is).
    parts.picture = ui::CreateImage(preview->object(), "WatchPicture", Color::White());
    R(*parts.picture).Stretch(12, 12, 12, 12);
    parts.picture->cornerRadius = 12;
    parts.picture->object().AddComponent<AspectRatioFitter>(AspectMode::FitInParent, 1.0f);
    parts.picture->object().SetActive(false);
    parts.preview = preview->object().AddComponent<ObjectRotation>();
    // The model as the AR camera draws it, over the picture once it is in place.
    parts.modelView = ui::CreateImage(preview->object(), "WatchModelView", theme::kBackground);
    R(*parts.modelView).Stretch();
    parts.modelView->cornerRadius = 16;
    parts.modelView->object().SetActive(false);
    parts.progress = BuildProgress(preview->object());

    ScrollView* details = ui::CreateScrollView(root, "Details", true, 8);
    R(*details).Stretch(0, 84, 0, 64 + kPreviewHeight + 8);
    SceneObject& content = ContentOf(*details);
    auto& column = Need(content.GetComponent<VerticalLayoutGroup>());
    column.padding = {16, 16, 8, 16};
    column.childControlHeight = true;
    parts.details = &content;
    parts.name = Label(content, "WatchNameText", "", theme::kPageTitleSize, theme::kAccent, true);
    parts.name->object().AddComponent<Accessible>(AccessibleRole::Heading);
    parts.price = Label(content, "WatchPriceText", "", theme::kItemTitleSize, theme::kAccent, false);
    parts.description = Label(content, "WatchDetailsText", "", theme::kBodySize, theme::kSecondaryText);
    SceneObject* panel = Rect(content, "WatchInfoPanelItemsContainer");
    auto* rows = panel->AddComponent<VerticalLayoutGroup>();
    rows->childControlWidth = rows->childControlHeight = true;
    rows->childForceExpandWidth = true;
    rows->padding.top = 14; // air between the description and the panel's heading
    rows->spacing = 4;
    // The panel's two fixed parts: its heading and a line under it.
    Label(*panel, "Heading", "Details", theme::kSubtitleSize, theme::kAccent, true);
    RawImage* rule = ui::CreateImage(*panel, "Rule", theme::kLine);
    rule->object().AddComponent<LayoutSizeHint>()->preferredHeight = 1;
    parts.infoPanel = panel;

    SceneObject* buttons = Rect(root, "Buttons");
    R(*buttons).SetAnchors({0, 0}, {1, 0});
    R(*buttons).pivot = {0.5f, 0};
    R(*buttons).sizeDelta = {-2 * theme::kMargin, 52};
    R(*buttons).anchoredPosition = {0, 20};
    parts.buy = ui::CreateButton(*buttons, "WatchBuyButton", "Buy", theme::kBackground, theme::kAccent);
    Need(parts.buy->object().GetComponent<RawImage>()).outlineWidth = 2;
    Need(parts.buy->object().GetComponent<RawImage>()).color = theme::kAccent;
    R(*parts.buy).SetAnchors({0, 0}, {0.48f, 1});
    R(*parts.buy).sizeDelta = {0, 0};
    parts.tryOn = ui::CreateButton(*buttons, "WatchTryButton", "Try on");
    R(*parts.tryOn).SetAnchors({0.52f, 0}, {1, 1});
    R(*parts.tryOn).sizeDelta = {0, 0};
    parts.tryOn->colors.disabledColor = {1, 1, 1, 0.4f};
    parts.tryOn->SetInteractable(false); // until the model is in

    root.AddComponent<AnimationStateMachine>(MakeWatchPageAnimator())->SetEnabled(false);
    parts.page = &root;
    root.SetActive(false);
    return parts;
}

} // namespace velmoro::scene
