// Where AR's pictures come from, chosen in Settings: the cameras found in a small device tree
// of the test's own, the check of a source a shopper names, and the settings page's rows,
// tapped and typed into against the reference service.

#include "platform/FileChooser.h"
#include "platform/Input.h"
#include "platform/ar/ArTracking.h"
#include "platform/ar/CameraSources.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "tests/support/Pictures.h"
#include "tests/support/ReferenceAppTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace velmoro;

namespace {

void Write(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(CameraSources, CaptureDevicesWithTheirNamesInTheirNumbersOrder)
{
    test::TempDir root;
    const auto dev = root.path() / "dev", sys = root.path() / "sys";
    struct Node {
        std::string name;
        std::string label; // empty: no name file
        std::string index; // empty: no index file
        bool device;
    } nodes[] = {
        {"video10", "", "0", true}, // no name: the node's own
        {"video0", "HD Webcam: HD Webcam\n", "0\n", true},
        {"video1", "HD Webcam: HD Webcam", "1", true}, // the same camera's metadata
        {"video2", "Gone", "0", false}, // listed by the kernel, no node to open
        {"vbi0", "Teletext", "0", true},
        {"video3", "Capture card", "", true},
    };
    for (const Node& node : nodes) {
        std::filesystem::create_directories(sys / node.name);
        if (!node.label.empty())
            Write(sys / node.name / "name", node.label);
        if (!node.index.empty())
            Write(sys / node.name / "index", node.index);
        if (node.device)
            Write(dev / node.name, "");
    }
    const std::vector<FoundCamera> cameras = FindCameras(dev, sys);
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].device, (dev / "video0").string());
    EXPECT_EQ(cameras[0].name, "HD Webcam: HD Webcam");
    EXPECT_EQ(cameras[1].name, "Capture card");
    EXPECT_EQ(cameras[2].name, "video10");
    EXPECT_TRUE(FindCameras(dev, root.path() / "no-such-class").empty());
}

TEST(CameraSources, ASourceIsCheckedWithAReasonAShopperCanActOn)
{
    test::TempDir root;
    const auto video = root.path() / "marker.avi";
    Write(video, "not really a video, but a file that can be read");
    const auto pictures = root.path() / "pictures";
    Write(pictures / "frame-001.JPG", "");
    const auto empty = root.path() / "empty";
    std::filesystem::create_directories(empty);
    Write(empty / "notes.txt", "");
    const auto fifo = root.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string source;
        std::string refusal; // empty: usable
    } cases[] = {
        {"", ""},
        {video.string(), ""},
        {pictures.string(), ""},
        {"/dev/null", ""}, // a character device this user may open
        {(root.path() / "missing.avi").string(), (root.path() / "missing.avi").string() + " is not there."},
        {empty.string(), "The folder " + empty.string() + " has no PNG or JPEG pictures."},
        {fifo.string(), fifo.string() + " is not a camera, a video file or a folder of pictures."},
    };
    for (const Case& c : cases) {
        Result<void> usable = CheckArSource(c.source);
        EXPECT_EQ(usable.ok(), c.refusal.empty()) << c.source;
        if (!usable.ok()) {
            EXPECT_EQ(usable.error(), c.refusal);
        }
    }
}

class RecordedTracking final : public ArTrackingEngine {
public:
    std::string from;
    TrackingSnapshot now;
    void Start() override {}
    void Stop() override {}
    std::string source() const override { return from; }
    void SetSource(const std::string& source) override { from = source; }
    const TrackingSnapshot& snapshot() const override { return now; }
};

const std::string kList = "Canvas/UIBackground/SettingsPage/List/";

class ArSourceSettingTest : public test::ReferenceAppTest {
protected:
    RecordedTracking tracking;
    test::TempDir files;

    void Open()
    {
        app.engine.services().Set<ArTrackingEngine>(&tracking);
        Launch();
        ASSERT_TRUE(app.Tap("Canvas/BottomMenu/SettingsButton"));
        app.Steps(2);
    }
    TextLabel& Status() { return *app.Find(kList + "ArSourceStatus").GetComponent<TextLabel>(); }
    SceneObject& Choices() { return app.Find(kList + "ArChoices"); }
    // The rows now offered (the ones on their way out left aside), by caption; the one in use
    // is filled navy.
    std::vector<std::string> Rows(std::string* inUse = nullptr)
    {
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < Choices().childCount(); ++i) {
            SceneObject* row = Choices().GetChild(i);
            if (!row->activeSelf())
                continue;
            rows.push_back(row->GetComponentInChildren<TextLabel>()->text());
            if (inUse && row->GetComponent<RawImage>() && row->GetComponent<RawImage>()->color == theme::kAccent)
                *inUse = rows.back();
        }
        return rows;
    }
    void Enter(const std::string& text)
    {
        ASSERT_TRUE(app.Tap(kList + "ArSource"));
        app.feeder.keys = {Key::SelectAll, Key::Delete};
        app.Steps(1);
        app.feeder.typedText = text;
        app.Steps(1);
        app.feeder.keys = {Key::Enter};
        app.Steps(2);
    }
};

TEST_F(ArSourceSettingTest, ASourceChosenIsCheckedConfirmedAndKeptOrRefusedWithItsReason)
{
    Open();
    std::string inUse;
    std::vector<std::string> rows = Rows(&inUse);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "The first camera there is");
    EXPECT_EQ(inUse, "The first camera there is");
    EXPECT_EQ(Status().text(), "In use: The first camera there is.");

    // A folder with a picture in it: taken, kept, confirmed; no row is the one in use now.
    const auto pictures = files.path() / "marker pictures";
    Write(pictures / "0001.png", "");
    Enter("  " + pictures.string() + "\n");
    EXPECT_EQ(tracking.from, pictures.string());
    EXPECT_EQ(app.settings.GetString(kArSourceSetting, ""), pictures.string());
    EXPECT_EQ(Status().text(), "Chosen: " + pictures.string() + ". AR uses it from its next start.");
    EXPECT_EQ(Status().color, theme::kSecondaryText);
    inUse.clear();
    EXPECT_EQ(Rows(&inUse).size(), rows.size()) << "the old rows went";
    EXPECT_EQ(inUse, "");

    // A file that is not there: refused, the folder stays.
    const auto missing = files.path() / "gone.avi";
    Enter(missing.string());
    EXPECT_EQ(Status().text(),
              missing.string() + " is not there. The camera pictures still come from " + pictures.string() + ".");
    EXPECT_EQ(Status().color, theme::kError);
    EXPECT_EQ(tracking.from, pictures.string());
    EXPECT_EQ(app.settings.GetString(kArSourceSetting, ""), pictures.string());

    // The first row taps back to the first camera.
    ASSERT_TRUE(app.Tap(kList + "ArChoices/Choice0"));
    app.Steps(2);
    EXPECT_EQ(tracking.from, "");
    EXPECT_EQ(app.settings.GetString(kArSourceSetting, "unset"), "");
    EXPECT_EQ(Status().text(), "Chosen: The first camera there is. AR uses it from its next start.");
    inUse.clear();
    Rows(&inUse);
    EXPECT_EQ(inUse, "The first camera there is");
}

// The desktop's dialog as a test holds it: open until the test answers, as slowly as it likes.
class HeldChooser final : public FileChooser {
public:
    std::vector<std::pair<Pick, Chosen>> open;
    void Choose(Pick pick, std::string, Chosen done) override { open.emplace_back(pick, std::move(done)); }
    void Answer(const Result<std::optional<std::string>>& chosen)
    {
        auto [pick, done] = std::move(open.front());
        open.erase(open.begin());
        done(chosen);
    }
};

TEST_F(ArSourceSettingTest, AFileOrFolderIsPickedInTheDesktopsDialogOrTypedWhereThereIsNone)
{
    Open();
    // No dialog on this desktop: the field takes the path.
    ASSERT_TRUE(app.Tap(kList + "ArChoices/ChooseFile"));
    EXPECT_EQ(Status().text(), "There is no desktop file chooser here. Type the path in the field below.");
    EXPECT_TRUE(app.Find(kList + "ArSource").GetComponent<InputField>()->isFocused());

    HeldChooser chooser;
    app.engine.services().Set<FileChooser>(&chooser);
    ASSERT_TRUE(app.Tap(kList + "ArChoices/ChooseFolder"));
    ASSERT_EQ(chooser.open.size(), 1u);
    EXPECT_EQ(chooser.open[0].first, FileChooser::Pick::Folder);
    EXPECT_EQ(Status().text(), "Choose a folder in the dialog…");
    app.Steps(5); // the dialog takes its time; nothing changes meanwhile
    EXPECT_EQ(tracking.from, "");

    // A folder without pictures: refused.
    const auto empty = files.path() / "empty";
    std::filesystem::create_directories(empty);
    chooser.Answer(std::optional<std::string>(empty.string()));
    EXPECT_EQ(Status().color, theme::kError);
    EXPECT_EQ(tracking.from, "");

    // A video file: taken.
    ASSERT_TRUE(app.Tap(kList + "ArChoices/ChooseFile"));
    const auto video = files.path() / "marker.avi";
    Write(video, "frames");
    chooser.Answer(std::optional<std::string>(video.string()));
    EXPECT_EQ(tracking.from, video.string());
    EXPECT_EQ(Status().text(), "Chosen: " + video.string() + ". AR uses it from its next start.");

    // Cancelled: the video stays and is said to be in use.
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kList + "ArChoices/ChooseFolder"));
    ASSERT_EQ(chooser.open.size(), 1u);
    chooser.Answer(std::optional<std::string>());
    EXPECT_EQ(tracking.from, video.string());
    EXPECT_EQ(Status().text(), "In use: " + video.string() + ".");

    // A dialog that could not open: the field, with the reason.
    app.Steps(2);
    ASSERT_TRUE(app.Tap(kList + "ArChoices/ChooseFile"));
    ASSERT_EQ(chooser.open.size(), 1u);
    chooser.Answer(Error{"There is no desktop file chooser here (no session bus)."});
    EXPECT_EQ(Status().text(),
              "There is no desktop file chooser here (no session bus). Type the path in the field below.");
    app.engine.services().Set<FileChooser>(nullptr);
}

} // namespace
