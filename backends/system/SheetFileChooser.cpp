/*
 * Asks the desktop's chooser when there is one and falls back to a sheet of folder rows when it
 * fails or is absent. Choose leads to Open, which stores the pick and the callback, has Root build
 * the sheet if it is not there, and lets Show fill it. Row taps call Show again with another
 * folder or end in Answer, which hides the sheet and runs the stored callback. The methods share
 * pick_, done_ and folder_; the widgets are held by weak references, so they are tested before
 * use.
 */
#include "SheetFileChooser.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

namespace velmoro {

namespace {

constexpr float kMargin = 16.0f; // around the card and inside it
constexpr float kRowHeight = 44.0f;
constexpr const char* kParentRow = ".."; // no entry shown has this name: hidden ones are left out

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which bytes above 127 would be where char is signed.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsPicture(const std::filesystem::path& file)
{
    const std::string extension = Lower(file.extension().string());
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

// The card's parts from the top: title and close control, the folder's path, the note, the list
// (down to "Use this folder" where there is one).
void PlaceFromTop(SceneObject& object, float top, float height, float right = kMargin)
{
    // The anchors span the parent's width, so sizeDelta.x is what is taken off that width: with
    // the default right of 16 it is -32, a gap of 16 on both sides. The pivot at the top left
    // makes anchoredPosition the offset of that corner, negative y going down.
    UiRect& rect = ui::RectOf(object);
    rect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    rect.pivot = {0.0f, 1.0f};
    rect.sizeDelta = {-kMargin - right, height};
    rect.anchoredPosition = {kMargin, -top};
}

// The key is made once per entry, so sorting does not lower both names at every comparison.
struct Entry {
    std::string name;
    bool folder = false;
    std::string key; // the name in lower case, to sort by
};

} // namespace

SheetFileChooser::SheetFileChooser(Engine& engine, FileChooser* desktop) : engine_(engine), desktop_(desktop) {}

SheetFileChooser::~SheetFileChooser() = default;

bool SheetFileChooser::IsVideo(const std::filesystem::path& file)
{
    static const char* const kVideos[] = {".avi",  ".mp4", ".m4v",  ".mkv", ".mov",
                                          ".webm", ".mpg", ".mpeg", ".ogv", ".wmv"};
    // The extension keeps its dot and only the last one counts: "trip.day1.MP4" gives ".mp4" and
    // matches.
    const std::string extension = Lower(file.extension().string());
    return std::any_of(std::begin(kVideos), std::end(kVideos), [&](const char* video) { return extension == video; });
}

std::filesystem::path SheetFileChooser::StartFolder(Pick pick)
{
    std::filesystem::path folder = Paths::UserDir(pick == Pick::File ? "VIDEOS" : "PICTURES");
    // The error_code overload keeps a folder that is missing or cannot be examined from throwing;
    // it just counts as no directory.
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        folder = Paths::HomeDir();
    return folder;
}

void SheetFileChooser::Choose(Pick pick, std::string title, Chosen done)
{
    if (!desktop_) {
        Open(pick, std::move(title), std::move(done));
        return;
    }
    // `this` outlives the desktop's answer: the shell takes the desktop's chooser down after us,
    // and no frame runs in between.
    desktop_->Choose(pick, title,
                     [this, pick, title, done = std::move(done)](const Result<std::optional<std::string>>& chosen) {
                         // A cancelled desktop dialog is also an ok result, holding no path, so it
                         // is passed on as the answer. Only a failure opens the sheet.
                         if (chosen.ok()) {
                             if (done)
                                 done(chosen);
                             return;
                         }
                         Log::Info("file chooser: ", chosen.error(), "; the app's own chooser instead");
                         Open(pick, title, done);
                     });
}

void SheetFileChooser::Open(Pick pick, std::string title, Chosen done, std::filesystem::path start)
{
    // Must come before done_ is overwritten, or the earlier caller would never get its answer.
    Answer(std::nullopt); // the question before, if the sheet was open
    pick_ = pick;
    done_ = std::move(done);
    // Called before title_ and use_ are read: on first use they are empty until Root has built the
    // sheet.
    SceneObject& root = Root();
    if (TextLabel* label = title_.get())
        label->SetText(std::move(title));
    if (Button* use = use_.get())
        use->object().SetActive(pick == Pick::Folder);
    root.SetActive(true);
    Show(start.empty() ? StartFolder(pick) : std::move(start));
}

bool SheetFileChooser::open() const
{
    const SceneObject* root = root_.get();
    return root && root->activeSelf();
}

void SheetFileChooser::Answer(std::optional<std::string> chosen)
{
    if (SceneObject* root = root_.get())
        root->SetActive(false);
    // done_ is emptied before the callback runs, so the callback may ask a new question without
    // its stored callback being cleared afterwards, and a second Answer finds nothing to call.
    if (Chosen done = std::exchange(done_, nullptr))
        done(Result<std::optional<std::string>>(std::move(chosen)));
}

SceneObject& SheetFileChooser::Root()
{
    // Builds once and reuses the sheet; if its canvas has been destroyed the weak reference is
    // empty and a new one is built.
    if (SceneObject* root = root_.get())
        return *root;
    const ui::Sheet sheet = ui::CreateSheet(engine_, "FileSheet", kSortingOrder, [this] { Answer(std::nullopt); });
    SceneObject* root = sheet.root;
    RawImage* card = sheet.card;
    root_ = root;
    ui::RectOf(card->object()).Stretch(kMargin, kMargin, kMargin, 3.0f * kMargin);

    TextLabel* title = ui::CreateLabel(card->object(), "Title", "", 18.0f, theme::kAccent);
    title->bold = true;
    title->alignment = TextAlign::MiddleLeft;
    // The right inset of 56 keeps the title clear of the close button, which takes 44 plus its
    // offset of 8 from the card's edge, 52 in all.
    PlaceFromTop(title->object(), kMargin, 28.0f, 56.0f);
    title_ = title;

    Button* close = ui::CreateButton(card->object(), "Close", "\u00d7", Color::White(), theme::kAccent);
    close->shortcut = Button::KeyShortcut::Back;
    ui::RectOf(close->object()).Place({1, 1}, {-8, -8}, {44, 44});
    close->object().GetComponentInChildren<TextLabel>()->fontSize = 24.0f;
    close->onClick.AddListener([this] { Answer(std::nullopt); });

    TextLabel* place = ui::CreateLabel(card->object(), "Place", "", 14.0f, theme::kSecondaryText);
    place->alignment = TextAlign::MiddleLeft;
    PlaceFromTop(place->object(), 52.0f, 20.0f);
    place_ = place;
    TextLabel* note = ui::CreateLabel(card->object(), "Note", "", 14.0f, theme::kSecondaryText);
    note->alignment = TextAlign::MiddleLeft;
    PlaceFromTop(note->object(), 74.0f, 20.0f);
    note_ = note;

    ScrollView* list = ui::CreateScrollView(card->object(), "List", true, 6.0f);
    // The note above ends at 74 + 20 = 94, so a top inset of 104 leaves a gap of 10. Show sets the
    // bottom inset anew for each folder.
    ui::RectOf(list->object()).Stretch(kMargin, kMargin, kMargin, 104.0f);
    rows_ = list->object().Find("Viewport/Content");

    Button* use = ui::CreateButton(card->object(), "UseFolder", "Use this folder");
    use->shortcut = Button::KeyShortcut::Confirm;
    UiRect& useRect = ui::RectOf(use->object());
    useRect.SetAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
    useRect.pivot = {0.5f, 0.0f};
    useRect.sizeDelta = {-2.0f * kMargin, 48.0f};
    useRect.anchoredPosition = {0.0f, kMargin};
    // folder_ is read at the tap, so this one listener serves whichever folder is shown by then.
    use->onClick.AddListener([this] { Answer(folder_.string()); });
    use_ = use;
    root->SetActive(false);
    return *root;
}

void SheetFileChooser::Show(const std::filesystem::path& where)
{
    std::error_code absolute;
    // Normalising works on the text alone: "/home/a/../b" becomes "/home/b" without links being
    // resolved.
    folder_ = std::filesystem::absolute(where, absolute).lexically_normal();
    if (absolute)
        folder_ = where.lexically_normal();
    // "/home/a/" has an empty filename, and its parent_path is "/home/a", so the parent row would
    // seem to do nothing on its first tap. The root "/" has no relative path and stays as it is.
    if (folder_.has_relative_path() && !folder_.has_filename())
        folder_ = folder_.parent_path(); // no trailing separator
    const bool folderPick = pick_ == Pick::Folder;
    if (TextLabel* place = place_.get())
        place->SetText(folder_.string());
    // The button stands 16 above the card's edge and is 48 high; another 16 of gap makes the
    // list's bottom inset 80.
    if (SceneObject* list = root_.get() ? root_->Find("Card/List") : nullptr)
        // Above "Use this folder" when it shows, else down to the card's edge.
        ui::RectOf(*list).Stretch(kMargin, folderPick ? 48.0f + 2.0f * kMargin : kMargin, kMargin, 104.0f);

    // The folder's entries: folders, and what this pick takes.
    std::vector<Entry> entries;
    int pictures = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(folder_, error);
    // Copied before the loop, since increment reuses `error`. Only a failure to open the folder
    // counts as unreadable; a failure later ends the loop and keeps the entries read so far.
    const std::string unreadable = error ? error.message() : std::string();
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // An entry that cannot be examined, such as a dangling link, is neither directory nor
        // regular file here and is skipped; a link to a folder counts as a folder.
        std::error_code kind;
        if (it->is_directory(kind))
            entries.push_back({name, true, Lower(name)});
        else if (!it->is_regular_file(kind))
            continue;
        else if (folderPick && IsPicture(it->path()))
            ++pictures;
        else if (!folderPick && IsVideo(it->path()))
            entries.push_back({name, false, Lower(name)});
    }
    // Folders come first, then names regardless of case. The name itself breaks ties, so "Clips"
    // and "clips" keep a fixed order whatever order the directory yields.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });

    std::string note;
    bool refused = false;
    if (!unreadable.empty()) {
        note = "This folder cannot be read (" + unreadable + ").";
        refused = true;
    } else if (folderPick) {
        note = pictures == 0 ? "No pictures here."
                             : std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") + " here.";
    } else if (entries.empty()) {
        note = "No videos or folders here.";
    }
    // Cut after sorting, so the rows kept are the first in order. With 620 entries, 500 stay and
    // the note says "120 more not shown."
    if (entries.size() > kMaxRows) {
        note += (note.empty() ? "" : " ") + std::to_string(entries.size() - kMaxRows) + " more not shown.";
        entries.resize(kMaxRows);
    }
    if (TextLabel* label = note_.get()) {
        label->SetText(note);
        label->color = refused ? theme::kError : theme::kSecondaryText;
    }
    if (Button* use = use_.get())
        use->SetInteractable(unreadable.empty());

    SceneObject* rows = rows_.get();
    if (!rows)
        return;
    // The old rows go at the end of the frame; hidden now, they take no place meanwhile.
    for (std::size_t i = 0; i < rows->childCount(); ++i) {
        // Show may be running from the listener of one of these very rows; deferred destruction
        // keeps that button alive until it returns, and keeps the indices of this loop valid.
        rows->GetChild(i)->SetActive(false);
        rows->GetChild(i)->Destroy();
    }
    auto row = [&](const std::string& name, const std::string& caption, bool folder) {
        Button* button = ui::CreateButton(*rows, name, caption, theme::kSection, theme::kAccent);
        button->object().AddComponent<LayoutSizeHint>()->preferredHeight = kRowHeight;
        TextLabel* text = button->object().GetComponentInChildren<TextLabel>();
        text->alignment = TextAlign::MiddleLeft;
        text->bold = folder;
        // A folder's caption stops 36 short of the right edge to leave room for the chevron, which
        // is inset by 14.
        ui::RectOf(text->object()).Stretch(14, 0, folder ? 36 : 14, 0);
        if (folder) {
            TextLabel* chevron = ui::CreateLabel(button->object(), "Chevron", "\u203a", 22.0f, theme::kAccent);
            chevron->alignment = TextAlign::MiddleRight;
            chevron->raycastTarget = false;
            ui::RectOf(chevron->object()).Stretch(0, 0, 14, 0);
        }
        return button;
    };
    // Left out at the root, which has no parent to go to. It does not depend on the listing, so an
    // unreadable or empty folder still has a way out.
    if (folder_.has_relative_path())
        row(kParentRow, "\u2191  Parent folder", false)->onClick.AddListener([this] { Show(folder_.parent_path()); });
    for (const Entry& entry : entries) {
        Button* button = row(entry.name, entry.name, entry.folder);
        // Captured by value below, because `entries` is gone by the time a row is tapped.
        const std::filesystem::path path = folder_ / entry.name;
        if (entry.folder)
            button->onClick.AddListener([this, path] { Show(path); });
        else
            button->onClick.AddListener([this, path] { Answer(path.string()); });
    }
    // The scroll view is reused between folders, so its position is reset for the new rows.
    if (SceneObject* list = root_.get() ? root_->Find("Card/List") : nullptr)
        if (auto* view = list->GetComponent<ScrollView>())
            view->SetVerticalNormalizedPosition(1.0f);
}

} // namespace velmoro
