// The photo's save and share as a shopper meets them, with the shell in this test program
// (headless, on the reference service, the build's demo video as the camera): Save pressed again
// and again writes one file, a mail program that fails is said in a toast and the photo can be
// shared again at once, and the toast lies clear of the share sheet. This program hosts the AR
// module the way the app does.

#include "app/Shell.h"
#include "app/ToastOverlay.h"
#include "backends/phone/DesktopShareSheet.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/Pictures.h"
#include "tests/support/StandInPrograms.h"
#include "tests/support/TempHome.h"
#include "viewer/Screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace velmoro {
namespace {

TEST(PhotoShellTest, APhotoIsSavedOnceAndAShareWhoseMailProgramFailedIsSaidAndMadeAgain)
{
    test::TempHome home;
    ::setenv("VELMORO_NETWORK", "any", 1);
    const std::filesystem::path pictures = home.path() / "Bilder";
    std::ofstream(home.path() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    test::StandInPrograms programs({"xdg-email", "xdg-open"});
    test::CatalogueServer service;
    ASSERT_TRUE(service.Start()) << service.Stderr();

    ShellOptions options;
    options.headless = true;
    options.serviceUrl = service.base_url();
    options.arSource = VELMORO_AR_DEMO_VIDEO; // the sheet on a table, filmed by a swaying phone
    options.arModule = VELMORO_AR_MODULE;
    options.launchLink = "velmoro://watch/1";
    Shell shell(options);
    ASSERT_TRUE(shell.Start().ok());
    Engine& engine = shell.engine();
    auto run = [&](const std::string& line) {
        DriverReply reply = shell.driver().Execute(line);
        EXPECT_TRUE(reply.ok) << line << ": " << reply.message;
        return reply.ok;
    };
    // Frames until `done`, within a time limit: the answers come from the service, the gallery's
    // thread and the programs, and headless frames run as fast as they can.
    auto until = [&](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done() && std::chrono::steady_clock::now() < limit)
            shell.StepFrame();
        return done();
    };
    auto shown = [&](const std::string& path) {
        SceneObject* object = engine.FindObject(path);
        return object && object->activeInHierarchy();
    };
    // Kept where VELMORO_KEEP_SCREENSHOTS says, to be looked at.
    auto screenshot = [&](const std::string& name) {
        if (!run("screenshot " + (home.path() / name).string()))
            return false;
        if (const char* keep = std::getenv("VELMORO_KEEP_SCREENSHOTS"))
            std::filesystem::copy_file(home.path() / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        return true;
    };
    // Shown, and laid out by the frame after it.
    auto untilShown = [&](const std::string& path) { return until([&] { return shown(path); }) && run("wait 2"); };
    const std::string panel = "Canvas/PhotoPanel";
    auto* toast = dynamic_cast<ToastOverlay*>(engine.services().TryGet<Toast>());
    ASSERT_NE(toast, nullptr);
    Screenshot* shot = Screenshot::instance.get();
    ASSERT_NE(shot, nullptr);
    auto saveCaption = [&] {
        return engine.FindObject(panel + "/Buttons/SavePhoto")->GetComponentInChildren<TextLabel>()->text();
    };

    ASSERT_TRUE(untilShown("Canvas/settingsPanel/helpSkipButton"));
    ASSERT_TRUE(run("tap Canvas/settingsPanel/helpSkipButton"));
    ASSERT_TRUE(until([&] {
        SceneObject* button = engine.FindObject("Canvas/WatchPage/Buttons/WatchTryButton");
        return button && button->activeInHierarchy() && button->GetComponent<Button>()->IsInteractable();
    }));
    ASSERT_TRUE(run("wait 2"));
    ASSERT_TRUE(run("tap Canvas/WatchPage/Buttons/WatchTryButton"));
    ASSERT_TRUE(until([&] { return shown("World3D/ImageTarget/ARObjectParentInAr"); }));

    // Saved once: the presses after the first write nothing. The next photo's save goes after
    // anything queued before it, so two files then mean the extra presses made none.
    auto takePhoto = [&] {
        ASSERT_TRUE(run("tap Canvas/AR3DPage/PhotoArButton"));
        ASSERT_TRUE(untilShown(panel));
    };
    ASSERT_NO_FATAL_FAILURE(takePhoto());
    EXPECT_EQ(saveCaption(), Screenshot::kSaveCaption);
    ASSERT_TRUE(run("tap " + panel + "/Buttons/SavePhoto"));
    EXPECT_EQ(saveCaption(), Screenshot::kSavingCaption);
    ASSERT_TRUE(run("tap " + panel + "/Buttons/SavePhoto"));
    ASSERT_TRUE(until([&] { return saveCaption() == Screenshot::kSavedCaption; }));
    ASSERT_TRUE(run("tap " + panel + "/Buttons/SavePhoto"));
    ASSERT_TRUE(screenshot("saved.png"));
    ASSERT_TRUE(run("tap " + panel + "/ClosePhoto"));
    ASSERT_TRUE(untilShown("Canvas/AR3DPage/PhotoArButton"));
    ASSERT_NO_FATAL_FAILURE(takePhoto());
    ASSERT_TRUE(run("tap " + panel + "/Buttons/SavePhoto"));
    ASSERT_TRUE(until([&] { return saveCaption() == Screenshot::kSavedCaption; }));
    EXPECT_EQ(test::FilesIn(pictures / "Velmoro").size(), 2u);

    // The mail program fails: the shopper is told, and the photo can be shared again at once.
    programs.FailOnce("xdg-email", 1, "xdg-email: no mail client was found");
    ASSERT_TRUE(run("tap " + panel + "/Buttons/SharePhoto"));
    ASSERT_TRUE(untilShown("ShareSheet/Card"));
    ASSERT_TRUE(run("tap ShareSheet/Card/Mail"));
    ASSERT_TRUE(until([&] { return toast->text() == DesktopShareSheet::kNoMailForPhoto; }));
    EXPECT_FALSE(shot->in_sharing_process);
    ASSERT_TRUE(run("tap " + panel + "/Buttons/SharePhoto"));
    ASSERT_TRUE(untilShown("ShareSheet/Card"));
    // The notice, still up, lies above the sheet's card, not on its buttons.
    ASSERT_TRUE(toast->showing());
    const std::optional<Rect> card =
        engine.services().Get<UiSystem>().ScreenRect(*engine.FindObject("ShareSheet/Card"));
    ASSERT_TRUE(card && toast->box());
    EXPECT_GE(toast->box()->y, card->yMax());
    ASSERT_TRUE(screenshot("toast-over-sheet.png"));
    ASSERT_TRUE(run("tap ShareSheet/Card/Mail"));
    // The photo goes once its file is written, which the frames deliver.
    ASSERT_TRUE(until([&] { return programs.Calls().size() >= 2; }));
    std::vector<test::StandInPrograms::Call> calls = programs.Calls();
    ASSERT_EQ(calls.size(), 2u) << "the failed mail and the one after it";
    for (const test::StandInPrograms::Call& call : calls) {
        ASSERT_EQ(call.size(), 3u);
        EXPECT_EQ(call[0], "xdg-email");
        EXPECT_EQ(call[1], "--attach");
    }
    ::unsetenv("VELMORO_NETWORK");
}

} // namespace
} // namespace velmoro
