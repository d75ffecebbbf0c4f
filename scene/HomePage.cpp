// The home page: the title and the vertical feed of cards, with a loader while the feed loads.

#include "platform/SceneObject.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"

namespace velmoro::scene {

// Lays out the title, feed and loader under one page object and returns pointers to the parts that
// are filled or switched later. Unlike BuildCataloguePage, it doesn't deactivate the page itself.
HomePage BuildHomePage(SceneObject& parent, const AnimationControllerPtr& loader)
{
    HomePage parts;
    parts.page = Page(parent, "HomeObject");
    PageTitle(*parts.page, "Velmoro");
    ScrollView* feed = ui::CreateScrollView(*parts.page, "Feed", true, theme::kMargin);
    // The last inset, 72 from the top, leaves room for the title.
    R(*feed).Stretch(0, 0, 0, 72);
    feed->object().AddComponent<Accessible>(AccessibleRole::List);
    SceneObject& content = ContentOf(*feed);
    Need(content.GetComponent<VerticalLayoutGroup>()).padding = {16, 16, 4, 24};
    content.SetName("HomeItemContent");
    // The scrolled column, not the scroll view: cards must be parented here to be stacked and
    // scrolled.
    parts.feed = &content;

    RawImage* spinner = Spinner(*parts.page, theme::kAccent, 28, loader);
    // Hidden until something activates it through parts.loader.
    spinner->object().SetActive(false);
    parts.loader = &spinner->object();
    return parts;
}

} // namespace velmoro::scene
