#pragma once

// Paging of the catalogue tabs and the watches list: when a drag ends with a list at its bottom
// end, the next page is asked for and appended, with placeholder items that show the loading
// animation until the new entries arrive. isPaginationWait keeps a list at one next-page
// request in flight, and is also set once a list is known to have no further page.

#include "platform/Component.h"
#include "platform/Action.h"
#include "platform/Object.h"
#include "platform/ui/PointerEvents.h"

namespace velmoro {

class ScrollView;
class SceneObject;

class PaginationController final : public Component {
public:
    static inline Ref<PaginationController> Instance;

    Ref<ScrollView> tmpCheckScroll; // weak; the scroll view whose end of drag was handled last
    bool isPaginationWait = false;
    bool isWatchesListOpened = false;

    void Pagination(ScrollView& scrollRect);
    void LoadCategoriesNextPage();
    void LoadShopssNextPage();
    void LoadBrandsNextPage();
    void LoadWatchesNextPage();

protected:
    void Awake() override { Instance = this; }

private:
    // Two loading placeholders under `content`, copied from `templateObject`; the action that
    // removes them again and clears the wait flag.
    Action PlaceTwoPlaceholders(SceneObject& templateObject, SceneObject& content);
};

// On every paged scroll view: reports the end of each drag.
class PaginationScrollController final : public Component, public EndDragReceiver {
public:
    void OnEndDrag(const PointerEvent& event) override;
};

} // namespace velmoro
