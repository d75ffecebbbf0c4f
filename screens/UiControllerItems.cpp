// List items: every record of a received page becomes one item copied from its template, with
// its texts, its taps and its picture download.

#include "UiController.h"

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/Toggle.h"
#include "screens/HomeItemController.h"
#include "screens/WatcheProperties.h"
#include "service/RequestController.h"

#include <memory>

namespace velmoro {

namespace {

SceneObject* Child(SceneObject* object, std::size_t index)
{
    return object && index < object->childCount() ? object->GetChild(index) : nullptr;
}

// Item parts may be hidden until their picture arrives (a watches row's info column), so their
// labels are looked for in hidden objects too.
TextLabel* LabelIn(SceneObject* object)
{
    return object ? object->GetComponentInChildren<TextLabel>(IncludeInactive::Yes) : nullptr;
}

void SetText(SceneObject* object, const std::string& text)
{
    if (TextLabel* label = LabelIn(object))
        label->SetText(text);
}

// A shop or brand tile (both are copies of one template): a tap opens the record's watches list
// and keeps its id as the relation asked for; its picture is downloaded into the tile.
template <class Record>
void FillShopOrBrandTile(UiController& ui, SceneObject& item, const Record& record, const Action& action,
                         void (UiController::*open)(const Record&))
{
    if (auto* button = item.GetComponent<Button>())
        button->onClick.AddListener(WeakAction(
            &ui,
            [open](UiController& controller, const Record& opened) {
                (controller.*open)(opened);
                if (RequestController* requests = RequestController::instance.get())
                    requests->relation_id = opened.id;
            },
            record));
    if (auto* spoken = item.GetComponent<Accessible>())
        spoken->name = record.name;
    Run(action);
    // The catalogue page may be hidden while its tiles are built: look inside it all the same.
    RawImage* picture = item.GetComponentInChildren<RawImage>(IncludeInactive::Yes);
    if (RequestController* requests = RequestController::instance.get())
        requests->ImageDownloader(ImageDownloaderProperties(record.image, picture ? &picture->object() : nullptr, true,
                                                            {}, nullptr, nullptr));
}

} // namespace

void UiController::ShowNoPicture(RawImage& image)
{
    // The placeholder's own grey, held still: the item says plainly that no picture comes.
    image.texture = nullptr;
    image.color = theme::kPlaceholder;
}

SceneObject* UiController::CopyTemplate(const Ref<SceneObject>& templateObject, const Ref<SceneObject>& container,
                                        int id)
{
    SceneObject* source = templateObject.get();
    SceneObject* parent = container.get();
    if (!source || !parent)
        return nullptr;
    SceneObject* item = engine().Instantiate(*source, parent);
    item->SetName(std::to_string(id));
    item->SetActive(true);
    return item;
}

void UiController::GenerateHomeItem(int id, const Recommendation& recommendation)
{
    SceneObject* item = CopyTemplate(HomeItemTemplate, HomeItemContent, id);
    if (!item)
        return;
    auto* home = item->GetComponent<HomeItemController>();
    if (home)
        home->SetTittle(recommendation.name);
    if (auto* button = item->GetComponent<Button>()) {
        // The card's loader turns while a watch it leads to is on its way.
        Ref<SceneObject> cardLoader = home ? home->loader : Ref<SceneObject>();
        button->onClick.AddListener(WeakAction(
            this,
            [cardLoader](UiController& ui, const Recommendation& tapped) {
                ui.HomeItemButtonController(tapped, cardLoader);
            },
            recommendation));
    }
    Ref<HomeItemController> homeRef(home);
    Action sideCheck = [homeRef] {
        if (HomeItemController* controller = homeRef.get())
            controller->checkTittleSide();
    };
    // The card's own loader goes with the picture, or once it is known that no picture comes.
    if (RequestController* requests = RequestController::instance.get())
        requests->ImageDownloader(ImageDownloaderProperties(recommendation.image, Child(item, 0), true,
                                                            {Child(item, 1), Child(item, 2)}, std::move(sideCheck),
                                                            home ? home->loader : Ref<SceneObject>()));
}

void UiController::GenerateBrandItem(int id, const Brand& brand, const Action& action)
{
    if (SceneObject* item = CopyTemplate(ShopOrBrandPageItem, BrandPageContent, id))
        FillShopOrBrandTile(*this, *item, brand, action, &UiController::BrandItemButtnController);
}

void UiController::GenerateShopItem(int id, const Shop& shop, const Action& action)
{
    if (SceneObject* item = CopyTemplate(ShopOrBrandPageItem, ShopPageContent, id))
        FillShopOrBrandTile(*this, *item, shop, action, &UiController::ShopItemButtnController);
}

void UiController::GenerateCategoryItem(int id, const Category& category, const Action& action)
{
    SceneObject* item = CopyTemplate(CategoriesPageItem, CategoriesPageContent, id);
    if (!item)
        return;
    if (TextLabel* name =
            Child(item, 1) ? Child(item, 1)->GetComponentInChildren<TextLabel>(IncludeInactive::Yes) : nullptr)
        name->SetText(category.name);
    if (auto* button = item->GetComponent<Button>())
        button->onClick.AddListener(WeakAction(
            this,
            [](UiController& ui, const Category& chosen) {
                ui.CategoryItemButtnController(chosen);
                if (RequestController* requests = RequestController::instance.get())
                    requests->relation_id = chosen.id;
            },
            category));
    Run(action);
    if (RequestController* requests = RequestController::instance.get())
        requests->ImageDownloader(
            ImageDownloaderProperties(category.image, Child(item, 0), true, {Child(item, 1)}, nullptr, nullptr));
}

void UiController::GenerateWatchesListItem(int id, Watch record)
{
    SceneObject* item = CopyTemplate(WatchesListPageItem, WatchesListPage, id);
    if (!item)
        return;
    // The heart is the row's third part; a row made otherwise has it wherever it comes first.
    Toggle* favorite = Child(item, 2) ? Child(item, 2)->GetComponent<Toggle>() : nullptr;
    if (!favorite)
        favorite = item->GetComponentInChildren<Toggle>(IncludeInactive::Yes);
    // The row's taps and its heart share the record, moved in: a watch is a few dozen strings.
    struct Tapped {
        Watch watch;
        Action back;
    };
    Ref<SceneObject> catalogue = CategoriesPage;
    auto tapped = std::make_shared<const Tapped>(Tapped{std::move(record), [catalogue] {
                                                            if (SceneObject* page = catalogue.get())
                                                                page->SetActive(true);
                                                        }});
    const Watch& watch = tapped->watch;
    const Action open = WeakAction(
        this,
        [](UiController& ui, const std::shared_ptr<const Tapped>& row) {
            ui.WatchesItemButtonController(row->watch, row->back);
        },
        tapped);
    if (Button* row = item->GetComponent<Button>())
        row->onClick.AddListener(open);
    SceneObject* pictureButton = Child(item, 0);
    if (Button* button = pictureButton ? pictureButton->GetComponent<Button>() : nullptr)
        button->onClick.AddListener(open);
    SceneObject* info = Child(item, 1);
    SetText(Child(info, 0), watch.name);
    SetText(Child(info, 1), watch.description);
    SetText(Child(info, 3), watch.price);
    if (FavoriteMarks* marks = favorites.get(); marks && favorite) {
        // The listener goes first: a toggle that changes state below tells the store at once.
        Ref<Toggle> toggleRef(favorite);
        favorite->onValueChanged.AddListener([toggleRef, tapped, store = favorites](bool) {
            FavoriteMarks* marked = store.get();
            if (Toggle* toggle = toggleRef.get(); marked && toggle)
                marked->WatchFavoritListener(*toggle, tapped->watch.id, tapped->watch);
        });
        // A delete of the user's still on its way wins over the service's mark.
        const bool on = (watch.is_favorite || marks->isFavoritWatch(watch.id)) && marks->AddServiceFavorite(watch.id);
        if (!on)
            marks->RemoveFromFavorites(watch.id, nullptr);
        favorite->SetIsOn(on);
    }
    auto* properties = item->GetComponent<WatcheProperties>();
    if (properties) {
        if (Button* tryOn = properties->tryWatche.get())
            tryOn->onClick.AddListener(open);
        if (SceneObject* itemLoader = properties->loader.get())
            itemLoader->SetActive(true);
    }
    if (RequestController* requests = RequestController::instance.get())
        requests->ImageDownloader(ImageDownloaderProperties(
            watch.image, Child(pictureButton, 0), true, {Child(pictureButton, 1), Child(pictureButton, 2), info},
            nullptr, properties ? properties->loader : Ref<SceneObject>()));
}

// ---------------------------------------------------------------------------------------------
// Taps

void UiController::OpenWatchesListOf(WatchesType type, std::int32_t id, const std::string& name, Action back)
{
    if (RequestController* requests = RequestController::instance.get())
        requests->StartCoroutine(requests->IGetWatchesList(WatchesController(type, id, 0, false, nullptr)));
    ShowWatchesList(name, std::move(back));
}

Action UiController::BackToTabs()
{
    // Back only ever closes: a second back while the list slides away (or a back left over
    // from a list that is closed already) must not bring the list in again.
    return WeakAction(this, [](UiController& ui) {
        if (ui.isWatchesListOpened)
            ui.SwitchBetweenWatchesListAndCategory();
    });
}

void UiController::HomeItemButtonController(const Recommendation& recommendation, Ref<SceneObject> loader)
{
    Ref<SceneObject> home = HomeObject;
    Ref<SceneObject> catalogue = CategoriesPage;
    Action backHome = [home, catalogue] {
        if (SceneObject* page = home.get())
            page->SetActive(true);
        if (SceneObject* page = catalogue.get())
            page->SetActive(false);
    };
    switch (recommendation.relation_type) {
    case RelationType::watch:
        if (RequestController* requests = RequestController::instance.get())
            requests->RequestWatcheById(std::to_string(recommendation.relation_id), std::move(loader));
        break;
    case RelationType::category:
        OpenWatchesListOf(WatchesType::category, recommendation.relation_id, recommendation.name, backHome);
        break;
    case RelationType::brand:
        OpenWatchesListOf(WatchesType::brand, recommendation.relation_id, recommendation.name, backHome);
        break;
    case RelationType::shop:
    default: break;
    }
}

void UiController::BrandItemButtnController(const Brand& brand)
{
    OpenWatchesListOf(WatchesType::brand, brand.id, brand.name, BackToTabs());
}

void UiController::ShopItemButtnController(const Shop& shop)
{
    OpenWatchesListOf(WatchesType::shop, shop.id, shop.name, BackToTabs());
}

void UiController::CategoryItemButtnController(const Category& category)
{
    OpenWatchesListOf(WatchesType::category, category.id, category.name, BackToTabs());
}

void UiController::WatchesItemButtonController(const Watch& watch, Action action)
{
    if (RequestController* requests = RequestController::instance.get())
        requests->ARWatch = watch;
    ShowWatchPage(watch, std::move(action));
}

} // namespace velmoro
