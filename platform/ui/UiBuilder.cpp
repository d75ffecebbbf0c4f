/*
 * Builds ready-made UI objects out of two steps: CreateRect makes a child object with a UiRect,
 * and CreateImage and CreateLabel add one graphic to it. The larger builders stack these and then
 * add the control last, once the parts it refers to exist. Children are painted after their parent
 * and in the order they are made, so the order of the calls decides what covers what. Strings are
 * taken by value and moved into the object or label that keeps them.
 */
#include "UiBuilder.h"

#include "platform/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LinearLayoutGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectClip.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ShadowEffect.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiRect.h"

namespace velmoro::ui {

SceneObject* CreateCanvas(Engine& engine, std::string name)
{
    SceneObject* root = engine.CreateObject(std::move(name));
    // The layout pass starts only from root objects that have both a UiRect and an enabled Canvas,
    // so a canvas object needs the two together.
    root->AddComponent<UiRect>()->Stretch();
    root->AddComponent<Canvas>();
    return root;
}

Sheet CreateSheet(Engine& engine, std::string name, int sortingOrder, std::function<void()> onBackdrop)
{
    SceneObject* root = CreateCanvas(engine, std::move(name));
    root->GetComponent<Canvas>()->sortingOrder = sortingOrder;
    // The backdrop is made before the card, so the card is painted over it and comes later among
    // the touch targets. The card is its sibling, not its child.
    Button* dim = CreateButton(*root, "Dim", "", Color{0.1f, 0.11f, 0.18f, 0.55f});
    // Replaces the fixed 160 by 44 that CreateButton sets; the line below likewise undoes its
    // rounded corners, which would leave the screen's corners undimmed.
    RectOf(dim->object()).Stretch();
    dim->object().GetComponent<RawImage>()->cornerRadius = 0.0f;
    // With the same tint for both states the backdrop does not change colour while it is pressed.
    dim->colors.pressedColor = dim->colors.normalColor;
    dim->onClick.AddListener(std::move(onBackdrop));
    RawImage* card = CreateImage(*root, "Card", Color::White());
    card->cornerRadius = 16.0f;
    return {root, card};
}

SceneObject* CreateRect(SceneObject& parent, std::string name)
{
    SceneObject* object = parent.engine().CreateObject(std::move(name), &parent);
    object->AddComponent<UiRect>();
    return object;
}

UiRect& RectOf(SceneObject& object)
{
    // Adds the missing UiRect instead of failing, so callers can use the reference without a
    // check.
    UiRect* rect = object.GetComponent<UiRect>();
    if (!rect)
        rect = object.AddComponent<UiRect>();
    return *rect;
}

TextLabel* CreateLabel(SceneObject& parent, std::string name, std::string text, float fontSize, Color color)
{
    SceneObject* object = CreateRect(parent, std::move(name));
    // The label's constructor turns raycastTarget off, so a touch on the text goes to the graphic
    // behind it, such as a button's background.
    auto* label = object->AddComponent<TextLabel>(std::move(text));
    label->fontSize = fontSize;
    label->color = color;
    return label;
}

RawImage* CreateImage(SceneObject& parent, std::string name, Color color)
{
    SceneObject* object = CreateRect(parent, std::move(name));
    auto* image = object->AddComponent<RawImage>();
    image->color = color;
    return image;
}

Button* CreateButton(SceneObject& parent, std::string name, std::string caption, Color background, Color text)
{
    RawImage* image = CreateImage(parent, std::move(name), background);
    image->cornerRadius = 8.0f;
    // The object is still anchored at one point, where the anchors span nothing, so sizeDelta is
    // the size itself.
    RectOf(image->object()).sizeDelta = {160.0f, 44.0f};
    auto* button = image->object().AddComponent<Button>();
    button->targetGraphic = image;
    TextLabel* label = CreateLabel(image->object(), "Text", std::move(caption), 15.0f, text);
    label->alignment = TextAlign::MiddleCenter;
    label->bold = true;
    // Leaves 8 units free at each side: a button 160 wide gives its caption 144.
    RectOf(label->object()).Stretch(8, 0, 8, 0);
    return button;
}

Toggle* CreateToggle(SceneObject& parent, std::string name, std::string caption)
{
    SceneObject* object = CreateRect(parent, std::move(name));
    RectOf(*object).sizeDelta = {200.0f, 32.0f};
    RawImage* box = CreateImage(*object, "Box", Color::White());
    box->outlineWidth = 2.0f;
    box->cornerRadius = 4.0f;
    box->color = theme::kAccent;
    RectOf(box->object()).Place({0.0f, 0.5f}, {0.0f, 0.0f}, {28.0f, 28.0f});
    // The whole row takes the tap: a transparent hit area behind the box and the label.
    auto* area = object->AddComponent<RawImage>();
    // A clear graphic still takes touches: the paint pass lists it by raycastTarget and its
    // groups, whatever its own colour is.
    area->color = Color::Clear();
    RawImage* check = CreateImage(box->object(), "Checkmark", theme::kAccent);
    check->cornerRadius = 2.0f;
    RectOf(check->object()).Stretch(6, 6, 6, 6);
    TextLabel* label = CreateLabel(*object, "Label", std::move(caption));
    label->alignment = TextAlign::MiddleLeft;
    // The 36 units are the box's 28 plus a gap of 8.
    RectOf(label->object()).Stretch(36, 0, 0, 0);
    auto* toggle = object->AddComponent<Toggle>();
    toggle->targetGraphic = box;
    toggle->graphic = &check->object();
    return toggle;
}

InputField* CreateInputField(SceneObject& parent, std::string name, std::string placeholder,
                             InputField::ContentType type)
{
    RawImage* background = CreateImage(parent, std::move(name), Color::White());
    background->cornerRadius = 6.0f;
    SceneObject& object = background->object();
    RectOf(object).sizeDelta = {300.0f, 44.0f};
    auto* shadow = object.AddComponent<ShadowEffect>();
    shadow->effectColor = theme::kFieldShadow;
    shadow->effectDistance = {0.0f, -2.0f};
    // A clip cuts the children, not the object that carries it, so the shadow 2 units below the
    // background stays visible while long text is cut at the field's edge.
    object.AddComponent<RectClip>();
    TextLabel* text = CreateLabel(object, "Text", "", 15.0f, theme::kAccent);
    text->alignment = TextAlign::MiddleLeft;
    text->wrap = false;
    RectOf(text->object()).Stretch(12, 0, 12, 0);
    TextLabel* hint = CreateLabel(object, "Placeholder", std::move(placeholder), 15.0f, theme::kSecondaryText);
    hint->alignment = TextAlign::MiddleLeft;
    hint->wrap = false;
    RectOf(hint->object()).Stretch(12, 0, 12, 0);
    auto* field = object.AddComponent<InputField>();
    field->targetGraphic = background;
    field->textComponent = text;
    field->placeholder = &hint->object();
    field->contentType = type;
    // The tint multiplies the graphic's colour, so white leaves the background as it is when the
    // field is selected or highlighted.
    field->colors.selectedColor = Color::White();
    field->colors.highlightedColor = Color::White();
    return field;
}

ScrollView* CreateScrollView(SceneObject& parent, std::string name, bool vertical, float spacing)
{
    SceneObject* object = CreateRect(parent, std::move(name));
    RawImage* viewportArea = CreateImage(*object, "Viewport", Color::Clear());
    SceneObject& viewport = viewportArea->object();
    RectOf(viewport).Stretch();
    viewport.AddComponent<RectClip>();
    SceneObject* content = CreateRect(viewport, "Content");
    UiRect& contentRect = RectOf(*content);
    if (vertical) {
        // Anchored along the viewport's top edge with the pivot there too: the width follows the
        // viewport, and added height extends downward while the top stays put.
        contentRect.anchorMin = {0.0f, 1.0f};
        contentRect.anchorMax = {1.0f, 1.0f};
        contentRect.pivot = {0.5f, 1.0f};
        contentRect.sizeDelta = {0.0f, 0.0f};
        auto* column = content->AddComponent<VerticalLayoutGroup>();
        column->spacing = spacing;
        column->childControlWidth = true;
        column->childControlHeight = true;
        column->childForceExpandWidth = true;
        // The fitter owns the height only, since the anchors give the width. They span no height,
        // so a preferred height of 900 becomes a sizeDelta.y of 900.
        content->AddComponent<ContentSizeFitter>(FitMode::Unconstrained, FitMode::PreferredSize);
    } else {
        // The same on the other axis: full height, the pivot at the left edge, and the row grows
        // to the right.
        contentRect.anchorMin = {0.0f, 0.0f};
        contentRect.anchorMax = {0.0f, 1.0f};
        contentRect.pivot = {0.0f, 0.5f};
        contentRect.sizeDelta = {0.0f, 0.0f};
        auto* row = content->AddComponent<HorizontalLayoutGroup>();
        row->spacing = spacing;
        row->childControlWidth = true;
        row->childControlHeight = true;
        row->childForceExpandHeight = true;
        content->AddComponent<ContentSizeFitter>(FitMode::PreferredSize, FitMode::Unconstrained);
    }
    auto* scroll = object->AddComponent<ScrollView>();
    scroll->viewport = viewport.GetComponent<UiRect>();
    scroll->content = &contentRect;
    scroll->horizontal = !vertical;
    scroll->vertical = vertical;
    return scroll;
}

} // namespace velmoro::ui
