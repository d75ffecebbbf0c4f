// The app's own file chooser, where no desktop dialog answers (no session bus in the test's
// home): Settings' "Choose a video file…" and "Choose a folder of pictures…" open the sheet
// over the shop, which is driven through the automation driver over a folder tree of the test's
// own, against the reference service.

#include "app/Shell.h"
#include "backends/ProtectedCredentials.h"
#include "backends/SqliteStoredSettings.h"
#include "backends/system/SheetFileChooser.h"
#include "platform/Engine.h"
#include "platform/ar/ArTracking.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmoro {
namespace {

const std::string kList = "Canvas/UIBackground/SettingsPage/List/";
const std::string kRows = "FileSheet/Card/List/Viewport/Content/";

void Touch(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// While it lives, this thread obeys the folders' permissions even as root (the tests may run as
// root, who reads every folder): the two capabilities that pass over them are set aside.
class PermissionsObeyed {
public:
    PermissionsObeyed()
    {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved_, sizeof lowered);
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~PermissionsObeyed() { ::syscall(SYS_capset, &header_, saved_); }
    PermissionsObeyed(const PermissionsObeyed&) = delete;
    PermissionsObeyed& operator=(const PermissionsObeyed&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

class FileSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        service_ = new test::CatalogueServer();
        ASSERT_TRUE(service_->Start()) << service_->Stderr();
    }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override
    {
        // The user's folders as the desktop names them, and what is in them.
        const auto& root = home_.path();
        if (const char* home = std::getenv("HOME"))
            oldHome_ = home;
        ::setenv("HOME", root.c_str(), 1);
        std::filesystem::create_directories(root / "config");
        std::ofstream(root / "config" / "user-dirs.dirs")
            << "# written by the test\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
        Touch(root / "Videos" / "marker.avi");
        Touch(root / "Videos" / "Notes.txt");
        Touch(root / "Videos" / ".hidden.avi");
        Touch(root / "Videos" / "clips" / "take-2.MP4");
        for (int i = 0; i < 40; ++i)
            Touch(root / "Videos" / "long" / ("clip-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".webm"));
        Touch(root / "Pictures" / "markers" / "frame-001.png");
        Touch(root / "Pictures" / "markers" / "frame-002.JPG");
        Touch(root / "Pictures" / "plain" / "readme.txt");
        std::filesystem::create_directories(root / "Pictures" / ".thumbnails");
        std::filesystem::create_directories(root / "Pictures" / "locked" / "inside");
        std::filesystem::permissions(root / "Pictures" / "locked", std::filesystem::perms::none);

        { // not the first run: no help over the shop
            auto credentials = OpenProtectedCredentialStore();
            SqliteStoredSettings settings(SqliteStoredSettings::DefaultFile(), *credentials);
            settings.SetInt("WatchedHelpScreen", 1);
            ASSERT_TRUE(settings.Save().ok());
        }
        ShellOptions options;
        options.headless = true;
        options.serviceUrl = service_->base_url();
        shell_ = std::make_unique<Shell>(options);
        ASSERT_TRUE(shell_->Start().ok());
        Ok("wait-for Canvas/UIBackground/HomeObject/Feed/Viewport/HomeItemContent/0 visible 600");
        Ok("tap Canvas/BottomMenu/SettingsButton");
        Ok("wait 2");
    }
    void TearDown() override
    {
        std::filesystem::permissions(home_.path() / "Pictures" / "locked", std::filesystem::perms::owner_all);
        shell_.reset();
        oldHome_.empty() ? (void)::unsetenv("HOME") : (void)::setenv("HOME", oldHome_.c_str(), 1);
    }

    DriverReply Run(const std::string& line) { return shell_->driver().Execute(line); }
    void Ok(const std::string& line)
    {
        DriverReply reply = Run(line);
        ASSERT_TRUE(reply.ok) << line << ": " << reply.message;
    }
    // Settings' row, then the sheet, once the desktop has said that it has no dialog.
    void Ask(const char* row)
    {
        Ok("tap " + kList + "ArChoices/" + row);
        Ok("wait-for FileSheet/Card visible 60");
    }
    SceneObject* Find(const std::string& path) { return shell_->engine().FindObject(path); }
    std::string Text(const std::string& path)
    {
        SceneObject* object = Find(path);
        auto* label = object ? object->GetComponentInChildren<TextLabel>() : nullptr;
        return label ? label->text() : "<none>";
    }
    bool SheetOpen()
    {
        SceneObject* sheet = Find("FileSheet");
        return sheet && sheet->activeSelf();
    }
    // The rows the sheet shows now, by name (the ones on their way out left aside).
    std::vector<std::string> Rows()
    {
        std::vector<std::string> names;
        if (SceneObject* rows = Find(kRows.substr(0, kRows.size() - 1)))
            for (std::size_t i = 0; i < rows->childCount(); ++i)
                if (rows->GetChild(i)->activeSelf())
                    names.push_back(rows->GetChild(i)->name());
        return names;
    }
    std::string Status() { return Text(kList + "ArSourceStatus"); }
    std::string Source() { return shell_->engine().services().Get<ArTrackingEngine>().source(); }

    static inline test::CatalogueServer* service_ = nullptr;
    test::TempHome home_;
    std::string oldHome_;
    std::unique_ptr<Shell> shell_;
};

TEST_F(FileSheetTest, AVideoIsFoundByTapsThroughTheFoldersAndTheSheetCancelsByItsCloseControlOrEscape)
{
    const auto videos = home_.path() / "Videos";
    Ask("ChooseFile");
    EXPECT_EQ(Text("FileSheet/Card/Title"), "Video for AR try-on");
    EXPECT_EQ(Text("FileSheet/Card/Place"), videos.string()) << "a file starts in the user's Videos folder";
    // Folders first, then the videos; no other files and nothing hidden.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "clips", "long", "marker.avi"}));
    EXPECT_FALSE(Find("FileSheet/Card/UseFolder")->activeSelf()) << "a file is chosen by its row";
    // The sheet holds the keyboard's focus: Tab goes through its rows and its close control.
    Ok("key tab");
    SceneObject* focused = shell_->engine().services().Get<UiSystem>().focusedControl();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->IsChildOf(*Find("FileSheet"))) << focused->name();

    // Into a folder, and back up by the parent row.
    Ok("tap " + kRows + "clips");
    EXPECT_EQ(Text("FileSheet/Card/Place"), (videos / "clips").string());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "take-2.MP4"}));
    Ok("tap " + kRows + "..");
    EXPECT_EQ(Text("FileSheet/Card/Place"), videos.string());

    // A long folder scrolls: its last row is out of view until the list is moved.
    Ok("tap " + kRows + "long");
    ASSERT_EQ(Rows().size(), 41u);
    const std::string last = kRows + "clip-39.webm";
    auto& ui = shell_->engine().services().Get<UiSystem>();
    EXPECT_FALSE(ui.IsDrawn(*Find(last)));
    for (int i = 0; i < 20 && !ui.IsDrawn(*Find(last)); ++i)
        Ok("wheel FileSheet/Card/List -5");
    ASSERT_TRUE(ui.IsDrawn(*Find(last)));
    Ok("tap " + kRows + "..");

    // Cancelled by the close control, then by Escape: the source stays as it was.
    Ok("tap FileSheet/Card/Close");
    EXPECT_FALSE(SheetOpen());
    EXPECT_EQ(Source(), "");
    EXPECT_EQ(Status(), "In use: The first camera there is.");
    Ask("ChooseFile");
    Ok("key escape");
    EXPECT_FALSE(SheetOpen());
    EXPECT_EQ(Source(), "");

    // A video tapped is chosen, checked and confirmed as a dialog's answer is.
    Ask("ChooseFile");
    Ok("tap " + kRows + "marker.avi");
    EXPECT_FALSE(SheetOpen());
    EXPECT_EQ(Source(), (videos / "marker.avi").string());
    EXPECT_EQ(Status(), "Chosen: " + (videos / "marker.avi").string() + ". AR uses it from its next start.");
}

TEST_F(FileSheetTest, AFolderOfPicturesIsChosenAnUnreadableOneSaysSoAndOneWithoutPicturesIsRefused)
{
    const auto pictures = home_.path() / "Pictures";
    Ask("ChooseFolder");
    EXPECT_EQ(Text("FileSheet/Card/Place"), pictures.string()) << "a folder starts in the user's Pictures folder";
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "locked", "markers", "plain"}));
    EXPECT_EQ(Text("FileSheet/Card/Note"), "No pictures here.");

    {
        PermissionsObeyed obeyed;
        Ok("tap " + kRows + "locked");
    }
    EXPECT_EQ(Text("FileSheet/Card/Note"), "This folder cannot be read (Permission denied).");
    EXPECT_EQ(Find("FileSheet/Card/Note")->GetComponent<TextLabel>()->color, theme::kError);
    EXPECT_EQ(Rows(), (std::vector<std::string>{".."})) << "the way back stays";
    EXPECT_FALSE(Find("FileSheet/Card/UseFolder")->GetComponent<Button>()->IsInteractable());
    Ok("tap " + kRows + "..");

    // A folder without pictures goes through the same check as a dialog's answer: refused.
    Ok("tap " + kRows + "plain");
    Ok("tap FileSheet/Card/UseFolder");
    EXPECT_FALSE(SheetOpen());
    EXPECT_EQ(Source(), "");
    EXPECT_NE(Status().find("has no PNG or JPEG pictures"), std::string::npos) << Status();

    // The folder of pictures, with Enter on "Use this folder".
    Ask("ChooseFolder");
    Ok("tap " + kRows + "markers");
    EXPECT_EQ(Text("FileSheet/Card/Note"), "2 pictures here.");
    Ok("key enter");
    EXPECT_FALSE(SheetOpen());
    EXPECT_EQ(Source(), (pictures / "markers").string());
    EXPECT_EQ(Status(), "Chosen: " + (pictures / "markers").string() + ". AR uses it from its next start.");
}

} // namespace
} // namespace velmoro
