#pragma once

// The account as the service client sees it: what the start sequence and the send path need of
// it. The account implements it; the
// scene hands it to RequestController when it is wired, so the service client reaches up into
// no account code.

#include "platform/Task.h"

#include <string>

namespace velmoro {

class AccountSession {
public:
    virtual ~AccountSession() = default;

    // A user is logged in at start-up: fetches that user's favorites, orders and profile.
    virtual void StartUserRequests() = 0;

    // Renews the session whose access token `refusedToken` met 401, or joins the renewal already
    // on its way: true once new tokens are stored, false when the session could not be renewed
    // (the service refused, and the session has then ended on the phone, or no answer came).
    virtual Task<bool> RenewSession(std::string refusedToken) = 0;
};

} // namespace velmoro
