#include "LibnotifyNotices.h"

#include "platform/Log.h"
#include "platform/Toast.h"

#include <libnotify/notify.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace velmoro {

namespace {

// Whether a session bus is there to talk to, without letting GLib start one (it would, through
// dbus-launch, with a display and no bus).
bool SessionBusNamed()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

} // namespace

// What the main thread and the worker share; the worker's GLib objects are the worker's alone.
struct LibnotifyNotices::Shared {
    mutable std::mutex mutex;
    std::vector<std::filesystem::path> toOpen; // guarded by mutex
    std::size_t pending = 0; // guarded by mutex
    std::string offReason; // guarded by mutex; logged by the main thread, once
    bool toldUnavailable = false; // worker only
    bool unavailable = false; // worker only
    bool actions = false; // worker only: the server offers actions
    std::vector<NotifyNotification*> shown; // worker only: told and not closed yet, one reference each
    std::string appName;
};

namespace {

// The folder of one shown notice, freed with the notice.
struct ActionData {
    std::weak_ptr<void> shared;
    std::filesystem::path folder;
};

} // namespace

LibnotifyNotices::LibnotifyNotices(Engine& engine, std::string appName)
    : shared_(std::make_shared<Shared>()),
      engine_(engine),
      loop_([shared = shared_] {
          // The notices still up stay on the desktop; their actions end with the app.
          for (NotifyNotification* notice : std::exchange(shared->shown, {}))
              g_object_unref(notice);
          if (notify_is_initted())
              notify_uninit();
      })
{
    shared_->appName = std::move(appName);
    launcher_.Attach(engine);
    engine.AddSystem(FramePhase::Services, *this);
}

LibnotifyNotices::~LibnotifyNotices()
{
    engine_.RemoveSystem(*this);
    // The notices already asked for are told first: the quit is queued behind them.
    loop_.Stop();
}

void LibnotifyNotices::Tell(DesktopNotice notice)
{
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->pending;
    }
    loop_.Invoke([keep = shared_, told = std::move(notice)] {
        Shared& shared = *keep;
        const auto unavailable = [&](const std::string& why) {
            shared.unavailable = true;
            if (!std::exchange(shared.toldUnavailable, true)) {
                std::lock_guard lock(shared.mutex);
                shared.offReason = why;
            }
        };
        if (!shared.unavailable && !notify_is_initted()) {
            if (!SessionBusNamed())
                unavailable("no session bus");
            else if (!notify_init(shared.appName.c_str()))
                unavailable("libnotify could not start");
            else {
                GList* caps = notify_get_server_caps();
                if (!caps) {
                    unavailable("no notification server answers");
                } else {
                    for (GList* cap = caps; cap; cap = cap->next)
                        shared.actions = shared.actions || g_strcmp0(static_cast<char*>(cap->data), "actions") == 0;
                    g_list_free_full(caps, g_free);
                }
            }
        }
        if (!shared.unavailable) {
            NotifyNotification* shown = notify_notification_new(told.summary.c_str(), told.body.c_str(), "velmoro");
            notify_notification_set_app_name(shown, shared.appName.c_str());
            notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string("velmoro"));
            if (shared.actions && !told.folder.empty()) {
                // Freed with the notice; the last action added owns it.
                auto* action = new ActionData{keep, told.folder};
                const auto open = [](NotifyNotification*, char*, gpointer user) {
                    auto* invoked = static_cast<ActionData*>(user);
                    if (std::shared_ptr<void> alive = invoked->shared.lock()) {
                        auto& both = *static_cast<Shared*>(alive.get());
                        std::lock_guard lock(both.mutex);
                        both.toOpen.push_back(invoked->folder);
                    }
                };
                notify_notification_add_action(shown, "default", "Open folder", open, action, nullptr);
                notify_notification_add_action(shown, "open-folder", "Open folder", open, action,
                                               [](gpointer user) { delete static_cast<ActionData*>(user); });
            }
            // The notice is kept until the server closes it, so that its actions still answer.
            g_signal_connect(shown, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer data) {
                                 auto& open = static_cast<Shared*>(data)->shown;
                                 if (auto at = std::find(open.begin(), open.end(), closed); at != open.end()) {
                                     open.erase(at);
                                     g_object_unref(closed);
                                 }
                             }),
                             &shared);
            GError* error = nullptr;
            if (!notify_notification_show(shown, &error)) {
                unavailable(error ? error->message : "the notification server refused the notice");
                g_clear_error(&error);
                g_object_unref(shown);
            } else {
                shared.shown.push_back(shown);
            }
        }
        std::lock_guard lock(shared.mutex);
        --shared.pending;
    });
}

std::size_t LibnotifyNotices::pending() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->pending;
}

void LibnotifyNotices::RunPhase(FramePhase, Engine& engine)
{
    std::vector<std::filesystem::path> folders;
    std::string off;
    {
        std::lock_guard lock(shared_->mutex);
        folders.swap(shared_->toOpen);
        off.swap(shared_->offReason);
    }
    if (!off.empty())
        Log::Info("desktop notices off: ", off);
    for (const std::filesystem::path& folder : folders) {
        Log::Info("notice: opening ", folder.string());
        Result<pid_t> started =
            launcher_.Start({"xdg-open", folder.string()}, [&engine, folder](const ProgramExit& exit) {
                if (exit.ok())
                    return;
                Log::Error("notice: xdg-open ", folder.string(), " ", exit.Describe());
                if (Toast* toast = engine.services().TryGet<Toast>())
                    toast->ShowToast("No file manager could open " + folder.string() + ".");
            });
        if (!started.ok()) {
            Log::Error("notice: xdg-open could not start: ", started.error());
            if (Toast* toast = engine.services().TryGet<Toast>())
                toast->ShowToast("No file manager could open " + folder.string() + ".");
        }
    }
}

} // namespace velmoro
