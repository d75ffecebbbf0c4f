// The 3D and AR viewer. Its page, over the whole frame above the bottom menu and see-through, so
// the cameras' drawing under the UI shows: the area where touches turn the model (child 0), the
// back control (child 1), the AR prompt (scanMarker: the hint to find the marker, the card that
// says why there is no camera picture, and the way to the 3D view) and the AR/photo button with
// its two faces. Its 3D side joins the world: the viewer's own camera (camera3D), the tracking on
// the AR camera, and the marker's objects: the target the tracking keeps on the paper, and in
// it the model's holder (ARObjectParentInAr) at a hundredth of the scale, so the model's
// (0, 2.8, 0) and scale 100 put it 2.8 cm up at its real size.

#include "platform/Engine.h"
#include "platform/SceneObject.h"
#include "platform/anim/AnimationController.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ar/MarkerTracking.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/AspectRatioFitter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LayoutSizeHint.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Pages.h"
#include "scene/SceneKit.h"
#include "scene/Theme.h"
#include "screens/CategoryContentChooserAnimatorController.h"
#include "viewer/CameraFraming.h"
#include "viewer/ObjectRotation.h"
#include "viewer/ObjectRotationController.h"

#include <cmath>
#include <memory>

namespace velmoro::scene {

namespace {

constexpr float kSwitchSize = 68;
constexpr Color kCard = {1.0f, 1.0f, 1.0f, 0.92f};

// The button's two faces: "SwitchToAR" shows the AR face (it offers AR), "SwitchToPhoto" the
// camera (it offers a photo). The bools are one-shot triggers, reset on entering their state.
AnimationControllerPtr MakePhotoArSwitch()
{
    auto hook = std::make_shared<CategoryContentChooserAnimatorController>();
    auto faces = std::make_shared<AnimationController>("PhotoArButtonSwitch");
    faces->AddBool("SwitchToAR");
    faces->AddBool("SwitchToPhoto");
    faces->AddState("SwitchToAR")
        .Track("ARFace", AnimatedProperty::Opacity, {{0, 0}, {0.2f, 1}})
        .Track("PhotoFace", AnimatedProperty::Opacity, {{0, 1}, {0.2f, 0}})
        .Track("", AnimatedProperty::Scale, {{0, 0.85f}, {0.2f, 1}})
        .Hook(hook);
    faces->AddState("SwitchToPhoto")
        .Track("ARFace", AnimatedProperty::Opacity, {{0, 1}, {0.2f, 0}})
        .Track("PhotoFace", AnimatedProperty::Opacity, {{0, 0}, {0.2f, 1}})
        .Track("", AnimatedProperty::Scale, {{0, 0.85f}, {0.2f, 1}})
        .Hook(hook);
    faces->layers[0].defaultState = "SwitchToAR";
    for (const char* name : {"SwitchToAR", "SwitchToPhoto"})
        faces->AddAnyStateTransition(name, name).canTransitionToSelf = true;
    return faces;
}

RawImage* Card(SceneObject& parent, const std::string& name)
{
    RawImage* card = ui::CreateImage(parent, name, kCard);
    card->cornerRadius = 16;
    auto* column = card->object().AddComponent<VerticalLayoutGroup>();
    column->padding = {20, 20, 18, 18};
    column->spacing = 12;
    column->childAlignment = TextAlign::UpperCenter;
    column->childControlWidth = false;
    column->childControlHeight = true;
    card->object().AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    return card;
}

// A low cylinder, `radius` across and `height` tall, standing on y = 0.
MeshPtr Cylinder(float radius, float height)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Cylinder";
    constexpr int kSides = 32;
    for (int i = 0; i <= kSides; ++i) {
        const float a = 2.0f * 3.14159265f * static_cast<float>(i) / kSides;
        const Vector3 rim(radius * std::cos(a), 0.0f, radius * std::sin(a));
        mesh->positions.push_back(rim);
        mesh->positions.push_back(rim + Vector3(0.0f, height, 0.0f));
    }
    for (std::uint32_t i = 0; i < kSides; ++i) {
        const std::uint32_t b = 2 * i;
        mesh->indices.insert(mesh->indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
    }
    mesh->subMeshes.push_back({0, static_cast<std::uint32_t>(mesh->indices.size())});
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

} // namespace

ViewerPage BuildViewerPage(SceneObject& canvas)
{
    ViewerPage parts;
    RawImage* viewer = ui::CreateImage(canvas, "AR3DPage", Color::Clear());
    viewer->raycastTarget = false;
    R(*viewer).Stretch(0, theme::kMenuHeight, 0, 0);
    // A clear graphic, so that touches land on the area itself.
    RawImage* area = ui::CreateImage(viewer->object(), "TouchArea", Color::Clear());
    R(*area).Stretch();
    parts.touchArea = area->object().AddComponent<ObjectRotation>();
    parts.back = IconButton(viewer->object(), "BackButton", icons::BackArrow(theme::kAccent), "Back");
    parts.back->shortcut = Button::KeyShortcut::Back;
    R(*parts.back).Place({0, 1}, {8, -8}, {theme::kTouchSize, theme::kTouchSize});

    // The AR prompt, shown once AR has started.
    parts.scanMarker = Rect(viewer->object(), "ScanMarker");
    R(*parts.scanMarker).Stretch();
    RawImage* hint = Card(*parts.scanMarker, "Prompt");
    R(*hint).Place({0.5f, 0}, {0, kSwitchSize + 40}, {theme::kWidth - 64, 0});
    // The column sets its children's heights: the glyph keeps its own.
    Icon(hint->object(), "Marker", icons::Marker(theme::kAccent, 48), 36)
        ->object()
        .AddComponent<LayoutSizeHint>()
        ->preferredHeight = 36;
    parts.promptText =
        Label(hint->object(), "PromptText", "", theme::kBodySize, theme::kAccent, false, TextAlign::UpperCenter);
    R(*parts.promptText).sizeDelta = {theme::kWidth - 104, 0};
    parts.promptCard = &hint->object();

    RawImage* noCamera = Card(*parts.scanMarker, "NoCamera");
    R(*noCamera).Place({0.5f, 0.5f}, {0, 40}, {theme::kWidth - 64, 0});
    TextLabel* title = Label(noCamera->object(), "Title", "No camera picture", theme::kItemTitleSize, theme::kAccent,
                             true, TextAlign::UpperCenter);
    R(*title).sizeDelta = {theme::kWidth - 104, 0};
    parts.noCameraText =
        Label(noCamera->object(), "Reason", "", theme::kBodySize, theme::kSecondaryText, false, TextAlign::UpperCenter);
    R(*parts.noCameraText).sizeDelta = {theme::kWidth - 104, 0};
    TextLabel* hintText = Label(noCamera->object(), "Hint", "Connect a camera, or choose a video in Settings.",
                                theme::kCaptionSize, theme::kSecondaryText, false, TextAlign::UpperCenter);
    R(*hintText).sizeDelta = {theme::kWidth - 104, 0};
    parts.noCameraView3D = ui::CreateButton(noCamera->object(), "View3D", "View in 3D");
    R(*parts.noCameraView3D).sizeDelta = {200, 44};
    parts.noCameraView3D->object().AddComponent<LayoutSizeHint>()->preferredHeight = 44;
    parts.noCameraCard = &noCamera->object();

    parts.view3D = ui::CreateButton(*parts.scanMarker, "ThreeD", "3D", kCard, theme::kAccent);
    R(*parts.view3D).Place({1, 1}, {-12, -12}, {56, 40});
    Need(parts.view3D->object().GetComponent<RawImage>()).cornerRadius = 20;
    parts.scanMarker->SetActive(false);

    // The AR/photo button.
    RawImage* round = ui::CreateImage(viewer->object(), "PhotoArButton", theme::kAccent);
    round->cornerRadius = kSwitchSize / 2;
    R(*round).Place({0.5f, 0}, {0, 20}, {kSwitchSize, kSwitchSize});
    parts.photoAr = round->object().AddComponent<Button>();
    parts.photoAr->targetGraphic = round; // pressed and disabled show on the disc
    // A screen reader calls the button after the face that shows.
    Icon(round->object(), "ARFace", icons::HelpTry(Color::White()), 40)
        ->object()
        .AddComponent<Accessible>(AccessibleRole::Image, "Try on in AR");
    Icon(round->object(), "PhotoFace", icons::Camera(Color::White()), 40)
        ->object()
        .AddComponent<Accessible>(AccessibleRole::Image, "Take photo");
    parts.photoArSwitch = round->object().AddComponent<AnimationStateMachine>(MakePhotoArSwitch());

    viewer->object().SetActive(false);
    parts.page = &viewer->object();
    return parts;
}

ViewerWorld BuildViewerWorld(Engine& engine, const World3D& world)
{
    ViewerWorld parts;
    // The full-screen 3D view: the holder from the front and above, the whole watch in a
    // portrait frame (CameraFraming). It draws over the AR camera (a higher depth) while its object shows.
    SceneObject* eye = engine.CreateObject("Camera3D", world.root);
    eye->transform().localPosition = {0.0f, 0.45f, 0.6f};
    eye->transform().SetLocalEulerAngles({-37.0f, 0.0f, 0.0f});
    parts.camera3D = eye->AddComponent<Camera>();
    parts.camera3D->fieldOfView = 26.0f;
    parts.camera3D->nearClipPlane = 0.05f;
    parts.camera3D->farClipPlane = 20.0f;
    parts.camera3D->backgroundColor = theme::kSection;
    parts.camera3D->depth = 1.0f;
    if (SceneObject* holder = world.modelHolder)
        eye->AddComponent<CameraFraming>()->model = holder->GetComponent<ObjectRotationController>();
    eye->SetActive(false); // shown in the 3D mode only: a camera that shows draws every frame

    // The AR camera's tracking, off until AR starts.
    parts.tracking = world.camera->object().AddComponent<MarkerTracking>();
    parts.tracking->SetEnabled(false);

    // The marker's target waits far out of every view until the tracking places it.
    parts.markerTarget = engine.CreateObject("ImageTarget", world.root);
    parts.markerTarget->transform().localPosition = {0.0f, -100.0f, 0.0f};
    parts.tracking->target = parts.markerTarget;
    parts.holderOnMarker = engine.CreateObject("ARObjectParentInAr", parts.markerTarget);
    parts.holderOnMarker->transform().localScale = Vector3(0.01f);
    parts.holderOnMarker->SetActive(false);

    SceneObject* cylinder = engine.CreateObject("CylinderMesh", parts.holderOnMarker);
    cylinder->AddComponent<MeshFilter>()->sharedMesh = Cylinder(4.0f, 0.2f);
    parts.cylinder = cylinder->AddComponent<MeshRenderer>();
    auto material = std::make_shared<Material>(Shader::Find(Shader::kUnlit));
    material->baseColorFactor = {0.18f, 0.2f, 0.35f, 0.35f};
    material->alphaMode = AlphaMode::Blend;
    parts.cylinder->materials.push_back(std::move(material));
    return parts;
}

PhotoControls BuildPhotoControls(SceneObject& viewerPage, SceneObject& canvas)
{
    PhotoControls parts;
    constexpr float kRound = theme::kTouchSize + 4;
    constexpr Color kDark = {0.06f, 0.07f, 0.11f, 0.97f};
    constexpr Color kFrost = {1.0f, 1.0f, 1.0f, 0.16f};

    // Beside the AR/photo button: the invitation to try this watch on, shared as a link.
    RawImage* round = ui::CreateImage(viewerPage, "ShareWatch", {1.0f, 1.0f, 1.0f, 0.92f});
    round->cornerRadius = kRound / 2;
    R(*round).Place({0.5f, 0}, {96, 30}, {kRound, kRound});
    parts.shareWatch = round->object().AddComponent<Button>();
    parts.shareWatch->targetGraphic = round;
    Icon(round->object(), "Icon", icons::Share(theme::kAccent), theme::kIconSize);
    round->object().AddComponent<Accessible>("Share");

    // The photo just taken, over the whole frame (the bottom menu too), with what can be done
    // with it.
    RawImage* panel = ui::CreateImage(canvas, "PhotoPanel", kDark);
    R(*panel).Stretch();
    parts.panel = &panel->object();
    TextLabel* title = Label(*parts.panel, "Title", "Your photo", theme::kItemTitleSize, Color::White(), true,
                             TextAlign::MiddleCenter);
    TopBar(title->object(), 56);
    parts.close = IconButton(*parts.panel, "ClosePhoto", icons::Close(Color::White()), "Close");
    parts.close->shortcut = Button::KeyShortcut::Back;
    R(*parts.close).Place({1, 1}, {-8, -6}, {theme::kTouchSize, theme::kTouchSize});

    // The photo is a picture of the whole screen: shown in the screen's proportions.
    SceneObject* frame = Rect(*parts.panel, "Frame");
    R(*frame).Stretch(theme::kMargin * 2, 112, theme::kMargin * 2, 64);
    parts.preview = ui::CreateImage(*frame, "Preview", theme::kPlaceholder);
    parts.preview->cornerRadius = theme::kCornerRadius;
    parts.preview->raycastTarget = false;
    parts.preview->object().AddComponent<AspectRatioFitter>(AspectMode::FitInParent, theme::kWidth / theme::kHeight);

    SceneObject* buttons = Rect(*parts.panel, "Buttons");
    R(*buttons).Place({0.5f, 0}, {0, 36}, {theme::kWidth - 4 * theme::kMargin, 50});
    parts.share = ui::CreateButton(*buttons, "SharePhoto", "Share", kFrost, Color::White());
    parts.save = ui::CreateButton(*buttons, "SavePhoto", "Save to Pictures", Color::White(), theme::kAccent);
    for (Button* button : {parts.share, parts.save}) {
        const bool left = button == parts.share;
        UiRect& rect = R(*button);
        rect.SetAnchors({left ? 0.0f : 0.42f, 0}, {left ? 0.38f : 1.0f, 1});
        rect.sizeDelta = {0, 0};
        rect.anchoredPosition = {0, 0};
        Need(button->object().GetComponent<RawImage>()).cornerRadius = 25;
    }
    parts.panel->SetActive(false);
    return parts;
}

} // namespace velmoro::scene
