#include "FavoritesRequestController.h"

#include "platform/Log.h"
#include "screens/WarningController.h"
#include "service/RequestController.h"

#include <string>

namespace velmoro {

void FavoritesRequestController::FaworitActionRequest(std::int32_t watchId, FavoritReqType type)
{
    StartCoroutine(IFaworitActionRequest(watchId, type));
}

Task FavoritesRequestController::IFaworitActionRequest(std::int32_t watchId, FavoritReqType type)
{
    RequestController* requests = RequestController::instance.get();
    if (!requests)
        co_return;
    const bool add = type == FavoritReqType::add;
    RequestSpec spec;
    spec.method = WebRequestMethod::Post;
    spec.url = requests->WatchesUrl + "/" + std::to_string(watchId) + "/" + (add ? "add-favorite" : "delete-favorite");
    spec.headers = RequestHeaders::AuthorizationAndAccept;
    Log::Info(add ? "add" : "delete");
    WebRequestPtr request;
    co_await requests->SendRequest(request, std::move(spec));
    if (RequestController::CheckIsRequestFaild(*request)) {
        if (WarningController* warning = WarningController::Instance.get()) {
            Ref<FavoritesRequestController> self(this);
            warning->ShowPopUp("Please check your internet connection and retry!", "Try again",
                               [self, watchId, type] {
                                   if (FavoritesRequestController* controller = self.get())
                                       controller->FaworitActionRequest(watchId, type);
                               },
                               warning->noInternetConnection, false);
        }
        co_return;
    }
    Log::Info("Favorit deleted or added");
}

} // namespace velmoro
