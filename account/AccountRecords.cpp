/*
 * Hands each account answer to the object that acts on it. Tokens, favorites and orders go to the
 * ProfilController, while the profile answer writes straight to the labels and pages of the
 * UiController. The records are only read here, and each method looks its target up at the moment
 * of the call, so an answer that comes in while that controller is gone is dropped.
 */
#include "AccountRecords.h"

#include "account/ProfilController.h"
#include "platform/Log.h"
#include "platform/Need.h"
#include "platform/SceneObject.h"
#include "platform/ui/TextLabel.h"
#include "screens/UiController.h"

namespace velmoro {

void Register::SetTokens() const
{
    ProfilController* profile = ProfilController::instance.get();
    if (!profile)
        return;
    if (error)
        profile->ShowSignUpRefusal(messages, error_fields);
    else
        profile->AcceptSession(access_token, refresh_token, false);
}

// Differs from the sign-up in the last argument of AcceptSession, true here and false there, which
// lets the profile side tell the two apart.
void Login::SetTokens() const
{
    ProfilController* profile = ProfilController::instance.get();
    if (!profile)
        return;
    if (error)
        profile->ShowLogInRefusal(messages);
    else
        profile->AcceptSession(access_token, refresh_token, true);
}

void RefreshToken::SetTokens() const
{
    if (error)
        return;
    if (ProfilController* profile = ProfilController::instance.get())
        profile->StoreTokens(access_token, refresh_token);
}

void UserData::SetUserData() const
{
    if (!user) {
        // Nothing to show: the page stays as it is.
        Log::Info("the profile answer holds no user");
        return;
    }
    UiController* ui = UiController::Instance.get();
    if (!ui)
        return;
    if (TextLabel* name = VELMORO_NEED(ui->UserName))
        name->SetText(user->name);
    if (TextLabel* email = VELMORO_NEED(ui->UserEmail))
        email->SetText(user->email);
    // Either form may have led here, so both are hidden, and a page that is not set is skipped.
    for (const Ref<SceneObject>& form : {ui->SignUpPage, ui->SignInPage})
        if (SceneObject* page = form.get())
            page->SetActive(false);
    if (SceneObject* main = VELMORO_NEED(ui->ProfileMainPage))
        main->SetActive(true);
}

void UserFavorites::SetUserFavorites() const
{
    if (error)
        return;
    if (ProfilController* profile = ProfilController::instance.get())
        profile->ShowFavorites(favorites);
}

void UserOrders::SetUserOrders() const
{
    if (error)
        return;
    if (ProfilController* profile = ProfilController::instance.get())
        profile->ShowOrders(orders);
}

} // namespace velmoro
