/*
 * Passes text to the system's share sheet, either a given message or an invitation built from the
 * name and link of RequestController's ARWatch.
 */
#include "SocialController.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/ShareSheet.h"
#include "service/RequestController.h"

namespace velmoro {

void SocialController::ShareStringToSocial(const std::string& message)
{
    if (ShareSheet* sheet = engine().services().TryGet<ShareSheet>())
        sheet->ShareText(message);
    else
        Log::Error("share: this system has no share sheet");
}

void SocialController::ShareStringToSocial()
{
    std::string invitation = InvitationText();
    if (!invitation.empty())
        ShareStringToSocial(invitation);
}

std::string SocialController::InvitationText()
{
    RequestController* requests = RequestController::instance.get();
    // An empty string means there is nothing to invite to, and the caller then leaves the share
    // sheet closed.
    if (!requests || !requests->ARWatch)
        return {};
    return "Try on Velmoro: " + requests->ARWatch->name + "      " + requests->ARWatch->deep_linking_url;
}

} // namespace velmoro
