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
// before the file is ready is carried out once it is, whatever is shared meanwhile. Programs are started with an argument
// vector (ProgramLauncher.h). Pictures shared more than a day ago are removed when the sheet
// is made.

#include "backends/system/ProgramLauncher.h"
#include "platform/Object.h"
#include "platform/ShareSheet.h"

#include <filesystem>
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

    // `files` writes the shared pictures; both must outlive the sheet.
    DesktopShareSheet(Engine& engine, FileGallery& files, std::filesystem::path folder = DefaultFolder());
    ~DesktopShareSheet() override;
    DesktopShareSheet(const DesktopShareSheet&) = delete;
    DesktopShareSheet& operator=(const DesktopShareSheet&) = delete;

    static std::filesystem::path DefaultFolder();

    void Install();

    void ShareImage(TexturePtr image) override;
    void ShareText(std::string text) override;

    bool open() const;
    void Close();
    // The shared picture's file once written (empty before, and for a text).
    const std::filesystem::path& sharedFile() const { return file_; }

private:
    enum class Target { Mail, Open, Folder, Copy };

    void Show(bool image);
    void Choose(Target target);
    // Carries out a choice for a picture written to `file`, or for the text.
    void CarryImage(Target target, const std::filesystem::path& file);
    void CarryText(Target target);
    void Launch(const std::vector<std::string>& argv);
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
    unsigned generation_ = 0; // which share a finished write belongs to
    // Choices made before their picture was written: carried out when it is, even when another
    // share has begun since.
    struct Waiting {
        unsigned generation;
        Target target;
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
