#pragma once

// Keeping a session alive. Access tokens lapse after their lifetime; the service then answers a
// request that carries the bearer token with 401. The send path (RequestController::SendRequest)
// then has the session refreshed once, here, with the stored refresh token, and repeats the
// request once with the new access token. A refresh that the service refuses, or a 401 while no
// refresh token is stored, ends the session on the phone (a local log-out that keeps the favorite
// changes not sent yet); a refresh that does not get through (no connection, a server fault)
// leaves the session as it is and the request failed.
//
// Only one refresh is in flight at a time: the start-up alone sends three account requests at
// once, and a refresh token is good for one refresh, so requests that meet a 401 while a
// refresh runs wait for that one, and a request whose token was replaced meanwhile is simply
// repeated.

#include "platform/Object.h"
#include "platform/Task.h"
#include "platform/WebRequest.h"

#include <memory>
#include <string>

namespace velmoro {

class HttpClient;
class ProfilController;

class SessionRefresh {
public:
    enum class Outcome { Pending, Accepted, Refused, Failed };

    // Posts the refresh form ("refresh_token") to `url`. No bearer token goes with it.
    SessionRefresh(HttpClient& http, const std::string& url, const std::string& refreshToken,
                   Ref<ProfilController> owner);

    // Looks at the refresh; the first look after its answer applies it (the new tokens, or the
    // log-out), so every waiting request may poll it and the answer is applied exactly once.
    Outcome Poll();
    // Ends a refresh still on its way without applying its answer (the user logged out).
    void Cancel();
    // Waits for `refresh` (none: nothing to wait for): true when the service accepted it. Holds
    // no controller, so it may outlive the one that started the refresh.
    static Task<bool> IRefreshSession(std::shared_ptr<SessionRefresh> refresh);

private:
    WebRequestPtr request_;
    Ref<ProfilController> owner_; // weak
    Outcome outcome_ = Outcome::Pending;
};

} // namespace velmoro
