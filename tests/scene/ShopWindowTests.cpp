// The shop end to end in the real window: Xvfb started by the test, the reference service on a
// free loopback port, and the velmoro program driven by an automation script through the home
// feed, a watches list, a watch page, the pop-up and the profile view, with a screenshot of each. Set
// VELMORO_KEEP_SCREENSHOTS=DIR to keep the pictures.

#include "backends/capture/PngFile.h"
#include "platform/ui/Theme.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/ProgramWindowTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmoro {
namespace {

constexpr const char* kFeed = "Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/";
constexpr const char* kCategories = "Canvas/UIBackground/CategoriesPage/TabsFrame/CategoryItemsContent/"
                                    "CategoriesScroll/Viewport/CategoriesPageContent/";
constexpr const char* kWatches =
    "Canvas/UIBackground/CategoriesPage/WatchesList/WatchesScroll/Viewport/WatchesListPage/";
constexpr const char* kProfile = "Canvas/UIBackground/ProfilePgae/";

// How many distinct colours (in steps of 16) a region of a screenshot shows: a picture shows
// many, an empty panel one or two.
std::size_t ColoursIn(const Texture& shot, int left, int top, int width, int height)
{
    std::set<int> seen;
    for (int y = top; y < top + height; y += 2)
        for (int x = left; x < left + width; x += 2) {
            Color32 p = shot.GetPixel(x, shot.height() - 1 - y);
            seen.insert((p.r / 16) << 8 | (p.g / 16) << 4 | (p.b / 16));
        }
    return seen.size();
}

class ShopWindowTest : public test::ProgramWindowTest {
protected:
    std::filesystem::path Png(const std::string& name) const { return Shot(name + ".png"); }
};

TEST_F(ShopWindowTest, AShopperBrowsesFromTheFeedToAWatchAndMeetsThePopUp)
{
    test::CatalogueServer service;
    ASSERT_TRUE(service.Start()) << service.Stderr();

    std::ofstream(ScriptFile()) << "wait-for Canvas/settingsPanel/helpSkipButton visible 120\n"
                                << "screenshot " << Png("help").string() << "\n"
                                << "tap Canvas/settingsPanel/helpSkipButton\n"
                                << "wait-for " << kFeed << "1/RightTittle visible 600\n"
                                << "wait-for " << kFeed << "0/LeftTittle visible 600\n"
                                << "wait 30\n"
                                << "screenshot " << Png("home").string() << "\n"
                                << "tap Canvas/BottomMenu/CategoriesButton\n"
                                << "tap Canvas/UIBackground/CategoriesPage/CategoryContent/Categories\n"
                                << "wait 60\n"
                                << "screenshot " << Png("catalogue").string() << "\n"
                                << "tap " << kCategories << "0\n"
                                << "wait-for " << kWatches << "1/Info visible 600\n"
                                << "wait-for " << kWatches << "0/Info visible 600\n"
                                << "wait 60\n"
                                << "screenshot " << Png("watches").string() << "\n"
                                << "tap " << kWatches << "0/PictureButton\n"
                                << "wait-for Canvas/WatchPage visible 120\n"
                                // The model is in once the preview shows it; try is usable from then.
                                << "wait-for Canvas/WatchPage/Preview/WatchModelView visible 600\n"
                                << "wait 30\n"
                                << "screenshot " << Png("watch").string() << "\n"
                                << "dump " << (dir() / "watch.json").string() << "\n"
                                << "tap Canvas/WatchPage/BackButton\n"
                                << "wait-for Canvas/WatchPage hidden 120\n"
                                << "link velmoro://watch/99999\n"
                                << "wait-for Canvas/PopUpObject visible 600\n"
                                << "wait 20\n"
                                << "screenshot " << Png("popup").string() << "\n"
                                << "tap Canvas/PopUpObject/Card/PopUpButton\n"
                                << "wait-for Canvas/PopUpObject hidden 60\n"
                                << "tap Canvas/BottomMenu/ProfileButton\n"
                                << "wait-for " << kProfile << "SignInPage visible 60\n"
                                << "type " << kProfile << "SignInPage/l_email demo@velmoro.example\n"
                                << "type " << kProfile << "SignInPage/l_password "
                                << test::CatalogueServer::kDemoPassword << "\n"
                                << "tap " << kProfile << "SignInPage/LogInButton\n"
                                << "wait-for " << kProfile << "ProfileMainPage visible 600\n"
                                << "wait 90\n"
                                << "screenshot " << Png("profile").string() << "\n"
                                << "quit\n";
    const test::ScriptRun run = RunScript(service.base_url(), {}, std::chrono::seconds(120));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRun(run));

    const std::vector<std::string> names{"help", "home", "catalogue", "watches", "watch", "popup", "profile"};
    std::vector<std::filesystem::path> files;
    for (const std::string& name : names)
        files.push_back(Png(name));
    KeepScreenshots(files);

    std::map<std::string, TexturePtr> shots;
    for (const std::string& name : names) {
        Result<TexturePtr> shot = PngFile::Read(Png(name));
        ASSERT_TRUE(shot.ok()) << name << ": " << shot.error();
        shots[name] = shot.value();
        ASSERT_EQ(shots[name]->width(), theme::kFrameWidth) << name;
        ASSERT_EQ(shots[name]->height(), theme::kFrameHeight) << name;
    }
    auto at = [](const Texture& t, int x, int yFromTop) { return t.GetPixel(x, t.height() - 1 - yFromTop); };
    const Color32 navy = theme::Pixel(theme::kAccent);
    // The feed: the first card's picture arrived, the menu's current button is navy.
    EXPECT_GT(ColoursIn(*shots["home"], 24, 84, 380, 200), 20u);
    EXPECT_EQ(at(*shots["home"], 4, 930), navy);
    // The catalogue: its button is the current one now; category tiles show their pictures.
    EXPECT_EQ(at(*shots["catalogue"], 112, 930), navy);
    EXPECT_GT(ColoursIn(*shots["catalogue"], 16, 190, 190, 150), 20u);
    // The watches list: the first row's picture on the left.
    EXPECT_GT(ColoursIn(*shots["watches"], 20, 80, 120, 120), 20u);
    // The watch page covers the menu; its preview shows the lit model (metal, dial, strap in
    // many shades) on the preview's grey, and the try button is filled navy: usable.
    EXPECT_NE(at(*shots["watch"], 112, 930), navy);
    EXPECT_GT(ColoursIn(*shots["watch"], 100, 150, 230, 200), 20u);
    EXPECT_EQ(at(*shots["watch"], 30, 80), (Color32{245, 245, 245, 255}));
    EXPECT_EQ(at(*shots["watch"], 400, 870), navy);
    const std::string dump = test::ReadText(dir() / "watch.json");
    const std::size_t tryAt = dump.find(R"("path": "Canvas/WatchPage/Buttons/WatchTryButton")");
    ASSERT_NE(tryAt, std::string::npos);
    EXPECT_NE(dump.substr(tryAt, dump.find('}', tryAt) - tryAt).find(R"("interactable": true)"), std::string::npos);
    EXPECT_NE(dump.find(R"("shader": "Velmoro/Standard", "queue": 3001, "layer": 10)"), std::string::npos) << dump;
    // The pop-up dims the page behind its card.
    EXPECT_LT(at(*shots["popup"], 4, 4).r, 200);
    // The profile view after logging in: its button is the current one, the first favorite's
    // picture sits at the row's left.
    EXPECT_EQ(at(*shots["profile"], 240, 930), navy);
    EXPECT_GT(ColoursIn(*shots["profile"], 16, 200, 80, 80), 20u);
}

} // namespace
} // namespace velmoro
