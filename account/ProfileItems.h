#pragma once

// The rows of the profile's two lists, favorites and orders, both copied from the favorites
// item template: child 0 holds the picture's square box (its child 0, the picture inside it)
// and, at its children 1 and 2, the info panel and the favorite toggle, shown once the picture
// is in. A tap on the row opens the watch's page, whose back control returns to the profile.
//
// Each list is a scroll area whose child 0 is the empty-list placeholder and child 1 the
// container of the rows.

#include "service/CatalogueRecords.h"

namespace velmoro {

class SceneObject;
class Toggle;

namespace profile_items {

// Copies `templateObject` under `container` as its last child named with the watch id, fills
// its name and price, and wires its tap. None when either is missing.
SceneObject* Build(SceneObject* templateObject, SceneObject* container, const Watch& watch);
// Orders the row's picture; `withToggle` false leaves the favorite toggle hidden.
void DownloadPicture(SceneObject& item, const Watch& watch, bool withToggle);
// The row's favorite toggle (hidden ones included), or none.
Toggle* FavoriteToggle(SceneObject& item);

// Child 1 of the list's scroll area, or none.
SceneObject* Container(SceneObject* scroll);
// Shows the rows when there are `itemCount` of them (1 or more), the placeholder otherwise, and
// makes the shown one the scroll view's content.
void ShowRowsOrPlaceholder(SceneObject* scroll, std::size_t itemCount);

} // namespace profile_items
} // namespace velmoro
