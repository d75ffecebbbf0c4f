#include "SessionRefresh.h"

#include "account/AccountRecords.h"
#include "account/ProfilController.h"
#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/StoredSettings.h"
#include "service/RequestController.h"

#include <utility>

namespace velmoro {

namespace {

constexpr int kUnauthorized = 401;

// Statuses by which the service turns a refresh token down (unknown, lapsed, already used).
bool IsRefusalStatus(int status) { return status == 400 || status == 401 || status == 403; }

} // namespace

SessionRefresh::SessionRefresh(HttpClient& http, const std::string& url, const std::string& refreshToken,
                               Ref<ProfilController> owner)
    : request_(http.PostForm(url, {{"refresh_token", refreshToken}})), owner_(std::move(owner))
{
    request_->SendWebRequest();
}

void SessionRefresh::Cancel()
{
    if (outcome_ == Outcome::Pending) {
        outcome_ = Outcome::Failed;
        request_.reset();
    }
}

SessionRefresh::Outcome SessionRefresh::Poll()
{
    if (outcome_ != Outcome::Pending || !request_->isDone())
        return outcome_;
    const WebRequest& answer = *request_;
    if (answer.result() == WebRequestResult::Success) {
        JsonResult<RefreshToken> tokens = Json::Read<RefreshToken>(answer.text());
        if (!tokens.ok()) {
            Log::Error("refresh answer: ", tokens.error());
            outcome_ = Outcome::Failed;
        } else if (tokens.value().error) {
            outcome_ = Outcome::Refused;
        } else {
            tokens.value().SetTokens();
            outcome_ = Outcome::Accepted;
        }
    } else if (answer.result() == WebRequestResult::ProtocolError && IsRefusalStatus(answer.responseCode())) {
        outcome_ = Outcome::Refused;
    } else {
        Log::Info("the session could not be refreshed: ", answer.error());
        outcome_ = Outcome::Failed;
    }
    request_.reset();
    if (outcome_ == Outcome::Refused) {
        Log::Info("the service refused to refresh the session: logging out");
        if (ProfilController* owner = owner_.get())
            owner->EndSession();
    }
    return outcome_;
}

std::function<bool()> AnsweredWithSessionKept(WebRequestPtr& request, std::function<WebRequestPtr()> resend,
                                              std::string sentToken)
{
    enum class Phase { Waiting, Refreshing, Repeated };
    struct State {
        Phase phase = Phase::Waiting;
        std::shared_ptr<SessionRefresh> refresh;
        std::string sentToken;
    };
    auto state = std::make_shared<State>();
    state->sentToken = std::move(sentToken);
    WebRequestPtr* slot = &request;
    return [slot, resend = std::move(resend), state]() -> bool {
        WebRequest& current = **slot;
        switch (state->phase) {
        case Phase::Waiting: {
            if (!current.isDone())
                return false;
            if (current.responseCode() != kUnauthorized)
                return true;
            ProfilController* profile = ProfilController::instance.get();
            RequestController* requests = RequestController::instance.get();
            if (!profile || !requests)
                return true;
            // Another request refreshed the session since this one went out: just repeat.
            const std::string token = requests->engine().services().Get<StoredSettings>().GetString("access_token", "");
            if (!token.empty() && token != state->sentToken) {
                *slot = resend();
                state->phase = Phase::Repeated;
                return false;
            }
            state->refresh = profile->RefreshToken(state->sentToken);
            if (!state->refresh)
                return true;
            state->phase = Phase::Refreshing;
            [[fallthrough]];
        }
        case Phase::Refreshing:
            switch (state->refresh->Poll()) {
            case SessionRefresh::Outcome::Pending:
                return false;
            case SessionRefresh::Outcome::Accepted:
                state->refresh.reset();
                *slot = resend();
                state->phase = Phase::Repeated;
                return false;
            case SessionRefresh::Outcome::Refused:
            case SessionRefresh::Outcome::Failed:
                return true; // the 401 stands
            }
            return true;
        case Phase::Repeated:
            return current.isDone();
        }
        return true;
    };
}

} // namespace velmoro
