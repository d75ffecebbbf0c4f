#pragma once

// Paging of the catalogue tabs and the watches list: when a drag ends with a list at its bottom
// end, the next page is asked for and appended, with placeholder items that show the loading
// animation until the new entries arrive. isPaginationWait follows the list dragged last: set
// while its next page is on its way, or once it is known to have no further page. Whatever the
// user drags meanwhile, a list never has two next-page requests in flight: each list keeps its
// own "on its way" mark, and the watches list's mark belongs to the list it was asked for.
//
// The screen controller sets and clears isWatchesListOpened; when it is cleared, the list was
// left, and the service client is told so that a late page of that list is dropped.

#include "platform/Action.h"
#include "platform/Component.h"
#include "platform/Object.h"
#include "platform/ui/PointerEvents.h"

#include <array>
#include <cstdint>
#include <optional>

namespace velmoro {

class CatalogueScreens;
class ScrollView;
class SceneObject;

class PaginationController final : public Component {
public:
    static inline Ref<PaginationController> Instance;

    Ref<ScrollView> tmpCheckScroll; // weak; the scroll view whose end of drag was handled last
    bool isPaginationWait = false;
    bool isWatchesListOpened = false;
    Ref<CatalogueScreens> screens; // the tabs and the list it pages, handed in by the scene (weak)

    void Pagination(ScrollView& scrollRect);
    void LoadCategoriesNextPage();
    void LoadShopssNextPage();
    void LoadBrandsNextPage();
    void LoadWatchesNextPage();

protected:
    void Awake() override { Instance = this; }
    void Update() override;

private:
    enum Tab { CategoriesTab, ShopsTab, BrandsTab };
    // Two loading placeholders under `content`, copied from `templateObject`, and the mark of
    // `tab`'s next page on its way; the action that removes them again and clears both flags.
    Action PlaceTwoPlaceholders(SceneObject& templateObject, SceneObject& content, Tab tab, const CatalogueScreens& ui);

    std::array<bool, 3> tabPageOnItsWay_{};
    std::optional<std::uint64_t> watchesPageOnItsWay_; // the watches list whose next page is
    bool watchesListWasOpened_ = false;
};

// On every paged scroll view: reports the end of each drag.
class PaginationScrollController final : public Component, public EndDragReceiver {
public:
    void OnEndDrag(const PointerEvent& event) override;
};

} // namespace velmoro
