/*
 * Asks the desktop portal for a file or folder over D-Bus and brings the answer back to the frame
 * loop. Choose stores the callback and sends StartAsk to the loop's thread, which subscribes to
 * the request's Response signal and then calls OpenFile. OnResponse, or a failure on the way, ends
 * in Finish, which leaves the answer in Shared under the mutex; RunPhase picks it up in a later
 * frame and calls back. One dialog is open at a time, marked by a non-empty `done`.
 */
#include "PortalFileChooser.h"

#include "platform/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace velmoro {

namespace {

using Answer = Result<std::optional<std::string>>;

// Whether a session bus is there to talk to, without letting GLib start one.
bool SessionBusNamed()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    // Without the variable, a bus socket in the runtime folder counts as well. A folder that
    // cannot be examined counts as having none.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

} // namespace

struct PortalFileChooser::Shared {
    std::mutex mutex;
    std::optional<Answer> answer; // guarded by mutex: the open dialog's, once it came
    // Main thread only.
    Chosen done; // the open dialog's; empty while none is open
    // Requests made while a dialog was open, with their refusal. They wait for RunPhase, so that a
    // callback does not run inside the Choose call that was given it.
    std::vector<std::pair<Chosen, Answer>> refused;
    // Worker only.
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::string requestPath; // the request object whose Response is listened for
    // Numbers the requests so that their tokens differ: velmoro1, then velmoro2.
    unsigned asked = 0;

    // Ends a dialog on the loop's thread. The subscription goes before the connection it belongs
    // to, and the null `bus` left behind tells the OpenFile reply handler that the answer is
    // already settled.
    void Finish(Answer result)
    {
        if (subscription)
            g_dbus_connection_signal_unsubscribe(bus, std::exchange(subscription, 0));
        g_clear_object(&bus);
        std::lock_guard lock(mutex);
        answer = std::move(result);
    }
};

namespace {

void OnResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer data)
{
    auto* shared = static_cast<PortalFileChooser::Shared*>(data);
    // In the portal's protocol 0 means chosen, 1 cancelled by the user and 2 ended some other way.
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    std::optional<std::string> path;
    if (response == 0) {
        // The "^a&s" format allocates only the array; the strings still belong to `results`. Hence
        // g_free on the array alone, and the unref of `results` only after the path has been
        // copied.
        const char** uris = nullptr;
        // Only the first entry is used. The conversion undoes the escapes, so a%20b.png becomes "a
        // b.png", and gives null for anything but a local file, which leaves `path` empty.
        if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0])
            if (char* file = g_filename_from_uri(uris[0], nullptr, nullptr)) {
                path = file;
                g_free(file);
            }
        g_free(uris);
    }
    g_variant_unref(results);
    // Cancelling is a successful answer with no path in it, so callers can tell it from a failure.
    if (response == 1 || (response == 0 && path))
        shared->Finish(Answer(std::move(path)));
    else if (response == 0)
        shared->Finish(Error{"The file chooser gave no file this app can open.", ErrorKind::Data});
    else
        shared->Finish(Error{"The file chooser closed without a choice."});
}

// Listens on one request's path in place of the former one, so a single subscription exists at a
// time.
void Subscribe(PortalFileChooser::Shared& shared, const std::string& path)
{
    if (shared.subscription)
        g_dbus_connection_signal_unsubscribe(shared.bus, shared.subscription);
    shared.requestPath = path;
    shared.subscription = g_dbus_connection_signal_subscribe(shared.bus, kPortal, "org.freedesktop.portal.Request",
                                                             "Response", path.c_str(), nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &shared, nullptr);
}

// Runs on the loop's thread, where the blocking connection to the bus does not hold up a frame.
// Each early return goes through Finish first, or `done` would stay set and later calls to Choose
// would be refused.
void StartAsk(PortalFileChooser::Shared& shared, FileChooser::Pick pick, const std::string& title)
{
    if (!SessionBusNamed()) {
        shared.Finish(Error{"There is no desktop file chooser here (no session bus).", ErrorKind::NotFound});
        return;
    }
    GError* error = nullptr;
    shared.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!shared.bus) {
        shared.Finish(
            Error{std::string("There is no desktop file chooser here: ") + error->message, ErrorKind::NotFound});
        g_clear_error(&error);
        return;
    }
    // The portal's request object is named after our bus name and a token of ours; listening
    // before asking, the answer cannot be missed.
    std::string sender = g_dbus_connection_get_unique_name(shared.bus) + 1;
    // A bus name such as :1.42 has lost its colon above and becomes 1_42 here, so the first
    // request's path ends in /request/1_42/velmoro1.
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string token = "velmoro" + std::to_string(++shared.asked);
    Subscribe(shared, std::string(kPortalPath) + "/request/" + sender + "/" + token);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (pick == FileChooser::Pick::Folder)
        g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    // The reply carries only the request's path; the user's choice comes later with the Response
    // signal. g_variant_new consumes the builder, so it needs no clearing.
    g_dbus_connection_call(
        shared.bus, kPortal, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile",
        g_variant_new("(ssa{sv})", "", title.c_str(), &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
            auto* both = static_cast<PortalFileChooser::Shared*>(user);
            GError* failed = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failed);
            if (!reply) {
                const std::string why = failed ? failed->message : "no answer";
                g_clear_error(&failed);
                // If Finish has already run, its answer stands and this failure is not reported
                // over it.
                if (both->bus)
                    both->Finish(Error{"There is no desktop file chooser here: " + why, ErrorKind::NotFound});
                return;
            }
            const char* handle = nullptr;
            g_variant_get(reply, "(&o)", &handle);
            // An older portal names the request itself; an answer may have come already.
            if (both->bus && handle != both->requestPath)
                Subscribe(*both, handle);
            g_variant_unref(reply);
        },
        &shared);
}

} // namespace

PortalFileChooser::PortalFileChooser(Engine& engine)
    : shared_(std::make_shared<Shared>()),
      engine_(engine),
      loop_([shared = shared_] {
          // Runs on the loop's thread as it stops, with a dialog perhaps still open: the same
          // release as in Finish, but without an answer. The captured pointer keeps Shared alive
          // for it.
          if (shared->subscription)
              g_dbus_connection_signal_unsubscribe(shared->bus, std::exchange(shared->subscription, 0));
          g_clear_object(&shared->bus);
      })
{
    engine.AddSystem(FramePhase::Services, *this);
}

PortalFileChooser::~PortalFileChooser()
{
    // Out of the engine first, so that no frame reaches this object while it is taken apart. A
    // callback still waiting is dropped uncalled.
    engine_.RemoveSystem(*this);
    loop_.Stop();
}

void PortalFileChooser::Choose(Pick pick, std::string title, Chosen done)
{
    // `done` stays set until RunPhase delivers, so a request is refused even when the answer has
    // come but has not been handed over yet.
    if (shared_->done) {
        shared_->refused.emplace_back(std::move(done), Error{"A file chooser is open already.", ErrorKind::Refused});
        return;
    }
    shared_->done = std::move(done);
    loop_.Invoke([shared = shared_.get(), pick, title = std::move(title)] { StartAsk(*shared, pick, title); });
}

void PortalFileChooser::RunPhase(FramePhase, Engine&)
{
    // The list is taken out before the loop because a callback may call Choose, which can append
    // to it.
    for (auto& [done, answer] : std::exchange(shared_->refused, {}))
        if (done)
            done(answer);
    std::optional<Answer> answer;
    {
        // Held just for the swap; the callback below runs without the lock.
        std::lock_guard lock(shared_->mutex);
        answer.swap(shared_->answer);
    }
    if (!answer)
        return;
    if (!answer->ok())
        Log::Info("file chooser: ", answer->error());
    // Emptied before the call, so the callback can open the next dialog straight away.
    if (Chosen done = std::exchange(shared_->done, {}))
        done(*answer);
}

} // namespace velmoro
