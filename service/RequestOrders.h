#pragma once

// The orders that item builders and the paging hand to the service client's request tasks:
// plain records built with all their values at once. The task that receives one owns it while
// it runs, and so does the retry action of a failed request, which repeats it unchanged.

#include "platform/Action.h"
#include "platform/Log.h"
#include "platform/Object.h"
#include "service/CatalogueRecords.h"

#include <string>
#include <vector>

namespace velmoro {

class SceneObject;

// One watches-list request: the filter, the page, and whether the page is appended to the list
// on screen (true) or replaces it (false). `action` runs once after the page has been applied.
// With a `search` text the list is the watches that match it, and the relation filter is unused.
struct WatchesController {
    WatchesType watchesType = WatchesType::none;
    std::int32_t id = 0;
    std::int32_t page = 0;
    bool paginetion = false;
    Action action;
    std::string search;

    WatchesController(WatchesType watchesType_, std::int32_t id_, std::int32_t page_, bool paginetion_, Action action_,
                      std::string search_ = {})
        : watchesType(watchesType_),
          id(id_),
          page(page_),
          paginetion(paginetion_),
          action(std::move(action_)),
          search(std::move(search_))
    {
        Log::Info("page= ", page);
    }
};

// One picture download for a list item. Every scene reference is weak: an item removed before
// its picture arrives reads as none, and the finished download then changes nothing.
struct ImageDownloaderProperties {
    std::string url;
    Ref<SceneObject> image; // carries the RawImage that receives the picture
    bool calculateAspectRatio = false;
    std::vector<Ref<SceneObject>> mustBeActivateObjects; // shown, in order, once the picture is in
    Action action; // may be none
    Ref<SceneObject> loader; // may be none; hidden at the end

    ImageDownloaderProperties(std::string url_, Ref<SceneObject> image_, bool calculateAspectRatio_,
                              std::vector<Ref<SceneObject>> mustBeActivateObjects_, Action action_,
                              Ref<SceneObject> loader_)
        : url(std::move(url_)),
          image(std::move(image_)),
          calculateAspectRatio(calculateAspectRatio_),
          mustBeActivateObjects(std::move(mustBeActivateObjects_)),
          action(std::move(action_)),
          loader(std::move(loader_))
    {}
};

// One model download for the watch page: the watch whose model is wanted, the holder it is
// placed under, an action run once it is in place, and the page's progress widget. The scene
// references are weak; a holder gone before the model arrives means nothing is placed.
struct ModelDownloaderController {
    Watch watch;
    Ref<SceneObject> parent; // the holder's object
    Action action; // may be none
    Ref<SceneObject> DownloadProgress; // may be none

    ModelDownloaderController(Watch watch_, Ref<SceneObject> parent_, Action action_,
                              Ref<SceneObject> DownloadProgress_)
        : watch(std::move(watch_)),
          parent(std::move(parent_)),
          action(std::move(action_)),
          DownloadProgress(std::move(DownloadProgress_))
    {}
};

} // namespace velmoro
