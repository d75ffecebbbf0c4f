// The AR try-on as a shopper meets it, in the real program's window under a virtual X display,
// on the reference service, with a video of the printed marker as the camera: open a watch,
// wait for its model, try it on, see it stand on the marker in the camera picture, go back to
// the watch page, try again and leave the viewer through the bottom menu.

#include "backends/capture/PngFile.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ProgramWindowTest.h"
#include "tests/viewer/WindowRunKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace velmoro {
namespace {

class ARTryOnWindowTest : public test::ProgramWindowTest {};

nlohmann::json Find(const std::filesystem::path& dump, const std::string& path)
{
    std::ifstream in(dump);
    const nlohmann::json scene = nlohmann::json::parse(in, nullptr, false);
    if (scene.is_discarded())
        return nullptr;
    for (const auto& object : scene["objects"])
        if (object["path"] == path)
            return object;
    return nullptr;
}

// Drawn: listed (its own flag is on) with every parent on.
bool Shown(const std::filesystem::path& dump, const std::string& path)
{
    const nlohmann::json object = Find(dump, path);
    return object.is_object() && object["visible"] == true;
}

TEST_F(ARTryOnWindowTest, TheWatchStandsOnTheMarkerInTheCameraPictureAndTheViewerLetsGo)
{
    test::CatalogueServer service;
    ASSERT_TRUE(service.Start()) << service.Stderr();

    // A phone camera held still over the sheet, as a looping video.
    const auto video = dir() / "marker.avi";
    ASSERT_TRUE(test::WriteStillMarkerVideo(video));

    const std::string inAR = "World3D/ImageTarget/ARObjectParentInAr";
    std::ofstream(ScriptFile()) << "wait-for Canvas/settingsPanel/helpSkipButton visible 600\n"
                                   "tap Canvas/settingsPanel/helpSkipButton\n"
                                   "wait-for Canvas/WatchPage/Preview/WatchModelView visible 1800\n"
                                   "tap Canvas/WatchPage/Buttons/WatchTryButton\n"
                                << "wait-for " << inAR << " visible 900\n"
                                << "wait 20\n"
                                   "screenshot "
                                << (dir() / "ar.png").string() << "\n"
                                << "dump " << (dir() / "ar.json").string() << "\n"
                                << "tap Canvas/AR3DPage/BackButton\n"
                                   "wait 5\n"
                                   "dump "
                                << (dir() / "watch.json").string() << "\n"
                                << "tap Canvas/WatchPage/Buttons/WatchTryButton\n"
                                << "wait-for " << inAR << " visible 900\n"
                                << "tap Canvas/BottomMenu/CategoriesButton\n"
                                   "wait 5\n"
                                   "dump "
                                << (dir() / "menu.json").string() << "\n"
                                << "quit\n";

    const test::ScriptRun run =
        RunScript(service.base_url(), {"--ar-source", video.string(), "velmoro://watch/1"}, std::chrono::seconds(120));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRun(run));

    // In AR: the model in the marker's holder at its place and scale, the holder shown.
    ASSERT_TRUE(Shown(dir() / "ar.json", inAR));
    const nlohmann::json model = Find(dir() / "ar.json", inAR + "/Watch");
    ASSERT_TRUE(model.is_object()) << "the model is on the marker";
    EXPECT_NEAR(model["transform"]["position"][1].get<double>(), 2.8, 1e-4);
    EXPECT_NEAR(model["transform"]["scale"][0].get<double>(), 100.0, 1e-3);
    EXPECT_FALSE(Shown(dir() / "ar.json", "Canvas/AR3DPage/ScanMarker/Prompt")) << "the prompt stepped aside";

    // The screenshot: the table's wood at the top, the white sheet round the watch, the navy
    // strap and the dark dial where the marker lies (the picture's centre).
    KeepScreenshots({dir() / "ar.png"}); // a look, not a check
    Result<TexturePtr> shot = PngFile::Read(dir() / "ar.png");
    ASSERT_TRUE(shot) << shot.error();
    const Texture& picture = *shot.value();
    auto at = [&](int x, int yFromTop) { return picture.GetPixel(x, picture.height() - 1 - yFromTop); };
    const Color32 wood = at(picture.width() / 2, 90);
    EXPECT_GT(wood.r, wood.b + 30) << "the camera picture fills the screen behind the watch";
    int sheet = 0, watch = 0;
    const int cx = picture.width() / 2, cy = (picture.height() - 64) / 2;
    for (int y = cy - 150; y < cy + 150; y += 3)
        for (int x = cx - 120; x < cx + 120; x += 3) {
            const Color32 p = at(x, y);
            sheet += p.r > 215 && p.g > 215 && p.b > 215;
            watch += p.b > p.r + 25; // the navy strap
        }
    EXPECT_GT(sheet, 300);
    EXPECT_GT(watch, 200);

    // Back on the watch page: the model spins in the 3D holder again with a neutral pose.
    EXPECT_TRUE(Shown(dir() / "watch.json", "Canvas/WatchPage"));
    EXPECT_FALSE(Shown(dir() / "watch.json", "Canvas/AR3DPage"));
    const nlohmann::json back = Find(dir() / "watch.json", "World3D/ARObjectParentIn3D/Watch");
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(back["transform"]["scale"], nlohmann::json::array({1, 1, 1}));
    EXPECT_FALSE(Shown(dir() / "watch.json", inAR)) << "the holder is hidden off the marker";

    // The bottom menu leaves the viewer: its page is hidden and the model gone.
    EXPECT_FALSE(Shown(dir() / "menu.json", "Canvas/AR3DPage"));
    EXPECT_FALSE(Find(dir() / "menu.json", "World3D/ARObjectParentIn3D/Watch").is_object());
    EXPECT_FALSE(Find(dir() / "menu.json", inAR + "/Watch").is_object());
    EXPECT_TRUE(Shown(dir() / "menu.json", "Canvas/UIBackground/CategoriesPage"));
}

} // namespace
} // namespace velmoro
