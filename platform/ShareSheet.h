#pragma once

// The share sheet: the system's list of places a picture or a text can be sent to (mail, the
// clipboard, a viewer). It is shown over the app and chosen from by the user. The app learns
// only how it ended, through the completion (which may be empty), run once on the main thread:
// sent, cancelled (the sheet closed without a choice, or another share replaced it), or failed
// (the chosen place could not take it; the sheet has told the user).
// Installed as engine.services().Get<ShareSheet>().

#include "Texture.h"

#include <functional>
#include <string>

namespace velmoro {

enum class ShareOutcome { Sent, Cancelled, Failed };

class ShareSheet {
public:
    using Completion = std::function<void(ShareOutcome outcome)>;

    virtual ~ShareSheet() = default;
    // Offers a picture. The sheet keeps the texture alive while it needs it; nobody may write
    // to its pixels meanwhile. A sheet already open is replaced.
    virtual void ShareImage(TexturePtr image, Completion done = {}) = 0;
    virtual void ShareText(std::string text, Completion done = {}) = 0;
};

} // namespace velmoro
