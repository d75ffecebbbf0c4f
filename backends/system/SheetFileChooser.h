#pragma once

// FileChooser for every desktop: the desktop's own dialog where one answers (the portal, handed
// in), else a small chooser of the app's own, a sheet drawn with the toolkit over the app (a
// canvas of its own above every other), so taps, keys, the automation driver and the scene dump
// reach it as they reach the app: "FileSheet/Card/List/Viewport/Content/<name>".
//
// The sheet shows one folder at a time, starting in the user's Videos folder for a file and in
// the Pictures folder for a folder (the desktop's user folders), else the home folder: its path,
// a row to its parent, its folders, and for a file the videos in it. Hidden entries are left
// out; a long folder scrolls. A tap on a folder enters it, a tap on a video chooses it, and
// "Use this folder" chooses the folder shown (for a folder, with the number of pictures in it).
// A folder that cannot be read says so and keeps its parent row. The close control (×, Escape)
// and a tap on the dimmed app around the card cancel. The keyboard works the sheet as the rest
// of the app: it holds the focus while open, Tab and the arrows move through the rows, Enter
// takes the row with the focus (or, with no ring showing, "Use this folder").
//
// Answers: the path chosen, or none when the person cancelled, at the tap (on the main thread,
// in the input phase). One question at a time: asking again while the sheet is open cancels the
// question before.

#include "platform/FileChooser.h"
#include "platform/Object.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmoro {

class Button;
class Engine;
class SceneObject;
class TextLabel;

class SheetFileChooser final : public FileChooser {
public:
    static constexpr int kSortingOrder = 1001; // above the share sheet, which it never meets
    // Rows a folder shows at most; a note under them tells how many more there are.
    static constexpr std::size_t kMaxRows = 500;

    // `desktop` (may be null; not owned, must outlive this) is asked first; the sheet opens when
    // it cannot show a dialog. `engine` must outlive this.
    SheetFileChooser(Engine& engine, FileChooser* desktop);
    ~SheetFileChooser() override;
    SheetFileChooser(const SheetFileChooser&) = delete;
    SheetFileChooser& operator=(const SheetFileChooser&) = delete;

    void Choose(Pick pick, std::string title, Chosen done) override;

    // Opens the app's own sheet at once, whatever the desktop has; `start` none for the user's
    // folder.
    void Open(Pick pick, std::string title, Chosen done, std::filesystem::path start = {});
    bool open() const;
    const std::filesystem::path& folder() const { return folder_; }

    // Where a pick starts: the user's Videos (a file) or Pictures (a folder) folder, else home.
    static std::filesystem::path StartFolder(Pick pick);
    // What a file pick lists beside the folders.
    static bool IsVideo(const std::filesystem::path& file);

private:
    SceneObject& Root();
    void Show(const std::filesystem::path& folder);
    void Answer(std::optional<std::string> chosen);

    Engine& engine_;
    FileChooser* desktop_; // not owned; may be null
    Pick pick_ = Pick::File;
    Chosen done_;
    std::filesystem::path folder_;
    Ref<SceneObject> root_; // weak: the sheet's canvas, made on first use
    Ref<SceneObject> rows_; // weak: the list's content
    Ref<TextLabel> title_, place_, note_; // weak
    Ref<Button> use_; // weak
};

} // namespace velmoro
