#pragma once

// What the account tests share: the real scene in the app harness, and short ways to reach the
// account's controllers, forms, lists and the pop-up.

#include "tests/support/AppHarness.h"

#include "account/Favorites.h"
#include "account/ProfilController.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ShadowEffect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "screens/UiController.h"
#include "screens/WarningController.h"

#include <string>
#include <vector>

namespace velmoro::test {

inline const std::string kProfilePath = "Canvas/UIBackground/ProfilePgae";
inline const std::string kFavoritesPath = kProfilePath + "/ProfileMainPage/FavoritesConentScroll/Viewport/Content";
inline const std::string kOrdersPath = kProfilePath + "/ProfileMainPage/OrdersContentScroll/Viewport/Content";

struct AccountView {
    AppHarness& app;

    UiController& ui() const { return *UiController::Instance.get(); }
    ProfilController& profile() const { return *ProfilController::instance.get(); }
    Favorites& favorites() const { return *Favorites::instance.get(); }
    WarningController& warning() const { return *WarningController::Instance.get(); }

    bool PopUpShown() const { return warning().PopUpObject->activeSelf(); }
    std::string PopUpText() const { return warning().PopUpText->text(); }
    std::string PopUpCaption() const
    {
        return warning().PopUpButton->object().GetComponentInChildren<TextLabel>(IncludeInactive::Yes)->text();
    }

    static Color ColorOf(const Ref<InputField>& field)
    {
        return field->object().GetComponent<ShadowEffect>()->effectColor;
    }
    static bool IsRed(const Ref<InputField>& field) { return ColorOf(field) == ProfilController::ErrorColor(); }

    // The rows of a profile list (not counting rows destroyed this frame), by name.
    std::vector<std::string> Rows(const std::string& path) const
    {
        std::vector<std::string> names;
        SceneObject& list = app.Find(path);
        for (std::size_t i = 0; i < list.childCount(); ++i)
            if (!list.GetChild(i)->destroyRequested())
                names.push_back(list.GetChild(i)->name());
        return names;
    }
    bool FavoritesPlaceholderShown() const { return ui().FavoritesConentScroll->GetChild(0)->activeSelf(); }

    // Opens the profile page from the bottom menu.
    bool OpenProfile() const { return app.Tap("Canvas/BottomMenu/ProfileButton") && ui().ProfilePgae->activeSelf(); }
};

} // namespace velmoro::test
