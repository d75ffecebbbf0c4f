#pragma once

// Shares texts through the share sheet: any message, or the invitation to try on the watch in
// the viewer, "Try on Velmoro: <name>      <link>" (the name and the watch's link six spaces
// apart). Before any model download started there is no such watch, and nothing is shared.

#include "platform/Component.h"

#include <string>

namespace velmoro {

class SocialController final : public Component {
public:
    void ShareStringToSocial(const std::string& message);
    void ShareStringToSocial();

    // The invitation for the watch whose model download started last; empty when there is none.
    static std::string InvitationText();
};

} // namespace velmoro
