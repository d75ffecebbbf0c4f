/*
 * Builds a one-screen demonstration of the UI toolkit and connects its controls to each other.
 * BuildDemoScene creates the header, the card of controls, the list and the sliding panel in turn,
 * then stores the controls that need wiring as refs in one DemoController on the canvas. From
 * there, control events flow through the controller into labels, a toast or the panel's state
 * machine, while a coroutine drives the progress ring. Opening or closing the panel sets a bool
 * that the entered state's hook clears again. Creation order matters: it decides what draws on top
 * and where the Enter key leads.
 */
#include "DemoScene.h"

#include "platform/DeepLinks.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Toast.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/AlphaGroup.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Theme.h"

#include <cmath>
#include <memory>
#include <string>

namespace velmoro {

namespace {

using theme::kWidth;
// The accent colour in the form that textures are written in, so the dial and the first list
// picture match the widgets that use theme::kAccent directly.
constexpr Color32 kNavyPixel = theme::Pixel(theme::kAccent);

// Clears the bool that bears the entered state's name, so each bool is a one-shot trigger.
class ResetBoolOfState final : public StateHook {
public:
    // SetPanelBool only ever sets a bool to true, so this is where it goes back to false. Without
    // it, OpenPanel and ClosePanel would both be true after one open and close. The hook keeps no
    // data of its own, which is why one instance can serve several states.
    void OnStateEnter(AnimationStateMachine& machine, const StateInfo& state, int) override
    {
        // A state that has no bool of its own name is passed over, so the hook can be put on such
        // a state too.
        if (machine.HasParameter(state.name()))
            machine.SetBool(state.name(), false);
    }
};

// A watch dial: a navy ring on white with twelve marks and two hands.
TexturePtr MakeDialTexture(int size)
{
    // Every pixel is tested by its distance and angle from the centre. Later tests paint over
    // earlier ones: face, ring, marks, then hands. Radii are fractions of the half size, so the
    // dial scales with the size given, but the hands' widths are in pixels and do not.
    auto texture = std::make_shared<Texture>(size, size, TextureFormat::RGBA8);
    float c = static_cast<float>(size) * 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The half-pixel offset measures from pixel centres, which keeps the dial symmetrical
            // about the middle of the texture.
            float dx = static_cast<float>(x) + 0.5f - c, dy = static_cast<float>(y) + 0.5f - c;
            float r = std::sqrt(dx * dx + dy * dy) / c;
            float angle = std::atan2(dx, dy); // 0 at twelve o'clock, clockwise
            // Pixels outside the circle stay white with zero alpha, so the square's corners are
            // transparent.
            Color32 pixel{255, 255, 255, 0};
            if (r < 1.0f)
                pixel = {250, 250, 252, 255};
            if (r > 0.86f && r < 1.0f)
                pixel = kNavyPixel;
            // Adding a full turn makes the angle positive before fmod, which would otherwise give
            // negative remainders on the left half. The remainder within a twelfth of a turn is
            // near 0 just past a mark and near 0.5236 just before one, so the two limits paint
            // 0.04 radians on either side of it.
            float mark = std::fmod(angle + 6.2831853f, 0.5235988f);
            if (r > 0.7f && r < 0.82f && (mark < 0.04f || mark > 0.4836f))
                pixel = kNavyPixel;
            // Splits the pixel's offset into a part along the hand's direction and a part across
            // it. Requiring a positive part along keeps the hand from running out the other side
            // of the centre. The width counts on each side: at size 120 the first hand is 30
            // pixels long and about 5 thick.
            auto hand = [&](float direction, float length, float width) {
                float along = dx * std::sin(direction) + dy * std::cos(direction);
                float across = std::abs(dx * std::cos(direction) - dy * std::sin(direction));
                return along > 0.0f && along < length * c && across < width;
            };
            if (hand(0.9f, 0.5f, 2.5f) || hand(-1.6f, 0.7f, 1.5f))
                pixel = kNavyPixel;
            texture->SetPixel(x, y, pixel);
        }
    }
    texture->MarkChanged();
    return texture;
}

// A soft vertical gradient between two colours, as an item's placeholder picture.
TexturePtr MakeGradientTexture(Color32 top, Color32 bottom)
{
    constexpr int kSize = 64;
    auto texture = std::make_shared<Texture>(kSize, kSize, TextureFormat::RGBA8);
    for (int y = 0; y < kSize; ++y) {
        // Row 0 is the bottom of the picture: t is 0 there and gives the bottom colour, and 1 in
        // row 63, which gives the top colour. A channel going from 245 at the bottom to 200 at the
        // top is 245 in row 0 and 200 in row 63. Alpha is written as 255 whatever the two colours
        // carry.
        float t = static_cast<float>(y) / static_cast<float>(kSize - 1);
        auto mix = [t](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(static_cast<float>(b) +
                                             (static_cast<float>(a) - static_cast<float>(b)) * t);
        };
        Color32 pixel{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
        for (int x = 0; x < kSize; ++x)
            texture->SetPixel(x, y, pixel);
    }
    texture->MarkChanged();
    return texture;
}

// Wires the demonstration's controls: counts taps, reports the toggle, greets the name typed,
// slides the panel, runs the progress ring and shows the last deep link.
class DemoController final : public Component {
public:
    // The refs are weak, so each use fetches the pointer again and tests it. They have to be
    // filled in before Awake runs, since Awake attaches the listeners through them.
    Ref<Button> tapButton;
    Ref<TextLabel> counter;
    Ref<SceneObject> thanks;
    Ref<Toggle> favorite;
    Ref<TextLabel> status;
    Ref<InputField> name;
    Ref<TextLabel> greeting;
    Ref<FilledImage> progressFill;
    Ref<TextLabel> progressLabel;
    Ref<Button> openButton;
    Ref<Button> closeButton;
    Ref<AnimationStateMachine> panel;
    Ref<TextLabel> lastLink;

protected:
    void Awake() override
    {
        Button* tap = tapButton.get();
        Toggle* toggle = favorite.get();
        InputField* field = name.get();
        Button* open = openButton.get();
        Button* close = closeButton.get();
        // It is all or nothing: if one of these controls or the panel is absent, no listener is
        // attached to the others either. The labels are not tested here because each handler
        // checks its own label when it writes to it.
        if (!tap || !toggle || !field || !open || !close || !panel) {
            Log::Error("the demo scene is missing one of its controls");
            return;
        }
        tap->onClick.AddListener([this] { OnTap(); });
        toggle->onValueChanged.AddListener(
            [this](bool on) { ShowStatus(on ? "Added to favorites" : "Removed from favorites"); });
        // An emptied field clears the greeting instead of leaving "Hello, " with no name after it.
        field->onValueChanged.AddListener([this](const std::string& text) {
            if (TextLabel* label = greeting.get())
                label->SetText(text.empty() ? std::string() : "Hello, " + text);
        });
        open->onClick.AddListener([this] { SetPanelBool("OpenPanel"); });
        close->onClick.AddListener([this] { SetPanelBool("ClosePanel"); });
    }

    void Start() override
    {
        // The service is optional. An address the app was launched with is read directly, while
        // later activations arrive through the listener; both end in ShowLink, so the label shows
        // the latest one.
        if (auto* links = engine().services().TryGet<DeepLinks>()) {
            listener_ = links->AddActivationListener([this](const std::string& url) { ShowLink(url); });
            if (!links->launchAddress().empty())
                ShowLink(links->launchAddress());
        }
        StartCoroutine(RunProgress());
    }

    void OnDestroy() override
    {
        // The listener captures this component, so it must not stay registered once the component
        // is gone. An id of 0 means that Start registered none.
        if (auto* links = engine().services().TryGet<DeepLinks>(); links && listener_)
            links->RemoveActivationListener(listener_);
    }

private:
    void OnTap()
    {
        // Counted before any text is made, so the first tap reads "Taps: 1" and "Tapped once", and
        // the second "Tapped 2 times". The thanks label is switched on by each tap and stays on.
        ++taps_;
        if (TextLabel* label = counter.get())
            label->SetText("Taps: " + std::to_string(taps_));
        if (SceneObject* object = thanks.get())
            object->SetActive(true);
        std::string message = taps_ == 1 ? "Tapped once" : "Tapped " + std::to_string(taps_) + " times";
        ShowStatus(message);
        if (auto* toast = engine().services().TryGet<Toast>())
            toast->ShowToast(message);
    }

    void ShowStatus(const std::string& text)
    {
        if (TextLabel* label = status.get())
            label->SetText(text);
    }

    void ShowLink(const std::string& url)
    {
        if (TextLabel* label = lastLink.get())
            label->SetText(url);
    }

    // Requests a slide by name; a bool with that name must exist in MakePanelController. Nothing
    // is reset here, as entering the state does that.
    void SetPanelBool(const char* parameter)
    {
        if (AnimationStateMachine* machine = panel.get())
            machine->SetBool(parameter, true);
    }

    // Fills the ring over four seconds, holds it a second, and starts again.
    Task<> RunProgress()
    {
        for (;;) {
            // Progress is worked out from the time since this round began, not added up per frame,
            // so the fill takes four seconds at any frame rate. One second in, the value is 0.25
            // and the label reads 25%.
            double begin = engine().time();
            for (;;) {
                float value = static_cast<float>((engine().time() - begin) / 4.0);
                // A frame rarely lands exactly on four seconds. At 4.1 seconds the value would be
                // 1.025 and the label 103%; the clamp makes it 100% and also ends the inner loop.
                if (value >= 1.0f)
                    value = 1.0f;
                // Fetched anew every frame, because either widget may have been removed while the
                // coroutine was suspended. Losing one ends the coroutine for good.
                FilledImage* fill = progressFill.get();
                TextLabel* label = progressLabel.get();
                if (!fill || !label)
                    co_return;
                fill->SetFillAmount(value);
                label->SetText(std::to_string(static_cast<int>(std::lround(value * 100.0f))) + "%");
                // Leaving before the wait means the full ring is already set when the hold starts,
                // so it stays at 100% for that second.
                if (value >= 1.0f)
                    break;
                co_await NextFrame();
            }
            double hold = engine().time() + 1.0;
            co_await WaitUntil([this, hold] { return engine().time() >= hold; });
        }
    }

    int taps_ = 0;
    DeepLinks::ListenerId listener_ = 0;
};

// Places `object` with its top edge `fromTop` below its parent's top, centred across.
UiRect& PlaceTop(SceneObject& object, float fromTop, Vector2 size)
{
    UiRect& rect = ui::RectOf(object);
    rect.Place({0.5f, 1.0f}, {0.0f, -fromTop}, size);
    return rect;
}

// Places `object` at `left` points from its parent's left edge (or from its right edge, for a
// negative `left`), `fromTop` below its top.
UiRect& PlaceSide(SceneObject& object, float left, float fromTop, Vector2 size)
{
    UiRect& rect = ui::RectOf(object);
    rect.Place({left < 0.0f ? 1.0f : 0.0f, 1.0f}, {left, -fromTop}, size);
    return rect;
}

// The box is fixed at 350 by 24 points and `fromTop` is measured to the box, not to the text,
// which is centred inside it.
TextLabel* CenteredLabel(SceneObject& parent, std::string name, std::string text, float fromTop, float size,
                         Color color)
{
    TextLabel* label = ui::CreateLabel(parent, std::move(name), std::move(text), size, color);
    label->alignment = TextAlign::MiddleCenter;
    PlaceTop(label->object(), fromTop, {350.0f, 24.0f});
    return label;
}

// Each bool, its state and its transition share one name. ResetBoolOfState depends on this, since
// it finds the bool to clear by the name of the state entered.
AnimationControllerPtr MakePanelController()
{
    auto controller = std::make_shared<AnimationController>("DemoPanel");
    controller->AddBool("OpenPanel").AddBool("ClosePanel");
    auto reset = std::make_shared<ResetBoolOfState>();
    // Rests where ClosePanel ends and OpenPanel begins, one frame width to the right, so no jump
    // shows when the first slide starts.
    controller->AddState("PanelClosed").Track("", AnimatedProperty::AnchoredPositionX, {{0.0f, kWidth}});
    controller->AddState("OpenPanel")
        .Track("", AnimatedProperty::AnchoredPositionX, {{0.0f, kWidth}, {0.3f, 0.0f}})
        .Track("", AnimatedProperty::Opacity, {{0.0f, 0.0f}, {0.3f, 1.0f}})
        .Hook(reset);
    controller->AddState("ClosePanel")
        .Track("", AnimatedProperty::AnchoredPositionX, {{0.0f, 0.0f}, {0.3f, kWidth}})
        .Track("", AnimatedProperty::Opacity, {{0.0f, 1.0f}, {0.3f, 0.0f}})
        .Hook(reset);
    controller->AddAnyStateTransition("OpenPanel", "OpenPanel", 0.05f);
    controller->AddAnyStateTransition("ClosePanel", "ClosePanel", 0.05f);
    return controller;
}

// The header: the dial as the logo on the left, the title across.
void BuildHeader(SceneObject& canvas)
{
    RawImage* header = ui::CreateImage(canvas, "Header", theme::kAccent);
    UiRect& headerRect = ui::RectOf(header->object());
    headerRect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    headerRect.pivot = {0.5f, 1.0f};
    headerRect.sizeDelta = {0.0f, 64.0f};
    RawImage* picture = ui::CreateImage(header->object(), "Picture", Color::White());
    picture->texture = MakeDialTexture(120);
    // With the header 64 points high, a 40 point picture 12 points down leaves 12 below it. Its
    // 120 pixel texture gives three pixels per point.
    PlaceSide(picture->object(), 12.0f, 12.0f, {40.0f, 40.0f});
    TextLabel* title = ui::CreateLabel(header->object(), "Title", "Velmoro", 24.0f, Color::White());
    title->bold = true;
    title->alignment = TextAlign::MiddleCenter;
    // The title spans the whole header, picture included, so it is centred on the screen and not
    // on the space beside the logo.
    ui::RectOf(title->object()).Stretch();
}

// The progress widget: child 0 the track, child 1 the fill, child 2 the percentage.
SceneObject& BuildRing(SceneObject& parent, FilledImage*& fill, TextLabel*& percent)
{
    SceneObject* ring = ui::CreateRect(parent, "Ring");
    RawImage* track = ui::CreateImage(*ring, "Track", theme::kLine);
    track->cornerRadius = 40.0f;
    track->outlineWidth = 10.0f;
    ui::RectOf(track->object()).Stretch();
    SceneObject* fillObject = ui::CreateRect(*ring, "Fill");
    ui::RectOf(*fillObject).Stretch();
    fill = fillObject->AddComponent<FilledImage>();
    fill->color = theme::kAccent;
    fill->cornerRadius = 40.0f;
    fill->outlineWidth = 10.0f;
    fill->fillMethod = FillMethod::Radial;
    fill->SetFillAmount(0.0f);
    percent = ui::CreateLabel(*ring, "Percent", "0%", 15.0f, theme::kAccent);
    percent->alignment = TextAlign::MiddleCenter;
    percent->bold = true;
    ui::RectOf(percent->object()).Stretch();
    return *ring;
}

// The list: white cards with a picture, a name and a price, scrolled on the page colour.
void BuildList(SceneObject& canvas)
{
    ScrollView* list = ui::CreateScrollView(canvas, "List", true, 8.0f);
    ui::RectOf(list->object()).Place({0.5f, 0.0f}, {0.0f, 20.0f}, {390.0f, 322.0f});
    // Without a content rectangle there is nowhere to put cards, so the list stays empty and the
    // rest of the scene is still built.
    UiRect* contentRect = list->content.get();
    if (!contentRect)
        return;
    SceneObject& content = contentRect->object();
    const Color32 tints[] = {
        kNavyPixel, theme::Pixel(theme::kSecondaryText), {200, 170, 120, 255}, {90, 120, 110, 255}};
    // Four pictures are made once and shared by all cards in rotation: the fifth card, i = 4,
    // shows picture 0 again.
    TexturePtr pictures[4];
    for (int i = 0; i < 4; ++i)
        pictures[i] = MakeGradientTexture(tints[i], {245, 245, 245, 255});
    for (int i = 0; i < kDemoItemCount; ++i) {
        RawImage* card = ui::CreateImage(content, std::to_string(i), Color::White());
        card->cornerRadius = 10.0f;
        SceneObject& item = card->object();
        auto* hint = item.AddComponent<LayoutSizeHint>(); // the column sizes its rows
        hint->preferredHeight = 72.0f;
        hint->minHeight = 72.0f;
        RawImage* thumb = ui::CreateImage(item, "Picture", Color::White());
        thumb->texture = pictures[i % 4];
        thumb->cornerRadius = 8.0f;
        ui::RectOf(thumb->object()).Place({0.0f, 0.5f}, {8.0f, 0.0f}, {56.0f, 56.0f});
        TextLabel* name = ui::CreateLabel(item, "Name", "Watch " + std::to_string(i + 1), 18.0f, theme::kAccent);
        name->bold = true;
        name->wrap = false;
        // The insets are left, bottom, right and top. In a 72 point row the name takes the heights
        // from 36 to 62 and the price those from 10 to 34, so they do not overlap. The left inset
        // of 76 clears the picture, which ends at 8 + 56 = 64. Changing the row height means
        // changing these too.
        ui::RectOf(name->object()).Stretch(76.0f, 36.0f, 8.0f, 10.0f);
        TextLabel* cost =
            ui::CreateLabel(item, "Price", std::to_string(900 + 50 * i) + " \u20ac", 14.0f, theme::kSecondaryText);
        cost->wrap = false;
        ui::RectOf(cost->object()).Stretch(76.0f, 10.0f, 8.0f, 38.0f);
    }
}

// The sliding panel, over everything; it starts outside the screen on the right.
SceneObject& BuildPanel(SceneObject& canvas, Button*& close)
{
    RawImage* background = ui::CreateImage(canvas, "Panel", theme::kAccent);
    SceneObject& panel = background->object();
    ui::RectOf(panel).Stretch();
    ui::RectOf(panel).anchoredPosition.x = kWidth;
    // Starts at the same position and opacity as the first keys of OpenPanel. A subtree that is
    // faded out also takes no touches.
    panel.AddComponent<AlphaGroup>()->alpha = 0.0f;
    TextLabel* message = ui::CreateLabel(panel, "Message", "A panel that slides in", 24.0f, Color::White());
    message->alignment = TextAlign::MiddleCenter;
    message->bold = true;
    PlaceTop(message->object(), 120.0f, {kWidth - 32.0f, 40.0f});
    close = ui::CreateButton(panel, "Close", "Close", Color::White(), theme::kAccent);
    ui::RectOf(close->object()).Place({0.5f, 0.5f}, {0.0f, 0.0f}, {160.0f, 44.0f});
    panel.AddComponent<AnimationStateMachine>(MakePanelController());
    return panel;
}

} // namespace

void BuildDemoScene(Engine& engine)
{
    SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
    ui::RectOf(ui::CreateImage(*canvas, "Background", theme::kSection)->object()).Stretch();
    BuildHeader(*canvas);

    RawImage* card = ui::CreateImage(*canvas, "Card", Color::White());
    card->cornerRadius = 12.0f;
    // The card ends at 84 + 450 = 534, leaving 12 points before the last link's label at 546. Its
    // rows are placed by hand from the card's top, so a taller control means moving those below
    // it.
    PlaceTop(card->object(), 84.0f, {390.0f, 450.0f});
    SceneObject& c = card->object();

    Button* tap = ui::CreateButton(c, "TapButton", "Tap me");
    PlaceTop(tap->object(), 20.0f, {200.0f, 48.0f});
    TextLabel* counter = CenteredLabel(c, "Counter", "Taps: 0", 80.0f, 18.0f, theme::kAccent);
    counter->bold = true;
    TextLabel* thanks = CenteredLabel(c, "Thanks", "Thank you for tapping!", 108.0f, 15.0f, theme::kSecondaryText);
    thanks->object().SetActive(false);

    Toggle* favorite = ui::CreateToggle(c, "Favorite", "Favorite");
    PlaceSide(favorite->object(), 30.0f, 144.0f, {160.0f, 32.0f});
    TextLabel* status = ui::CreateLabel(c, "Status", "Tap a button", 14.0f, theme::kSecondaryText);
    status->alignment = TextAlign::MiddleRight;
    status->maxLines = 1;
    PlaceSide(status->object(), -30.0f, 144.0f, {160.0f, 32.0f});

    InputField* name = ui::CreateInputField(c, "Name", "Your name");
    PlaceTop(name->object(), 192.0f, {330.0f, 44.0f});
    TextLabel* greeting = CenteredLabel(c, "Greeting", "", 250.0f, 15.0f, theme::kAccent);

    // The three fields share the card as parent, which makes them one form for the Enter key:
    // name, e-mail, password. From the password, Enter presses the first button after it among the
    // siblings, which is OpenPanel, so the order of creation here affects behaviour.
    InputField* email = ui::CreateInputField(c, "Email", "E-mail");
    PlaceSide(email->object(), 30.0f, 290.0f, {160.0f, 44.0f});
    InputField* password = ui::CreateInputField(c, "Password", "Password", InputField::ContentType::Password);
    PlaceSide(password->object(), -30.0f, 290.0f, {160.0f, 44.0f});

    FilledImage* fill = nullptr;
    TextLabel* percent = nullptr;
    PlaceSide(BuildRing(c, fill, percent), 30.0f, 350.0f, {80.0f, 80.0f});
    TextLabel* price = ui::CreateLabel(c, "Price", kDemoUtf8Text, 15.0f, theme::kSecondaryText);
    price->alignment = TextAlign::MiddleLeft;
    PlaceSide(price->object(), 122.0f, 350.0f, {238.0f, 28.0f});
    Button* open = ui::CreateButton(c, "OpenPanel", "Open panel");
    PlaceSide(open->object(), 122.0f, 386.0f, {128.0f, 44.0f});
    Button* disabled = ui::CreateButton(c, "Disabled", "Disabled");
    disabled->SetInteractable(false);
    PlaceSide(disabled->object(), -30.0f, 386.0f, {100.0f, 44.0f});

    TextLabel* lastLink = CenteredLabel(*canvas, "LastLink", "[none]", 546.0f, 14.0f, theme::kSecondaryText);
    lastLink->maxLines = 1;

    BuildList(*canvas);
    Button* close = nullptr;
    // Built after everything else on the canvas so that it lies over the header, card and list
    // when it slides in.
    SceneObject& panel = BuildPanel(*canvas, close);

    // The controller sits on the canvas, not on the panel or the card, because it connects
    // controls from both. A control added to the demonstration needs a ref set here as well as its
    // listener in Awake.
    auto* controller = canvas->AddComponent<DemoController>();
    controller->tapButton = tap;
    controller->counter = counter;
    controller->thanks = &thanks->object();
    controller->favorite = favorite;
    controller->status = status;
    controller->name = name;
    controller->greeting = greeting;
    controller->progressFill = fill;
    controller->progressLabel = percent;
    controller->openButton = open;
    controller->closeButton = close;
    controller->panel = panel.GetComponent<AnimationStateMachine>();
    controller->lastLink = lastLink;
}

} // namespace velmoro
