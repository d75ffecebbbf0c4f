/*
 * Derives the window title afresh on each call and keeps nothing in between. PageTitle reads the
 * controllers through their static Instance references and returns at the first page that is
 * active in the hierarchy, so the order of its tests decides which of several active pages gets
 * named.
 */
#include "WindowTitle.h"

#include "platform/SceneObject.h"
#include "platform/ui/TextLabel.h"
#include "screens/UiController.h"
#include "screens/WatchesPageInfo.h"
#include "viewer/ARcontroller.h"

namespace velmoro {

namespace {

// A null page reference counts as not shown, so callers need not test for it.
bool Shown(const Ref<SceneObject>& page)
{
    const SceneObject* object = page.get();
    return object && object->activeInHierarchy();
}

std::string Text(const Ref<TextLabel>& label) { return label.get() ? label->text() : std::string(); }

// "Home" becomes "Home – Velmoro"; an empty name, as from a null label, gives the app title alone.
std::string Named(const std::string& page) { return page.empty() ? kAppTitle : page + " \u2013 " + kAppTitle; }

} // namespace

std::string PageTitle()
{
    const UiController* ui = UiController::Instance.get();
    if (!ui)
        return kAppTitle;
    const WatchesPageInfo* watch = WatchesPageInfo::Instance.get();
    const ARcontroller* ar = ARcontroller::Instance.get();
    // From the page on top down: the help, the viewer and the watch page cover the others.
    if (Shown(ui->helpPanel))
        return Named("Welcome");
    if (ar && Shown(ar->AR3DPage))
        return Named(watch ? "Try on " + Text(watch->WatchNameText) : "Try on");
    if (watch && Shown(watch->WatchPage))
        return Named(Text(watch->WatchNameText));
    if (Shown(ui->CategoriesPage))
        return Named("Catalogue");
    if (Shown(ui->ProfilePgae))
        return Named("Profile");
    if (Shown(ui->SettingsPage))
        return Named("Settings");
    if (Shown(ui->HomeObject))
        return Named("Home");
    return kAppTitle;
}

} // namespace velmoro
