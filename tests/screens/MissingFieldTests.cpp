// A controller whose scene lost one of its parts goes on with the others and says, once, which
// part it missed.

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "screens/WarningController.h"
#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmoro;

namespace {

long LinesNaming(const test::CapturedLog& log, const std::string& field)
{
    // The surrounding spaces make this a whole-word match, so "PopUpText" isn't counted inside a
    // longer name; a name at the very start or end of a line is missed.
    return std::count_if(log.errors.begin(), log.errors.end(),
                         [&](const std::string& line) { return line.find(" " + field + " ") != std::string::npos; });
}

TEST(MissingSceneField, APopUpWithoutItsTextStillShowsAndNamesWhatItMissedOnce)
{
    Engine engine;
    SceneObject* popUp = engine.CreateObject("PopUpObject");
    // Hidden first, so the activeSelf check below passes only if ShowPopUp turned it on.
    popUp->SetActive(false);
    auto* warning = engine.CreateObject("Warning")->AddComponent<WarningController>();
    // The only part wired up; the four fields looped over below are left unset.
    warning->PopUpObject = popUp;

    test::CapturedLog log;
    warning->ShowPopUp("No connection", "Try again", nullptr, nullptr, false);
    // The repeat tests "once": an error logged on each call would count 2.
    warning->ShowPopUp("No connection", "Try again", nullptr, nullptr, false);

    EXPECT_TRUE(popUp->activeSelf());
    for (const char* field : {"PopUpText", "PopUpButton", "PopUpImage", "PopUpCloseButton"})
        EXPECT_EQ(LinesNaming(log, field), 1) << field;
    EXPECT_EQ(LinesNaming(log, "PopUpObject"), 0);
}

} // namespace
