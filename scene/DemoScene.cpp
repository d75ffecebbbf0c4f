#include "DemoScene.h"

#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/AlphaGroup.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilledImage.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"

#include <cmath>
#include <memory>
#include <string>

namespace velmoro {

namespace {

const Color kNavy = Color::FromRgb(46, 52, 88);
const Color kGrey = Color::FromRgb(107, 111, 128);
const Color kSection = Color::FromRgb(245, 245, 245);
constexpr float kWidth = 430.0f;

// Clears the bool that bears the entered state's name, so each bool is a one-shot trigger.
class ResetBoolOfState final : public StateHook {
public:
    void OnStateEnter(AnimationStateMachine& machine, const StateInfo& state, int) override
    {
        if (machine.HasParameter(state.name()))
            machine.SetBool(state.name(), false);
    }
};

// A watch dial: a navy ring on white with twelve marks and two hands.
TexturePtr MakeDialTexture(int size)
{
    auto texture = std::make_shared<Texture>(size, size, TextureFormat::RGBA8);
    float c = static_cast<float>(size) * 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float dx = static_cast<float>(x) + 0.5f - c, dy = static_cast<float>(y) + 0.5f - c;
            float r = std::sqrt(dx * dx + dy * dy) / c;
            float angle = std::atan2(dx, dy); // 0 at twelve o'clock, clockwise
            Color32 pixel{255, 255, 255, 0};
            if (r < 1.0f)
                pixel = {250, 250, 252, 255};
            if (r > 0.86f && r < 1.0f)
                pixel = {46, 52, 88, 255};
            float mark = std::fmod(angle + 6.2831853f, 0.5235988f);
            if (r > 0.7f && r < 0.82f && (mark < 0.04f || mark > 0.4836f))
                pixel = {46, 52, 88, 255};
            auto hand = [&](float direction, float length, float width) {
                float along = dx * std::sin(direction) + dy * std::cos(direction);
                float across = std::abs(dx * std::cos(direction) - dy * std::sin(direction));
                return along > 0.0f && along < length * c && across < width;
            };
            if (hand(0.9f, 0.5f, 2.5f) || hand(-1.6f, 0.7f, 1.5f))
                pixel = {46, 52, 88, 255};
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
        float t = static_cast<float>(y) / static_cast<float>(kSize - 1);
        auto mix = [t](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(static_cast<float>(b) + (static_cast<float>(a) - static_cast<float>(b)) * t);
        };
        Color32 pixel{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
        for (int x = 0; x < kSize; ++x)
            texture->SetPixel(x, y, pixel);
    }
    texture->MarkChanged();
    return texture;
}

UiRect& TopRow(SceneObject& object, float top, float height, float left = 16.0f, float right = 16.0f)
{
    UiRect& rect = ui::RectOf(object);
    rect.anchorMin = {0.0f, 1.0f};
    rect.anchorMax = {1.0f, 1.0f};
    rect.pivot = {0.5f, 1.0f};
    rect.sizeDelta = {-(left + right), height};
    rect.anchoredPosition = {(left - right) * 0.5f, -top};
    return rect;
}

// Wires the demo's controls: counts taps, shows the toggle's state, runs the progress ring.
class DemoController final : public Component {
public:
    Ref<TextLabel> status;
    Ref<Button> openButton;
    Ref<Button> countButton;
    Ref<Button> closeButton;
    Ref<Toggle> favorite;
    Ref<FilledImage> progressFill;
    Ref<TextLabel> progressLabel;
    Ref<AnimationStateMachine> panel;
    int taps = 0;

protected:
    void Awake() override
    {
        Button* count = countButton.get();
        Button* open = openButton.get();
        Button* close = closeButton.get();
        Toggle* toggle = favorite.get();
        if (!count || !open || !close || !toggle || !status || !panel) {
            Log::Error("the demo scene is missing one of its controls");
            return;
        }
        count->onClick.AddListener([this] {
            ++taps;
            if (TextLabel* label = status.get())
                label->SetText("Tapped " + std::to_string(taps) + (taps == 1 ? " time" : " times"));
        });
        open->onClick.AddListener([this] {
            if (AnimationStateMachine* machine = panel.get())
                machine->SetBool("OpenPanel", true);
        });
        close->onClick.AddListener([this] {
            if (AnimationStateMachine* machine = panel.get())
                machine->SetBool("ClosePanel", true);
        });
        toggle->onValueChanged.AddListener([this](bool on) {
            if (TextLabel* label = status.get())
                label->SetText(on ? "Added to favorites" : "Removed from favorites");
        });
    }

    void Start() override { StartCoroutine(RunProgress()); }

private:
    // Fills the ring over four seconds, holds it a second, and starts again.
    Task RunProgress()
    {
        for (;;) {
            double begin = engine().time();
            for (;;) {
                float value = static_cast<float>((engine().time() - begin) / 4.0);
                if (value >= 1.0f)
                    value = 1.0f;
                FilledImage* fill = progressFill.get();
                TextLabel* label = progressLabel.get();
                if (!fill || !label)
                    co_return;
                fill->SetFillAmount(value);
                label->SetText(std::to_string(static_cast<int>(std::lround(value * 100.0f))) + "%");
                if (value >= 1.0f)
                    break;
                co_await NextFrame();
            }
            double hold = engine().time() + 1.0;
            co_await WaitUntil([this, hold] { return engine().time() >= hold; });
        }
    }
};

AnimationControllerPtr MakePanelController()
{
    auto controller = std::make_shared<AnimationController>("DemoPanel");
    controller->AddBool("OpenPanel").AddBool("ClosePanel");
    auto reset = std::make_shared<ResetBoolOfState>();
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

} // namespace

void BuildDemoScene(Engine& engine)
{
    SceneObject* canvas = ui::CreateCanvas(engine, "Canvas");
    RawImage* background = ui::CreateImage(*canvas, "Demo", Color::White());
    SceneObject& demo = background->object();
    ui::RectOf(demo).Stretch();

    TextLabel* title = ui::CreateLabel(demo, "Title", "Velmoro toolkit", 24.0f, kNavy);
    title->bold = true;
    TopRow(title->object(), 20.0f, 32.0f);
    TextLabel* price = ui::CreateLabel(demo, "Price", kDemoUtf8Text, 15.0f, kGrey);
    TopRow(price->object(), 54.0f, 22.0f);
    TextLabel* status = ui::CreateLabel(demo, "Status", "Tap a button", 14.0f, kGrey);
    status->alignment = TextAlign::UpperRight;
    TopRow(status->object(), 54.0f, 22.0f);

    SceneObject* buttons = ui::CreateRect(demo, "Buttons");
    TopRow(*buttons, 84.0f, 44.0f);
    auto* row = buttons->AddComponent<HorizontalLayoutGroup>();
    row->spacing = 8.0f;
    row->childControlWidth = true;
    row->childControlHeight = true;
    row->childForceExpandWidth = true;
    row->childForceExpandHeight = true;
    Button* open = ui::CreateButton(*buttons, "OpenPanel", "Open panel");
    Button* count = ui::CreateButton(*buttons, "Count", "Count", Color::White(), kNavy);
    if (auto* image = count->object().GetComponent<RawImage>())
        image->outlineWidth = 1.5f;
    Button* disabled = ui::CreateButton(*buttons, "Disabled", "Disabled");
    disabled->SetInteractable(false);

    Toggle* favorite = ui::CreateToggle(demo, "Favorite", "Favorite");
    TopRow(favorite->object(), 140.0f, 32.0f);

    InputField* email = ui::CreateInputField(demo, "Email", "E-mail");
    TopRow(email->object(), 184.0f, 44.0f);
    InputField* password = ui::CreateInputField(demo, "Password", "Password", InputField::ContentType::Password);
    TopRow(password->object(), 238.0f, 44.0f);

    // The progress widget: child 0 the track, child 1 the fill, child 2 the percentage.
    SceneObject* progress = ui::CreateRect(demo, "Progress");
    ui::RectOf(*progress).Place({0.0f, 1.0f}, {16.0f, -296.0f}, {96.0f, 96.0f});
    RawImage* track = ui::CreateImage(*progress, "Track", Color::FromRgb(200, 200, 200));
    track->cornerRadius = 48.0f;
    track->outlineWidth = 8.0f;
    ui::RectOf(track->object()).Stretch();
    SceneObject* fillObject = ui::CreateRect(*progress, "Fill");
    ui::RectOf(*fillObject).Stretch();
    auto* fill = fillObject->AddComponent<FilledImage>();
    fill->color = kNavy;
    fill->cornerRadius = 48.0f;
    fill->outlineWidth = 8.0f;
    fill->fillMethod = FillMethod::Radial;
    fill->SetFillAmount(0.0f);
    TextLabel* percent = ui::CreateLabel(*progress, "Percent", "0%", 18.0f, kNavy);
    percent->alignment = TextAlign::MiddleCenter;
    percent->bold = true;
    ui::RectOf(percent->object()).Stretch();

    RawImage* picture = ui::CreateImage(demo, "Picture", Color::White());
    picture->texture = MakeDialTexture(192);
    ui::RectOf(picture->object()).Place({1.0f, 1.0f}, {-16.0f, -296.0f}, {96.0f, 96.0f});

    ScrollView* scroll = ui::CreateScrollView(demo, "ScrollView", true, 8.0f);
    UiRect& scrollRect = ui::RectOf(scroll->object());
    scrollRect.Stretch(16.0f, 16.0f, 16.0f, 408.0f);
    auto* scrollBackground = scroll->object().AddComponent<RawImage>();
    scrollBackground->color = kSection;
    scrollBackground->cornerRadius = 12.0f;
    UiRect* contentRect = scroll->content.get();
    if (!contentRect)
        return;
    SceneObject& content = contentRect->object();
    if (auto* column = content.GetComponent<VerticalLayoutGroup>())
        column->padding = {8.0f, 8.0f, 8.0f, 8.0f};
    const Color32 tints[] = {{46, 52, 88, 255}, {107, 111, 128, 255}, {200, 170, 120, 255}, {90, 120, 110, 255}};
    TexturePtr pictures[4];
    for (int i = 0; i < 4; ++i)
        pictures[i] = MakeGradientTexture(tints[i], {245, 245, 245, 255});
    for (int i = 0; i < kDemoItemCount; ++i) {
        RawImage* card = ui::CreateImage(content, std::to_string(i), Color::White());
        card->cornerRadius = 10.0f;
        SceneObject& item = card->object();
        auto* hint = item.AddComponent<LayoutSizeHint>();
        hint->preferredHeight = 72.0f;
        hint->minHeight = 72.0f;
        RawImage* thumb = ui::CreateImage(item, "Picture", Color::White());
        thumb->texture = pictures[i % 4];
        thumb->cornerRadius = 8.0f;
        ui::RectOf(thumb->object()).Place({0.0f, 0.5f}, {8.0f, 0.0f}, {56.0f, 56.0f});
        TextLabel* name = ui::CreateLabel(item, "Name", "Watch " + std::to_string(i + 1), 18.0f, kNavy);
        name->bold = true;
        name->wrap = false;
        UiRect& nameRect = ui::RectOf(name->object());
        nameRect.Stretch(76.0f, 36.0f, 8.0f, 10.0f);
        TextLabel* cost = ui::CreateLabel(item, "Price", std::to_string(900 + 50 * i) + " \u20ac", 14.0f, kGrey);
        cost->wrap = false;
        ui::RectOf(cost->object()).Stretch(76.0f, 10.0f, 8.0f, 38.0f);
    }

    // The sliding panel, over everything; it starts outside the screen on the right.
    RawImage* panelBackground = ui::CreateImage(*canvas, "Panel", kNavy);
    SceneObject& panel = panelBackground->object();
    ui::RectOf(panel).Stretch(0.0f, 0.0f, 0.0f, 0.0f);
    ui::RectOf(panel).anchoredPosition.x = kWidth;
    auto* fade = panel.AddComponent<AlphaGroup>();
    fade->alpha = 0.0f;
    TextLabel* hello = ui::CreateLabel(panel, "Message", "A panel that slides in", 24.0f, Color::White());
    hello->alignment = TextAlign::MiddleCenter;
    hello->bold = true;
    TopRow(hello->object(), 120.0f, 40.0f);
    Button* close = ui::CreateButton(panel, "Close", "Close", Color::White(), kNavy);
    ui::RectOf(close->object()).Place({0.5f, 0.5f}, {0.0f, 0.0f}, {160.0f, 44.0f});
    auto* machine = panel.AddComponent<AnimationStateMachine>(MakePanelController());

    auto* controller = demo.AddComponent<DemoController>();
    controller->status = status;
    controller->openButton = open;
    controller->countButton = count;
    controller->closeButton = close;
    controller->favorite = favorite;
    controller->progressFill = fill;
    controller->progressLabel = percent;
    controller->panel = machine;
}

} // namespace velmoro
