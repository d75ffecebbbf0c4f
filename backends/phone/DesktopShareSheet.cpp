/*
 * Shows one card of targets for a picture or a text and hands the choice to a desktop program or
 * the clipboard. ShareImage and ShareText each end the share before them, record the new one under
 * a new generation_ and lay out the card through Show. A tap reaches Choose, which takes the
 * completion out of done_ and passes it down through CarryImage or CarryText, and on to Launch
 * when a program is needed. Pictures are written by the gallery meanwhile, so a choice made too
 * early waits in waiting_ until the write with its generation reports back.
 */
#include "DesktopShareSheet.h"

#include "FileGallery.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SceneObject.h"
#include "platform/Toast.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"

#include <chrono>
#include <utility>
#include <vector>

namespace velmoro {

namespace {

constexpr float kPadding = 16.0f;
constexpr float kTitleHeight = 28.0f;
constexpr float kRowHeight = 48.0f;
constexpr float kRowGap = 8.0f;
constexpr float kThumbnailHeight = 160.0f;
constexpr auto kKeepShared = std::chrono::hours(24);

// Puts a full-width row of the card `top` units below the card's top edge.
void PlaceRow(SceneObject& row, float top, float height)
{
    // Anchored to the card's top edge with y growing upwards, so a row 52 units down gets y = -52.
    // The width is relative to the card: 32 units less, 16 on each side.
    UiRect& rect = ui::RectOf(row);
    rect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    rect.pivot = {0.5f, 1.0f};
    rect.sizeDelta = {-2.0f * kPadding, height};
    rect.anchoredPosition = {0.0f, -top};
}

// Looks at the folder's own files and not into subfolders. A folder that does not exist yet sets
// the error code and gives an empty loop, so the first run needs no special case.
void RemoveOldFiles(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && now - entry.last_write_time(error) > kKeepShared)
            std::filesystem::remove(entry.path(), error);
}

// A part whose object has gone with its scene is passed over.
template <class T>
void ShowIf(const Ref<T>& part, bool shown)
{
    if (T* alive = part.get())
        alive->object().SetActive(shown);
}

} // namespace

DesktopShareSheet::DesktopShareSheet(Engine& engine, FileGallery& files, std::filesystem::path folder)
    : engine_(engine),
      files_(files),
      folder_(std::move(folder))
{
    RemoveOldFiles(folder_);
    launcher_.Attach(engine_);
}

DesktopShareSheet::~DesktopShareSheet()
{
    // Another sheet may have been installed since; its registration must stay.
    if (engine_.services().TryGet<ShareSheet>() == this)
        engine_.services().Set<ShareSheet>(nullptr);
}

std::filesystem::path DesktopShareSheet::DefaultFolder() { return Paths::CacheDir() / "shared"; }

void DesktopShareSheet::Install() { engine_.services().Set<ShareSheet>(this); }

bool DesktopShareSheet::open() const
{
    const SceneObject* root = root_.get();
    return root && root->activeSelf();
}

void DesktopShareSheet::Close()
{
    // Hidden before the completion runs: a completion that starts another share opens the sheet
    // again, and hiding afterwards would close that new one.
    Hide();
    Finish(ShareOutcome::Cancelled);
}

void DesktopShareSheet::Hide()
{
    if (SceneObject* root = root_.get())
        root->SetActive(false);
}

void DesktopShareSheet::Finish(ShareOutcome outcome)
{
    // The completion leaves done_ before it is called, so a second Finish finds nothing to report
    // and a share started from inside it can store its own.
    if (Completion done = std::exchange(done_, nullptr))
        done(outcome);
}

std::optional<Rect> DesktopShareSheet::cardRect() const
{
    const SceneObject* card = card_.get();
    const UiSystem* ui = engine_.services().TryGet<UiSystem>();
    // The card object stays alive while the sheet is hidden, so its existence alone does not mean
    // that it is on the screen.
    if (!open() || !card || !ui)
        return std::nullopt;
    return ui->ScreenRect(*card);
}

void DesktopShareSheet::ShareImage(TexturePtr image, Completion done)
{
    // Refused before anything is changed: a share already open keeps its sheet and its completion.
    if (!image) {
        Log::Error("share: there is no picture to share");
        if (done)
            done(ShareOutcome::Failed);
        return;
    }
    Finish(ShareOutcome::Cancelled); // the sheet open until now is replaced
    done_ = std::move(done);
    // From here on, a write still running for an earlier share no longer matches and cannot set
    // file_ or failed_ for this one.
    ++generation_;
    sharingImage_ = true;
    text_.clear();
    file_.clear();
    failed_ = false;
    // Must come before the thumbnail is used, since the first Show makes it.
    Show(true);
    if (RawImage* thumbnail = thumbnail_.get()) {
        thumbnail->texture = image;
        // The height is fixed and the width follows the picture: 800 x 600 gives 160 * 1.333,
        // about 213 units. The lower bound of 1 keeps a height of zero from dividing.
        const float aspect = static_cast<float>(image->width()) / static_cast<float>(std::max(1, image->height()));
        ui::RectOf(thumbnail->object()).sizeDelta = {kThumbnailHeight * aspect, kThumbnailHeight};
    }
    files_.WriteTo(std::move(image), folder_, "Velmoro-photo",
                   [this, generation = generation_](const Result<std::filesystem::path>& written) {
                       // This share's choices are moved out of waiting_ first, so completions
                       // called below cannot disturb the list being walked. Choices for other
                       // pictures stay in it.
                       std::vector<Waiting> chosen;
                       std::erase_if(waiting_, [&](Waiting& waiting) {
                           if (waiting.generation != generation)
                               return false;
                           chosen.push_back(std::move(waiting));
                           return true;
                       });
                       if (!written) {
                           Log::Error("share: the picture could not be prepared: ", written.error());
                           if (generation == generation_)
                               failed_ = true;
                           // With no choice made yet there is nothing to tell: failed_ keeps the
                           // failure until Choose meets it.
                           if (!chosen.empty())
                               Notify(kNotPrepared);
                           for (Waiting& waiting : chosen)
                               if (waiting.done)
                                   waiting.done(ShareOutcome::Failed);
                           return;
                       }
                       if (generation == generation_)
                           file_ = written.value();
                       // Uses the path just written, not file_, which may belong to a newer share
                       // by now.
                       for (Waiting& waiting : chosen)
                           CarryImage(waiting.target, written.value(), std::move(waiting.done));
                   });
}

void DesktopShareSheet::ShareText(std::string text, Completion done)
{
    Finish(ShareOutcome::Cancelled); // the sheet open until now is replaced
    done_ = std::move(done);
    ++generation_;
    sharingImage_ = false;
    text_ = std::move(text);
    file_.clear();
    failed_ = false;
    Show(false);
}

SceneObject& DesktopShareSheet::Root()
{
    // Built once and reused while it lives; when the scene took the objects along, the weak
    // reference is empty and everything is made anew.
    if (SceneObject* root = root_.get())
        return *root;
    const ui::Sheet sheet = ui::CreateSheet(engine_, "ShareSheet", kSortingOrder, [this] { Close(); });
    SceneObject* root = sheet.root;
    root_ = root;
    card_ = &sheet.card->object();
    title_ = ui::CreateLabel(*card_, "Title", "", 18.0f, theme::kAccent);
    title_->bold = true;
    title_->alignment = TextAlign::MiddleLeft;
    thumbnail_ = ui::CreateImage(*card_, "Thumbnail", theme::kSection);
    thumbnail_->cornerRadius = 8.0f;
    thumbnail_->raycastTarget = false;

    auto target = [this](const char* name, const char* caption, Target chosen) {
        Button* button = ui::CreateButton(*card_, name, caption, theme::kSection, theme::kAccent);
        button->onClick.AddListener([this, chosen] { Choose(chosen); });
        return button;
    };
    mail_ = target("Mail", "Send by e-mail", Target::Mail);
    openFile_ = target("Open", "Open", Target::Open);
    showFolder_ = target("ShowFolder", "Show in folder", Target::Folder);
    copy_ = target("Copy", "Copy", Target::Copy);
    cancel_ = ui::CreateButton(*card_, "Cancel", "Cancel", Color::White(), theme::kAccent);
    cancel_->shortcut = Button::KeyShortcut::Back;
    cancel_->onClick.AddListener([this] { Close(); });
    return *root;
}

void DesktopShareSheet::Show(bool image)
{
    SceneObject& root = Root();
    if (TextLabel* title = title_.get())
        title->SetText(image ? "Share photo" : "Share");
    // Mail and Cancel serve both kinds and are not switched. This has to precede the layout, which
    // gives room only to active buttons.
    ShowIf(thumbnail_, image);
    ShowIf(openFile_, image);
    ShowIf(showFolder_, image);
    ShowIf(copy_, !image);

    // The card from the top down: title, the picture, the targets, then Cancel.
    float y = kPadding;
    if (TextLabel* title = title_.get())
        PlaceRow(title->object(), y, kTitleHeight);
    y += kTitleHeight + kRowGap;
    if (RawImage* thumbnail = thumbnail_.get(); thumbnail && image) {
        // Only the place is set here; ShareImage sets the size after Show, from the picture's
        // proportions.
        UiRect& rect = ui::RectOf(thumbnail->object());
        rect.SetAnchors({0.5f, 1.0f}, {0.5f, 1.0f});
        rect.pivot = {0.5f, 1.0f};
        rect.anchoredPosition = {0.0f, -y};
        y += kThumbnailHeight + kRowGap;
    }
    // Hidden buttons take no space. A text has Copy at 52, Mail at 108 and Cancel at 164, leaving
    // y at 220; a picture's four buttons start at 220 and leave y at 444.
    for (Button* button : {copy_.get(), mail_.get(), openFile_.get(), showFolder_.get(), cancel_.get()})
        if (button && button->object().activeSelf()) {
            PlaceRow(button->object(), y, kRowHeight);
            y += kRowHeight + kRowGap;
        }
    if (SceneObject* card = card_.get()) {
        UiRect& rect = ui::RectOf(*card);
        rect.SetAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
        rect.pivot = {0.5f, 0.0f};
        // Drops the gap after the last row and adds the bottom padding: 220 - 8 + 16 = 228 units
        // for a text, 452 for a picture.
        rect.sizeDelta = {-2.0f * kRowGap, y - kRowGap + kPadding};
        rect.anchoredPosition = {0.0f, kRowGap};
    }
    root.SetActive(true);
}

void DesktopShareSheet::Choose(Target target)
{
    Hide();
    // Taken over here, so that a share begun while the program runs or the file is written does
    // not report this one as cancelled.
    Completion done = std::exchange(done_, nullptr);
    if (!sharingImage_) {
        CarryText(target, std::move(done));
    } else if (!file_.empty()) {
        CarryImage(target, file_, std::move(done));
    } else if (failed_) {
        Notify(kNotPrepared);
        if (done)
            done(ShareOutcome::Failed);
    } else {
        // Carried out when the picture is written.
        waiting_.push_back({generation_, target, std::move(done)});
    }
}

void DesktopShareSheet::CarryImage(Target target, const std::filesystem::path& file, Completion done)
{
    // `file` may be file_ itself, which the next share clears; the strings made from it here are
    // copies that outlast that.
    switch (target) {
    case Target::Mail:
        Launch({"xdg-email", "--attach", file.string()}, file.string(), kNoMailForPhoto, std::move(done));
        break;
    case Target::Open: Launch({"xdg-open", file.string()}, file.string(), kNoViewer, std::move(done)); break;
    case Target::Folder: {
        const std::string folder = file.parent_path().string();
        Launch({"xdg-open", folder}, folder, kNoFileManager, std::move(done));
        break;
    }
    // The button is hidden for pictures, but the completion is still answered.
    case Target::Copy: // a picture is not copied
        if (done)
            done(ShareOutcome::Cancelled);
        break;
    }
}

void DesktopShareSheet::CarryText(Target target, Completion done)
{
    // Every target other than Mail copies the text; a text's sheet offers just these two.
    if (target == Target::Mail) {
        Launch({"xdg-email", "--body", text_}, text_, kNoMailForText, std::move(done));
    } else {
        if (auto* input = engine_.services().TryGet<InputState>())
            input->clipboardOut = text_;
        Notify("Copied to the clipboard");
        if (done)
            done(ShareOutcome::Sent);
    }
}

// Returns as soon as the program is started; `done` is called later, from the exit callback, or at
// once when the start fails. `argv` must not be empty, since its first entry names the program in
// the log.
void DesktopShareSheet::Launch(const std::vector<std::string>& argv, std::string fallback, const char* message,
                               Completion done)
{
    // On a failure the shopper gets the thing itself on the clipboard, to paste where it goes.
    auto failed = [this, fallback, message](const Completion& then) {
        if (auto* input = engine_.services().TryGet<InputState>())
            input->clipboardOut = fallback;
        Notify(message);
        if (then)
            then(ShareOutcome::Failed);
    };
    // `done` and `failed` are copied into the callback, not moved, because the path for a failed
    // start below still needs both.
    Result<pid_t> started = launcher_.Start(argv, [failed, done, program = argv[0]](const ProgramExit& exit) {
        if (exit.ok()) {
            if (!exit.errorOutput.empty())
                Log::Info("share: ", program, " said: ", exit.errorOutput);
            // Sent means that the program ended well; whether the shopper really sent the mail is
            // not known here.
            if (done)
                done(ShareOutcome::Sent);
            return;
        }
        Log::Error("share: ", program, " ", exit.Describe(), exit.errorOutput.empty() ? "" : ": ", exit.errorOutput);
        failed(done);
    });
    if (started)
        return;
    Log::Error("share: ", started.error());
    failed(done);
}

void DesktopShareSheet::Notify(const std::string& text)
{
    // Without a Toast service the message is simply not shown.
    if (auto* toast = engine_.services().TryGet<Toast>())
        toast->ShowToast(text);
}

} // namespace velmoro
