#pragma once

// Opens a watch's page from a link, at launch or while the app runs: the watch of
// DeepLinks::WatchIdOf. Other links are logged and ignored.

#include "platform/Component.h"
#include "platform/DeepLinks.h"
#include "platform/Object.h"

#include <string>

namespace velmoro {

class DeepLinkController final : public Component {
public:
    static inline Ref<DeepLinkController> Instance;

    std::string deeplinkURL;

    void onDeepLinkActivated(const std::string& url);

protected:
    void Start() override;
    void OnDestroy() override;

private:
    DeepLinks::ListenerId listener_ = 0;
    bool listening_ = false;
};

} // namespace velmoro
