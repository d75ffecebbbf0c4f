#pragma once

// The share sheet on a desktop: a card that slides up over the app (a canvas of its own, drawn
// above every other) with the desktop's real places to send something to.
//   a picture: "Send by e-mail" (xdg-email --attach FILE), "Open" (xdg-open FILE) and "Show in
//              folder" (xdg-open FOLDER);
//   a text:    "Copy" (the clipboard, with a toast saying so) and "Send by e-mail"
//              (xdg-email --body TEXT);
// and "Cancel"; a tap on the dimmed app around the card or Escape cancels too.
//
// It is built with the toolkit like any scene content, so taps, keys, the automation driver's
// tap and the scene dump reach it as they reach the app: "ShareSheet/Card/Mail" and so on.
//
// A shared picture is written as a PNG under the cache folder ($XDG_CACHE_HOME/velmoro/shared),
// never into the gallery, by the gallery's worker as soon as the sheet opens. A choice made
// before the file is ready is carried out once it is, whatever is shared meanwhile. Programs
// are started with an argument vector and waited for off the main thread (ProgramLauncher.h).
// Pictures shared more than a day ago are removed when the sheet is made.
//
// How a share ended goes to its completion: cancelled when the sheet closes without a choice
// (Cancel, the dimmed app, Escape, or another share taking its place), sent once the chosen
// program has ended well (or the text is on the clipboard), failed when the photo could not be
// written or the program could not be started or ended with a failure. A failure is told in a
// toast, with the photo's path (the folder's, the text) copied to the clipboard instead.

#include "backends/system/ProgramLauncher.h"
#include "platform/DrawList.h"
#include "platform/Object.h"
#include "platform/ShareSheet.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmoro {

class Button;
class Engine;
class FileGallery;
class RawImage;
class SceneObject;
class TextLabel;

class DesktopShareSheet final : public ShareSheet {
public:
    static constexpr int kSortingOrder = 1000;
    static constexpr const char* kNoMailForPhoto =
        "No mail program could be opened, so the photo's location was copied to the clipboard.";
    static constexpr const char* kNoViewer =
        "No picture viewer could be opened, so the photo's location was copied to the clipboard.";
    static constexpr const char* kNoFileManager =
        "No file manager could be opened, so the folder's location was copied to the clipboard.";
    static constexpr const char* kNoMailForText =
        "No mail program could be opened, so the text was copied to the clipboard.";
    static constexpr const char* kNotPrepared = "The photo could not be prepared for sharing.";

    // `files` writes the shared pictures; both must outlive the sheet.
    DesktopShareSheet(Engine& engine, FileGallery& files, std::filesystem::path folder = DefaultFolder());
    ~DesktopShareSheet() override;
    DesktopShareSheet(const DesktopShareSheet&) = delete;
    DesktopShareSheet& operator=(const DesktopShareSheet&) = delete;

    static std::filesystem::path DefaultFolder();

    void Install();

    void ShareImage(TexturePtr image, Completion done = {}) override;
    void ShareText(std::string text, Completion done = {}) override;

    bool open() const;
    // Closes the sheet without sending anything.
    void Close();
    // The card's screen rectangle while the sheet is open (lower-left origin, as the toolkit
    // lays it out), for what must not lie on it.
    std::optional<Rect> cardRect() const;
    // Programs started whose end has not been reported yet.
    std::size_t running() const { return launcher_.running(); }
    // The shared picture's file once written (empty before, and for a text).
    const std::filesystem::path& sharedFile() const { return file_; }

private:
    enum class Target { Mail, Open, Folder, Copy };

    void Show(bool image);
    void Hide();
    // Ends the open share with `outcome`.
    void Finish(ShareOutcome outcome);
    void Choose(Target target);
    // Carries out a choice for a picture written to `file`, or for the text.
    void CarryImage(Target target, const std::filesystem::path& file, Completion done);
    void CarryText(Target target, Completion done);
    // Starts a program; on a failure, now or at its end, `fallback` goes to the clipboard and
    // `message` to a toast.
    void Launch(const std::vector<std::string>& argv, std::string fallback, const char* message, Completion done);
    void Notify(const std::string& text);
    SceneObject& Root();

    Engine& engine_;
    FileGallery& files_; // not owned
    std::filesystem::path folder_;
    ProgramLauncher launcher_;

    // What is being shared: a text, or a picture (its file once written).
    std::string text_;
    bool sharingImage_ = false;
    std::filesystem::path file_;
    bool failed_ = false;
    Completion done_; // the open share's
    unsigned generation_ = 0; // which share a finished write belongs to
    // Choices made before their picture was written: carried out when it is, even when another
    // share has begun since.
    struct Waiting {
        unsigned generation;
        Target target;
        Completion done;
    };
    std::vector<Waiting> waiting_;

    // The sheet's objects, made on first use; weak, so a reloaded scene takes them along.
    Ref<SceneObject> root_;
    Ref<SceneObject> card_;
    Ref<TextLabel> title_;
    Ref<RawImage> thumbnail_;
    Ref<Button> mail_, openFile_, showFolder_, copy_, cancel_;
};

} // namespace velmoro
