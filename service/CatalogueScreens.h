#pragma once

// The screens as the service client sees them: the pages its requests fill and the items, the
// progress and the watch page it shows there. The screen controller implements it; the scene
// hands it to RequestController and PaginationController when it is wired, so the service
// client reaches up into no screen code. Each call does nothing that the screens cannot do, and
// a controller left without screens (none was handed in, or they are gone) asks for no page.

#include "platform/Action.h"
#include "platform/Object.h"
#include "platform/anim/AnimationController.h"
#include "service/CatalogueRecords.h"

#include <cstdint>
#include <string>

namespace velmoro {

class RawImage;
class SceneObject;

// The catalogue tab shown now. Watches is declared but never taken by the tab state.
enum class CategoryState : std::int32_t { Categories = 0, Shops = 1, Brands = 2, Watches = 3 };

// Where the placeholders of a next page go: a copy of `item` under `content` (both weak).
struct NextPageParts {
    Ref<SceneObject> item;
    Ref<SceneObject> content;
};

class CatalogueScreens {
public:
    virtual ~CatalogueScreens() = default;

    // The pages a failed request's retry watches, to repeat it when the page is opened again.
    virtual Ref<SceneObject> HomePage() const = 0;
    virtual Ref<SceneObject> CatalogueTabsPage() const = 0;

    // Start-up without a logged-in user: the profile page shows the sign-in form.
    virtual void ShowSignInForm() = 0;

    // The items a received page becomes, each a copy of its template named `id`.
    virtual void GenerateHomeItem(int id, const Recommendation& recommendation) = 0;
    virtual void GenerateBrandItem(int id, const Brand& brand, const Action& action) = 0;
    virtual void GenerateShopItem(int id, const Shop& shop, const Action& action) = 0;
    virtual void GenerateCategoryItem(int id, const Category& category, const Action& action) = 0;
    // A watches row takes its record: the page it came from keeps only its paging.
    virtual void GenerateWatchesListItem(int id, Watch watch) = 0;

    // The watches list: its rows go; `line` shows in their place (empty: none).
    virtual void ClearWatchesList() = 0;
    virtual void SetWatchesListPlaceholder(const std::string& line) = 0;

    // The watch page: shown with its watch, shown while a watch asked for by a link comes, and
    // closed when that watch did not come.
    virtual void ShowWatchPage(const Watch& watch, Action action) = 0;
    virtual void ShowWatchPageWhileItComes() = 0;
    virtual void CloseWatchPageWithoutAWatch() = 0;

    // A list item's picture: framed at its own proportions, or the look of one that cannot be had.
    virtual void CalculateAndSetAspectRatio(RawImage& image) = 0;
    virtual void ShowNoPicture(RawImage& image) = 0;

    // The watch page's model download progress widget.
    virtual void DownloadProgressSetDefaults(SceneObject* progressObject) = 0;
    virtual void DownloadProgressUpdate(SceneObject* progressObject, float value) = 0;

    // Paging: the tab shown now, where a next page's placeholders of `tab` go (Watches: the
    // watches list), and the pulse they show while they wait.
    virtual CategoryState ShownCategoryState() const = 0;
    virtual NextPageParts NextPagePlaceholders(CategoryState tab) const = 0;
    virtual AnimationControllerPtr PlaceholderPulse() const = 0;
};

} // namespace velmoro
