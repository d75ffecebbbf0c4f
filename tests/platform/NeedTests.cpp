// A controller's scene field that reads as none is said once, by its name and the place that
// needed it, in the log; the caller gets null and skips, as before.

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
    EXPECT_EQ(VELMORO_NEED(controller->NeedTestsPage), page);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(VELMORO_NEED(controller->NeedTestsTitle), nullptr);
    ASSERT_EQ(log.errors.size(), 1u);
    // The field's own name, not the expression that reads it, and where it was needed.
    EXPECT_NE(log.errors[0].find("scene: NeedTestsTitle is not set (NeedTests.cpp:"), std::string::npos)
        << log.errors[0];

    // A field whose object went is a miss of its own.
    engine.Destroy(*page);
    engine.Step();
    EXPECT_EQ(VELMORO_NEED(controller->NeedTestsPage), nullptr);
    EXPECT_EQ(VELMORO_NEED(controller->NeedTestsPage), nullptr);
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_NE(log.errors[1].find("NeedTestsPage"), std::string::npos) << log.errors[1];
}

static_assert(detail::FieldName("ui->UserName") == "UserName");
static_assert(detail::FieldName("screens.ProfilePgae") == "ProfilePgae");
static_assert(detail::FieldName("loader") == "loader");

} // namespace
