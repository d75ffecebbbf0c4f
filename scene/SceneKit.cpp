/*
 * Wraps the platform's UI builder in the scene's own sizes and colours, so that pages are put
 * together from a few calls. The helpers that create something add it under the parent they are
 * given and return a plain pointer to it, and the larger ones are made from the smaller: a title
 * is a Label placed by TopBar, a heart or icon button is a clear touch area with an Icon on it.
 * The loader animation is made once and handed to the pictures and spinners, each of which runs it
 * in a state machine of its own.
 */
#include "SceneKit.h"

#include "platform/SceneObject.h"
#include "platform/anim/AnimationStateMachine.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiBuilder.h"
#include "platform/ui/UiRect.h"
#include "scene/Icons.h"
#include "scene/Theme.h"

namespace velmoro::scene {

SceneObject* Rect(SceneObject& parent, const std::string& name) { return ui::CreateRect(parent, name); }
UiRect& R(SceneObject& object) { return ui::RectOf(object); }
UiRect& R(Component& component) { return ui::RectOf(component.object()); }

// With both anchors on the top edge, sizeDelta.x is the difference from the parent's width and
// sizeDelta.y the height itself. Y points up, so a top of 72 becomes -72. The whole sizeDelta is
// overwritten, so a caller that wants side margins sets it afterwards.
void TopBar(SceneObject& object, float height, float top)
{
    UiRect& rect = R(object);
    rect.SetAnchors({0, 1}, {1, 1});
    rect.pivot = {0.5f, 1.0f};
    rect.anchoredPosition = {0, -top};
    rect.sizeDelta = {0, height};
}

TextLabel* Label(SceneObject& parent, const std::string& name, const std::string& text, float size, Color color,
                 bool bold, TextAlign align)
{
    TextLabel* label = ui::CreateLabel(parent, name, text, size, color);
    label->bold = bold;
    label->alignment = align;
    return label;
}

RawImage* Icon(SceneObject& parent, const std::string& name, TexturePtr texture, float size, Color tint)
{
    RawImage* image = ui::CreateImage(parent, name, tint);
    image->texture = std::move(texture);
    image->raycastTarget = false;
    R(*image).sizeDelta = {size, size};
    return image;
}

// The icons ignore touches, so a tap on either heart reaches the clear area that carries the
// toggle. That area gets no size here; the caller has to give it one.
Toggle* HeartToggle(SceneObject& parent, const std::string& name)
{
    RawImage* area = ui::CreateImage(parent, name, Color::Clear());
    SceneObject& object = area->object();
    RawImage* outline = Icon(object, "Heart", icons::Heart(theme::kAccent), 26);
    RawImage* filled = Icon(object, "Filled", icons::HeartFilled(theme::kAccent), 26);
    auto* toggle = object.AddComponent<Toggle>();
    toggle->targetGraphic = outline;
    toggle->graphic = &filled->object();
    auto* spoken = object.AddComponent<Accessible>("Add to favorites");
    spoken->nameWhenOn = "Remove from favorites";
    return toggle;
}

Button* IconButton(SceneObject& parent, const std::string& name, TexturePtr texture, const std::string& spokenName)
{
    RawImage* area = ui::CreateImage(parent, name, Color::Clear());
    R(*area).sizeDelta = {theme::kTouchSize, theme::kTouchSize};
    auto* button = area->object().AddComponent<Button>();
    // The touch area, not the icon, takes the state colours, so a press tints the whole square.
    // The selected colour is cleared too, so that no tint stays behind after a tap.
    button->targetGraphic = area;
    button->colors.normalColor = Color::Clear();
    button->colors.highlightedColor = Color::Clear();
    button->colors.pressedColor = theme::kPressedTint;
    button->colors.selectedColor = Color::Clear();
    Icon(area->object(), "Icon", std::move(texture), theme::kIconSize);
    area->object().AddComponent<Accessible>(spokenName);
    return button;
}

SceneObject& ContentOf(const ScrollView& scroll)
{
    UiRect* content = scroll.content.get();
    if (!content)
        throw std::logic_error("a scroll view without content");
    return content->object();
}

SceneObject* Page(SceneObject& parent, const std::string& name)
{
    RawImage* background = ui::CreateImage(parent, name, theme::kBackground);
    R(*background).Stretch(0, theme::kMenuHeight, 0, 0);
    return &background->object();
}

TextLabel* PageTitle(SceneObject& page, const std::string& text)
{
    TextLabel* title = Label(page, "Title", text, theme::kPageTitleSize, theme::kAccent, true, TextAlign::MiddleLeft);
    TopBar(title->object(), 56, 8);
    // Repeats the height of 56 because the assignment replaces both components.
    R(*title).sizeDelta = {-2 * theme::kMargin, 56};
    return title;
}

AnimationControllerPtr MakeImageLoaderAnimator()
{
    auto loader = std::make_shared<AnimationController>("ImageLoader");
    // The empty path targets the object that holds the state machine. The last key equals the
    // first, so the loop has no visible jump every 1.2 seconds.
    loader->AddState("Pulse").Looping().Track("", AnimatedProperty::Opacity, {{0, 1.0f}, {0.6f, 0.45f}, {1.2f, 1.0f}});
    return loader;
}

// Starts out pulsing and without a texture; nothing here stops the pulse.
RawImage* Picture(SceneObject& parent, const std::string& name, AspectMode mode, const AnimationControllerPtr& loader)
{
    RawImage* picture = ui::CreateImage(parent, name, theme::kPlaceholder);
    picture->raycastTarget = false;
    picture->object().AddComponent<AspectRatioFitter>(mode, 16.0f / 9.0f);
    picture->object().AddComponent<AnimationStateMachine>(loader);
    return picture;
}

RawImage* Spinner(SceneObject& parent, Color color, float diameter, const AnimationControllerPtr& loader)
{
    RawImage* spinner = ui::CreateImage(parent, "Loader", color);
    spinner->raycastTarget = false;
    // Half the side as corner radius turns the square into a circle, for example 20 for a diameter
    // of 40.
    spinner->cornerRadius = diameter / 2;
    R(*spinner).sizeDelta = {diameter, diameter};
    spinner->object().AddComponent<AnimationStateMachine>(loader);
    return spinner;
}

} // namespace velmoro::scene
