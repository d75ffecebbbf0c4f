// A controller's scene field that reads as none is said once, by name, in the log; the caller
// gets null and skips, as before.

#include "platform/Engine.h"
#include "platform/Need.h"
#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

using namespace velmoro;

namespace {

struct PageController : Component {
    Ref<SceneObject> NeedTestsPage;
    Ref<SceneObject> NeedTestsTitle;
};

TEST(Need, TheFirstMissOfEachFieldIsLoggedByNameAndASetFieldIsQuiet)
{
    Engine engine;
    auto* controller = engine.CreateObject("Controller")->AddComponent<PageController>();
    SceneObject* page = engine.CreateObject("NeedTestsPage");
    controller->NeedTestsPage = page;

    test::CapturedLog log;
    EXPECT_EQ(Need(controller->NeedTestsPage, "NeedTestsPage"), page);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Need(controller->NeedTestsTitle, "NeedTestsTitle"), nullptr);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("NeedTestsTitle"), std::string::npos) << log.errors[0];

    // A field whose object went is a miss of its own.
    engine.Destroy(*page);
    engine.Step();
    EXPECT_EQ(Need(controller->NeedTestsPage, "NeedTestsPage"), nullptr);
    EXPECT_EQ(Need(controller->NeedTestsPage, "NeedTestsPage"), nullptr);
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_NE(log.errors[1].find("NeedTestsPage"), std::string::npos) << log.errors[1];
}

} // namespace
