#include "DeepLinkController.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "service/RequestController.h"

#include <charconv>

namespace velmoro {

void DeepLinkController::Start()
{
    if (DeepLinkController* live = Instance.get(); live && live != this) {
        object().Destroy();
        return;
    }
    Instance = this;
    if (DeepLinks* links = engine().services().TryGet<DeepLinks>()) {
        listener_ = links->AddActivationListener(WeakAction(this, &DeepLinkController::onDeepLinkActivated));
        listening_ = true;
        if (!links->launchAddress().empty()) {
            onDeepLinkActivated(links->launchAddress());
            return;
        }
    }
    deeplinkURL = "[none]";
}

void DeepLinkController::OnDestroy()
{
    if (!listening_)
        return;
    if (DeepLinks* links = engine().services().TryGet<DeepLinks>())
        links->RemoveActivationListener(listener_);
}

std::optional<std::int32_t> DeepLinkController::WatchIdOf(const std::string& lastSegment)
{
    if (lastSegment.empty())
        return std::nullopt;
    for (char c : lastSegment)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int32_t id = 0;
    auto [end, error] = std::from_chars(lastSegment.data(), lastSegment.data() + lastSegment.size(), id);
    if (error != std::errc() || end != lastSegment.data() + lastSegment.size())
        return std::nullopt;
    return id;
}

void DeepLinkController::onDeepLinkActivated(const std::string& url)
{
    deeplinkURL = url;
    const std::size_t slash = url.rfind('/');
    const std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
    Log::Info("deep link: ", url, " last segment: ", last);
    if (url.find("watch") == std::string::npos)
        return;
    const std::optional<std::int32_t> id = WatchIdOf(last);
    if (!id) {
        Log::Info("deep link ignored: its last segment is no watch id");
        return;
    }
    if (RequestController* requests = RequestController::instance.get())
        requests->RequestWatcheById(std::to_string(*id));
}

} // namespace velmoro
