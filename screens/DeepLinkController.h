#pragma once

// Opens a watch's page from a link, at launch or while the app runs. A link counts when it
// contains "watch" and its last "/" segment is a decimal watch id that fits a 32-bit integer;
// other links are logged and ignored.

#include "platform/Component.h"
#include "platform/DeepLinks.h"
#include "platform/Object.h"

#include <optional>
#include <string>

namespace velmoro {

class DeepLinkController final : public Component {
public:
    static inline Ref<DeepLinkController> Instance;

    std::string deeplinkURL;

    void onDeepLinkActivated(const std::string& url);
    // The watch id of a link's last segment, or none when it is no decimal 32-bit id.
    static std::optional<std::int32_t> WatchIdOf(const std::string& lastSegment);

protected:
    void Start() override;
    void OnDestroy() override;

private:
    DeepLinks::ListenerId listener_ = 0;
    bool listening_ = false;
};

} // namespace velmoro
