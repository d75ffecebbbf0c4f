/*
 * Sends one refresh request and settles it into a single outcome that all waiting callers share.
 * Sending starts in the constructor; after that the state advances only when someone calls Poll,
 * which IRefreshSession does until the outcome is no longer Pending. Once settled, the outcome
 * never changes and the request is released.
 */
#include "SessionRefresh.h"

#include "account/AccountRecords.h"
#include "account/ProfilController.h"
#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/StoredSettings.h"

#include <utility>

namespace velmoro {

namespace {

// Statuses by which the service turns a refresh token down (unknown, lapsed, already used).
bool IsRefusalStatus(int status) { return status == 400 || status == 401 || status == 403; }

} // namespace

SessionRefresh::SessionRefresh(HttpClient& http, const std::string& url, const std::string& refreshToken,
                               Ref<ProfilController> owner)
    : request_(http.PostForm(url, {{"refresh_token", refreshToken}})),
      owner_(std::move(owner))
{
    request_->SendWebRequest();
}

void SessionRefresh::Cancel()
{
    if (outcome_ == Outcome::Pending) {
        // Settling the outcome keeps later polls from reaching the released request, and waiting
        // callers get false.
        outcome_ = Outcome::Failed;
        request_.reset();
    }
}

SessionRefresh::Outcome SessionRefresh::Poll()
{
    // The outcome is tested first because the request is null once it is settled.
    if (outcome_ != Outcome::Pending || !request_->isDone())
        return outcome_;
    const WebRequest& answer = *request_;
    if (answer.result() == WebRequestResult::Success) {
        JsonResult<RefreshToken> tokens = Json::Read<RefreshToken>(answer.text());
        if (!tokens.ok()) {
            Log::Error("refresh answer: ", tokens.error());
            outcome_ = Outcome::Failed;
        } else if (tokens.value().error) {
            // A successful HTTP answer can still carry an error, which counts as a refusal just
            // like a 401.
            outcome_ = Outcome::Refused;
        } else {
            tokens.value().SetTokens();
            outcome_ = Outcome::Accepted;
        }
    } else if (answer.result() == WebRequestResult::ProtocolError && IsRefusalStatus(answer.responseCode())) {
        // A 401 ends the session, while a 503 falls through to Failed and leaves it alone.
        outcome_ = Outcome::Refused;
    } else {
        Log::Info("the session could not be refreshed: ", answer.error());
        outcome_ = Outcome::Failed;
    }
    // Invalidates `answer`, so its error text is logged before this. The outcome is already set
    // when EndSession runs, so a Cancel made from there changes nothing.
    request_.reset();
    if (outcome_ == Outcome::Refused) {
        Log::Info("the service refused to refresh the session: logging out");
        if (ProfilController* owner = owner_.get())
            owner->EndSession();
    }
    return outcome_;
}

Task<bool> SessionRefresh::IRefreshSession(std::shared_ptr<SessionRefresh> refresh)
{
    if (!refresh)
        co_return false;
    // A refresh that has its answer already (the one that replaced the refused token) is not
    // waited for: the request is repeated at once.
    if (refresh->Poll() == Outcome::Pending) {
        // The reference is to the coroutine's own parameter, which keeps the refresh alive
        // throughout the wait.
        auto answered = [&refresh] { return refresh->Poll() != Outcome::Pending; };
        co_await WaitUntil(answered);
    }
    co_return refresh->Poll() == Outcome::Accepted;
}

} // namespace velmoro
