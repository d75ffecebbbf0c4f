/*
 * Keeps one live controller, sends the launch link and later ones through the same handler, and
 * turns a watch id into a request.
 */
#include "DeepLinkController.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "service/RequestController.h"

namespace velmoro {

void DeepLinkController::Start()
{
    // A second controller leaves before it registers, so its links are not handled twice.
    if (DeepLinkController* live = Instance.get(); live && live != this) {
        object().Destroy();
        return;
    }
    Instance = this;
    if (DeepLinks* links = engine().services().TryGet<DeepLinks>()) {
        listener_ = links->AddActivationListener(WeakAction(this, &DeepLinkController::onDeepLinkActivated));
        listening_ = true;
        // The return after the handler keeps the "[none]" below from overwriting the launch link.
        if (!links->launchAddress().empty()) {
            onDeepLinkActivated(links->launchAddress());
            return;
        }
    }
    deeplinkURL = "[none]";
}

void DeepLinkController::OnDestroy()
{
    // Still false on a duplicate, which therefore removes no listener.
    if (!listening_)
        return;
    if (DeepLinks* links = engine().services().TryGet<DeepLinks>())
        links->RemoveActivationListener(listener_);
}

void DeepLinkController::onDeepLinkActivated(const std::string& url)
{
    deeplinkURL = url;
    Log::Info("deep link: ", url, " last segment: ", DeepLinks::LastSegment(url));
    const std::optional<std::int32_t> id = DeepLinks::WatchIdOf(url);
    if (!id) {
        if (url.find("watch") != std::string::npos)
            Log::Info("deep link ignored: its last segment is no watch id");
        return;
    }
    // With no request controller the link is only logged and kept in deeplinkURL.
    if (RequestController* requests = RequestController::instance.get())
        requests->RequestWatcheById(std::to_string(*id));
}

} // namespace velmoro
