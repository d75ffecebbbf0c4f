// The service's address at run time: which of the command line, the environment, the stored
// setting and the build's address wins, and the settings page's row that stores an address for
// the next start, typed by a shopper against the reference service.

#include "backends/system/CommandLine.h"
#include "platform/Input.h"
#include "platform/ui/InputField.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "service/ServiceAddress.h"
#include "tests/support/ReferenceAppTest.h"

#include <gtest/gtest.h>

using namespace velmoro;

namespace {

TEST(ServiceAddressChoice, TheCommandLineThenTheEnvironmentThenTheSettingThenTheBuild)
{
    const std::string build = BuildServiceUrl();
    const std::string cli = "http://127.0.0.1:1001", env = "https://env.example", set = "https://set.example";
    const std::string bad = "ftp://nowhere";
    struct Case {
        std::string commandLine, environment, setting;
        std::string url;
        ServiceUrlOrigin origin;
        std::size_t refused;
    } cases[] = {
        {cli, env, set, cli, ServiceUrlOrigin::CommandLine, 0},
        {"", env, set, env, ServiceUrlOrigin::Environment, 0},
        {"", "", set, set, ServiceUrlOrigin::Setting, 0},
        {"", "", "", build, ServiceUrlOrigin::Build, 0},
        // A bad address is passed over for the next one given, and said.
        {"", bad, set, set, ServiceUrlOrigin::Setting, 1},
        {"", "", bad, build, ServiceUrlOrigin::Build, 1},
        {"", bad, "http://example.com", build, ServiceUrlOrigin::Build, 2}, // plain http off this computer
        {"", "", "https://a b", build, ServiceUrlOrigin::Build, 1},
    };
    for (const Case& c : cases) {
        const ServiceUrlChoice choice = ChooseServiceUrl(c.commandLine, c.environment, c.setting, CheckServiceAddress);
        const std::string what = c.commandLine + " | " + c.environment + " | " + c.setting;
        EXPECT_EQ(choice.url, c.url) << what;
        EXPECT_EQ(choice.origin, c.origin) << what;
        EXPECT_EQ(choice.refused.size(), c.refused) << what;
    }
    const ServiceUrlChoice refused = ChooseServiceUrl("", bad, "", CheckServiceAddress);
    ASSERT_EQ(refused.refused.size(), 1u);
    EXPECT_EQ(refused.refused[0].rfind("VELMORO_SERVICE_URL: ", 0), 0u) << refused.refused[0];
    EXPECT_EQ(refused.refused[0], "VELMORO_SERVICE_URL: " + CheckServiceAddress(bad).error());
}

const std::string kList = "Canvas/UIBackground/SettingsPage/List/";

class ServiceSettingTest : public test::ReferenceAppTest {
protected:
    void Open(ServiceUrlOrigin origin = ServiceUrlOrigin::Setting)
    {
        app.address.origin = origin;
        app.address.check = CheckServiceAddress;
        Launch();
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/SettingsButton"));
    }
    InputField& Field() { return *app.Find(kList + "ServiceUrl").GetComponent<InputField>(); }
    TextLabel& Status() { return *app.Find(kList + "ServiceAddress").GetComponent<TextLabel>(); }

    // Types `text` into the emptied field and ends the edit with Enter, as a shopper does.
    void Enter(const std::string& text)
    {
        ASSERT_TRUE(app.Tap(kList + "ServiceUrl"));
        ASSERT_TRUE(Field().isFocused());
        app.feeder.keys = {Key::SelectAll, Key::Delete};
        app.Steps(1);
        app.feeder.typedText = text;
        app.Steps(1);
        app.feeder.keys = {Key::Enter};
        app.Steps(2);
    }
};

TEST_F(ServiceSettingTest, AnAddressTypedIsCheckedAsTheCommandLinesAndKeptForTheNextStart)
{
    Open();
    const std::string inUse = app.address.url;
    EXPECT_EQ(Field().text(), "");
    EXPECT_EQ(Status().text(), "In use: " + inUse);

    // Refused with the check's reason, nothing stored.
    Enter("ftp://catalogue.example");
    EXPECT_EQ(Status().text(), CheckServiceAddress("ftp://catalogue.example").error());
    EXPECT_EQ(Status().color, theme::kError);
    EXPECT_FALSE(app.settings.HasKey(kServiceUrlSetting));

    // Stored, spaces around it dropped; the run keeps its service.
    Enter("  https://catalogue.example:8443 ");
    EXPECT_EQ(app.settings.GetString(kServiceUrlSetting, ""), "https://catalogue.example:8443");
    EXPECT_EQ(Field().text(), "https://catalogue.example:8443");
    EXPECT_EQ(Status().text(), "Saved: used from the next start.");
    EXPECT_EQ(Status().color, theme::kSecondaryText);
    EXPECT_EQ(ServiceUrlOf(app.engine.services()), inUse);

    // A second bad one keeps the stored address and says which.
    Enter("https://exa mple.com");
    EXPECT_EQ(app.settings.GetString(kServiceUrlSetting, ""), "https://catalogue.example:8443");
    EXPECT_NE(Status().text().find("; still https://catalogue.example:8443"), std::string::npos) << Status().text();

    // The page opened again shows the stored address and what is in use.
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/HomeButton"));
    ASSERT_TRUE(app.Tap("Canvas/BottomMenu/SettingsButton"));
    EXPECT_EQ(Field().text(), "https://catalogue.example:8443");
    EXPECT_EQ(Status().text(), "In use: " + inUse);

    // Emptied: the build's address again.
    Enter("");
    EXPECT_FALSE(app.settings.HasKey(kServiceUrlSetting));
    EXPECT_EQ(Status().text(), "Removed: from the next start, the app's own " + BuildServiceUrl() + ".");
}

TEST_F(ServiceSettingTest, AnAddressFromTheCommandLineIsShownAsSuchAndStillWinsOverTheSetting)
{
    Open(ServiceUrlOrigin::CommandLine);
    EXPECT_EQ(Status().text(), "In use: " + app.address.url + " (from --service)");
    Enter("https://catalogue.example");
    EXPECT_EQ(Status().text(), "Saved: used from the next start without --service.");
}

} // namespace
