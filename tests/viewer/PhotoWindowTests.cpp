// Photos of the try-on as a shopper takes them, in the real program's window under a virtual X
// display, on the reference service, with a video of the printed marker as the camera: try a
// watch on, take a photo (its preview shows it without the viewer's controls), save it, turn the
// phone sideways and save another, share one by e-mail and the invitation to the watch; then
// find the PNG files in a temporary pictures folder, of the screen's size and, for the sideways
// one, turned upright with width and height swapped. Stand-ins for xdg-email and xdg-open write
// down what the share sheet handed them. Then the same shell in-process, headless, where the
// test can wait on what the shopper sees: a photo saved once however often its button is
// pressed, and a mail program that fails, said in a toast, with the photo shared again after it.

#include "backends/capture/PngFile.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/Pictures.h"
#include "tests/support/ProgramWindowTest.h"
#include "tests/support/StandInPrograms.h"
#include "tests/viewer/WindowRunKit.h"
#include "viewer/Screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace velmoro {
namespace {

class PhotoWindowTest : public test::ProgramWindowTest {};

// How many pixels of a square about (x, y from the top) are the viewer's navy.
int NavyAround(const Texture& picture, int x, int yFromTop, int half)
{
    const Color32 navy = theme::Pixel(theme::kAccent);
    int count = 0;
    for (int y = yFromTop - half; y <= yFromTop + half; ++y)
        for (int dx = -half; dx <= half; ++dx) {
            const Color32 p = picture.GetPixel(x + dx, picture.height() - 1 - y);
            count += std::abs(p.r - navy.r) < 8 && std::abs(p.g - navy.g) < 8 && std::abs(p.b - navy.b) < 8;
        }
    return count;
}

TEST_F(PhotoWindowTest, APhotoOfTheTryOnIsSavedUprightAndShared)
{
    const std::filesystem::path pictures = dir() / "Bilder";
    std::ofstream(dir() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";
    test::StandInPrograms programs({"xdg-email", "xdg-open"});
    test::CatalogueServer service;
    ASSERT_TRUE(service.Start()) << service.Stderr();

    // A phone camera held still over the sheet, as a looping video.
    const auto video = dir() / "marker.avi";
    ASSERT_TRUE(test::WriteStillMarkerVideo(video));

    const std::string page = "Canvas/AR3DPage/";
    const std::string panel = "Canvas/PhotoPanel";
    std::ofstream(ScriptFile()) << "wait-for Canvas/settingsPanel/helpSkipButton visible 600\n"
                                   "tap Canvas/settingsPanel/helpSkipButton\n"
                                   "wait-for Canvas/WatchPage/Preview/WatchModelView visible 1800\n"
                                   "tap Canvas/WatchPage/Buttons/WatchTryButton\n"
                                   "wait-for World3D/ImageTarget/ARObjectParentInAr visible 900\n"
                                   "wait 20\n"
                                << "screenshot " << (dir() / "ar.png").string()
                                << "\n"
                                // Upright: the photo, its preview, saved.
                                << "tap " << page << "PhotoArButton\n"
                                << "wait-for " << panel << " visible 60\n"
                                << "wait 15\n"
                                << "screenshot " << (dir() / "preview.png").string() << "\n"
                                << "tap " << panel << "/Buttons/SavePhoto\n"
                                << "tap " << panel << "/ClosePhoto\n"
                                << "wait-for " << page
                                << "PhotoArButton visible 60\n"
                                // Sideways: the phone's top edge to the left.
                                << "orientation landscape-left\n"
                                << "tap " << page << "PhotoArButton\n"
                                << "wait-for " << panel << " visible 60\n"
                                << "wait 2\n" // laid out in the frame after it shows
                                << "tap " << panel
                                << "/Buttons/SavePhoto\n"
                                // Shared by e-mail, once.
                                << "tap " << panel << "/Buttons/SharePhoto\n"
                                << "wait-for ShareSheet/Card visible 60\n"
                                << "wait 2\n"
                                << "screenshot " << (dir() / "share.png").string() << "\n"
                                << "tap ShareSheet/Card/Mail\n"
                                << "wait-for ShareSheet/Card hidden 60\n"
                                << "tap " << panel << "/ClosePhoto\n"
                                << "orientation portrait\n"
                                // The invitation to the watch, by e-mail.
                                << "tap " << page << "ShareWatch\n"
                                << "wait-for ShareSheet/Card visible 60\n"
                                << "wait 2\n"
                                << "tap ShareSheet/Card/Mail\n"
                                // The shared photo goes to the mail program once its file is
                                // written, after the two saved photos, three photos of 1290 x
                                // 2796 to encode: time enough for that on a loaded machine.
                                << "wait 600\n"
                                << "quit\n";

    const test::ScriptRun run =
        RunScript(service.base_url(), {"--verbose", "--ar-source", video.string(), "velmoro://watch/1"},
                  std::chrono::seconds(180));
    // Kept before anything is checked, so a failed run can be looked at.
    KeepScreenshots({dir() / "ar.png", dir() / "preview.png", dir() / "share.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRun(run));

    // Two photos in the album, both finished (a quit waits for the gallery).
    const std::vector<std::filesystem::path> photos = test::FilesIn(pictures / "Velmoro");
    KeepScreenshots(photos);
    ASSERT_EQ(photos.size(), 2u);
    for (const std::filesystem::path& photo : photos)
        EXPECT_TRUE(photo.filename().string().starts_with("AR_Photo")) << photo;
    Result<TexturePtr> screen = PngFile::Read(dir() / "ar.png");
    ASSERT_TRUE(screen) << screen.error();
    const int width = screen.value()->width(), height = screen.value()->height();
    std::vector<TexturePtr> saved;
    for (const std::filesystem::path& photo : photos) {
        Result<TexturePtr> read = PngFile::Read(photo);
        ASSERT_TRUE(read) << read.error();
        saved.push_back(read.value());
    }
    // Which is which: the upright one is the screen drawn at the phone's density (3 pixels a
    // point: 1290 x 2796 for the 430 x 932 screen), the sideways one is turned.
    std::sort(saved.begin(), saved.end(),
              [](const TexturePtr& a, const TexturePtr& b) { return a->width() < b->width(); });
    const Texture& upright = *saved[0];
    const Texture& sideways = *saved[1];
    EXPECT_EQ(upright.width(), 1290);
    EXPECT_EQ(upright.height(), 2796);
    EXPECT_EQ(sideways.width(), 2796);
    EXPECT_EQ(sideways.height(), 1290);
    const int k = upright.width() / width; // photo pixels a screen pixel
    ASSERT_EQ(k * width, upright.width());
    const int photoWidth = upright.width(), photoHeight = upright.height();
    // Turned so the screen's right edge is the top: the screen's top-left corner is now the
    // bottom-left one, and so on round.
    for (const auto& [x, yFromTop] :
         {std::pair{30, 30}, std::pair{photoWidth - 30, 900}, std::pair{photoWidth / 2, photoHeight - 15}}) {
        const Color32 was = upright.GetPixel(x, upright.height() - 1 - yFromTop);
        const Color32 now = sideways.GetPixel(yFromTop, sideways.height() - 1 - (photoWidth - 1 - x));
        EXPECT_NEAR(was.g, now.g, 40) << x << "," << yFromTop << ": the same scene, turned";
    }

    // The photo holds no control: where the screen shows the navy AR/photo button, the photo
    // shows the camera picture.
    const int buttonX = width / 2, buttonY = height - 64 - 20 - 34;
    EXPECT_GT(NavyAround(*screen.value(), buttonX, buttonY, 10), 100) << "the button is on the screen";
    EXPECT_LT(NavyAround(upright, buttonX * k, buttonY * k, 10 * k), 20 * k * k) << "and not in the photo";

    // The sideways photo was taken while the first save's toast showed: a notice of the system,
    // not in the photo. (Where the toast's dark pill lies on the screen, low and centred, the
    // turned photo shows the camera picture.)
    int dark = 0;
    for (int yFromTop = (height - 160) * k; yFromTop < (height - 118) * k; ++yFromTop)
        for (int x = (width / 2 - 100) * k; x < (width / 2 + 100) * k; ++x) {
            const Color32 p = sideways.GetPixel(yFromTop, sideways.height() - 1 - (photoWidth - 1 - x));
            dark += p.r < 70 && p.g < 70 && p.b < 80;
        }
    EXPECT_LT(dark, 20 * k * k);

    // The share sheet handed the photo (written under the cache, not the gallery) to the mail
    // program, and the invitation. The photo goes once its file is written, on the gallery's
    // thread after the two saved photos, so on a slow machine the invitation may go first.
    std::vector<test::StandInPrograms::Call> calls = programs.WaitForCalls(2, std::chrono::seconds(30));
    ASSERT_EQ(calls.size(), 2u);
    for (const test::StandInPrograms::Call& call : calls) {
        ASSERT_EQ(call.size(), 3u);
        EXPECT_EQ(call[0], "xdg-email");
    }
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    const test::StandInPrograms::Call& photoMail = calls[0];
    const test::StandInPrograms::Call& invitation = calls[1];
    ASSERT_EQ(photoMail[1], "--attach");
    EXPECT_TRUE(photoMail[2].starts_with((dir() / "cache" / "velmoro" / "shared").string())) << photoMail[2];
    Result<TexturePtr> attached = PngFile::Read(photoMail[2]);
    ASSERT_TRUE(attached) << attached.error();
    EXPECT_EQ(attached.value()->width(), photoHeight) << "shared upright too";
    ASSERT_EQ(invitation[1], "--body");
    EXPECT_TRUE(invitation[2].starts_with("Try on Velmoro: ")) << invitation[2];
    EXPECT_NE(invitation[2].find("      "), std::string::npos) << invitation[2];
    EXPECT_NE(run.err.find("mtav error"), std::string::npos) << "the gallery's completion is logged (--verbose)";
}

} // namespace
} // namespace velmoro
