/*
 * Builds a sample screen in code and makes it respond to input. Build creates the canvas and its
 * widgets first, then adds a DemoController to the canvas and hands it references to the ones it
 * reads or changes. The controller's Start registers listeners on the button, the text field and
 * the DeepLinks service; from then on taps, typing and links reach the labels through those
 * listeners. OnDestroy takes back the link listener, whose service is looked up in the engine and
 * not owned by the scene.
 */
#include "ShellDemoScene.h"

#include "platform/DeepLinks.h"
#include "platform/Engine.h"
#include "platform/Toast.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"

#include <string>

namespace velmoro {

namespace {

const Color kNavy = Color::FromRgb(46, 52, 88);
const Color kPage = Color::FromRgb(245, 245, 245);
const Color kLine = Color::FromRgb(200, 200, 200);
const Color kSecondary = Color::FromRgb(107, 111, 128);

// Wires the demonstration's controls: counts taps, greets the name typed, shows the last link.
class DemoController final : public Component {
public:
    // Build fills these in after the component is created. Each use goes through get() and a null
    // test, so a missing widget disables just its own part.
    Ref<Button> tapButton;
    Ref<TextLabel> counter;
    Ref<SceneObject> thanks;
    Ref<InputField> name;
    Ref<TextLabel> greeting;
    Ref<TextLabel> lastLink;

protected:
    void Start() override
    {
        // A reference that is still unset here leaves its control without a listener, since
        // nothing hooks it up later.
        if (Button* button = tapButton.get())
            button->onClick.AddListener([this] { OnTap(); });
        if (InputField* field = name.get())
            field->onValueChanged.AddListener([this](const std::string& text) {
                // Typing "Ann" shows "Hello, Ann"; emptying the field clears the line instead of
                // leaving a bare "Hello, ".
                if (TextLabel* label = greeting.get())
                    label->SetText(text.empty() ? std::string() : "Hello, " + text);
            });
        // The listener covers links that arrive from now on; the launch address is read as well,
        // so that a link present before this component started is shown too.
        if (auto* links = engine().services().TryGet<DeepLinks>()) {
            listener_ = links->AddActivationListener([this](const std::string& url) { ShowLink(url); });
            if (!links->launchAddress().empty())
                ShowLink(links->launchAddress());
        }
    }

    void OnDestroy() override
    {
        // The listener captures this, so it has to go before the component does, or a later link
        // would call into a destroyed object. A zero id means that none was registered.
        if (auto* links = engine().services().TryGet<DeepLinks>(); links && listener_)
            links->RemoveActivationListener(listener_);
    }

private:
    void OnTap()
    {
        // Counted first, so that the label and the toast both show the new number: the second tap
        // gives "Taps: 2" and "Tapped 2 times".
        ++taps_;
        if (TextLabel* label = counter.get())
            label->SetText("Taps: " + std::to_string(taps_));
        if (SceneObject* object = thanks.get())
            object->SetActive(true);
        if (auto* toast = engine().services().TryGet<Toast>())
            toast->ShowToast(taps_ == 1 ? "Tapped once" : "Tapped " + std::to_string(taps_) + " times");
    }

    void ShowLink(const std::string& url)
    {
        if (TextLabel* label = lastLink.get())
            label->SetText(url);
    }

    int taps_ = 0;
    DeepLinks::ListenerId listener_ = 0;
};

// fromTop is measured downwards from the middle of the parent's top edge. The offset is negated
// because y grows upwards: 84 becomes -84.
UiRect& PlaceTop(SceneObject& object, float fromTop, Vector2 size)
{
    UiRect& rect = ui::RectOf(object);
    rect.Place({0.5f, 1.0f}, {0.0f, -fromTop}, size);
    return rect;
}

TextLabel* CenteredLabel(SceneObject& parent, std::string name, std::string text, float fromTop, float size,
                         Color color)
{
    TextLabel* label = ui::CreateLabel(parent, std::move(name), std::move(text), size, color);
    label->alignment = TextAlign::MiddleCenter;
    PlaceTop(label->object(), fromTop, {350.0f, 24.0f});
    return label;
}

} // namespace

void ShellDemoScene::Build(Engine& engine)
{
    SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
    ui::RectOf(ui::CreateImage(*canvas, "Background", kPage)->object()).Stretch();

    RawImage* header = ui::CreateImage(*canvas, "Header", kNavy);
    UiRect& headerRect = ui::RectOf(header->object());
    // Anchored to both upper corners, the bar takes its width from the canvas, so sizeDelta adds 0
    // to the width and gives the height of 64. The pivot on the top edge makes it hang down from
    // there.
    headerRect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    headerRect.pivot = {0.5f, 1.0f};
    headerRect.sizeDelta = {0.0f, 64.0f};
    TextLabel* title = ui::CreateLabel(header->object(), "Title", "Velmoro", 24.0f, Color::White());
    title->bold = true;
    title->alignment = TextAlign::MiddleCenter;
    ui::RectOf(title->object()).Stretch();

    RawImage* card = ui::CreateImage(*canvas, "Card", Color::White());
    card->cornerRadius = 12.0f;
    // The card spans 84 to 494 from the top: 20 below the header's 64, and 12 above the link line
    // at 506.
    PlaceTop(card->object(), 84.0f, {390.0f, 410.0f});
    // The widgets made under this object are placed from the card's top, not the canvas's. The
    // lowest, the ring, ends at 300 + 80 = 380, inside the card's 410.
    SceneObject& c = card->object();

    Button* tap = ui::CreateButton(c, "TapButton", "Tap me");
    PlaceTop(tap->object(), 20.0f, {200.0f, 48.0f});
    TextLabel* counter = CenteredLabel(c, "Counter", "Taps: 0", 80.0f, 18.0f, kNavy);
    counter->bold = true;
    TextLabel* thanks = CenteredLabel(c, "Thanks", "Thank you for tapping!", 108.0f, 15.0f, kSecondary);
    // Hidden until the first tap; OnTap activates the object, which is why the controller gets the
    // object and not the label.
    thanks->object().SetActive(false);

    Toggle* favorite = ui::CreateToggle(c, "Favorite", "Favorite");
    PlaceTop(favorite->object(), 144.0f, {200.0f, 32.0f});

    InputField* name = ui::CreateInputField(c, "Name", "Your name");
    PlaceTop(name->object(), 192.0f, {330.0f, 44.0f});
    TextLabel* greeting = CenteredLabel(c, "Greeting", "", 250.0f, 15.0f, kNavy);

    auto* ring = ui::CreateRect(c, "Ring")->AddComponent<FilledImage>();
    ring->color = kNavy;
    ring->fillMethod = FillMethod::Radial;
    // The corner radius of 40 is half of the 80 side set below, which rounds the square into a
    // circle.
    ring->outlineWidth = 10.0f;
    ring->cornerRadius = 40.0f;
    ring->SetFillAmount(0.75f);
    PlaceTop(ring->object(), 300.0f, {80.0f, 80.0f});

    TextLabel* lastLink = CenteredLabel(*canvas, "LastLink", "[none]", 506.0f, 14.0f, kSecondary);
    lastLink->maxLines = 1;

    ScrollView* list = ui::CreateScrollView(*canvas, "List", true, 1.0f);
    UiRect& listRect = ui::RectOf(list->object());
    listRect.Place({0.5f, 0.0f}, {0.0f, 20.0f}, {390.0f, 360.0f});
    SceneObject* content = list->content ? &list->content->object() : nullptr;
    // A list without a content object gets no rows. Names count from 0 and captions from 1, so the
    // object "0" reads "Row 1"; even indices get the translucent grey, odd ones white.
    for (int i = 0; content && i < 12; ++i) {
        RawImage* row = ui::CreateImage(*content, std::to_string(i), i % 2 ? Color::White() : kLine * Color{1, 1, 1, 0.35f});
        ui::RectOf(row->object()).sizeDelta = {390.0f, 48.0f};
        row->object().AddComponent<LayoutSizeHint>()->preferredHeight = 48.0f; // the column sizes its rows
        TextLabel* label = ui::CreateLabel(row->object(), "Label", "Row " + std::to_string(i + 1), 15.0f, kNavy);
        label->alignment = TextAlign::MiddleLeft;
        ui::RectOf(label->object()).Stretch(16, 0, 16, 0);
    }

    // Added once the widgets it refers to exist. Start has to run after the assignments below,
    // because it hooks up only what is set by then.
    auto* controller = canvas->AddComponent<DemoController>();
    controller->tapButton = tap;
    controller->counter = counter;
    controller->thanks = &thanks->object();
    controller->name = name;
    controller->greeting = greeting;
    controller->lastLink = lastLink;
}

} // namespace velmoro
