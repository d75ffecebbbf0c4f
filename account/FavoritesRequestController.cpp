#include "FavoritesRequestController.h"

#include "account/Favorites.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/StoredSettings.h"
#include "platform/Toast.h"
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
// Followed by an account's e-mail: its pending actions while another account is the last one
// logged in.
constexpr const char* kPutAsidePrefix = "PendingFavoriteActions:";

constexpr const char* kNotSentToast = "Could not reach the service. Your favorite is kept and sent later.";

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
    // What an earlier run could not send goes out now, silently: the user did nothing yet.
    if (UiController::isUserLoggedIn() && !PendingActions().empty())
        SendPendingActions();
}

std::vector<FavoriteAction>& FavoritesRequestController::Pending() const
{
    if (!pending_) {
        const StoredSettings* settings = Settings();
        pending_ = settings ? ParsePending(settings->GetString(kPendingKey, "")) : std::vector<FavoriteAction>{};
    }
    return *pending_;
}

std::vector<FavoriteAction> FavoritesRequestController::PendingActions() const { return Pending(); }

bool FavoritesRequestController::UnsentChanges() const
{
    const std::vector<FavoriteAction>& actions = Pending();
    return std::any_of(actions.begin(), actions.end(),
                       [](const FavoriteAction& action) { return !action.serviceHolds; });
}

bool FavoritesRequestController::DeletePending(std::int32_t watchId) const
{
    const std::vector<FavoriteAction>& actions = Pending();
    auto latest = std::find_if(actions.rbegin(), actions.rend(),
                               [&](const FavoriteAction& action) { return action.watchId == watchId; });
    return latest != actions.rend() && latest->type == FavoritReqType::delete_;
}

void FavoritesRequestController::StorePending(std::vector<FavoriteAction> actions)
{
    if (StoredSettings* settings = Settings())
        settings->SetString(kPendingKey, FormatPending(actions));
    pending_ = std::move(actions);
}

void FavoritesRequestController::TakeOff(const FavoriteAction& action)
{
    std::vector<FavoriteAction> actions = Pending();
    if (auto it = std::find(actions.begin(), actions.end(), action); it != actions.end()) {
        actions.erase(it);
        StorePending(std::move(actions));
    }
}

void FavoritesRequestController::FaworitActionRequest(std::int32_t watchId, FavoritReqType type, bool serviceHolds)
{
    if (!UiController::isUserLoggedIn()) {
        Log::Info("favorite ", watchId, " not sent: nobody is logged in");
        return;
    }
    const FavoriteAction action{watchId, type, serviceHolds && type == FavoritReqType::add};
    const OnFailure onFailure = action.serviceHolds ? OnFailure::Silent : OnFailure::Toast;
    std::vector<FavoriteAction> actions = Pending();
    // The latest pending action of the same watch decides: the same one again adds nothing, the
    // opposite one cancels it out, unless it is on its way or undoes what the service holds
    // (then the service must hear both).
    for (std::size_t i = actions.size(); i-- > 0;) {
        if (actions[i].watchId != watchId)
            continue;
        if (actions[i].type == type)
            return SendPendingActions(onFailure);
        const bool onItsWay = i == 0 && onItsWay_ == actions[i];
        if (!onItsWay && !actions[i].serviceHolds) {
            actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(i));
            StorePending(std::move(actions));
            return;
        }
        break;
    }
    actions.push_back(action);
    StorePending(std::move(actions));
    SendPendingActions(onFailure);
}

void FavoritesRequestController::SendPendingActions(OnFailure onFailure)
{
    if (!sender_.IsRunning()) {
        tellFailure_ = false;
        sender_ = StartCoroutine(ISendPendingActions());
    }
    if (onFailure == OnFailure::Toast)
        tellFailure_ = true;
}

void FavoritesRequestController::StopSending()
{
    sender_.Stop();
    onItsWay_.reset();
    tellFailure_ = false;
}

void FavoritesRequestController::DropPendingActions()
{
    StopSending();
    pending_ = std::vector<FavoriteAction>{};
    if (StoredSettings* settings = Settings(); settings && settings->HasKey(kPendingKey))
        settings->DeleteKey(kPendingKey);
}

void FavoritesRequestController::KeepForNextLogIn()
{
    StopSending();
    std::vector<FavoriteAction> actions = Pending();
    std::erase_if(actions, [](const FavoriteAction& action) { return action.serviceHolds; });
    if (actions.empty())
        DropPendingActions();
    else
        StorePending(std::move(actions));
}

void FavoritesRequestController::BelongTo(const std::string& account)
{
    StoredSettings* settings = Settings();
    if (!settings)
        return;
    const std::string key = AccountKey(account);
    const std::string owner = settings->GetString(kPendingAccountKey, "");
    if (owner == key)
        return;
    StopSending();
    std::vector<FavoriteAction> actions = Pending();
    if (!owner.empty()) {
        // Put aside for their own account, after what was put aside for it before (if anything).
        if (!actions.empty()) {
            const std::string aside = kPutAsidePrefix + owner;
            std::vector<FavoriteAction> kept = ParsePending(settings->GetString(aside, ""));
            kept.insert(kept.end(), actions.begin(), actions.end());
            settings->SetString(aside, FormatPending(kept));
            Log::Info("favorite changes of the previous account kept for its next log-in");
        }
        actions.clear();
    }
    const std::string own = kPutAsidePrefix + key;
    if (settings->HasKey(own)) {
        std::vector<FavoriteAction> kept = ParsePending(settings->GetString(own, ""));
        kept.insert(kept.end(), actions.begin(), actions.end());
        actions = std::move(kept);
        settings->DeleteKey(own);
        Log::Info("favorite changes kept from this account's last session: ", actions.size());
    }
    if (actions.empty())
        DropPendingActions();
    else
        StorePending(std::move(actions));
    settings->SetString(kPendingAccountKey, key);
}

void FavoritesRequestController::TellFailure()
{
    if (!tellFailure_)
        return;
    tellFailure_ = false;
    if (Toast* toast = engine().services().TryGet<Toast>())
        toast->ShowToast(kNotSentToast);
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
                if (Favorites* favorites = Favorites::instance.get(); favorites && tellFailure_)
                    favorites->ShowLogInPopUp();
                tellFailure_ = false;
                co_return;
            }
            break;
        case Reply::Unreached: break;
        }
        // The actions stay pending for the next change, start-up or log-in; the heart stays as
        // the user set it.
        Log::Info("favorite ", add ? "add" : "delete", " of watch ", action.watchId, " failed: ", request->error());
        TellFailure();
        co_return;
    }
}

} // namespace velmoro
