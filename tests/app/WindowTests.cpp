// The real window under a virtual X display that the test starts itself: the demonstration
// scene drawn through SDL2 and OpenGL, driven by a script, checked pixel by pixel.

#include "TestEnvironment.h"
#include "backends/capture/PngFile.h"
#include "platform/ui/Theme.h"

#include "tests/support/VirtualDisplayTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace velmoro {
namespace {

using test::RunVelmoro;
using test::TempHome;

// Xvfb on a display number it picks itself (-displayfd), for the whole suite.
class WindowTest : public test::VirtualDisplayTest {};

int InkIn(const Texture& picture, int left, int top, int width, int height, bool dark)
{
    int ink = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            Color32 p = picture.GetPixel(x, picture.height() - 1 - y); // top-left coordinates
            ink += dark ? (p.r < 120 && p.g < 120) : (p.r > 200 && p.g > 200 && p.b > 200);
        }
    return ink;
}

TEST_F(WindowTest, DemonstrationSceneIsDrawnAndDrivenInAWindow)
{
    TempHome home;
    std::filesystem::path before = home.path() / "before.png";
    std::filesystem::path after = home.path() / "after.png";
    std::filesystem::path script = home.path() / "script.txt";
    // The toast shows for two seconds of app time, which in a window is real time with each
    // frame counted as a tenth of a second at most. So the tap comes last and the screenshot at
    // most 14 frames after it: under 2 s of app time however slow the frames, and long enough
    // at 60 frames a second for the toast to have faded in.
    std::ofstream(script) << "wait-for Canvas/Card/TapButton\n"
                             "wait 2\n"
                             "screenshot "
                          << before.string()
                          << "\n"
                             "type Canvas/Card/Name Velmoro\n"
                             "tap Canvas/Card/TapButton\n"
                             "wait-for Canvas/Card/Thanks visible 2\n"
                             "wait 12\n"
                             "screenshot "
                          << after.string()
                          << "\n"
                             "quit\n";
    auto result = RunVelmoro({"--script", script.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.lines(), std::vector<std::string>(9, "ok"));

    Result<TexturePtr> firstShot = PngFile::Read(before);
    ASSERT_TRUE(firstShot.ok()) << firstShot.error();
    Result<TexturePtr> secondShot = PngFile::Read(after);
    ASSERT_TRUE(secondShot.ok()) << secondShot.error();
    TexturePtr first = firstShot.value();
    TexturePtr second = secondShot.value();
    ASSERT_EQ(first->width(), theme::kFrameWidth);
    ASSERT_EQ(first->height(), theme::kFrameHeight);

    auto at = [](const Texture& t, int x, int yFromTop) { return t.GetPixel(x, t.height() - 1 - yFromTop); };
    EXPECT_EQ(at(*first, 5, 5), theme::Pixel(theme::kAccent)); // the navy header
    EXPECT_EQ(at(*first, 5, 520), (Color32{245, 245, 245, 255})); // the page
    EXPECT_EQ(at(*first, 30, 480), (Color32{255, 255, 255, 255})); // the card
    EXPECT_EQ(at(*first, 21, 85), (Color32{245, 245, 245, 255})); // outside the card's rounded corner
    EXPECT_EQ(at(*first, 215, 110), theme::Pixel(theme::kAccent)); // the button
    EXPECT_GT(InkIn(*first, 150, 10, 130, 44, false), 150); // "Velmoro" in white on the header
    EXPECT_GT(InkIn(*first, 170, 114, 90, 28, false), 60); // "Tap me" on the button

    // After the tap: the thanks line, the greeting and the toast appear where they belong.
    EXPECT_EQ(InkIn(*first, 100, 192, 230, 24, true), 0);
    EXPECT_GT(InkIn(*second, 100, 192, 230, 24, true), 0); // "Thank you for tapping!" (grey)
    EXPECT_EQ(InkIn(*first, 100, 334, 230, 24, true), 0);
    EXPECT_GT(InkIn(*second, 100, 334, 230, 24, true), 80); // "Hello, Velmoro"
    EXPECT_GT(InkIn(*second, 160, theme::kFrameHeight - 120 - 30, 110, 30, true), 500); // the toast's dark pill
}

TEST_F(WindowTest, TermAndInterruptCloseTheWindowWithTheNormalExit)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        TempHome home;
        test::BackgroundVelmoro app({});
        // The link socket is made once the signals are caught.
        const std::filesystem::path socket = home.path() / "run" / "velmoro.sock";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(std::filesystem::exists(socket)) << "the app did not come up";
        EXPECT_EQ(app.Stop(signal), 0) << "0 is the normal exit; -1 means it had to be killed after 30 s";
    }
}

} // namespace
} // namespace velmoro
