#pragma once

// The share sheet: the system's list of places a picture or a text can be sent to (mail, the
// clipboard, a viewer). It is shown over the app and chosen from by the user; the app learns
// nothing of what was chosen. Installed as engine.services().Get<ShareSheet>().

#include "Texture.h"

#include <string>

namespace velmoro {

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Offers a picture. The sheet keeps the texture alive while it needs it; nobody may write
    // to its pixels meanwhile. A sheet already open is replaced.
    virtual void ShareImage(TexturePtr image) = 0;
    virtual void ShareText(std::string text) = 0;
};

} // namespace velmoro
