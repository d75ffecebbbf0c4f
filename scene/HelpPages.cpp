// The help, over the whole window: three pages with a picture each, paged sideways, the
// sentence of the current page, its dots and the skip control.

#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

// Builds a covering overlay that starts hidden: a pager of three picture pages, with the sentences
// and a row of dots beside it in one panel. Nothing here reacts to paging or to the skip button;
// the pointers returned in HelpPages are for the code that drives them. Page i, sentence i and dot
// i belong together, so their order and the count of three must stay in step.
HelpPages BuildHelpPages(SceneObject& canvas)
{
    HelpPages parts;
    RawImage* overlay = ui::CreateImage(canvas, "settingsPanel", theme::kBackground);
    R(*overlay).Stretch();
    SceneObject* panel = Rect(overlay->object(), "helpPanel");
    R(*panel).Stretch();

    parts.pager = ui::CreateScrollView(*panel, "Pages", false, 0);
    R(*parts.pager).Stretch(0, 200, 0, 80);
    parts.pager->inertia = false;
    SceneObject& content = ContentOf(*parts.pager);
    const TexturePtr pictures[] = {icons::HelpBrowse(theme::kAccent), icons::HelpWatch(theme::kAccent),
                                   icons::HelpTry(theme::kAccent)};
    for (int i = 0; i < 3; ++i) {
        SceneObject* helpPage = Rect(content, "Page" + std::to_string(i));
        helpPage->AddComponent<LayoutSizeHint>()->preferredWidth = theme::kWidth;
        Icon(*helpPage, "Picture", pictures[i], 200);
    }

    SceneObject* texts = Rect(*panel, "HelpTexts");
    R(*texts).Place({0.5f, 0}, {0, 120}, {theme::kWidth - 64, 72});
    const char* sentences[] = {"Browse the catalogue by category, shop or brand.",
                               "Open a watch to see its details and where to buy it.",
                               "Try a watch on your wrist in 3D and augmented reality."};
    for (int i = 0; i < 3; ++i) {
        TextLabel* text = Label(*texts, "Text" + std::to_string(i), sentences[i], theme::kItemTitleSize, theme::kAccent,
                                true, TextAlign::MiddleCenter);
        R(*text).Stretch();
        // The sentences lie on top of each other in one rectangle, so only one may be active at a
        // time; page 0 comes first.
        text->object().SetActive(i == 0);
    }
    SceneObject* dots = Rect(*panel, "Dotes");
    R(*dots).Place({0.5f, 0}, {0, 92}, {72, 12});
    for (int i = 0; i < 3; ++i) {
        RawImage* dot = ui::CreateImage(*dots, "Dot" + std::to_string(i), theme::kLine);
        dot->cornerRadius = 5;
        dot->raycastTarget = false;
        // The offsets come to 1, 31 and 61: a step of 30 for dots 10 wide.
        R(*dot).Place({0, 0.5f}, {static_cast<float>(i) * 30.0f + 1.0f, 0}, {10, 10});
    }
    // A child of the first dot, so the loop above must have run; it has the dot's own size and
    // marks page 0.
    RawImage* highlight = ui::CreateImage(*dots->GetChild(0), "dote", theme::kAccent);
    highlight->cornerRadius = 5;
    highlight->raycastTarget = false;
    R(*highlight).sizeDelta = {10, 10};

    // Belongs to the overlay, not to the panel, so switching off the panel alone leaves it in
    // place.
    parts.skip = ui::CreateButton(overlay->object(), "helpSkipButton", "Skip");
    R(*parts.skip).Place({0.5f, 0}, {0, 24}, {200, 48});

    parts.overlay = &overlay->object();
    parts.panel = panel;
    parts.dots = dots;
    parts.highlight = &highlight->object();
    parts.texts = texts;
    overlay->object().SetActive(false);
    return parts;
}

} // namespace velmoro::scene
