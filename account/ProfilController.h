#pragma once

// The account controller: the session on the phone and the user's data. It signs users up and
// logs them in (posting the forms and handing the answer to its record), fetches the profile,
// the favorites and the orders whenever the app learns that a user is logged in, logs out
// (locally: nothing is sent), and refreshes a lapsed session (SessionRefresh.h).
//
// The session lives in the stored settings: "logged_in" (1 while a user is logged in) and the
// two tokens "access_token" and "refresh_token", which the settings keep in the protected
// credential store. No token value is ever written to the log.
//
// Account requests that fail end silently: the forms keep their texts and colours, and nothing
// asks again until the next log-in or start-up.

#include "platform/Component.h"
#include "platform/DrawList.h"
#include "platform/Object.h"
#include "platform/Task.h"
#include "platform/ui/Theme.h"
#include "service/AccountSession.h"
#include "service/CatalogueRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoro {

class InputField;
class SessionRefresh;
class StoredSettings;
struct Login;
struct Register;
struct RefreshToken;

class ProfilController final : public Component, public AccountSession {
public:
    static inline Ref<ProfilController> instance;

    // Form colours: a field the service refused is red, every other one grey.
    static constexpr Color ErrorColor() { return theme::kError; }
    static constexpr Color NormalColor() { return theme::kFieldShadow; }

    // Sign-up and log-in, from the forms of the profile page.
    void SignUp();
    void LogIn();
    void RegisterUser(std::string username, std::string email, std::string password, std::string c_password);
    void LogInUser(std::string email, std::string password);
    Task<> IRegister(std::string username, std::string email, std::string password, std::string c_password);
    Task<> ILogin(std::string email, std::string password);
    void SetDefaultColorToRegisterFields();
    void SetDefaultColorToLoginFields();

    // The session. LogOut is the user's own: with favorite changes not sent yet it first says
    // that they stay on the phone for this account's next log-in (LogOutKeepingChanges on
    // "Log out"; the close control stays logged in). EndSession ends a session the service no
    // longer accepts; those changes then wait for the next log-in too. All are local: nothing
    // is sent. Each empties the profile, the local favorites store and both forms.
    static constexpr const char* kUnsentChangesText =
        "Some favorite changes have not reached your account yet. They stay on this phone and are sent "
        "when you log in again.";
    static constexpr const char* kUnsentChangesButton = "Log out";
    void LogOut();
    void LogOutKeepingChanges();
    void EndSession();
    // The one refresh in flight, started now if none runs; none when no refresh token is stored
    // (the session then ends: it cannot be renewed) or the service client is missing. `sentToken` is the
    // access token the refused request carried: when the last refresh's answer replaced it (just
    // now, while this call looked at it), that refresh is returned, so the request is repeated
    // with the new token instead of spending the new refresh token on a second refresh.
    std::shared_ptr<SessionRefresh> RefreshToken(const std::string& sentToken);
    // The session as the service client keeps it (AccountSession): the refresh above, awaited.
    Task<bool> RenewSession(std::string refusedToken) override;

    // The user's data: each starts its request task; StartUserRequests all three.
    void StartUserRequests() override;
    void RequestUserData();
    void RequestUserFavorites();
    void RequestUserOrders(); // kept: part of the scene contract, no caller in the app
    Task<> IRequestUserData();
    Task<> IRequestUserFavorites();
    Task<> IRequestUserOrders();

    // Hand-overs of the answers (called by the records' operations).
    void AcceptSession(const std::string& accessToken, const std::string& refreshToken, bool fromLogIn);
    void ShowSignUpRefusal(const std::vector<std::string>& messages, const std::vector<std::string>& errorFields);
    void ShowLogInRefusal(const std::vector<std::string>& messages);
    void StoreTokens(const std::string& accessToken, const std::string& refreshToken);
    // The user's favorites under the profile's favorites tab, one row per watch, added to the
    // rows there (see UserFavorites::SetUserFavorites).
    void ShowFavorites(std::vector<Watch> favorites);
    // The user's orders under the profile's orders tab: read-only rows of the favorites item
    // template, replacing the rows of an earlier answer.
    void ShowOrders(std::vector<Watch> orders);
    // Both lists take at most kMaxItemsPerAnswer rows of an answer and build them a slice a
    // frame (SlicedBuilding.h). A newer answer of the same list, a log-in and a log-out stop the
    // building of the one before where it is; leaving the profile page or switching its tab does
    // not. True while either list is still being built.
    bool ListsBuilding() const { return favoritesBuild_.IsRunning() || ordersBuild_.IsRunning(); }

protected:
    // Fills the slot; with nobody logged in, removes tokens left stored.
    void Awake() override;

private:
    StoredSettings* Settings() const;
    // Ends what the current session still has in flight (its refresh, its lists' answers and
    // the building of its lists).
    void EndSessionWork();
    Task<> IShowFavorites(std::vector<Watch> favorites);
    Task<> IShowOrders(std::vector<Watch> orders);
    // The one task behind IRequestUserData, IRequestUserFavorites and IRequestUserOrders.
    template <class Record>
    struct UserRequest;
    template <class Record>
    Task<> IRequestUser(UserRequest<Record> order);

    std::shared_ptr<SessionRefresh> refresh_; // the refresh in flight, if any
    TaskHandle favoritesBuild_; // the favorites answer being built, if any
    TaskHandle ordersBuild_; // the orders answer being built, if any
    // Bumped by every log-in and log-out: a request task drops an answer that arrives after its
    // session (or, for log-ins and sign-ups, after a log-out) has ended.
    std::uint64_t session_ = 0;
    std::uint64_t logOuts_ = 0;
};

} // namespace velmoro
