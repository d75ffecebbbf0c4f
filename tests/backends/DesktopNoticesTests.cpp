// The desktop's services on the session bus. Photos told outside the window: a small notification server of the test's own on a private
// session bus writes down every notice the app sends and, where asked, presses its action; the
// gallery saves (or fails to save) real photos in a temporary home, and the folder the action
// opens goes to a stand-in xdg-open. And the desktop's file chooser, through a small portal of
// the test's own that answers each request with the file in $ANSWER (none: cancelled).

#include "backends/phone/FileGallery.h"
#include "backends/phone/LibnotifyNotices.h"
#include "backends/system/PortalFileChooser.h"
#include "platform/Engine.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Pictures.h"
#include "tests/support/StandInPrograms.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace velmoro;
using namespace std::chrono_literals;

namespace {

// Writes one line a notice (summary, body, actions, separated by tabs) to $NOTICES; presses the
// action "open-folder" of each notice when $PRESS is 1. Says the bus's address in $ADDRESS_FILE
// once it owns its name.
constexpr const char* kServer = R"(
import os, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
class Server(dbus.service.Object):
    last = 0
    @dbus.service.method('org.freedesktop.Notifications', out_signature='as')
    def GetCapabilities(self): return ['actions', 'body']
    @dbus.service.method('org.freedesktop.Notifications', out_signature='ssss')
    def GetServerInformation(self): return ('test', 'velmoro', '1', '1.2')
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last += 1
        with open(os.environ['NOTICES'], 'a') as out:
            out.write('\t'.join([str(app), str(summary), str(body), ','.join(str(a) for a in actions)]) + '\n')
        if os.environ.get('PRESS') == '1' and 'open-folder' in actions:
            number = self.last
            GLib.timeout_add(50, lambda: self.ActionInvoked(number, 'open-folder') or False)
        return self.last
    @dbus.service.method('org.freedesktop.Notifications', in_signature='u')
    def CloseNotification(self, number): self.NotificationClosed(number, 3)
    @dbus.service.signal('org.freedesktop.Notifications', signature='us')
    def ActionInvoked(self, number, key): pass
    @dbus.service.signal('org.freedesktop.Notifications', signature='uu')
    def NotificationClosed(self, number, reason): pass
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
server = Server(bus, '/org/freedesktop/Notifications')
with open(os.environ['ADDRESS_FILE'] + '.part', 'w') as out: out.write(os.environ['DBUS_SESSION_BUS_ADDRESS'])
os.rename(os.environ['ADDRESS_FILE'] + '.part', os.environ['ADDRESS_FILE'])
GLib.MainLoop().run()
)";

// Writes the options of each OpenFile to $NOTICES, then answers on the request object after a
// moment: the URI of $ANSWER, or "cancelled" (response 1) when it is empty.
constexpr const char* kPortal = R"(
import os, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, response, results): pass
class Portal(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='sender')
    def OpenFile(self, parent, title, options, sender=None):
        with open(os.environ['NOTICES'], 'a') as out:
            out.write('\t'.join([str(title), str(bool(options.get('directory', False)))]) + '\n')
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), options['handle_token'])
        request = Request(bus, path)
        answer = os.environ.get('ANSWER', '')
        def respond():
            if answer:
                request.Response(dbus.UInt32(0), {'uris': dbus.Array(['file://' + answer], signature='s')})
            else:
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature='sv'))
            return False
        GLib.timeout_add(100, respond)
        return path
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
portal = Portal(bus, '/org/freedesktop/portal/desktop')
with open(os.environ['ADDRESS_FILE'] + '.part', 'w') as out: out.write(os.environ['DBUS_SESSION_BUS_ADDRESS'])
os.rename(os.environ['ADDRESS_FILE'] + '.part', os.environ['ADDRESS_FILE'])
GLib.MainLoop().run()
)";

// Each test runs against a throwaway home folder, with the four variables that lead to the user's
// files and session bus redirected for its duration. SetUp leaves the process without a bus, so a
// test that wants one calls StartServer first and one that wants none simply does not. What
// reaches the bus is checked through the text file that the script writes.
class NoticesTest : public testing::Test {
protected:
    // Declared before session, so the folder is destroyed after it: the child's script, notices
    // and error output all lie in here.
    test::TempDir home;
    std::string saved[4];
    // names, saved and had share one index; a variable added here needs all three arrays and both
    // loops to grow with it.
    const char* names[4] = {"HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    // Tells a variable that was unset from one that was set to empty text, so that TearDown unsets
    // the first and restores the second.
    bool had[4] = {};
    std::unique_ptr<test::ChildProcess> session;

    // The runtime folder is redirected as well as the address unset, because D-Bus clients may
    // fall back to the socket named "bus" in XDG_RUNTIME_DIR and would then find the real desktop.
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            if (const char* value = std::getenv(names[i])) {
                had[i] = true;
                // Copied into a string because the pointer from getenv may no longer hold once
                // setenv changes the variable.
                saved[i] = value;
            }
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", (home.path() / "no-bus-here").c_str(), 1);
    }
    void TearDown() override
    {
        // Lets go of the child process while the home folder it writes to still exists; the folder
        // goes only when the fixture itself is destroyed.
        session.reset();
        for (int i = 0; i < 4; ++i)
            had[i] ? (void)::setenv(names[i], saved[i].c_str(), 1) : (void)::unsetenv(names[i]);
    }

    // A private session bus with the test's notification server (or portal) on it.
    void StartServer(bool press, const char* script = kServer, const std::string& answer = "")
    {
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before Python is started on it.
        std::ofstream(home.path() / "server.py") << script;
        const std::filesystem::path address = home.path() / "bus-address";
        session = std::make_unique<test::ChildProcess>();
        test::ChildProcess::Options options;
        // Both scripts get the same four variables and read what they need: the notification
        // server ignores ANSWER, and the portal ignores PRESS.
        options.env = {{"NOTICES", Notices().string()},
                       {"PRESS", press ? "1" : "0"},
                       {"ADDRESS_FILE", address.string()},
                       {"ANSWER", answer}};
        options.err = home.path() / "server.err";
        // dbus-run-session starts a new bus, gives its address to the script in
        // DBUS_SESSION_BUS_ADDRESS, and ends the bus when the script ends.
        ASSERT_TRUE(session->Start({"dbus-run-session", "--", "/usr/bin/python3", (home.path() / "server.py").string()},
                                   options));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The file's existence is the signal that the server is ready. The script writes a ".part"
        // file and renames it after taking its bus name, so the file never shows up half written
        // or too early.
        while (!std::filesystem::exists(address) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::string bus;
        // The address has no line end, so getline reads to the end of the file. If the wait ran
        // out, the file cannot be opened and bus stays empty, which the next check reports.
        std::getline(std::ifstream(address), bus);
        ASSERT_FALSE(bus.empty()) << "the notification server did not come up";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    }
    std::filesystem::path Notices() const { return home.path() / "notices.txt"; }
    // Reads the whole file anew at each call, lines in order of arrival. A file that does not
    // exist yet gives an empty list, so tests can poll this until the other process has written.
    std::vector<std::string> Told() const
    {
        std::vector<std::string> lines;
        std::ifstream in(Notices());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Where the gallery puts the album "Velmoro" that SaveOne asks for, given the redirected HOME.
    std::filesystem::path Album() const { return home.path() / "Pictures" / "Velmoro"; }

    // Saves one photo and waits until its save is done and told.
    static bool SaveOne(Engine& engine, FileGallery& gallery, LibnotifyNotices& notices, bool* ok = nullptr)
    {
        // The return value says only that the save ended and its notice was dealt with in time;
        // whether the photo was really saved goes to ok. A refused save therefore still returns
        // true.
        bool done = false;
        gallery.SaveImageToGallery(test::PatternPicture(8, 6), "Velmoro", "AR_Photo",
                                   [&](const Result<std::filesystem::path>& result) {
                                       done = true;
                                       if (ok)
                                           *ok = result.ok();
                                   });
        // Both conditions are needed: pending() may be 0 before the save has ended, and done alone
        // does not say that the notice has gone out.
        return test::StepUntil(
            engine, [&] { return done && notices.pending() == 0; }, 10s);
    }
};

TEST_F(NoticesTest, ASavedPhotoIsToldWithAnActionThatOpensItsFolder)
{
    // Comes before the notices object is made, since the bus address has to be in the environment
    // when it looks for a bus.
    StartServer(/*press=*/true);
    test::StandInPrograms programs({"xdg-open"});
    Engine engine;
    LibnotifyNotices notices(engine);
    // The gallery is constructed with the engine alone, so this registration is what links it to
    // the notices.
    engine.services().Set<DesktopNotices>(&notices);
    FileGallery gallery(engine);
    bool ok = false;
    ASSERT_TRUE(SaveOne(engine, gallery, notices, &ok));
    ASSERT_TRUE(ok);
    // Another process writes the line, so it is polled for instead of being read once.
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return !Told().empty(); }, 10s));
    // The fields are application, summary, body and actions. The actions alternate key and label,
    // so the click on the notice itself ("default") and the button ("open-folder") both read "Open
    // folder".
    EXPECT_EQ(Told()[0],
              "Velmoro\tPhoto saved\tAR_Photo.png is in " + Album().string() +
                  ".\tdefault,Open folder,open-folder,Open folder");

    // The server pressed the action: the folder opens, and nothing else does.
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return !programs.Calls().empty(); }, 10s));
    // The argument is the album folder, not the path of the photo in it.
    EXPECT_EQ(programs.WaitForCalls(1)[0], (test::StandInPrograms::Call{"xdg-open", Album().string()}));
}

TEST_F(NoticesTest, AFailedSaveIsToldWithItsReasonAndNoFolderThatIsNotThere)
{
    StartServer(/*press=*/false);
    Engine engine;
    LibnotifyNotices notices(engine);
    engine.services().Set<DesktopNotices>(&notices);
    FileGallery gallery(engine);
    // An album folder that is a link is refused.
    std::filesystem::create_directories(home.path() / "Pictures" / "elsewhere");
    // The link's target exists, so the save cannot fail merely because the link leads nowhere.
    std::filesystem::create_directory_symlink(home.path() / "Pictures" / "elsewhere", Album());
    // Starts as true so that the check for false below proves the callback really reported the
    // failure.
    bool ok = true;
    ASSERT_TRUE(SaveOne(engine, gallery, notices, &ok));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return !Told().empty(); }, 10s));
    const std::string line = Told()[0];
    // rfind with position 0 matches at the start of the line only, so a result of 0 means "begins
    // with".
    EXPECT_EQ(line.rfind("Velmoro\tPhoto not saved\t", 0), 0u) << line;
    EXPECT_NE(line.find("link"), std::string::npos) << "the gallery's reason: " << line;
    // Without actions the script joins an empty list to empty text, which leaves the tab before
    // that field as the last character.
    EXPECT_EQ(line.back(), '\t') << "no action: " << line;
}

TEST_F(NoticesTest, WithoutABusPhotosAreSavedAsBeforeAndOneLineSaysSo)
{
    // Made before the notices object, so the line is caught whenever that object writes it.
    test::CapturedLog log;
    Engine engine;
    LibnotifyNotices notices(engine);
    engine.services().Set<DesktopNotices>(&notices);
    FileGallery gallery(engine);
    // Three saves show that the missing bus is logged once and not once a photo, and that
    // pending() still comes down to 0 with nobody to tell.
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        ASSERT_TRUE(SaveOne(engine, gallery, notices, &ok));
        EXPECT_TRUE(ok);
    }
    engine.Step();
    EXPECT_EQ(log.CountInfo("desktop notices off: no session bus"), 1);
    // All three photos ask for the name "AR_Photo", so three entries also prove that a later save
    // does not replace an earlier one and leaves no extra file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Album()), {}), 3);
}

using ChooserTest = NoticesTest;

TEST_F(ChooserTest, TheDesktopsDialogGivesAFolderOrNothingWhenCancelledAndOneDialogAtATime)
{
    const std::string folder = (home.path() / "marker pictures").string();
    StartServer(false, kPortal, folder);
    Engine engine;
    PortalFileChooser chooser(engine);
    // Three layers: the outer optional is empty until the callback comes, the Result holds an
    // error or an answer, and the inner optional is empty when the user cancelled.
    std::optional<Result<std::optional<std::string>>> first, second;
    chooser.Choose(FileChooser::Pick::Folder, "Pictures for AR try-on", [&](const auto& chosen) { first = chosen; });
    // Asked without stepping the engine in between, and the portal waits 100 ms before it answers,
    // so the first dialog is still open here.
    chooser.Choose(FileChooser::Pick::File, "Again", [&](const auto& chosen) { second = chosen; });
    // Waits only for both callbacks to have come; whether they brought success is checked below.
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return first && second; }, 10s));
    ASSERT_TRUE(first->ok()) << first->error();
    EXPECT_EQ(first->value(), folder);
    EXPECT_FALSE(second->ok()) << "a second dialog while one is open";
    // A single line proves that the refused request never reached the portal. "True" is the
    // script's rendering of the "directory" option.
    EXPECT_EQ(Told(), std::vector<std::string>{"Pictures for AR try-on\tTrue"});

    // The same chooser asks again, for a file this time.
    first.reset();
    // first was emptied just before, or the wait below would end at once on the old answer.
    chooser.Choose(FileChooser::Pick::File, "Video for AR try-on", [&](const auto& chosen) { first = chosen; });
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return first.has_value(); }, 10s));
    EXPECT_TRUE(first->ok());
    // The option is false or absent for a file, which the script writes as "False" either way.
    EXPECT_EQ(Told().back(), "Video for AR try-on\tFalse");
}

// The part without a bus has to come first, because StartServer leaves the address in the
// environment for the rest of the test. Its block destroys that engine and chooser before the
// second pair is made.
TEST_F(ChooserTest, ACancelledDialogGivesNothingAndNoBusSaysThereIsNoChooser)
{
    {
        Engine engine;
        PortalFileChooser chooser(engine);
        std::optional<Result<std::optional<std::string>>> chosen;
        chooser.Choose(FileChooser::Pick::File, "Video", [&](const auto& answer) { chosen = answer; });
        ASSERT_TRUE(test::StepUntil(
            engine, [&] { return chosen.has_value(); }, 10s));
        // Having no chooser is an error with a text, unlike a cancelled dialog, which is a success
        // without a path.
        ASSERT_FALSE(chosen->ok());
        EXPECT_EQ(chosen->error(), "There is no desktop file chooser here (no session bus).");
    }
    // An empty answer makes the portal reply with response 1 and no URIs.
    StartServer(false, kPortal, "");
    Engine engine;
    PortalFileChooser chooser(engine);
    std::optional<Result<std::optional<std::string>>> chosen;
    chooser.Choose(FileChooser::Pick::File, "Video", [&](const auto& answer) { chosen = answer; });
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return chosen.has_value(); }, 10s));
    ASSERT_TRUE(chosen->ok()) << chosen->error();
    EXPECT_FALSE(chosen->value().has_value());
}

} // namespace
