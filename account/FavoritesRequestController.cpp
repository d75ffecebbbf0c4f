#include "FavoritesRequestController.h"

#include "account/Favorites.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/StoredSettings.h"
#include "screens/UiController.h"
#include "service/RequestController.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace velmoro {

namespace {

// The pending actions, oldest first: "+42,-7" adds watch 42, then deletes watch 7; "*42" is an
// add of a watch that the service holds already.
constexpr const char* kPendingKey = "PendingFavoriteActions";
// The e-mail of the account that the pending actions belong to.
constexpr const char* kPendingAccountKey = "PendingFavoriteActionsAccount";

// E-mail addresses compare without case and surrounding blanks, as the service's log-in does.
std::string AccountKey(std::string_view email)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!email.empty() && blank(email.front()))
        email.remove_prefix(1);
    while (!email.empty() && blank(email.back()))
        email.remove_suffix(1);
    std::string key(email);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::vector<FavoriteAction> ParsePending(std::string_view text)
{
    std::vector<FavoriteAction> actions;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.size() < 2 || (entry[0] != '+' && entry[0] != '-' && entry[0] != '*'))
            continue;
        std::int32_t id = 0;
        const auto [end, error] = std::from_chars(entry.data() + 1, entry.data() + entry.size(), id);
        if (error != std::errc() || end != entry.data() + entry.size())
            continue;
        actions.push_back({id, entry[0] == '-' ? FavoritReqType::delete_ : FavoritReqType::add, entry[0] == '*'});
    }
    return actions;
}

std::string FormatPending(const std::vector<FavoriteAction>& actions)
{
    std::string text;
    for (const FavoriteAction& action : actions) {
        if (!text.empty())
            text += ',';
        const char sign = action.type == FavoritReqType::delete_ ? '-' : action.serviceHolds ? '*' : '+';
        text += sign + std::to_string(action.watchId);
    }
    return text;
}

// How the service took one action.
enum class Reply { Taken, TurnedDown, Unauthorized, Unreached };

Reply ReplyOf(const WebRequest& request)
{
    if (request.result() == WebRequestResult::Success)
        return Reply::Taken;
    if (request.result() != WebRequestResult::ProtocolError)
        return Reply::Unreached;
    const int status = request.responseCode();
    if (status == 401)
        return Reply::Unauthorized;
    // A timeout or a rate limit may pass; any other 4xx will be given again for the same action.
    if (status >= 400 && status < 500 && status != 408 && status != 429)
        return Reply::TurnedDown;
    return Reply::Unreached;
}

} // namespace

StoredSettings* FavoritesRequestController::Settings() const { return engine().services().TryGet<StoredSettings>(); }

void FavoritesRequestController::Start()
{
    // What an earlier run could not send goes out now.
    if (UiController::isUserLoggedIn() && !PendingActions().empty())
        SendPendingActions();
}

std::vector<FavoriteAction> FavoritesRequestController::PendingActions() const
{
    const StoredSettings* settings = Settings();
    return settings ? ParsePending(settings->GetString(kPendingKey, "")) : std::vector<FavoriteAction>{};
}

bool FavoritesRequestController::DeletePending(std::int32_t watchId) const
{
    const std::vector<FavoriteAction> actions = PendingActions();
    auto latest = std::find_if(actions.rbegin(), actions.rend(),
                               [&](const FavoriteAction& action) { return action.watchId == watchId; });
    return latest != actions.rend() && latest->type == FavoritReqType::delete_;
}

void FavoritesRequestController::StorePending(const std::vector<FavoriteAction>& actions)
{
    if (StoredSettings* settings = Settings())
        settings->SetString(kPendingKey, FormatPending(actions));
}

void FavoritesRequestController::TakeOff(const FavoriteAction& action)
{
    std::vector<FavoriteAction> actions = PendingActions();
    if (auto it = std::find(actions.begin(), actions.end(), action); it != actions.end()) {
        actions.erase(it);
        StorePending(actions);
    }
}

void FavoritesRequestController::FaworitActionRequest(std::int32_t watchId, FavoritReqType type, bool serviceHolds)
{
    if (!UiController::isUserLoggedIn()) {
        Log::Info("favorite ", watchId, " not sent: nobody is logged in");
        return;
    }
    const FavoriteAction action{watchId, type, serviceHolds && type == FavoritReqType::add};
    std::vector<FavoriteAction> actions = PendingActions();
    // The latest pending action of the same watch decides: the same one again adds nothing, the
    // opposite one cancels it out, unless it is on its way or undoes what the service holds
    // (then the service must hear both).
    for (std::size_t i = actions.size(); i-- > 0;) {
        if (actions[i].watchId != watchId)
            continue;
        if (actions[i].type == type)
            return SendPendingActions();
        const bool onItsWay = i == 0 && onItsWay_ == actions[i];
        if (!onItsWay && !actions[i].serviceHolds) {
            actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(i));
            StorePending(actions);
            return;
        }
        break;
    }
    actions.push_back(action);
    StorePending(actions);
    SendPendingActions();
}

void FavoritesRequestController::SendPendingActions()
{
    if (!sender_.IsRunning())
        sender_ = StartCoroutine(ISendPendingActions());
}

void FavoritesRequestController::StopSending()
{
    sender_.Stop();
    onItsWay_.reset();
}

void FavoritesRequestController::DropPendingActions()
{
    StopSending();
    if (StoredSettings* settings = Settings(); settings && settings->HasKey(kPendingKey))
        settings->DeleteKey(kPendingKey);
}

void FavoritesRequestController::BelongTo(const std::string& account)
{
    StoredSettings* settings = Settings();
    if (!settings)
        return;
    const std::string key = AccountKey(account);
    const std::string owner = settings->GetString(kPendingAccountKey, "");
    if (!owner.empty() && owner != key && !PendingActions().empty()) {
        Log::Info("favorite changes of the previous account dropped: another account logged in");
        DropPendingActions();
    }
    settings->SetString(kPendingAccountKey, key);
}

Task<> FavoritesRequestController::ISendPendingActions()
{
    RequestController* requests = RequestController::instance.get();
    if (!requests)
        co_return;
    for (;;) {
        const std::vector<FavoriteAction> actions = PendingActions();
        // Logged out, the actions wait for the next log-in.
        if (actions.empty() || !UiController::isUserLoggedIn())
            co_return;
        const FavoriteAction action = actions.front();
        const bool add = action.type == FavoritReqType::add;
        RequestSpec spec;
        spec.method = WebRequestMethod::Post;
        spec.url = requests->WatchesUrl + "/" + std::to_string(action.watchId) + "/" +
            (add ? "add-favorite" : "delete-favorite");
        spec.headers = RequestHeaders::AuthorizationAndAccept;
        Log::Info(add ? "add" : "delete");
        onItsWay_ = action;
        WebRequestPtr request = co_await requests->SendRequest(std::move(spec));
        onItsWay_.reset();
        switch (ReplyOf(*request)) {
        case Reply::Taken:
            Log::Info("Favorit deleted or added");
            TakeOff(action);
            continue;
        case Reply::TurnedDown:
            Log::Error("the service turned down the favorite ", add ? "add" : "delete", " of watch ", action.watchId,
                       " (", request->responseCode(), "): dropped");
            TakeOff(action);
            continue;
        case Reply::Unauthorized:
            // The session ended on the way (its refresh was refused): the user logs in again,
            // and the pending actions go out then. Resending without a session would only meet
            // 401 again.
            if (!UiController::isUserLoggedIn()) {
                if (Favorites* favorites = Favorites::instance.get())
                    favorites->ShowLogInPopUp();
                co_return;
            }
            break;
        case Reply::Unreached: break;
        }
        Log::Info("favorite ", add ? "add" : "delete", " of watch ", action.watchId, " failed: ", request->error());
        requests->ShowRetryPopUp(WeakAction(this, &FavoritesRequestController::SendPendingActions));
        co_return;
    }
}

} // namespace velmoro
