// The phone's services on a desktop: the gallery of PNG files (where it is, free names, never a
// half-written photo, errors), the share sheet's targets through stand-in desktop programs, and
// the simulated orientation.

#include "backends/phone/DesktopShareSheet.h"
#include "backends/phone/FileGallery.h"
#include "backends/phone/SimulatedOrientation.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/SceneObject.h"
#include "platform/Toast.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextLabel.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/Pictures.h"
#include "tests/support/StandInPrograms.h"
#include "tests/support/StepUntil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace velmoro {
namespace {

using test::PatternPicture;
using test::ReadPngFile;
using test::StandInPrograms;
using Call = StandInPrograms::Call;

// Sizes are compared first, so GetPixel is never asked for a position outside the smaller picture.
// Alpha is not compared: two pictures that differ only in transparency count as the same.
bool SamePixels(const Texture& a, const Texture& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y); p.r != q.r || p.g != q.g || p.b != q.b)
                return false;
    return true;
}

// Stands in for the on-screen toast and keeps each text in the order it came, so a test can check
// the wording and also that nothing more was shown.
struct RecordingToast final : Toast {
    std::vector<std::string> shown;
    void ShowToast(std::string_view text) override { shown.emplace_back(text); }
};

// A temporary home whose user-dirs.dirs names the pictures folder.
struct PhoneFixture : testing::Test {
    // Declared first because pictures is built from it; members are initialised in the order they
    // are declared.
    test::TempDir home;
    // Only the path is set here. The folder is not created, and the share sheet's test relies on
    // that when it checks that sharing a photo leaves it absent.
    std::filesystem::path pictures = home.path() / "Bilder";
    // getenv gives null for an unset variable and a std::string must not be built from null, hence
    // the test. Both values are taken when the fixture is constructed, before SetUp changes the
    // environment.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    Engine engine;

    // HOME and XDG_CONFIG_HOME both point into the temporary folder, so the lookup of the pictures
    // folder reads the file written here and not the real user's settings.
    void SetUp() override
    {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        WriteUserDirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    }
    void TearDown() override
    {
        ::setenv("HOME", savedHome.c_str(), 1);
        // An unset variable was saved as an empty string, so empty is put back by removing the
        // variable.
        if (savedConfig.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    }
    // Replaces the whole file on each call, since ofstream truncates it, so a test can go through
    // several contents in turn. The stream is a temporary that closes at the end of its statement,
    // and the text is on disk when the method returns.
    void WriteUserDirs(const std::string& text)
    {
        std::filesystem::create_directories(home.path() / "config");
        std::ofstream(home.path() / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << text;
    }
    // The gallery works on its own thread: frames until it has answered, within a time limit.
    bool StepUntil(const std::function<bool()>& done)
    {
        // The qualifier is needed: inside the class the plain name finds this one-argument method
        // and hides the free function.
        return test::StepUntil(engine, done, std::chrono::seconds(20));
    }
};

// Goes through contents of user-dirs.dirs together with the folder each must give. An absolute
// quoted path or one below $HOME is taken; the home itself, a relative path, an unquoted value and
// a missing entry all fall back to Pictures in the home.
TEST_F(PhoneFixture, ThePicturesFolderIsTheOneUserDirsNamesElsePictures)
{
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home.path() / "Bilder"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", home.path() / "Pictures"}, // the home itself: none
        {"XDG_PICTURES_DIR=\"relative/path\"\n", home.path() / "Pictures"},
        {"XDG_PICTURES_DIR=$HOME/Unquoted\n", home.path() / "Pictures"},
        {"", home.path() / "Pictures"},
    };
    for (const auto& [file, expected] : cases) {
        WriteUserDirs(file);
        EXPECT_EQ(FileGallery::PicturesDir(), expected) << file;
    }
    // A missing file is a case of its own beside the empty one in the table, and has to end in the
    // same fallback.
    std::filesystem::remove(home.path() / "config" / "user-dirs.dirs");
    EXPECT_EQ(FileGallery::PicturesDir(), home.path() / "Pictures");
}

// Two saves under one name are queued before any frame runs, then checked for their order, their
// file names, their pixels and the log.
TEST_F(PhoneFixture, APhotoIsAPngInItsAlbumAndASecondOfTheSameNameGetsItsOwnFile)
{
    test::CapturedLog log;
    FileGallery gallery(engine);
    // The saver is fetched from the engine's services, so this also shows that constructing the
    // gallery is enough for others to find it.
    GallerySaver& saver = engine.services().Get<GallerySaver>();
    // The two pictures have their sides swapped: 40 by 30 and 30 by 40 are both 1200 pixels, but
    // SamePixels tells them apart by width, so files written the wrong way round would be noticed.
    TexturePtr first = PatternPicture(40, 30);
    TexturePtr second = PatternPicture(30, 40);
    // Both completions append here, so the index tells which save answered first. The checks below
    // need the answers in the order of the requests: done[0] has the plain name and done[1] the
    // one with -2.
    std::vector<Result<std::filesystem::path>> done;
    saver.SaveImageToGallery(first, "Velmoro", "AR_Photo20240131T14_05_09Z",
                             [&](const auto& saved) { done.push_back(saved); });
    saver.SaveImageToGallery(second, "Velmoro", "AR_Photo20240131T14_05_09Z",
                             [&](const auto& saved) { done.push_back(saved); });
    // No frame has run yet, so this holds even if the picture is already on disk: the answer waits
    // for a frame and does not come from inside the call.
    EXPECT_TRUE(done.empty()) << "completions come in a later frame's services phase";
    ASSERT_TRUE(StepUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(gallery.pending(), 0u);

    const std::filesystem::path album = pictures / "Velmoro";
    ASSERT_TRUE(done[0].ok()) << done[0].error();
    ASSERT_TRUE(done[1].ok()) << done[1].error();
    EXPECT_EQ(done[0].value(), album / "AR_Photo20240131T14_05_09Z.png");
    EXPECT_EQ(done[1].value(), album / "AR_Photo20240131T14_05_09Z-2.png");
    // The list is compared in sorted order. The names agree up to the Z, where one goes on with
    // '-' and the other with '.', and '-' comes first in ASCII, so the -2 file stands ahead of the
    // plain one.
    EXPECT_EQ(test::FileNamesIn(album),
              (std::vector<std::string>{"AR_Photo20240131T14_05_09Z-2.png", "AR_Photo20240131T14_05_09Z.png"}))
        << "no temporary file is left";
    TexturePtr firstBack = ReadPngFile(done[0].value());
    TexturePtr secondBack = ReadPngFile(done[1].value());
    ASSERT_TRUE(firstBack && secondBack);
    EXPECT_TRUE(SamePixels(*firstBack, *first));
    EXPECT_TRUE(SamePixels(*secondBack, *second));
    EXPECT_EQ(log.CountInfo("gallery: saved " + done[1].value().string()), 1);

    // A third goes beside the two; none is ever replaced.
    ASSERT_TRUE(FileGallery::WriteNewPng(*first, album, "AR_Photo20240131T14_05_09Z").ok());
    // Here the writer is called directly, without the queue. The plain name and -2 are taken, so
    // the free name it finds is -3.
    EXPECT_EQ(test::FileNamesIn(album).size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(album / "AR_Photo20240131T14_05_09Z-3.png"));
}

// First a save that cannot succeed goes through the queue, where the error must reach both the
// completion and the log. Then bad arguments go straight to WriteNewPng, where the result itself
// carries the refusal.
TEST_F(PhoneFixture, FailuresReachTheCompletionAndLeaveNothingBehind)
{
    test::CapturedLog log;
    FileGallery gallery(engine);
    // The pictures folder is a file: no album can be made in it.
    std::ofstream(pictures) << "not a folder";
    // Empty until the completion has run, which lets the wait below tell "no answer yet" from
    // "answered with an error".
    std::optional<Result<std::filesystem::path>> done;
    engine.services().Get<GallerySaver>().SaveImageToGallery(PatternPicture(4, 4), "Velmoro", "AR_Photo",
                                                             [&](const auto& saved) { done = saved; });
    ASSERT_TRUE(StepUntil([&] { return done.has_value(); }));
    ASSERT_FALSE(done->ok());
    EXPECT_NE(done->error().find("Velmoro"), std::string::npos) << done->error();
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("the photo was not saved"), std::string::npos) << log.errors[0];

    // Names that would lead out of the album, and an empty picture, are refused before anything
    // is written.
    const std::filesystem::path album = home.path() / "album";
    // Each name would be a path of its own or no name at all: one climbs out, one goes into a
    // subfolder, one is empty, and the last two mean the parent and the folder itself.
    for (const char* name : {"../escape", "a/b", "", "..", "."})
        EXPECT_FALSE(FileGallery::WriteNewPng(*PatternPicture(2, 2), album, name).ok()) << name;
    EXPECT_FALSE(FileGallery::WriteNewPng(Texture(), album, "empty").ok());
    // The album did not exist before these calls, so its absence shows that the arguments are
    // checked before the folder is made.
    EXPECT_FALSE(std::filesystem::exists(album));
}

// Three places for a link are tried in turn: the album folder, which is refused; a photo's name
// inside a real album, which counts as taken; and the pictures folder itself, which is allowed.
TEST_F(PhoneFixture, AnAlbumFolderThatIsALinkIsRefusedAndNoLinkInItIsFollowed)
{
    test::CapturedLog log;
    FileGallery gallery(engine);
    const std::filesystem::path elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(pictures);
    // The link leads to a folder that exists and can be written to, so a save that followed it
    // would succeed and leave a file in elsewhere.
    std::filesystem::create_directory_symlink(elsewhere, pictures / "Velmoro");
    std::optional<Result<std::filesystem::path>> done;
    gallery.SaveImageToGallery(PatternPicture(8, 8), "Velmoro", "AR_Photo", [&](const auto& saved) { done = saved; });
    ASSERT_TRUE(StepUntil([&] { return done.has_value(); }));
    ASSERT_FALSE(done->ok());
    EXPECT_NE(done->error().find("is a link to another place"), std::string::npos) << done->error();
    EXPECT_TRUE(test::FileNamesIn(elsewhere).empty()) << "nothing was written where the link points";

    // A real album folder: a link lying under a photo's name is taken as taken, never written
    // through, and the photo goes beside it.
    std::filesystem::remove(pictures / "Velmoro");
    std::filesystem::create_directories(pictures / "Velmoro");
    // The file has known contents, so writing through the link would show up when it is read back
    // below.
    const std::filesystem::path outside = elsewhere / "keep.txt";
    std::ofstream(outside) << "not a photo";
    std::filesystem::create_symlink(outside, pictures / "Velmoro" / "AR_Photo.png");
    Result<std::filesystem::path> beside =
        FileGallery::WriteNewPng(*PatternPicture(8, 8), pictures / "Velmoro", "AR_Photo");
    ASSERT_TRUE(beside.ok()) << beside.error();
    // AR_Photo.png exists only as a link, yet the name counts as used, so the photo gets the next
    // one, -2.
    EXPECT_EQ(beside.value(), pictures / "Velmoro" / "AR_Photo-2.png");
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a photo");

    // The pictures folder itself may be a link (to another disk, say): the album is made in it.
    std::filesystem::remove_all(pictures);
    // remove_all deletes links without following them, so elsewhere and keep.txt are still there
    // when the pictures folder is replaced by a link to it.
    std::filesystem::create_directory_symlink(elsewhere, pictures);
    // Without the reset the old answer would end the wait at once and the checks would look at the
    // first save's result.
    done.reset();
    gallery.SaveImageToGallery(PatternPicture(8, 8), "Velmoro", "AR_Photo", [&](const auto& saved) { done = saved; });
    ASSERT_TRUE(StepUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(done->ok()) << done->error();
    // Looked up by the real folder's path and not through the link, to show where the file really
    // lies.
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "Velmoro" / "AR_Photo.png"));
}

// A child process writes a photo and stops in the hook that WriteNewPng calls just before the
// move; the parent kills it there and looks at what is left in the album. A separate process is
// needed because SIGKILL ends the whole process without any cleanup.
TEST_F(PhoneFixture, AKillDuringASaveLeavesNoFileUnderTheFinalName)
{
    const std::filesystem::path album = pictures / "Velmoro";
    // The child writes one byte when it has reached the hook, so the parent kills it at a known
    // point and not after a guessed delay.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The photo is written in full and flushed; the process dies before it is moved into
        // place, the moment a kill does the most harm.
        (void)FileGallery::WriteNewPng(*PatternPicture(64, 48), album, "AR_Photo20240131T14_05_09Z",
                                       [&](const std::filesystem::path&) {
                                           // One byte is enough, as only its arrival matters. The
                                           // negation uses the result, because a plain cast to
                                           // void does not quiet GCC's warning about an ignored
                                           // one.
                                           char byte = 1;
                                           (void)!::write(ready[1], &byte, 1);
                                           // pause returns once a signal handler has run, so it is
                                           // called in a loop: the child must never leave the
                                           // hook, or the move would go ahead.
                                           for (;;)
                                               ::pause();
                                       });
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own copy of the write end first. If the child ends without
    // writing, the last writer is then gone and read returns 0, which fails here instead of
    // blocking forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never got to the move";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // waitpid has collected the child, so nothing more can change in the album. Ending by a
    // signal, and not by the exit status 3 above, confirms that it died inside the hook.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<std::string> left = test::FileNamesIn(album);
    // Exactly one file: none would mean the photo had not been written yet, and two would mean
    // something besides the temporary file was left.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".velmoro-") && left[0].ends_with(".part"))
        << left[0] << ": only a hidden temporary file";

    // The next photo takes the name as if nothing had happened.
    Result<std::filesystem::path> next =
        FileGallery::WriteNewPng(*PatternPicture(8, 8), album, "AR_Photo20240131T14_05_09Z");
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next.value(), album / "AR_Photo20240131T14_05_09Z.png");
}

// The gallery is destroyed with three saves queued and no frame run, so its destructor has to see
// them written. The folder is looked at only after the closing brace.
TEST_F(PhoneFixture, PhotosAskedForBeforeQuittingAreStillWritten)
{
    {
        FileGallery gallery(engine);
        // All three ask for the same name and pass no completion, which has to be accepted. They
        // end up as the plain name, -2 and -3.
        for (int i = 0; i < 3; ++i)
            gallery.SaveImageToGallery(PatternPicture(200, 100), "Velmoro", "AR_Photo", nullptr);
    } // gone before any frame ran
    EXPECT_EQ(test::FileNamesIn(pictures / "Velmoro"),
              (std::vector<std::string>{"AR_Photo-2.png", "AR_Photo-3.png", "AR_Photo.png"}));
}

// The share sheet with stand-ins for xdg-email and xdg-open on PATH.
struct ShareSheetFixture : PhoneFixture {
    StandInPrograms programs{{"xdg-email", "xdg-open"}};
    InputState input;
    RecordingToast toast;
    std::unique_ptr<FileGallery> gallery;
    std::unique_ptr<DesktopShareSheet> sheet;
    // Lies beside the pictures folder and not in it, so shared copies and gallery photos can be
    // told apart.
    std::filesystem::path shared = home.path() / "cache" / "shared";

    void SetUp() override
    {
        // The base goes first: it points HOME into the temporary folder before the gallery and the
        // sheet are made.
        PhoneFixture::SetUp();
        engine.services().Set<InputState>(&input);
        engine.services().Set<Toast>(&toast);
        gallery = std::make_unique<FileGallery>(engine);
        sheet = std::make_unique<DesktopShareSheet>(engine, *gallery, shared);
        sheet->Install();
    }
    void TearDown() override
    {
        // The sheet was built on the gallery, so it goes first, and both are gone before the base
        // puts the environment back.
        sheet.reset();
        gallery.reset();
        PhoneFixture::TearDown();
    }
    // Finds parts of the card only. The dimmed area lies beside the card, at ShareSheet/Dim, and
    // tests look it up by its full path.
    SceneObject* Part(const std::string& name) { return engine.FindObject("ShareSheet/Card/" + name); }
    // A part that does not exist counts as not shown, so a false answer does not tell a hidden
    // target from a missing one.
    bool Shown(const std::string& name)
    {
        SceneObject* part = Part(name);
        return part && part->activeInHierarchy();
    }
    // Presses the button directly, without a simulated touch. A failed ASSERT leaves only this
    // helper and not the calling test, which goes on with the failure recorded.
    void Press(const std::string& name)
    {
        SceneObject* part = Part(name);
        ASSERT_NE(part, nullptr) << name;
        part->GetComponent<Button>()->Press();
    }
};

// Shares the same photo three times, once for each target, and compares the full list of started
// programs with their arguments.
TEST_F(ShareSheetFixture, APhotoIsWrittenUnderTheCacheAndHandedToMailAViewerAndItsFolder)
{
    TexturePtr photo = PatternPicture(30, 20);
    engine.services().Get<ShareSheet>().ShareImage(photo);
    EXPECT_TRUE(sheet->open());
    EXPECT_EQ(engine.FindObject("ShareSheet/Card/Title")->GetComponent<TextLabel>()->text(), "Share photo");
    for (const char* target : {"Mail", "Open", "ShowFolder", "Cancel", "Thumbnail"})
        EXPECT_TRUE(Shown(target)) << target;
    EXPECT_FALSE(Shown("Copy"));

    // Chosen at once, before the picture is written: carried out when it is.
    Press("Mail");
    // The sheet closes at the press, although the picture may not be written yet; the choice is
    // kept and the mail program starts later, with the finished file.
    EXPECT_FALSE(sheet->open());
    ASSERT_TRUE(StepUntil([&] { return !sheet->sharedFile().empty(); }));
    const std::filesystem::path file = sheet->sharedFile();
    EXPECT_EQ(file, shared / "Velmoro-photo.png");
    TexturePtr back = ReadPngFile(file);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SamePixels(*back, *photo));
    EXPECT_FALSE(std::filesystem::exists(pictures)) << "a shared photo does not go into the gallery";
    EXPECT_EQ(programs.WaitForCalls(1), (std::vector<Call>{{"xdg-email", "--attach", file.string()}}));

    // The programs run side by side: each call is waited for before the next, to know the order.
    engine.services().Get<ShareSheet>().ShareImage(photo);
    ASSERT_TRUE(StepUntil([&] { return !sheet->sharedFile().empty(); }));
    // Kept as a copy because the next share gives the sheet another file, while the expected calls
    // below still need this one.
    const std::filesystem::path again = sheet->sharedFile();
    Press("Open");
    ASSERT_EQ(programs.WaitForCalls(2).size(), 2u);
    sheet->ShareImage(photo);
    ASSERT_TRUE(StepUntil([&] { return !sheet->sharedFile().empty(); }));
    Press("ShowFolder");
    std::vector<Call> calls = programs.WaitForCalls(3);
    EXPECT_EQ(calls,
              (std::vector<Call>{{"xdg-email", "--attach", file.string()},
                                 {"xdg-open", again.string()},
                                 {"xdg-open", shared.string()}}));
    // With a file of its own for each share, a program that still has an earlier photo open does
    // not see it replaced by a later one.
    EXPECT_NE(again, file) << "every share has its own file";
}

// The mail choice for the photo is still waiting for its file when a text is shared and mailed.
// Both must reach the mail program, each with its own content.
TEST_F(ShareSheetFixture, AChoiceMadeBeforeThePhotoIsWrittenOutlivesTheNextShare)
{
    // No frame runs between the two shares, so the photo's file cannot have arrived yet.
    sheet->ShareImage(PatternPicture(16, 12));
    Press("Mail");
    sheet->ShareText("Try on Velmoro");
    Press("Mail");
    ASSERT_TRUE(StepUntil([&] { return gallery->pending() == 0; }));
    std::vector<Call> calls = programs.WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    // The two programs may start in either order, so the calls are sorted before comparing:
    // --attach comes before --body, because 'a' sorts before 'b'.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls[0], (Call{"xdg-email", "--attach", (shared / "Velmoro-photo.png").string()}));
    EXPECT_EQ(calls[1], (Call{"xdg-email", "--body", "Try on Velmoro"}));
}

TEST_F(ShareSheetFixture, ATextIsCopiedWithAToastOrMailedAsItIs)
{
    // Quotes, $(id), backticks, a semicolon and a run of spaces would all be changed or acted on
    // by a shell. The text must reach the clipboard and the mail program as one argument,
    // character for character.
    const std::string text = "Try on Velmoro: Tidal 'Blue' $(id) `id`;      velmoro://watch/7";
    ShareSheet& service = engine.services().Get<ShareSheet>();
    service.ShareText(text);
    EXPECT_EQ(engine.FindObject("ShareSheet/Card/Title")->GetComponent<TextLabel>()->text(), "Share");
    EXPECT_TRUE(Shown("Copy"));
    EXPECT_TRUE(Shown("Mail"));
    EXPECT_FALSE(Shown("Open"));
    EXPECT_FALSE(Shown("ShowFolder"));
    EXPECT_FALSE(Shown("Thumbnail"));
    Press("Copy");
    EXPECT_EQ(input.clipboardOut, text);
    EXPECT_EQ(toast.shown, (std::vector<std::string>{"Copied to the clipboard"}));
    EXPECT_FALSE(sheet->open());

    service.ShareText(text);
    Press("Mail");
    EXPECT_EQ(programs.WaitForCalls(1), (std::vector<Call>{{"xdg-email", "--body", text}}));
}

TEST_F(ShareSheetFixture, CancelAndTheDimmedAppCloseItAndAMissingProgramIsSaid)
{
    ShareSheet& service = engine.services().Get<ShareSheet>();
    service.ShareText("hello");
    Press("Cancel");
    EXPECT_FALSE(sheet->open());
    service.ShareText("hello");
    engine.FindObject("ShareSheet/Dim")->GetComponent<Button>()->Press();
    EXPECT_FALSE(sheet->open());

    // Starts after the two closed shares, so the single error expected below belongs to the
    // missing program.
    test::CapturedLog log;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (home.path() / "empty").c_str(), 1);
    service.ShareText("hello");
    Press("Mail");
    ::setenv("PATH", path.c_str(), 1);
    // No frame runs between the press and this check: a program that cannot be started is reported
    // within the press itself.
    EXPECT_EQ(toast.shown, (std::vector<std::string>{DesktopShareSheet::kNoMailForText}));
    EXPECT_EQ(input.clipboardOut, "hello") << "the text is on the clipboard instead";
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("xdg-email"), std::string::npos) << log.errors[0];
    EXPECT_TRUE(programs.Calls().empty());
}

// Each row is one share from opening to its end, checked for the outcome, the toast, the clipboard
// and the log. The same sheet serves every row, so one row must leave nothing behind that disturbs
// the next.
TEST_F(ShareSheetFixture, EveryShareEndsOnceAsSentCancelledOrFailedAndAFailureCopiesWhatWasShared)
{
    TexturePtr photo = PatternPicture(16, 12);
    struct Case {
        const char* name;
        bool image;
        const char* press; // the target pressed, or the way the sheet is closed
        // Matters only in rows that start a program; copying, cancelling and tapping the dimmed
        // app run none.
        int status; // the program's exit status
        ShareOutcome outcome;
        const char* toast; // "" for none
    };
    const Case cases[] = {
        {"photo mailed", true, "Mail", 0, ShareOutcome::Sent, ""},
        {"no mail program for the photo", true, "Mail", 3, ShareOutcome::Failed, DesktopShareSheet::kNoMailForPhoto},
        {"no picture viewer", true, "Open", 4, ShareOutcome::Failed, DesktopShareSheet::kNoViewer},
        {"no file manager", true, "ShowFolder", 3, ShareOutcome::Failed, DesktopShareSheet::kNoFileManager},
        {"no mail program for the text", false, "Mail", 3, ShareOutcome::Failed, DesktopShareSheet::kNoMailForText},
        {"text copied", false, "Copy", 0, ShareOutcome::Sent, "Copied to the clipboard"},
        {"cancelled", true, "Cancel", 0, ShareOutcome::Cancelled, ""},
        {"the dimmed app tapped", false, "Dim", 0, ShareOutcome::Cancelled, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CapturedLog log;
        // The toast and the input live as long as the fixture, so what the row before left in them
        // is cleared here.
        toast.shown.clear();
        input.clipboardOut.clear();
        // Both programs get the row's status, so the row need not say which one its target starts.
        // With status 0 the program succeeds and its message must not turn up as an error.
        programs.Fail("xdg-email", c.status, "xdg-email: no mail client found");
        programs.Fail("xdg-open", c.status, "xdg-open: no method available");
        // A list and not a single value, so a completion called twice would show as two entries.
        std::vector<ShareOutcome> ended;
        auto done = [&](ShareOutcome outcome) { ended.push_back(outcome); };
        if (c.image) {
            sheet->ShareImage(photo, done);
            // Waits for the file even in the row that cancels, so that file below is the path of
            // this row's picture.
            ASSERT_TRUE(StepUntil([&] { return !sheet->sharedFile().empty(); }));
        } else {
            sheet->ShareText("Try on Velmoro", done);
        }
        const std::filesystem::path file = sheet->sharedFile();
        if (std::string(c.press) == "Dim")
            engine.FindObject("ShareSheet/Dim")->GetComponent<Button>()->Press();
        else
            Press(c.press);
        EXPECT_FALSE(sheet->open());
        // An outcome alone is not enough: waiting until no program is running gives a second, late
        // outcome the chance to arrive before the list is compared.
        ASSERT_TRUE(StepUntil([&] { return !ended.empty() && sheet->running() == 0; }));
        EXPECT_EQ(ended, (std::vector<ShareOutcome>{c.outcome}));
        // The first character decides: for "" it is the terminating zero, and the expected list is
        // then empty.
        EXPECT_EQ(toast.shown, *c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
        if (c.outcome == ShareOutcome::Failed) {
            // What the failed target would have used goes to the clipboard: the text itself for a
            // text, the containing folder for ShowFolder, and the picture's path for Mail and
            // Open.
            const std::string copied = !c.image        ? "Try on Velmoro"
                : std::string(c.press) == "ShowFolder" ? file.parent_path().string()
                                                       : file.string();
            EXPECT_EQ(input.clipboardOut, copied);
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_NE(log.errors[0].find("exited with status"), std::string::npos) << log.errors[0];
            EXPECT_NE(log.errors[0].find(": no "), std::string::npos) << "with what it said: " << log.errors[0];
        } else {
            EXPECT_TRUE(log.errors.empty());
        }
    }
}

// Three shares overlap: the first waits on a held mail program, the second is replaced while still
// open, and the third is copied. Each must end through its own completion.
TEST_F(ShareSheetFixture, ASlowProgramStillEndsItsShareWhenAnotherShareCameMeanwhile)
{
    // The program starts and is recorded as called, but does not finish until Release, which keeps
    // the first share unfinished for as long as the test needs.
    programs.Hold("xdg-email");
    std::vector<std::string> ended;
    // Makes a completion that writes down whose share ended and how. The name is captured by value
    // because the completion is called after this function has returned; ended outlives them all
    // and is captured by reference.
    auto named = [&](std::string name) {
        return [&ended, name](ShareOutcome outcome) {
            ended.push_back(name +
                            (outcome == ShareOutcome::Sent         ? " sent"
                                 : outcome == ShareOutcome::Failed ? " failed"
                                                                   : " cancelled"));
        };
    };
    sheet->ShareText("first", named("first"));
    Press("Mail"); // the mail program takes its time
    ASSERT_EQ(programs.WaitForCalls(1).size(), 1u);
    sheet->ShareText("second", named("second"));
    sheet->ShareText("third", named("third")); // replaces the second, still open
    Press("Copy");
    // Both are there without a frame having run: replacing an open share cancels it at once, and
    // copying needs no program. The first is missing because its program is still held.
    EXPECT_EQ(ended, (std::vector<std::string>{"second cancelled", "third sent"}));
    EXPECT_EQ(input.clipboardOut, "third");
    EXPECT_EQ(sheet->running(), 1u);

    programs.Release("xdg-email");
    ASSERT_TRUE(StepUntil([&] { return ended.size() == 3; }));
    // The late result goes to the first share's completion, although two later shares have come
    // and gone since.
    EXPECT_EQ(ended.back(), "first sent");
    // Still only the toast from the copy: a successful mailing shows none.
    EXPECT_EQ(toast.shown, (std::vector<std::string>{"Copied to the clipboard"}));
}

// Needs no temporary home, so it is a plain test with its own engine. It covers the starting
// state, the names in both directions, the arrow keys, and a screen fixed independently of the
// device.
TEST(SimulatedOrientation, NamesKeysAndTheFixedScreen)
{
    Engine engine;
    SimulatedOrientation device;
    device.Install(engine);
    OrientationService& service = engine.services().Get<OrientationService>();
    EXPECT_EQ(service.deviceOrientation(), DeviceOrientation::Portrait);
    EXPECT_EQ(service.screenOrientation(), ScreenOrientation::AutoRotation);

    const std::pair<const char*, DeviceOrientation> names[] = {
        {"portrait", DeviceOrientation::Portrait},
        {"upside-down", DeviceOrientation::PortraitUpsideDown},
        {"landscape-left", DeviceOrientation::LandscapeLeft},
        {"landscape-right", DeviceOrientation::LandscapeRight},
        {"face-up", DeviceOrientation::FaceUp},
        {"face-down", DeviceOrientation::FaceDown},
    };
    for (const auto& [name, orientation] : names) {
        // Parse and NameOf are checked against the same row, so the two cannot drift apart for any
        // of the six names.
        EXPECT_EQ(SimulatedOrientation::Parse(name), orientation) << name;
        EXPECT_EQ(SimulatedOrientation::NameOf(orientation), name);
    }
    EXPECT_EQ(SimulatedOrientation::Parse("sideways"), std::nullopt);
    // Names are matched with their case: "portrait" is known, "Portrait" is not.
    EXPECT_EQ(SimulatedOrientation::Parse("Portrait"), std::nullopt);

    // Shift+arrow: where the phone's top edge points.
    const std::tuple<int, int, DeviceOrientation> keys[] = {{-1, 0, DeviceOrientation::LandscapeLeft},
                                                            {1, 0, DeviceOrientation::LandscapeRight},
                                                            {0, -1, DeviceOrientation::PortraitUpsideDown},
                                                            {0, 1, DeviceOrientation::Portrait}};
    for (const auto& [dx, dy, orientation] : keys) {
        device.OnArrowKey(dx, dy);
        EXPECT_EQ(service.deviceOrientation(), orientation) << dx << "," << dy;
    }
    service.SetScreenOrientation(ScreenOrientation::Portrait);
    // The arrow keys end on Portrait, so this really turns the device before the screen is
    // checked.
    device.SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(service.screenOrientation(), ScreenOrientation::Portrait)
        << "the screen stays fixed while the phone turns";
}

} // namespace
} // namespace velmoro
