/*
 * Turns catalogue records into list rows and switches a list between its rows and its placeholder.
 * Parts of a row are reached by position through Child, which hands null on, so a level missing
 * from the template ends in a null check rather than a crash. Build comes first, and the row it
 * returns is what DownloadPicture and FavoriteToggle work on. The tap handler keeps its own copy
 * of the watch and looks up the controllers when the tap comes.
 */
#include "ProfileItems.h"

#include "platform/Engine.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiRect.h"
#include "screens/UiController.h"
#include "service/RequestController.h"

#include <string>

namespace velmoro::profile_items {

namespace {

// Gives null for a null object or an index past the end, so calls can be nested without checks
// between them.
SceneObject* Child(SceneObject* object, std::size_t index)
{
    return object && index < object->childCount() ? object->GetChild(index) : nullptr;
}

void OpenWatchPage(const Watch& watch)
{
    UiController* ui = UiController::Instance.get();
    if (!ui)
        return;
    // The back action keeps a Ref and tests it when it runs, so going back does nothing if the
    // profile page is gone by then.
    Ref<SceneObject> profile = ui->ProfilePgae;
    Action back = [profile] {
        if (SceneObject* page = profile.get())
            page->SetActive(true);
    };
    // Stored before ShowWatchPage, so whatever that call runs already finds this watch here.
    if (RequestController* requests = RequestController::instance.get())
        requests->ARWatch = watch;
    ui->ShowWatchPage(watch, std::move(back));
    if (SceneObject* page = VELMORO_NEED(ui->ProfilePgae))
        page->SetActive(false);
}

} // namespace

SceneObject* Build(SceneObject* templateObject, SceneObject* container, const Watch& watch)
{
    if (!templateObject || !container)
        return nullptr;
    SceneObject* item = container->engine().Instantiate(*templateObject, container);
    item->SetName(std::to_string(watch.id));
    item->SetActive(true);
    // The info panel: its first label the name, its last the price.
    if (SceneObject* info = Child(Child(item, 0), 1)) {
        std::vector<TextLabel*> labels = info->GetComponentsInChildren<TextLabel>(IncludeInactive::Yes);
        if (!labels.empty())
            labels.front()->SetText(watch.name);
        // With a single label, front and back are the same one, and the price would overwrite the
        // name.
        if (labels.size() > 1)
            labels.back()->SetText(watch.price);
    }
    if (auto* button = item->GetComponent<Button>())
        button->onClick.AddListener([watch] { OpenWatchPage(watch); });
    return item;
}

void DownloadPicture(SceneObject& item, const Watch& watch, bool withToggle)
{
    SceneObject* content = Child(&item, 0);
    std::vector<Ref<SceneObject>> shown{Child(content, 1)};
    if (withToggle)
        shown.emplace_back(Child(content, 2));
    if (RequestController* requests = RequestController::instance.get())
        requests->ImageDownloader(ImageDownloaderProperties(watch.image, Child(Child(content, 0), 0), true,
                                                            std::move(shown), nullptr, nullptr));
}

Toggle* FavoriteToggle(SceneObject& item) { return item.GetComponentInChildren<Toggle>(IncludeInactive::Yes); }

SceneObject* Container(SceneObject* scroll) { return Child(scroll, 1); }

void ShowRowsOrPlaceholder(SceneObject* scroll, std::size_t itemCount)
{
    SceneObject* placeholder = Child(scroll, 0);
    SceneObject* container = Child(scroll, 1);
    if (!scroll)
        return;
    // The scroll view sits on the list's object itself or on a parent of it (around the viewport).
    ScrollView* view = scroll->GetComponent<ScrollView>();
    if (!view)
        view = scroll->GetComponentInParent<ScrollView>();
    // Only the placeholder is switched on and off below; the container's active state is left
    // alone.
    SceneObject* content = itemCount > 0 ? container : placeholder;
    if (view && content)
        if (auto* rect = content->GetComponent<UiRect>())
            view->content = rect;
    if (placeholder)
        placeholder->SetActive(itemCount == 0);
}

} // namespace velmoro::profile_items
