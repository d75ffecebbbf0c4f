// The AR module: the app starts without the camera stack, opens it when AR first starts, and
// says plainly when it cannot. The program under test is this test program, which hosts the
// module the way the app does (it exports its symbols and carries the whole engine core).

#include "backends/ar/ArTrackingPlugin.h"
#include "platform/Engine.h"
#include "tests/support/StepUntil.h"

#include <gtest/gtest.h>

#include <link.h>

#include <chrono>
#include <string>

namespace velmoro {
namespace {

// Whether a shared library whose file name holds `part` is mapped into this process.
bool Loaded(const std::string& part)
{
    struct Search {
        const std::string* part;
        bool found = false;
    } search{&part};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(*s->part) != std::string::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

ArTrackingConfig DemoVideo()
{
    ArTrackingConfig config;
    config.source = VELMORO_AR_DEMO_VIDEO;
    return config;
}

class ArModuleTest : public testing::Test {
protected:
    Engine engine;
};

TEST_F(ArModuleTest, TheCameraStackIsLoadedOnlyWhenARFirstStartsAndThenRunsTheCamera)
{
    ASSERT_FALSE(Loaded("libopencv_core")) << "this program links no OpenCV of its own";
    ArTrackingPlugin tracking(DemoVideo(), VELMORO_AR_MODULE);
    engine.AddSystem(FramePhase::Services, tracking);
    for (int frame = 0; frame < 10; ++frame)
        engine.Step();
    EXPECT_FALSE(Loaded("libopencv_core")) << "made but not started: nothing is opened";
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Stopped);
    EXPECT_EQ(tracking.source(), VELMORO_AR_DEMO_VIDEO);

    tracking.Start();
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Starting) << "Start returns at once";
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return tracking.snapshot().pictureNumber > 0; }, std::chrono::seconds(30)))
        << "status " << static_cast<int>(tracking.snapshot().status) << ": " << tracking.snapshot().message;
    EXPECT_TRUE(tracking.loaded());
    EXPECT_TRUE(Loaded("libopencv_core"));
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Running);
    ASSERT_TRUE(tracking.snapshot().picture);
    EXPECT_GT(tracking.snapshot().picture->width(), 0);

    // Stopped and started again: the opened module's engine runs a new session.
    tracking.Stop();
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Stopped);
    tracking.Start();
    const std::uint64_t before = tracking.snapshot().pictureNumber;
    EXPECT_TRUE(test::StepUntil(
        engine,
        [&] {
            return tracking.snapshot().pictureNumber > before && tracking.snapshot().status == TrackingStatus::Running;
        },
        std::chrono::seconds(30)));
    tracking.Stop();
    engine.RemoveSystem(tracking);
}

TEST_F(ArModuleTest, AModuleThatCannotBeOpenedMakesARUnavailableWithAMessageAndIsNotTriedAgain)
{
    ArTrackingPlugin tracking(DemoVideo(), "/nonexistent/lib/velmoro/velmoro-ar.so");
    engine.AddSystem(FramePhase::Services, tracking);
    tracking.Start();
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return tracking.snapshot().status == TrackingStatus::Unavailable; }, std::chrono::seconds(10)));
    EXPECT_EQ(tracking.snapshot().message, ArTrackingPlugin::kNotInstalled);
    EXPECT_FALSE(tracking.loaded());

    // Leaving AR and entering it again says the same at once, without a second attempt.
    tracking.Stop();
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Stopped);
    tracking.Start();
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Unavailable);
    EXPECT_EQ(tracking.snapshot().message, ArTrackingPlugin::kNotInstalled);
    engine.RemoveSystem(tracking);
}

TEST_F(ArModuleTest, StoppedBeforeTheModuleIsOpenItDoesNotStartTheCameraWhenItArrives)
{
    ArTrackingPlugin tracking(DemoVideo(), VELMORO_AR_MODULE);
    engine.AddSystem(FramePhase::Services, tracking);
    tracking.Start();
    tracking.Stop();
    ASSERT_TRUE(test::StepUntil(
        engine, [&] { return tracking.loaded(); }, std::chrono::seconds(30)));
    for (int frame = 0; frame < 30; ++frame)
        engine.Step();
    EXPECT_EQ(tracking.snapshot().status, TrackingStatus::Stopped);
    EXPECT_EQ(tracking.snapshot().pictureNumber, 0u);
    engine.RemoveSystem(tracking);
}

} // namespace
} // namespace velmoro
