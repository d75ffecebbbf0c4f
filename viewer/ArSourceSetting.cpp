/*
 * Lets the user choose where AR takes its camera pictures from: a row for a found camera or the
 * demo video, a file or folder dialog, or a path typed into the field. Each route leads to Choose,
 * which checks the source, hands it to the tracking engine, stores it and draws the rows again.
 * The panel keeps no copy of the choice: current() asks the engine, and the highlighted row, the
 * field and the opening status text are worked out from its answer. Without a tracking engine or
 * stored settings the matching step is skipped.
 */
#include "ArSourceSetting.h"

#include "platform/Action.h"
#include "platform/Engine.h"
#include "platform/FileChooser.h"
#include "platform/Paths.h"
#include "platform/SceneObject.h"
#include "platform/StoredSettings.h"
#include "platform/ar/ArTracking.h"
#include "platform/ar/CameraSources.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiBuilder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmoro {

namespace {

constexpr const char* kFirstCamera = "The first camera there is";
constexpr const char* kDemoVideo = "The demo video";

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // The length runs from the first to the last character that is not a space: in "  ab " these
    // are at 2 and 3, so 3 - 2 + 1 = 2 characters are kept.
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::filesystem::path DemoVideo() { return Paths::ShareDir() / "velmoro-ar-demo.avi"; }

struct Choice {
    std::string source;
    std::string label;
};

// What the rows offer, in order.
std::vector<Choice> Offered()
{
    std::vector<Choice> offered{{"", kFirstCamera}};
    // The device is part of the label, so two cameras of the same name can be told apart.
    for (const FoundCamera& camera : FindCameras())
        offered.push_back({camera.device, camera.name + " (" + camera.device + ")"});
    // With an error code the file check does not throw; if the path cannot be examined, the demo
    // row is simply left out.
    std::error_code error;
    if (std::filesystem::is_regular_file(DemoVideo(), error))
        offered.push_back({DemoVideo().string(), kDemoVideo});
    return offered;
}

// The field holds a source typed in; one of the rows needs no text there.
std::string FieldText(const std::string& source)
{
    // The list is built anew on each call, so a chosen camera that has since been unplugged
    // matches no row and its device appears in the field like a typed path.
    for (const Choice& choice : Offered())
        if (choice.source == source)
            return {};
    return source;
}

} // namespace

void ArSourceSetting::Awake()
{
    if (InputField* input = field.get())
        input->onEndEdit.AddSceneListener(WeakAction(this, [](ArSourceSetting& setting, const std::string& text) {
            // Compared after trimming with what the field would show for the source in use. If
            // that is a typed clip.avi, leaving "clip.avi " in the field counts as untouched and
            // chooses nothing.
            const std::string source = Trimmed(text);
            // Leaving the field untouched (for a row, say) changes nothing.
            if (source == FieldText(setting.current()))
                return;
            setting.Choose(source, source.empty() ? kFirstCamera : source);
        }));
}

void ArSourceSetting::OnEnable()
{
    const std::string source = current();
    // A field being edited is left alone, so that showing the panel again does not wipe a
    // half-typed path.
    if (InputField* input = field.get(); input && !input->isFocused())
        input->SetTextWithoutNotify(FieldText(source));
    ShowChoices();
    // The fallback for a source that no row offers: its own text is shown. A matching row replaces
    // it with the friendlier label.
    std::string label = source.empty() ? kFirstCamera : source;
    for (const Choice& choice : Offered())
        if (choice.source == source)
            label = choice.label;
    Say("In use: " + label + ".", false);
}

std::string ArSourceSetting::current() const
{
    auto* tracking = engine().services().TryGet<ArTrackingEngine>();
    return tracking ? tracking->source() : std::string();
}

void ArSourceSetting::ShowChoices()
{
    SceneObject* column = choices.get();
    if (!column)
        return;
    // The old rows go at the end of the frame; hidden now, they take no place meanwhile.
    for (std::size_t i = 0; i < column->childCount(); ++i) {
        // Because the removal is deferred, the child count and the indices hold still during this
        // loop, and each old row is reached.
        column->GetChild(i)->SetActive(false);
        column->GetChild(i)->Destroy();
    }
    const std::string source = current();
    int number = 0;
    for (const Choice& choice : Offered()) {
        const bool inUse = choice.source == source;
        Button* row =
            ui::CreateButton(*column, "Choice" + std::to_string(number++), choice.label,
                             inUse ? theme::kAccent : theme::kSection, inUse ? Color::White() : theme::kAccent);
        row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
        // The choice is captured by value: the list it comes from ends with the loop, while the
        // click comes later.
        row->onClick.AddListener(
            WeakAction(this, [choice](ArSourceSetting& setting) { setting.Choose(choice.source, choice.label); }));
    }
    // These two rows follow the sources whatever was found, and are not numbered, so their names
    // stay the same when cameras come and go.
    for (FileChooser::Pick pick : {FileChooser::Pick::File, FileChooser::Pick::Folder}) {
        const bool file = pick == FileChooser::Pick::File;
        Button* row = ui::CreateButton(*column, file ? "ChooseFile" : "ChooseFolder",
                                       file ? "Choose a video file…" : "Choose a folder of pictures…", theme::kSection,
                                       theme::kAccent);
        row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
        row->onClick.AddListener(WeakAction(this, &ArSourceSetting::Pick, pick));
    }
}

void ArSourceSetting::Pick(FileChooser::Pick pick)
{
    auto* chooser = engine().services().TryGet<FileChooser>();
    // Without a desktop dialog the typed path is the way left, so the field is given the focus
    // instead.
    if (!chooser) {
        TypeInstead("There is no desktop file chooser here.");
        return;
    }
    const bool file = pick == FileChooser::Pick::File;
    Say(file ? "Choose a video file in the dialog…" : "Choose a folder in the dialog…", false);
    chooser->Choose(pick, file ? "Video for AR try-on" : "Pictures for AR try-on",
                    WeakAction(this, [](ArSourceSetting& setting, const Result<std::optional<std::string>>& chosen) {
                        // There are three outcomes: an error sends the user to the field, a path
                        // goes through the same check as a typed one, and an empty optional means
                        // the dialog was cancelled. ok() is tested first because value() is only
                        // meaningful after it.
                        if (!chosen.ok())
                            setting.TypeInstead(chosen.error());
                        else if (chosen.value())
                            setting.Choose(*chosen.value(), *chosen.value());
                        else
                            setting.OnEnable(); // cancelled: what is in use, again
                    }));
}

void ArSourceSetting::TypeInstead(const std::string& why)
{
    Say(why + " Type the path in the field below.", false);
    if (InputField* input = field.get())
        input->ActivateInputField();
}

void ArSourceSetting::Choose(const std::string& source, const std::string& label)
{
    // The check comes before any change, so a refused source leaves the engine, the stored setting
    // and the rows as they were, and current() in the message still names the old source.
    if (Result<void> usable = CheckArSource(source); !usable.ok()) {
        Say(usable.error() + " The camera pictures still come from " +
                (current().empty() ? std::string("the first camera there is") : current()) + ".",
            true);
        return;
    }
    // The engine has to know the new source before ShowChoices runs, since the rows are
    // highlighted by what current() returns.
    if (auto* tracking = engine().services().TryGet<ArTrackingEngine>())
        tracking->SetSource(source);
    if (auto* settings = engine().services().TryGet<StoredSettings>()) {
        settings->SetString(kArSourceSetting, source);
        (void)settings->Save(); // a setting that cannot be saved still holds for this run
    }
    if (InputField* input = field.get())
        input->SetTextWithoutNotify(FieldText(source));
    // When a row was clicked, label belongs to that row's own listener. The old rows are destroyed
    // only at the end of the frame, so the text is still there for the message below.
    ShowChoices();
    Say("Chosen: " + label + ". AR uses it from its next start.", false);
}

void ArSourceSetting::Say(std::string text, bool refused)
{
    if (TextLabel* label = status.get()) {
        label->SetText(std::move(text));
        // The colour is set with each message, so an ordinary one does not keep the error colour
        // of a refusal before it.
        label->color = refused ? theme::kError : theme::kSecondaryText;
    }
}

} // namespace velmoro
