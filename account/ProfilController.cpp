#include "ProfilController.h"

#include "account/AccountRecords.h"
#include "account/Favorites.h"
#include "account/FavoritesRequestController.h"
#include "account/ProfileItems.h"
#include "account/SessionRefresh.h"
#include "platform/Engine.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/StoredSettings.h"
#include "platform/Toast.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ShadowEffect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"
#include "service/RequestController.h"
#include "service/SlicedBuilding.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace velmoro {

namespace {

std::string TextOf(const Ref<InputField>& field)
{
    InputField* input = field.get();
    return input ? input->text() : std::string();
}

void Empty(const Ref<InputField>& field)
{
    if (InputField* input = field.get())
        input->SetText("");
}

ShadowEffect* ShadowOf(const Ref<InputField>& field)
{
    InputField* input = field.get();
    return input ? input->object().GetComponent<ShadowEffect>() : nullptr;
}

void Paint(const Ref<InputField>& field, Color color)
{
    if (ShadowEffect* shadow = ShadowOf(field))
        shadow->effectColor = color;
}

void GreyIfRed(const Ref<InputField>& field)
{
    if (ShadowEffect* shadow = ShadowOf(field); shadow && shadow->effectColor == ProfilController::ErrorColor())
        shadow->effectColor = ProfilController::NormalColor();
}

// The refusal's text: every message followed by three spaces.
std::string RefusalText(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& message : messages)
        text += message + "   ";
    return text;
}

void ShowRefusal(const std::vector<std::string>& messages)
{
    if (WarningController* warning = WarningController::Instance.get())
        warning->ShowPopUp(RefusalText(messages), "Ok", nullptr, nullptr, false);
}

// The record an account answer holds; none when the request failed or the body is not one
// (the task then ends silently, with a line in the log).
template <class Record>
std::optional<Record> AnswerOf(const WebRequest& request, const char* what)
{
    if (RequestController::CheckIsRequestFaild(request)) {
        Log::Info(what, " request failed: ", request.error());
        return std::nullopt;
    }
    JsonResult<Record> answer = Json::Read<Record>(request.text());
    if (!answer.ok()) {
        Log::Error(what, " answer: ", answer.error());
        return std::nullopt;
    }
    return std::move(answer).value();
}

constexpr const char* kUnreachedToast = "Could not reach the service. Please try again.";

// A log-in or sign-up that never reached the service, or whose answer says nothing the user can
// read, says so briefly, so the tap is not met by silence.
void TellUnreached(Engine& engine)
{
    if (Toast* toast = engine.services().TryGet<Toast>())
        toast->ShowToast(kUnreachedToast);
}

// What a log-in or sign-up answered with an HTTP error status may say: the service's own error
// form ("message"), or the messages of a refusal (a throttled log-in carries both).
struct ErrorAnswer {
    bool error = false;
    std::string message;
    std::vector<std::string> messages;
    std::vector<std::string> error_fields;
    VELMORO_FIELDS(error, message, messages, error_fields)
};

// Favorite changes that a session ended by the service could not send belong to its account:
// they go out after that account logs in again, never for another one.
void TakePendingActionsFor(const std::string& account)
{
    if (FavoritesRequestController* sender = FavoritesRequestController::Instance.get())
        sender->BelongTo(account);
}

// The answer to a sign-up or log-in of `account`. An accepted answer starts the session and a
// refusal shows the service's messages. An error status shows the message its answer carries
// (a throttled log-in, a service in maintenance), else the toast a connection failure gets, as
// does an answer that cannot be read. `superseded`: another log-in or sign-up was accepted while
// this one was on its way; then only an acceptance counts (the last one accepted holds), and a
// failure of the earlier attempt is no longer news.
template <class Answer>
void TakeSessionAnswer(ProfilController& profile, const WebRequest& request, const std::string& account,
                       const char* what, bool superseded)
{
    Engine& engine = profile.engine();
    if (superseded) {
        std::optional<Answer> answer;
        if (request.result() == WebRequestResult::Success)
            answer = AnswerOf<Answer>(request, what);
        if (!answer || answer->error) {
            Log::Info(what, " answer dropped: another one was accepted meanwhile");
            return;
        }
    }
    if (request.result() == WebRequestResult::ProtocolError) {
        Log::Info(what, " request failed: ", request.error());
        JsonResult<ErrorAnswer> answer = Json::Read<ErrorAnswer>(request.text());
        std::vector<std::string> messages;
        if (answer.ok()) {
            messages = answer.value().messages;
            if (messages.empty() && !answer.value().message.empty())
                messages.push_back(answer.value().message);
        }
        if (messages.empty())
            TellUnreached(engine);
        else if constexpr (std::is_same_v<Answer, Register>)
            profile.ShowSignUpRefusal(messages, answer.value().error_fields);
        else
            ShowRefusal(messages);
        return;
    }
    std::optional<Answer> answer = AnswerOf<Answer>(request, what);
    if (!answer) {
        TellUnreached(engine);
        return;
    }
    if (!answer->error)
        TakePendingActionsFor(account);
    answer->SetTokens();
}

void StopSending()
{
    if (FavoritesRequestController* sender = FavoritesRequestController::Instance.get())
        sender->StopSending();
}

RequestSpec PostForm(std::string url, WebForm form)
{
    RequestSpec spec;
    spec.method = WebRequestMethod::Post;
    spec.url = std::move(url);
    spec.form = std::move(form);
    return spec;
}

} // namespace

StoredSettings* ProfilController::Settings() const { return engine().services().TryGet<StoredSettings>(); }

void ProfilController::Awake()
{
    instance = this;
    // Nobody is logged in, yet tokens may be stored: the flag and the tokens are kept apart (the
    // tokens in the credential store), and a run that ended between the two writes of a log-out
    // or a log-in left them behind. They go now, before the first request could carry one.
    StoredSettings* settings = Settings();
    if (!settings || settings->GetInt("logged_in", 0) == 1)
        return;
    for (const char* key : {"access_token", "refresh_token"})
        if (!settings->GetString(key, "").empty()) {
            Log::Info("stored tokens removed: nobody is logged in");
            StoreTokens("", "");
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Sign-up and log-in

void ProfilController::SignUp()
{
    SetDefaultColorToRegisterFields();
    UiController* ui = UiController::Instance.get();
    if (!ui)
        return;
    RegisterUser(TextOf(ui->r_FullName), TextOf(ui->r_email), TextOf(ui->r_password), TextOf(ui->r_cpassword));
}

void ProfilController::LogIn()
{
    UiController* ui = UiController::Instance.get();
    if (!ui)
        return;
    Paint(ui->l_email, NormalColor());
    Paint(ui->l_password, NormalColor());
    LogInUser(TextOf(ui->l_email), TextOf(ui->l_password));
}

void ProfilController::RegisterUser(std::string username, std::string email, std::string password,
                                    std::string c_password)
{
    StartCoroutine(IRegister(std::move(username), std::move(email), std::move(password), std::move(c_password)));
}

void ProfilController::LogInUser(std::string email, std::string password)
{
    StartCoroutine(ILogin(std::move(email), std::move(password)));
}

void ProfilController::SetDefaultColorToRegisterFields()
{
    if (UiController* ui = UiController::Instance.get())
        for (const Ref<InputField>& field : {ui->r_FullName, ui->r_email, ui->r_password, ui->r_cpassword})
            GreyIfRed(field);
}

void ProfilController::SetDefaultColorToLoginFields()
{
    if (UiController* ui = UiController::Instance.get())
        for (const Ref<InputField>& field : {ui->l_email, ui->l_password})
            GreyIfRed(field);
}

Task<> ProfilController::IRegister(std::string username, std::string email, std::string password,
                                   std::string c_password)
{
    RequestController* requests = RequestController::instance.get();
    if (!requests)
        co_return;
    WebForm form;
    const std::string account = email;
    form.emplace_back("name", std::move(username));
    form.emplace_back("email", std::move(email));
    form.emplace_back("password", std::move(password));
    form.emplace_back("c_password", std::move(c_password));
    const std::uint64_t logOuts = logOuts_, session = session_;
    WebRequestPtr request = co_await requests->SendRequest(PostForm(requests->registrationUrl, std::move(form)));
    if (logOuts != logOuts_)
        co_return; // the user logged out meanwhile
    TakeSessionAnswer<Register>(*this, *request, account, "sign-up", session != session_);
}

Task<> ProfilController::ILogin(std::string email, std::string password)
{
    RequestController* requests = RequestController::instance.get();
    if (!requests)
        co_return;
    const std::string account = email;
    WebForm form;
    form.emplace_back("email", std::move(email));
    form.emplace_back("password", std::move(password));
    const std::uint64_t logOuts = logOuts_, session = session_;
    WebRequestPtr request = co_await requests->SendRequest(PostForm(requests->loginUrl, std::move(form)));
    if (logOuts != logOuts_)
        co_return; // the user logged out meanwhile
    TakeSessionAnswer<Login>(*this, *request, account, "log-in", session != session_);
}

void ProfilController::ShowSignUpRefusal(const std::vector<std::string>& messages,
                                         const std::vector<std::string>& errorFields)
{
    if (UiController* ui = UiController::Instance.get()) {
        const std::pair<const char*, Ref<InputField>> fields[] = {{"name", ui->r_FullName},
                                                                  {"email", ui->r_email},
                                                                  {"password", ui->r_password},
                                                                  {"c_password", ui->r_cpassword}};
        for (const std::string& name : errorFields)
            for (const auto& [sentName, field] : fields)
                if (name == sentName)
                    Paint(field, ErrorColor());
    }
    ShowRefusal(messages);
}

void ProfilController::ShowLogInRefusal(const std::vector<std::string>& messages)
{
    Log::Info("2");
    // The log-in answer does not say which field is wrong, so every message marks both.
    if (UiController* ui = UiController::Instance.get(); ui && !messages.empty()) {
        Paint(ui->l_email, ErrorColor());
        Paint(ui->l_password, ErrorColor());
    }
    ShowRefusal(messages);
}

// ---------------------------------------------------------------------------------------------
// The session

void ProfilController::StoreTokens(const std::string& accessToken, const std::string& refreshToken)
{
    if (StoredSettings* settings = Settings()) {
        settings->SetString("access_token", accessToken);
        settings->SetString("refresh_token", refreshToken);
    }
}

void ProfilController::EndSessionWork()
{
    // Answers still on their way belong to the session that asked: a late refresh must not
    // replace the next session's tokens, a late list must not show another user's data.
    ++session_;
    if (refresh_)
        refresh_->Cancel();
    refresh_.reset();
    favoritesBuild_.Stop();
    ordersBuild_.Stop();
}

void ProfilController::AcceptSession(const std::string& accessToken, const std::string& refreshToken, bool fromLogIn)
{
    EndSessionWork();
    StopSending();
    StoreTokens(accessToken, refreshToken);
    if (StoredSettings* settings = Settings())
        settings->SetInt("logged_in", 1);
    // What the user changed before and could not send goes out first, so the favorites list
    // asked for next already holds it.
    if (FavoritesRequestController* sender = FavoritesRequestController::Instance.get())
        sender->SendPendingActions();
    StartUserRequests();
    UiController* ui = UiController::Instance.get();
    if (fromLogIn) {
        Log::Info("1");
        if (ui) {
            Empty(ui->l_email);
            Empty(ui->l_password);
        }
    } else if (ui) {
        for (const Ref<InputField>& field : {ui->r_FullName, ui->r_email, ui->r_password, ui->r_cpassword})
            Empty(field);
    }
}

void ProfilController::StartUserRequests()
{
    StartCoroutine(IRequestUserFavorites());
    StartCoroutine(IRequestUserOrders());
    StartCoroutine(IRequestUserData());
}

void ProfilController::LogOut()
{
    // Favorite changes the service has not taken yet stay on the phone for this account's next
    // log-in: the user hears so first, and may stay (the close control) to let them go out.
    FavoritesRequestController* sender = FavoritesRequestController::Instance.get();
    WarningController* warning = WarningController::Instance.get();
    if (sender && warning && UiController::isUserLoggedIn() && sender->UnsentChanges()) {
        warning->ShowPopUp(kUnsentChangesText, kUnsentChangesButton,
                           WeakAction(this, &ProfilController::LogOutKeepingChanges), nullptr, true);
        return;
    }
    LogOutKeepingChanges();
}

void ProfilController::LogOutKeepingChanges()
{
    if (FavoritesRequestController* sender = FavoritesRequestController::Instance.get())
        sender->KeepForNextLogIn();
    EndSession();
}

void ProfilController::EndSession()
{
    StoreTokens("", "");
    if (StoredSettings* settings = Settings())
        settings->SetInt("logged_in", 0);
    EndSessionWork();
    ++logOuts_;

    UiController* ui = UiController::Instance.get();
    if (Favorites* favorites = Favorites::instance.get()) {
        if (SceneObject* list = favorites->ListContainer(); list && ui)
            ui->CleanPage(list->transform(), 0);
        favorites->CheckFavoritesContent();
        // The next person on the phone neither sees nor syncs this user's favorites.
        favorites->DeleteAllFavorites();
    }
    if (!ui)
        return;
    for (const Ref<SceneObject>& scroll : {ui->FavoritesConentScroll, ui->OrdersContentScroll})
        if (SceneObject* list = profile_items::Container(scroll.get()))
            ui->CleanPage(list->transform(), 0);
    profile_items::ShowRowsOrPlaceholder(VELMORO_NEED(ui->OrdersContentScroll), 0);
    if (TextLabel* name = VELMORO_NEED(ui->UserName))
        name->SetText("");
    if (TextLabel* email = VELMORO_NEED(ui->UserEmail))
        email->SetText("");
    // The forms start over: nothing typed before (a failed attempt's e-mail and password
    // included) is left for the next person, nor marked red.
    for (const Ref<InputField>& field :
         {ui->l_email, ui->l_password, ui->r_FullName, ui->r_email, ui->r_password, ui->r_cpassword}) {
        Empty(field);
        Paint(field, NormalColor());
    }
    if (SceneObject* main = VELMORO_NEED(ui->ProfileMainPage))
        main->SetActive(false);
    if (SceneObject* signIn = VELMORO_NEED(ui->SignInPage))
        signIn->SetActive(true);
}

std::shared_ptr<SessionRefresh> ProfilController::RefreshToken(const std::string& sentToken)
{
    StoredSettings* settings = Settings();
    if (refresh_) {
        const SessionRefresh::Outcome outcome = refresh_->Poll();
        if (outcome == SessionRefresh::Outcome::Pending)
            return refresh_;
        if (outcome == SessionRefresh::Outcome::Accepted && settings) {
            const std::string current = settings->GetString("access_token", "");
            if (!current.empty() && current != sentToken)
                return refresh_;
        }
    }
    refresh_.reset();
    RequestController* requests = RequestController::instance.get();
    HttpClient* http = engine().services().TryGet<HttpClient>();
    const std::string refreshToken = settings ? settings->GetString("refresh_token", "") : std::string();
    if (!requests || !http)
        return nullptr;
    if (refreshToken.empty()) {
        // Nothing to renew the session with: it is over, and the user logs in again (instead of
        // every request meeting 401 for good).
        if (UiController::isUserLoggedIn()) {
            Log::Info("the session has lapsed and cannot be refreshed: logging out");
            EndSession();
        }
        return nullptr;
    }
    Log::Info("the session has lapsed: refreshing it");
    refresh_ =
        std::make_shared<SessionRefresh>(*http, requests->refreshTokenUrl, refreshToken, Ref<ProfilController>(this));
    return refresh_;
}

Task<bool> ProfilController::RenewSession(std::string refusedToken)
{
    return SessionRefresh::IRefreshSession(RefreshToken(refusedToken));
}

// ---------------------------------------------------------------------------------------------
// The user's data

void ProfilController::RequestUserData() { StartCoroutine(IRequestUserData()); }
void ProfilController::RequestUserFavorites() { StartCoroutine(IRequestUserFavorites()); }
void ProfilController::RequestUserOrders() { StartCoroutine(IRequestUserOrders()); }

// The three requests of the user's data are one task; they differ in these.
template <class Record>
struct ProfilController::UserRequest {
    const char* what; // for the log
    std::string RequestController::*address;
    // Favorite changes still being sent go first, so the answer holds them.
    bool afterSentFavorites;
    // The profile's answer holds the user's name and e-mail: the log says only that it came.
    bool logSize;
    void (*take)(Record& answer);
};

template <class Record>
Task<> ProfilController::IRequestUser(UserRequest<Record> order)
{
    RequestController* requests = RequestController::instance.get();
    if (!requests)
        co_return;
    const std::uint64_t session = session_;
    if (order.afterSentFavorites) {
        // The wait starts in the next frame, by when the sender has started whatever was left
        // from the last run.
        auto sent = [] {
            const FavoritesRequestController* sender = FavoritesRequestController::Instance.get();
            return !sender || !sender->Sending();
        };
        co_await WaitUntil(sent);
        if (session != session_)
            co_return;
        requests = RequestController::instance.get();
        if (!requests)
            co_return;
    }
    WebRequestPtr request = co_await requests->SendRequest(
        RequestSpec::Get(requests->*order.address, RequestHeaders::AuthorizationAndAccept));
    if (session != session_)
        co_return; // another session's answer
    if (order.logSize && !RequestController::CheckIsRequestFaild(*request))
        Log::Info(order.what, " answer: ", request->text().size(), " bytes");
    if (std::optional<Record> answer = AnswerOf<Record>(*request, order.what))
        order.take(*answer);
}

Task<> ProfilController::IRequestUserData()
{
    return IRequestUser(UserRequest<UserData>{"profile", &RequestController::UserDataUrl, false, true,
                                              [](UserData& answer) { answer.SetUserData(); }})
        .Named("IRequestUserData");
}

Task<> ProfilController::IRequestUserFavorites()
{
    return IRequestUser(UserRequest<UserFavorites>{"favorites", &RequestController::FavoritesUrl, true, false,
                                                   [](UserFavorites& answer) {
                                                       Log::Info(answer.favorites.size());
                                                       answer.SetUserFavorites();
                                                   }})
        .Named("IRequestUserFavorites");
}

Task<> ProfilController::IRequestUserOrders()
{
    return IRequestUser(UserRequest<UserOrders>{"orders", &RequestController::OrdersUrl, false, false,
                                                [](UserOrders& answer) { answer.SetUserOrders(); }})
        .Named("IRequestUserOrders");
}

void ProfilController::ShowFavorites(std::vector<Watch> favorites)
{
    favoritesBuild_.Stop();
    favoritesBuild_ = StartCoroutine(IShowFavorites(std::move(favorites)));
}

Task<> ProfilController::IShowFavorites(std::vector<Watch> favorites)
{
    KeepFirstItems(favorites, "favorites");
    auto build = [&favorites](std::size_t i) {
        if (Favorites* store = Favorites::instance.get())
            store->ShowListedFavorite(favorites[i]);
    };
    co_await BuildInSlices(favorites.size(), build, AlwaysWanted);
}

void ProfilController::ShowOrders(std::vector<Watch> orders)
{
    ordersBuild_.Stop();
    ordersBuild_ = StartCoroutine(IShowOrders(std::move(orders)));
}

Task<> ProfilController::IShowOrders(std::vector<Watch> orders)
{
    KeepFirstItems(orders, "orders");
    UiController* ui = UiController::Instance.get();
    SceneObject* scroll = ui ? VELMORO_NEED(ui->OrdersContentScroll) : nullptr;
    const Ref<SceneObject> list = profile_items::Container(scroll);
    if (!list.get())
        co_return;
    // Each answer is the whole list: it replaces the rows of the one before. Its rows show from
    // the first slice on; the placeholder only when it holds no orders.
    ui->CleanPage(list->transform(), 0);
    profile_items::ShowRowsOrPlaceholder(scroll, orders.size());
    auto build = [&orders, &list](std::size_t i) {
        UiController* screens = UiController::Instance.get();
        SceneObject* item = screens
            ? profile_items::Build(VELMORO_NEED(screens->FavoritesAndOrdersItemTemplate), list.get(), orders[i])
            : nullptr;
        if (!item)
            return;
        // Read-only: an order's row has no favorite toggle acting.
        if (Toggle* toggle = profile_items::FavoriteToggle(*item)) {
            toggle->SetInteractable(false);
            toggle->object().SetActive(false);
        }
        profile_items::DownloadPicture(*item, orders[i], false);
    };
    co_await BuildInSlices(orders.size(), build, AlwaysWanted);
}

} // namespace velmoro
