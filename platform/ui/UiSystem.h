#pragma once

// The toolkit's frame system: it routes the shell's touches to the UI, lays the UI out, builds
// the draw list for the renderer, and answers what is where on screen. One per engine; it
// installs itself in the engine's service registry (UiSystem) and in two frame phases:
//
//   Input   routing, after the shell has filled this frame's InputState. Create the UiSystem
//           after the shell's input system is added: systems of a phase run in the order they
//           were added.
//   Layout  layout, scroll-view movement, the draw list and the hit targets.
//
// Routing. The topmost UI graphic under a finger that is a hit target (raycastTarget, not in a
// subtree that is faded out or does not block input, inside its clip) decides which object a
// touch goes to; hits use the rectangles of the last layout pass. Events go to the nearest
// object from there upwards that takes them (PointerEvents.h):
//   - finger down: pointer enter; the current selection is cleared unless the touch lands on
//     the selected control; pointer down; a scroll view (drag receiver) above is told a drag may
//     follow;
//   - finger moves: enter and exit as it crosses objects; once it has moved dragThreshold
//     logical pixels from where it went down, the drag receiver gets begin drag and then drag
//     every frame; the object pressed loses the press (pointer up, no click) unless it is the
//     one dragged;
//   - finger up: pointer up to the object pressed; a click when the finger is lifted over the
//     object that took the press (no drag in between); end drag; pointer exit for everything
//     under it.
// The mouse with no button down hovers: pointer enter and exit as it crosses objects, with
// fingerId kHoverFinger, so a control under it shows its highlighted colour. A press ends the
// hover; the release starts it again.
//
// The wheel scrolls the nearest scroll view under the pointer, from the object hit upwards, that
// can move on the wheel's axis (a horizontal strip inside a vertical list passes the vertical
// wheel to the list); with none, the nearest that scrolls on that axis takes it without room
// to move. Once the wheel has rested kWheelRest seconds, every end-drag receiver on that scroll
// view's object hears an end of drag, as after a finger's drag: a paged list loads on. An
// object that takes the wheel itself (a wheel receiver, such as the 3D viewer's touch area) and
// is nearer to the object hit than any scroll view gets it instead.
//
// Keys. The frame's typed text and editing keys go to the focused input field. Then:
//   - Tab and Shift+Tab focus the next or previous input field on screen (drawn, interactable,
//     not covered; in drawing order), wrapping around; with none focused, the first or last;
//   - Enter in a field moves on to the next field of its form (the fields that share its
//     parent); in the form's last field it presses the form's button, the first button after
//     that field among its siblings. With no field focused, Enter presses the topmost Confirm
//     button on screen (Button::KeyShortcut) that nothing covers;
//   - Escape takes the focus from a field and presses the topmost uncovered Back button.

#include "platform/DrawList.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/TextEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/UiLayout.h"

#include <optional>
#include <vector>

namespace velmoro {

class UiSystem final : public FrameSystem {
public:
    explicit UiSystem(Engine& engine);
    ~UiSystem() override;
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    void RunPhase(FramePhase phase, Engine& engine) override;

    // What to draw this frame (valid from the layout phase to the next one). Its clear colour
    // is the page's: the first opaque flat rectangle that covers the screen.
    const DrawList& drawList() const { return drawList_; }

    // The text engine of the registry, or a monospace stand-in when none is installed.
    TextEngine& textEngine();

    // The screen rectangle of a UI object in pixels, lower-left origin, as of the last layout
    // pass; none when it was not laid out (inactive, not under a canvas, not a UI object).
    std::optional<Rect> ScreenRect(const SceneObject& object) const;
    // True when the last layout pass drew the object: active, not faded out, on screen and
    // inside its clip.
    bool IsDrawn(const SceneObject& object) const;
    // The object whose graphic a touch at `pixel` would hit, or null.
    SceneObject* ObjectAt(Vector2 pixel) const;
    // The screen rectangle of the touch area under `pixel`: the nearest object from the one hit
    // upwards that takes drags or the wheel (a scroll view, the 3D viewer's area); none when
    // nothing there does.
    std::optional<Rect> TouchAreaAt(Vector2 pixel) const;

    // The toolkit's currently selected control's object (weak: none once removed).
    SceneObject* currentSelected() const { return selected_.get(); }
    void SetSelected(SceneObject* object);
    InputField* focusedField() const { return focused_.get(); }
    void SetFocusedField(InputField* field);

    // Logical pixels a finger must move before a press becomes a drag.
    float dragThreshold = 8.0f;
    static constexpr int kHoverFinger = -1;
    static constexpr float kWheelRest = 0.2f;

    Vector2 screenSize() const { return screen_.size; }
    float pixelsPerPoint() const { return screen_.pixelsPerPoint; }
    std::uint64_t layoutPass() const { return layout_.pass(); }
    std::size_t laidOutObjectCount() const { return layout_.nodeCount(); }

private:
    struct Pointer {
        int fingerId = 0;
        Vector2 pressPosition{0.0f};
        Vector2 position{0.0f};
        Ref<SceneObject> hovered;
        Ref<SceneObject> pressed;
        Ref<SceneObject> dragged;
        bool dragging = false;
        bool eligibleForClick = false;
    };

    void Route(Engine& engine, InputState& input);
    void Press(Pointer& pointer, const Touch& touch);
    void Move(Pointer& pointer, const Touch& touch);
    void Release(Pointer& pointer, const Touch& touch, bool canceled);
    void Hover(Pointer& pointer, SceneObject* now, const PointerEvent& event);
    PointerEvent MakeEvent(const Pointer& pointer, const Touch& touch, SceneObject* target) const;
    void UpdateScreen(Engine& engine);
    void Wheel(const InputState& input, float deltaTime);
    void EndWheel();
    void Keys(const InputState& input, InputField* focusedBefore);
    // True when a tap at the centre of the object's rectangle would reach it: drawn, and not
    // covered by anything that takes touches.
    bool Reachable(SceneObject& object) const;
    std::vector<InputField*> FieldsOnScreen() const;
    void PressShortcut(Button::KeyShortcut shortcut);

    Engine& engine_;
    DrawList drawList_;
    UiLayout layout_;
    std::vector<HitTarget> hits_;
    std::vector<Pointer> pointers_;
    Pointer hover_;
    Ref<SceneObject> wheelTarget_; // the scroll view the wheel moves; weak
    float wheelRest_ = 0.0f;
    Ref<SceneObject> selected_;
    Ref<InputField> focused_;
    MonospaceTextEngine fallbackText_;
    UiLayout::Screen screen_;
};

} // namespace velmoro
