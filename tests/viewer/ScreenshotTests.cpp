// Photos of the try-on: the quarter turns (the worked example and a table of sizes), the
// capture hiding its controls for exactly the captured frame, the orientation a photo is kept
// in, the gallery's file names from a set clock, sharing once per capture, the toasts, and the
// invitation text. The gallery and the orientation are the desktop's own; the screen read-back,
// the toast and the share sheet are stand-ins that write down what they were asked.

#include "backends/phone/FileGallery.h"
#include "backends/phone/SimulatedOrientation.h"
#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/ScreenCapture.h"
#include "platform/ShareSheet.h"
#include "platform/Toast.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "service/RequestController.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/Pictures.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TempDir.h"
#include "viewer/Screenshot.h"
#include "viewer/SocialController.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmoro {
namespace {

using test::PatternPicture;
using test::ReadPngFile;

// The turn as the index table states it, one pixel at a time.
std::vector<Color32> Reference(const std::vector<Color32>& source, int wid, int hi, bool clockwise)
{
    // The turned picture is hi wide and wid tall, so it holds the same number of pixels and only
    // the index changes.
    std::vector<Color32> turned(source.size());
    for (int i = 0; i < hi; ++i)
        for (int j = 0; j < wid; ++j) {
            // Rows count from the bottom, so "CW" brings the picture's right edge to the top and
            // the other turn brings its left edge there. In a 3 x 2 picture the pixel at i = 1, j
            // = 0 (source index 3) goes to 0 * 2 + (2 - 1 - 1) = 0 clockwise, and to (3 - 1 - 0) *
            // 2 + 1 = 5 the other way.
            const std::size_t to = clockwise ? static_cast<std::size_t>(j * hi + (hi - 1 - i))
                                             : static_cast<std::size_t>((wid - 1 - j) * hi + i);
            turned[to] = source[static_cast<std::size_t>(i * wid + j)];
        }
    return turned;
}

// Reads a texture row by row from y = 0, the order Reference and rotateTextureGrid use, so
// pictures of either format can be compared with them as plain colours.
std::vector<Color32> PixelsOf(const Texture& texture)
{
    std::vector<Color32> pixels;
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x) {
            Color32 pixel = texture.GetPixel(x, y);
            // RGB8 stores no alpha, so it is pinned to opaque here and a comparison cannot hang on
            // what GetPixel puts there.
            if (texture.format() == TextureFormat::RGB8)
                pixel.a = 255;
            pixels.push_back(pixel);
        }
    return pixels;
}

TEST(PhotoTurn, TheWorkedExampleBothWays)
{
    Engine engine;
    // The turn needs no scene, controls or frame, so a bare object with the component is enough.
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    // s0 s1 s2 the bottom row, s3 s4 s5 the top row.
    std::vector<Color32> source;
    // The red channel carries each pixel's source index, which the lambda below spells out as s0
    // to s5 in the order the result stores them.
    for (std::uint8_t s = 0; s < 6; ++s)
        source.push_back({s, 0, 0, 255});
    auto names = [](const std::vector<Color32>& pixels) {
        std::string text;
        for (const Color32& pixel : pixels)
            text += "s" + std::to_string(pixel.r) + " ";
        return text;
    };
    shot->rotateDirection = "CW";
    // The result is 2 wide and 3 high; read in pairs from the bottom row up it is s3 s0, s4 s1, s5
    // s2.
    EXPECT_EQ(names(shot->rotateTextureGrid(source, 3, 2)), "s3 s0 s4 s1 s5 s2 ");
    shot->rotateDirection = "CCW";
    EXPECT_EQ(names(shot->rotateTextureGrid(source, 3, 2)), "s2 s5 s1 s4 s0 s3 ");
    shot->rotateDirection = ""; // anything but "CW" turns the other way
    EXPECT_EQ(names(shot->rotateTextureGrid(source, 3, 2)), "s2 s5 s1 s4 s0 s3 ");
}

// Each size is turned in both directions, first as a bare colour array and then as a texture in
// each format, and every result must equal the slow one-pixel-at-a-time Reference.
TEST(PhotoTurn, EverySizeTurnsAsTheTableSaysInBothFormats)
{
    Engine engine;
    auto* shot = engine.CreateObject("Photo")->AddComponent<Screenshot>();
    // Odd sizes, one-pixel lines, and sizes just off the tiles the turn walks in.
    const std::pair<int, int> sizes[] = {{1, 1},   {1, 9},   {9, 1},    {3, 2},    {2, 3},   {31, 33}, {32, 32},
                                         {33, 65}, {100, 7}, {129, 64}, {63, 130}, {65, 67}, {4, 4},   {6, 5}};
    for (const auto& [wid, hi] : sizes)
        for (const char* direction : {"CW", "CCW"}) {
            SCOPED_TRACE(std::to_string(wid) + "x" + std::to_string(hi) + " " + direction);
            shot->rotateDirection = direction;
            const bool clockwise = std::string(direction) == "CW";
            const std::vector<Color32> source = PixelsOf(*PatternPicture(wid, hi, TextureFormat::RGBA8));
            const std::vector<Color32> expected = Reference(source, wid, hi, clockwise);
            EXPECT_EQ(shot->rotateTextureGrid(source, wid, hi), expected);

            for (TextureFormat format : {TextureFormat::RGBA8, TextureFormat::RGB8}) {
                TexturePtr image = PatternPicture(wid, hi, format);
                // Taken before the turn, so the last check of the loop can show that rotateTexture
                // made a new picture and did not write into its input.
                const PixelArray before = image->pixels();
                TexturePtr turned = shot->rotateTexture(image);
                // Width and height must have changed places before the pixels are worth comparing;
                // with 3 x 2 the result is 2 x 3.
                ASSERT_EQ(turned->width(), hi);
                ASSERT_EQ(turned->height(), wid);
                EXPECT_EQ(turned->format(), format);
                EXPECT_EQ(PixelsOf(*turned), Reference(PixelsOf(*image), wid, hi, clockwise));
                EXPECT_EQ(image->pixels(), before) << "the source is left as it was";
            }
        }
    // Opened only now, so the single error counted below belongs to the call with the bad array
    // and not to the turns above.
    test::CapturedLog log;
    // A 2 x 3 picture needs six colours. With five, the turn must give back an empty array and log
    // one error instead of reading past the end.
    const std::vector<Color32> five(5);
    EXPECT_TRUE(shot->rotateTextureGrid(five, 2, 3).empty()) << "an array of the wrong size";
    EXPECT_EQ(log.errors.size(), 1u);
}

TEST(PhotoName, LocalDateAndTimeInTheGallerysForm)
{
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so tm_mon = 0 has to come out as 01.
    time.tm_year = 2024 - 1900;
    time.tm_mon = 0;
    time.tm_mday = 31;
    time.tm_hour = 14;
    // One-digit minutes and seconds must be padded to two digits (05 and 09), which keeps the
    // names equally long.
    time.tm_min = 5;
    time.tm_sec = 9;
    EXPECT_EQ(Screenshot::PhotoName(time), "AR_Photo20240131T14_05_09Z");
    // Clears the minutes and seconds too. The highest month index, 11, must print as 12, and
    // midnight as 00_00_00.
    time = {};
    time.tm_year = 1999 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 1;
    time.tm_hour = 0;
    EXPECT_EQ(Screenshot::PhotoName(time), "AR_Photo19991201T00_00_00Z");
}

// The screen read-back: a pattern of the screen's size, and what the controls were doing when
// it was read.
struct FakeCapture final : ScreenCapture {
    // Not owned. It must be set before the first read, because CaptureScreen asks it for the frame
    // and the phase; SetUp does so.
    Engine* engine = nullptr;
    // The order matters: Reading::shown holds one flag for each of these, in the same order.
    std::vector<Ref<SceneObject>> watched;
    // Width and height differ, so a turned photo can be told from an upright one by its size
    // alone.
    int width = 12;
    int height = 20;
    bool fail = false;
    struct Reading {
        std::uint64_t frame;
        FramePhase phase;
        std::vector<bool> shown;
    };
    std::vector<Reading> readings;

    TexturePtr CaptureScreen() override
    {
        Reading reading{engine->frameCount(), engine->phase(), {}};
        // activeInHierarchy also counts hidden parents, so this is what a shopper would see and
        // not just the control's own switch.
        for (const Ref<SceneObject>& control : watched)
            reading.shown.push_back(control->activeInHierarchy());
        // Noted before the failure is decided, so a failed read leaves its trace here as well.
        readings.push_back(reading);
        return fail ? nullptr : PatternPicture(width, height);
    }
};

// Keeps every toast in order. The text arrives as a view, so it is copied into a string that
// outlives the call.
struct RecordingToast final : Toast {
    std::vector<std::string> shown;
    void ShowToast(std::string_view text) override { shown.emplace_back(text); }
};

// Writes down what it was handed and keeps each share's completion, for the test to end it.
struct RecordingSheet final : ShareSheet {
    std::vector<TexturePtr> images;
    std::vector<std::string> texts;
    // Image and text shares both add one here, so back() is the answer to the latest share of
    // either kind. Nothing calls it until the test does, and until then the share counts as open.
    std::vector<Completion> completions;
    void ShareImage(TexturePtr image, Completion done) override
    {
        images.push_back(std::move(image));
        completions.push_back(std::move(done));
    }
    void ShareText(std::string text, Completion done) override
    {
        texts.push_back(std::move(text));
        completions.push_back(std::move(done));
    }
};

class PhotoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        // The folder has to exist first, since an ofstream does not create directories.
        std::filesystem::create_directories(home_.path() / "config");
        // Sends the gallery to the temporary folder instead of the user's own pictures. The
        // Pictures folder itself is not created here: some tests check that nothing was stored, or
        // put a plain file in its place.
        std::ofstream(home_.path() / "config" / "user-dirs.dirs")
            << "XDG_PICTURES_DIR=\"" << pictures.string() << "\"\n";

        capture.engine = &engine;
        engine.services().Set<ScreenCapture>(&capture);
        engine.services().Set<Toast>(&toast);
        engine.services().Set<ShareSheet>(&sheet);
        orientation.Install(engine);
        gallery = std::make_unique<FileGallery>(engine);

        // The photo button lies under the recording canvas and the back button directly under the
        // main canvas, so hiding the recording canvas affects only the first.
        engine.LoadScene([&](Engine& e) {
            SceneObject* canvas = ui::CreateCanvas(e, "Canvas");
            recording = ui::CreateRect(*canvas, "RecordingCanvas");
            photoButton = ui::CreateRect(*recording, "PhotoButton");
            backButton = ui::CreateRect(*canvas, "BackButton");
            panel = ui::CreateRect(*canvas, "PreviewPanel");
            preview = ui::CreateImage(*panel, "Preview");
            // The panel and the preview start hidden, so finding them shown later proves that the
            // capture opened them.
            panel->SetActive(false);
            preview->object().SetActive(false);
            shot = e.CreateObject("Controllers")->AddComponent<Screenshot>();
            // These are the controls the capture hides. The recording canvas is deliberately not
            // among them: it stays on in the captured frame and is put away afterwards.
            shot->UI = {photoButton, backButton};
            shot->UI_AfterScreenShot = panel;
            shot->recordingCanvas = recording;
            shot->preview = preview;
            // A clock that stands still gives every save in a test the same second, which forces
            // the gallery to tell the files apart. tm_mon stays 0, hence 20240131.
            shot->localTime = [] {
                std::tm time{};
                time.tm_year = 2024 - 1900;
                time.tm_mday = 31;
                time.tm_hour = 14;
                time.tm_min = 5;
                time.tm_sec = 9;
                return time;
            };
        });
        // Only after the scene is built, because the pointers are null until then. The order is
        // the one the shown flags are checked in.
        capture.watched = {photoButton, backButton, recording};
        engine.Step();
    }
    // The gallery goes before any member is destroyed, while the engine it was given still exists.
    void TearDown() override { gallery.reset(); }

    // A photo taken in one frame, with its preview up.
    void TakePhoto()
    {
        // TakeAShot only hides the controls and asks for the photo; the screen is read at the end
        // of the frame that Step runs, and the preview is up when it returns.
        shot->TakeAShot();
        engine.Step();
        ASSERT_TRUE(panel->activeSelf());
    }
    // Steps frames until the gallery has reported every photo.
    void FinishSaving()
    {
        // Saving goes on beside the frames, so files and captions are checked only once nothing is
        // pending. The limit makes a stuck save fail the test instead of hanging it.
        ASSERT_TRUE(test::StepUntil(
            engine, [&] { return gallery->pending() == 0; }, std::chrono::seconds(20)));
    }
    // Where a photo of the fixed second lands: no suffix for the first, "-2" for the second, and
    // so on.
    std::filesystem::path Photo(const std::string& suffix = "") const
    {
        return pictures / "Velmoro" / ("AR_Photo20240131T14_05_09Z" + suffix + ".png");
    }

    test::TempDir home_;
    // Initialised from home_, so it must stay declared after it.
    std::filesystem::path pictures = home_.path() / "Pictures";
    Engine engine;
    FakeCapture capture;
    RecordingToast toast;
    RecordingSheet sheet;
    SimulatedOrientation orientation;
    // Made in SetUp and not with the other members, so the folder settings are written before it
    // exists.
    std::unique_ptr<FileGallery> gallery;
    SceneObject* recording = nullptr;
    SceneObject* photoButton = nullptr;
    SceneObject* backButton = nullptr;
    SceneObject* panel = nullptr;
    RawImage* preview = nullptr;
    Screenshot* shot = nullptr;
};

TEST_F(PhotoTest, TheControlsAreHiddenForExactlyTheCapturedFrame)
{
    test::CapturedLog log;
    // Set as though the last photo had been shared, to show that a new capture clears it.
    shot->in_sharing_process = true;
    // The number of the frame the next Step will run.
    const std::uint64_t frame = engine.frameCount() + 1;
    shot->TakeAShot();
    EXPECT_FALSE(photoButton->activeSelf());
    EXPECT_FALSE(backButton->activeSelf());
    EXPECT_FALSE(shot->in_sharing_process);
    EXPECT_TRUE(capture.readings.empty()) << "read at the end of the frame, not before it is drawn";
    engine.Step();

    ASSERT_EQ(capture.readings.size(), 1u);
    EXPECT_EQ(capture.readings[0].frame, frame);
    EXPECT_EQ(capture.readings[0].phase, FramePhase::EndOfFrame);
    // Photo button and back button hidden, recording canvas still on, in the order of
    // capture.watched.
    EXPECT_EQ(capture.readings[0].shown, (std::vector<bool>{false, false, true}));
    // Back by the next frame, the preview up with the photo, the recording controls away.
    EXPECT_TRUE(photoButton->activeSelf());
    EXPECT_TRUE(backButton->activeSelf());
    // One line for each control, in the order of shot->UI.
    EXPECT_EQ(log.info, (std::vector<std::string>{"PhotoButton", "BackButton"}));
    ASSERT_NE(shot->tmpImage, nullptr);
    EXPECT_EQ(shot->tmpImage->width(), capture.width);
    // The preview shows the very texture that is kept for saving and sharing, not a copy.
    EXPECT_EQ(preview->texture, shot->tmpImage);
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_TRUE(preview->object().activeSelf());
    // The photo button's own switch is on again, but its parent is now off, so it stays out of
    // sight behind the preview.
    EXPECT_FALSE(recording->activeSelf());

    // A screen that cannot be read brings the controls back all the same, and says so.
    TexturePtr first = shot->tmpImage;
    // From here the read gives null. The earlier photo must stay in tmpImage, and the single toast
    // also shows that the successful capture said nothing.
    capture.fail = true;
    shot->TakeAShot();
    engine.Step();
    EXPECT_TRUE(photoButton->activeSelf());
    EXPECT_TRUE(backButton->activeSelf());
    EXPECT_EQ(shot->tmpImage, first);
    EXPECT_EQ(toast.shown, (std::vector<std::string>{"The photo could not be taken."}));
}

TEST_F(PhotoTest, OnlyASidewaysPhotoIsTurnedAndEverySaveInOneSecondGetsItsOwnFile)
{
    test::CapturedLog log;
    struct Case {
        DeviceOrientation held;
        int imageOrient;
        const char* turn; // "" for none
    };
    const Case cases[] = {
        {DeviceOrientation::Portrait, 1, ""},
        {DeviceOrientation::PortraitUpsideDown, 1, ""},
        {DeviceOrientation::FaceUp, 1, ""},
        {DeviceOrientation::FaceDown, 1, ""},
        {DeviceOrientation::Unknown, 1, ""},
        {DeviceOrientation::LandscapeLeft, 3, "CW"},
        {DeviceOrientation::LandscapeRight, 4, "CCW"},
    };
    // Counts the files written so far, which gives the next name: case 1 has no suffix, case 2
    // gets "-2", case 7 gets "-7".
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SimulatedOrientation::NameOf(c.held)));
        orientation.SetDeviceOrientation(c.held);
        TakePhoto();
        orientation.SetDeviceOrientation(DeviceOrientation::Portrait); // what counts is the moment of capture
        EXPECT_EQ(shot->imageOrient, c.imageOrient);
        // Kept from before the save, to show at the end of the case that the turn was made on
        // another picture.
        const PixelArray captured = shot->tmpImage->pixels();
        shot->Save(false);
        FinishSaving();
        ++saved;
        // Every photo of the same second beside the others, none replaced.
        TexturePtr file = ReadPngFile(Photo(saved == 1 ? "" : "-" + std::to_string(saved)));
        ASSERT_NE(file, nullptr);
        const std::vector<Color32> source = PixelsOf(*shot->tmpImage);
        if (*c.turn == '\0') {
            EXPECT_EQ(file->width(), capture.width);
            EXPECT_EQ(PixelsOf(*file), source);
        } else {
            EXPECT_EQ(file->width(), capture.height);
            EXPECT_EQ(file->height(), capture.width);
            EXPECT_EQ(PixelsOf(*file), Reference(source, capture.width, capture.height, std::string(c.turn) == "CW"));
            EXPECT_EQ(shot->rotateDirection, c.turn);
        }
        EXPECT_EQ(shot->tmpImage->pixels(), captured) << "the capture itself is never turned";
    }
    // One such line is logged for each finished save, although all of these succeeded.
    EXPECT_EQ(log.CountInfo("mtav error "), saved);
    EXPECT_EQ(orientation.screenOrientation(), ScreenOrientation::Portrait);

    // The same sideways capture saved and shared is turned once each time, from the capture.
    orientation.SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
    TakePhoto();
    shot->Save(false);
    shot->Share();
    FinishSaving();
    // Seven photos were saved above, so this one is "-8".
    TexturePtr first = ReadPngFile(Photo("-" + std::to_string(saved + 1)));
    ASSERT_TRUE(first && sheet.images.size() == 1);
    EXPECT_EQ(first->width(), capture.height);
    // Equal pixels show that the share did not turn an already turned picture a second time.
    EXPECT_EQ(PixelsOf(*first), PixelsOf(*sheet.images[0]));
}

TEST_F(PhotoTest, APhotoIsSavedOnceAndItsButtonSaysSo)
{
    // Only this test gives the component a save button; the others save without one.
    Button* save = ui::CreateButton(*panel, "SavePhoto", Screenshot::kSaveCaption);
    shot->saveButton = save;
    auto caption = [&] { return save->object().GetComponentInChildren<TextLabel>()->text(); };
    TakePhoto();
    shot->Save(false);
    // The caption changes and the button goes dead inside Save itself, before any frame runs, so a
    // quick second press finds it off.
    EXPECT_EQ(caption(), Screenshot::kSavingCaption);
    EXPECT_FALSE(save->interactable());
    shot->Save(false); // pressed again while it is written: nothing more
    FinishSaving();
    EXPECT_EQ(caption(), Screenshot::kSavedCaption);
    EXPECT_FALSE(save->interactable());
    shot->Save(false);
    FinishSaving();
    EXPECT_EQ(test::FileNamesIn(pictures / "Velmoro"), (std::vector<std::string>{"AR_Photo20240131T14_05_09Z.png"}))
        << "one photo, one file";
    // Three calls of Save but one toast: the refused ones are silent too.
    EXPECT_EQ(toast.shown, (std::vector<std::string>{Screenshot::kSavingToast}));

    // A photo taken while the last one is still being written starts unsaved, and the late
    // answer about the last one leaves it so.
    TakePhoto();
    shot->Save(false);
    // This photo is never saved, which is why two files are expected below and not three.
    TakePhoto();
    EXPECT_EQ(caption(), Screenshot::kSaveCaption);
    FinishSaving();
    EXPECT_EQ(caption(), Screenshot::kSaveCaption);
    EXPECT_TRUE(save->interactable());
    EXPECT_EQ(test::FileNamesIn(pictures / "Velmoro").size(), 2u);

    // The next photo can be saved again, beside the others.
    TakePhoto();
    EXPECT_EQ(caption(), Screenshot::kSaveCaption);
    EXPECT_TRUE(save->interactable());
    shot->Save(false);
    FinishSaving();
    EXPECT_EQ(test::FileNamesIn(pictures / "Velmoro").size(), 3u);

    // A save that failed leaves the button live, and a second try stores the photo.
    TakePhoto();
    // Moves the three earlier photos away and leaves a plain file under the folder's name, so the
    // album folder cannot be created and the save must fail.
    std::filesystem::rename(pictures, home_.path() / "Away");
    std::ofstream(pictures) << "a file where the folder should be";
    shot->Save(false);
    FinishSaving();
    EXPECT_EQ(caption(), Screenshot::kSaveCaption);
    EXPECT_TRUE(save->interactable());
    // With the plain file gone the album can be created afresh. It then holds one photo, since the
    // other three went to Away.
    std::filesystem::remove(pictures);
    shot->Save(false);
    FinishSaving();
    EXPECT_EQ(caption(), Screenshot::kSavedCaption);
    EXPECT_EQ(test::FileNamesIn(pictures / "Velmoro").size(), 1u);
}

TEST_F(PhotoTest, AShareThatDidNotGoOutCanBeMadeAgainWithTheSamePhoto)
{
    TakePhoto();
    for (ShareOutcome outcome : {ShareOutcome::Cancelled, ShareOutcome::Failed}) {
        const std::size_t before = sheet.images.size();
        shot->Share();
        shot->Share(); // the sheet is open: a second press does nothing
        ASSERT_EQ(sheet.images.size(), before + 1);
        // Ends the share by hand, as the sheet would when the shopper closes it or the mail
        // program fails.
        sheet.completions.back()(outcome);
        shot->Share();
        ASSERT_EQ(sheet.images.size(), before + 2) << "shared again after " << static_cast<int>(outcome);
        // Closes the second share as well, so the next outcome starts with sharing open again.
        sheet.completions.back()(ShareOutcome::Cancelled);
    }
    const std::size_t shares = sheet.images.size();
    shot->Share();
    sheet.completions.back()(ShareOutcome::Sent);
    shot->Share();
    EXPECT_EQ(sheet.images.size(), shares + 1) << "a photo sent is shared once";

    // A late answer about the last photo does not open the share of the next one.
    shot->in_sharing_process = false;
    shot->Share();
    // Copied out, because the next share adds its own completion and back() would then mean that
    // one.
    ShareSheet::Completion late = sheet.completions.back();
    TakePhoto();
    shot->Share();
    late(ShareOutcome::Failed);
    shot->Share();
    // The held-back share is the second after the count and the new photo's share the third. The
    // last press adds none, because the late failure must not reopen a share that is still open.
    EXPECT_EQ(sheet.images.size(), shares + 3);
    EXPECT_TRUE(shot->in_sharing_process);
}

TEST_F(PhotoTest, ShareOpensTheSheetOncePerCapture)
{
    orientation.SetDeviceOrientation(DeviceOrientation::LandscapeRight);
    TakePhoto();
    shot->Share();
    shot->Share();
    ASSERT_EQ(sheet.images.size(), 1u);
    EXPECT_EQ(sheet.images[0]->width(), capture.height) << "shared upright, as saved";
    EXPECT_EQ(orientation.screenOrientation(), ScreenOrientation::Portrait);
    EXPECT_FALSE(std::filesystem::exists(pictures / "Velmoro")) << "a share does not save";

    orientation.SetDeviceOrientation(DeviceOrientation::Portrait);
    TakePhoto();
    shot->Share();
    shot->Share();
    // The first share was never answered, yet the second photo can be shared: the new capture
    // alone opened sharing again.
    ASSERT_EQ(sheet.images.size(), 2u);
    // Compares the pointers: without a turn no new texture is made.
    EXPECT_EQ(sheet.images[1], shot->tmpImage) << "an upright photo goes as captured";
}

TEST_F(PhotoTest, SaveMarkerSaysToWaitThenThatThePhotoWillBeSaved)
{
    orientation.SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
    TakePhoto();
    // A value other than Portrait, so that any change made by SaveMarker would show.
    orientation.SetScreenOrientation(ScreenOrientation::AutoRotation);
    shot->SaveMarker();
    EXPECT_EQ(toast.shown,
              (std::vector<std::string>{"Wait till the photo will be saved", "Your photo will be saved in galery"}));
    EXPECT_EQ(orientation.screenOrientation(), ScreenOrientation::AutoRotation)
        << "SaveMarker leaves the screen as it is";
    FinishSaving();
    TexturePtr file = ReadPngFile(Photo());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->width(), capture.height);

    // Discard, unlike SaveMarker, does set the screen back to portrait.
    shot->Discard();
    EXPECT_EQ(orientation.screenOrientation(), ScreenOrientation::Portrait);
}

TEST_F(PhotoTest, APhotoTheGalleryCouldNotStoreIsLoggedAndSaid)
{
    test::CapturedLog log;
    // SetUp leaves this path free, so a plain file can take it and the album folder cannot be
    // made.
    std::ofstream(pictures) << "a file where the folder should be";
    TakePhoto();
    shot->Save(false);
    // This toast comes from Save at once, before the outcome is known; the failure follows as a
    // second one when the gallery reports.
    EXPECT_EQ(toast.shown, (std::vector<std::string>{"Your photo will be saved in galery"}));
    FinishSaving();
    // The completion is logged for a failed save just as for a stored one.
    EXPECT_EQ(log.CountInfo("mtav error "), 1);
    ASSERT_EQ(toast.shown.size(), 2u);
    EXPECT_TRUE(toast.shown[1].starts_with("Your photo could not be saved: ")) << toast.shown[1];
}

TEST(SocialController, TheInvitationKeepsItsSixSpacesAndWaitsForAModelDownload)
{
    Engine engine;
    RecordingSheet sheet;
    engine.services().Set<ShareSheet>(&sheet);
    // The request controller only as the holder of the watch in the viewer: never started.
    SceneObject* holder = engine.CreateObject("Requests");
    holder->SetActive(false);
    // Set by hand, since the holder is inactive. SocialController reads the watch through this
    // global pointer.
    RequestController::instance = holder->AddComponent<RequestController>();
    auto* social = engine.CreateObject("Social")->AddComponent<SocialController>();

    // No watch has been set yet, so the invitation is empty, and an empty invitation must not open
    // the share sheet.
    EXPECT_EQ(SocialController::InvitationText(), "");
    social->ShareStringToSocial();
    EXPECT_TRUE(sheet.texts.empty()) << "before any model download there is nothing to share";

    Watch watch;
    watch.name = "Tidal Blue";
    watch.deep_linking_url = "https://velmoro.example/watch/7";
    RequestController::instance->ARWatch = watch;
    social->ShareStringToSocial();
    // A message passed in goes out as it is, without the invitation around it.
    social->ShareStringToSocial("Any message");
    EXPECT_EQ(
        sheet.texts,
        (std::vector<std::string>{"Try on Velmoro: Tidal Blue      https://velmoro.example/watch/7", "Any message"}));
    // The component dies with the engine at the end of the test, so the global pointer is cleared
    // first and cannot dangle into later tests.
    RequestController::instance = nullptr;
}

} // namespace
} // namespace velmoro
