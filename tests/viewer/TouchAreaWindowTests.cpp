// Turning and zooming a watch's model on its page, end to end: the velmoro program in a real
// window under a virtual X display, on the reference service, driven by the automation driver's
// drag and pinch on the page's preview. The holder's pose is read back from the dump. Set
// VELMORO_KEEP_SCREENSHOTS=DIR to keep the pictures.

#include "backends/capture/PngFile.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ProgramWindowTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace velmoro {
namespace {

// The paths end in a slash because the script appends the entry's index: kCategories with 0 is the
// first category, and kWatches with 0/Info is part of the first watch.
constexpr const char* kCategories = "Canvas/UIBackground/CategoriesPage/TabsFrame/CategoryItemsContent/"
                                    "CategoriesScroll/Viewport/CategoriesPageContent/";
constexpr const char* kWatches =
    "Canvas/UIBackground/CategoriesPage/WatchesList/WatchesScroll/Viewport/WatchesListPage/";
constexpr const char* kPreview = "Canvas/WatchPage/Preview";
constexpr const char* kHolder = "World3D/ARObjectParentIn3D";

// Values as the dump lists them, kept as float vectors so that the test can compare whole poses
// with == and look at single components.
struct Pose {
    std::vector<float> position, rotation, scale;
};

// The holder's local pose in a dump file.
std::optional<Pose> HolderPose(const std::filesystem::path& dump)
{
    // With exceptions turned off, a malformed dump gives a discarded value; the test then fails on
    // its own assertion about missing poses instead of ending in a parse exception.
    nlohmann::json scene = nlohmann::json::parse(test::ReadText(dump), nullptr, false);
    if (scene.is_discarded())
        return std::nullopt;
    // On an object without "objects" this operator[] adds a null entry, and a loop over null runs
    // zero times, so such a dump also ends in nullopt.
    for (const auto& object : scene["objects"])
        if (object.value("path", "") == kHolder && object.contains("transform")) {
            const auto& t = object["transform"];
            return Pose{t["position"].get<std::vector<float>>(), t["rotation"].get<std::vector<float>>(),
                        t["scale"].get<std::vector<float>>()};
        }
    return std::nullopt;
}

// How far two screenshots differ inside a rectangle (pixels from the top left): the share of
// pixels whose colour moved by more than a little.
double ChangedShare(const Texture& a, const Texture& b, int left, int top, int width, int height)
{
    int changed = 0, all = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            // GetPixel counts rows from the bottom while y counts from the top, hence the flip: in
            // a picture 800 high, y = 0 reads row 799.
            Color32 p = a.GetPixel(x, a.height() - 1 - y), q = b.GetPixel(x, b.height() - 1 - y);
            // The three channel differences are summed before the comparison. A shift of 8 in each
            // channel makes 24 and does not count; 9 in each makes 27 and does.
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 24;
            ++all;
        }
    // A rectangle without pixels counts as unchanged rather than dividing by zero.
    return all ? static_cast<double>(changed) / all : 0.0;
}

class TouchAreaWindowTest : public test::ProgramWindowTest {};

TEST_F(TouchAreaWindowTest, DragTurnsTheModelOnItsPageAndPinchScalesIt)
{
    test::CatalogueServer service;
    ASSERT_TRUE(service.Start()) << service.Stderr();

    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before RunScript starts the program. The order of the dumps carries the test: each one is
    // taken between two gestures or waits, so a difference between neighbours belongs to the step
    // between them.
    std::ofstream(ScriptFile()) << "wait-for Canvas/settingsPanel/helpSkipButton visible 120\n"
                                << "tap Canvas/settingsPanel/helpSkipButton\n"
                                << "tap Canvas/BottomMenu/CategoriesButton\n"
                                << "tap Canvas/UIBackground/CategoriesPage/CategoryContent/Categories\n"
                                << "wait-for " << kCategories << "0 visible 600\n"
                                << "wait 30\n"
                                << "tap " << kCategories << "0\n"
                                << "wait-for " << kWatches << "0/Info visible 600\n"
                                << "wait 30\n"
                                << "tap " << kWatches << "0/PictureButton\n"
                                << "wait-for Canvas/WatchPage/Preview/WatchModelView visible 600\n"
                                << "wait 10\n"
                                << "dump " << Shot("spinning.json").string() << "\n"
                                << "screenshot " << Shot("before.png").string() << "\n"
                                << "drag " << kPreview << " 160 0\n"
                                << "dump " << Shot("turned.json").string() << "\n"
                                << "wait 90\n"
                                << "dump " << Shot("coasted.json").string() << "\n"
                                << "wait 30\n"
                                << "dump " << Shot("still.json").string() << "\n"
                                << "drag " << kPreview << " 0 -120\n"
                                << "dump " << Shot("tilted.json").string() << "\n"
                                << "pinch " << kPreview << " 160\n"
                                << "wait 2\n"
                                << "dump " << Shot("pinched.json").string() << "\n"
                                << "screenshot " << Shot("after.png").string() << "\n"
                                << "quit\n";
    const test::ScriptRun run = RunScript(service.base_url(), {}, std::chrono::seconds(120));
    // A fatal failure inside a helper only leaves the helper; the macro makes it end the test
    // here, before dumps of a broken run are read.
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRun(run));
    KeepScreenshots({Shot("before.png"), Shot("after.png")});

    auto spinning = HolderPose(Shot("spinning.json")), turned = HolderPose(Shot("turned.json")),
         coasted = HolderPose(Shot("coasted.json")), still = HolderPose(Shot("still.json")),
         tilted = HolderPose(Shot("tilted.json")), pinched = HolderPose(Shot("pinched.json"));
    // The poses are dereferenced without further checks below, so all six must be there.
    ASSERT_TRUE(spinning && turned && coasted && still && tilted && pinched) << "the holder is in every dump";

    EXPECT_NE(turned->rotation, spinning->rotation) << "the drag turned the model";
    // The two dumps are 30 wait steps apart and compared exactly, so even a slow remaining turn
    // would fail.
    EXPECT_EQ(still->rotation, coasted->rotation) << "the press stopped the spin, and the fling came to rest";
    EXPECT_NE(tilted->rotation, still->rotation) << "the upward drag tilted it";
    // Taken before the pinch, this shows that neither drag scales the holder, and it gives the 1.1
    // below its starting point of 1.
    EXPECT_EQ(tilted->scale, std::vector<float>({1, 1, 1}));
    for (float s : pinched->scale)
        EXPECT_GT(s, 1.1f) << "spreading two fingers enlarged it";
    // Exact equality also needs the upward drag to have left no motion running between these two
    // dumps.
    EXPECT_EQ(pinched->rotation, tilted->rotation) << "a pinch does not turn";
    EXPECT_EQ(pinched->position, std::vector<float>({0, 0, 0})) << "the pinch brought the holder home";

    Result<TexturePtr> before = PngFile::Read(Shot("before.png")), after = PngFile::Read(Shot("after.png"));
    ASSERT_TRUE(before.ok() && after.ok());
    // The preview: the top 40 % of the frame below the header, less its margins.
    const Texture& a = *before.value();
    // Multiplying before dividing keeps the integer percentages from collapsing to 0. For a frame
    // of 400 by 800 the rectangle starts at (50, 120) and measures 300 by 200, so more than 3000
    // of its 60000 pixels must have changed.
    EXPECT_GT(
        ChangedShare(a, *after.value(), a.width() / 8, a.height() * 15 / 100, a.width() * 3 / 4, a.height() * 25 / 100),
        0.05)
        << "the turned, larger model looks different";
}

} // namespace
} // namespace velmoro
