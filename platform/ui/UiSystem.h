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
//   - Tab, Shift+Tab, the arrows and Space move and work the keyboard's focus (below);
//   - Enter in a field moves on to the next field of its form (the fields that share its
//     parent); in the form's last field it presses the form's button, the first button after
//     that field among its siblings. With no field focused, Enter works the focused control
//     while its ring shows, else it presses the topmost Confirm button on screen
//     (Button::KeyShortcut) that nothing covers;
//   - Escape (and Ctrl+W) takes the focus from a field and presses the topmost uncovered Back
//     button.
//
// Keyboard focus. Every control on screen can take the keyboard's focus: buttons, toggles and
// input fields that are drawn, interactable and not covered (FocusableControls), in drawing
// order, which is reading order. A control in a scroll view counts while its scroll view shows,
// even when it lies outside the viewport; focusing it scrolls it into view. So a pop-up or a
// sheet, which covers everything under it, holds the focus inside itself.
//   - Tab and Shift+Tab move the focus to the next or previous control, wrapping around; an
//     input field that takes it is activated for typing, and one that loses it finishes.
//   - The arrow keys move it to the nearest control that way within the grid or strip around
//     it (the nearest scroll view or layout group that holds another control that way); in a
//     text field they are the caret's. The first Tab or arrow after the focus moved by itself
//     while no ring showed shows the ring where the focus is.
//   - Enter and Space activate the focused control while its ring shows: a button is pressed,
//     a toggle flips, a field is activated. Enter in a field keeps its form behaviour above.
//   - The ring, a rounded outline in the accent colour, shows only after keyboard navigation;
//     a press of a finger or the mouse hides it and gives the focus (unseen) to the control
//     pressed, so Tab goes on from there.
//   - When the focused control goes (hidden, removed, covered), the focus moves to the first
//     control that came on screen since it was given: the pop-up's action button first if a
//     pop-up came, else the first control of the page that opened. A control that is only
//     covered is remembered, and the focus goes back to it once it is uncovered (the pop-up
//     closed, the list slid away), if it is still there. A button activated from the keyboard
//     that opens a page in place of another (the bottom menu) also moves the focus to that
//     page's first control.

#include "platform/DrawList.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/TextEngine.h"
#include "platform/ui/AccessibleTreeBuilder.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/UiLayout.h"
#include "platform/ui/UiNode.h"

#include <optional>
#include <utility>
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

    // The control that has the keyboard's focus (weak: none once removed), and whether its
    // ring shows.
    SceneObject* focusedControl() const { return focus_.get(); }
    bool focusVisible() const { return focusVisible_; }
    // The controls that can take the focus, in reading order, as of the last layout pass.
    std::vector<SceneObject*> FocusableControls() const;
    // Layout passes that found the focusable controls unchanged without searching for them.
    std::uint64_t focusSearchesSkipped() const { return focusSearchesSkipped_; }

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
    // What a tap at the centre of the object's visible part reaches; none when the object is not
    // drawn or nothing of it shows.
    SceneObject* HitAtCentreOf(SceneObject& object) const;
    // True when a tap at the centre of the object's rectangle would reach it: drawn, and not
    // covered by anything that takes touches.
    bool Reachable(SceneObject& object) const;
    // True when the object is drawn and something else, not a part of it, takes a tap at its
    // middle: what came over it.
    bool Covered(SceneObject& object) const;
    void PressShortcut(Button::KeyShortcut shortcut);

    // Whether a scroll view (by its node) shows, uncovered, for the scroll views met in a pass.
    using ScrollViewsShown = std::vector<std::pair<int, bool>>;
    bool Focusable(const UiNodes& nodes, int index, ScrollViewsShown& shown) const;
    bool CanFocus(const SceneObject* object) const;
    // Gives the focus to `object` (none clears it); `byKeys` shows the ring and scrolls it into
    // view.
    void Focus(SceneObject* object, bool byKeys);
    // Moves the focus by itself (a page opened or closed); the ring shows if it showed.
    void PlaceFocus(SceneObject* object);
    void MoveFocus(int step);
    void MoveFocusToward(Vector2 direction);
    void Activate(SceneObject& object);
    void ScrollIntoView(SceneObject& object);
    // After the layout pass: the focusable controls, the focus that went, the ring.
    void UpdateFocus();
    // The focusable controls of this pass; searched again only when what the search reads
    // changed since the last pass (FocusInputs). True when it searched, the last pass's set
    // then moved into `before`.
    bool FindFocusable(std::vector<const SceneObject*>& before);
    std::uint64_t FocusInputs() const;
    void PaintFocusRing();
    // The accessibility publisher's part: its snapshot after the layout pass, while a reader
    // may look, and what readers asked for, in the input phase.
    void PublishAccessibleTree();
    void TakeAccessibleRequests();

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
    Ref<SceneObject> focus_; // the keyboard's focus; weak
    bool focusVisible_ = false;
    std::vector<Ref<SceneObject>> focusable_; // weak; as of the last layout pass, in order
    std::vector<const SceneObject*> focusableSet_; // the same by address, sorted: membership only
    std::uint64_t focusInputs_ = 0; // what the last search read, folded (FocusInputs)
    bool focusSearched_ = false;
    std::uint64_t focusSearchesSkipped_ = 0;
    // The controls on screen when the focus was last given: what came since is new.
    std::vector<const SceneObject*> focusGivenAmong_; // by address, sorted: membership only
    // Controls that lost the focus to what covered them, the last on top; weak. One that
    // opened a page in its place counts once the page has covered it, within `grace` frames.
    struct Opener {
        Ref<SceneObject> control;
        bool covered = false;
        int grace = 0;
    };
    std::vector<Opener> openers_;
    // Frames left in which a page opened by a keyboard activation takes the focus, and the
    // controls on screen at the activation.
    int openWatch_ = 0;
    static constexpr int kOpenWatchFrames = 30;
    static constexpr std::size_t kMaxOpeners = 8;
    bool focusPlaced_ = false; // the focus moved by itself, unseen: the first Tab shows it there
    bool focusAuto_ = false; // the focus was moved by the toolkit, not by the user
    bool focusHeld_ = false; // the focus was on a focusable control after the last pass
    std::vector<const SceneObject*> activatedAmong_; // by address, sorted: membership only
    Ref<SceneObject> activated_; // the button last activated from the keyboard; weak
    AccessibleTreeBuilder accessible_;
    MonospaceTextEngine fallbackText_;
    UiLayout::Screen screen_;
};

} // namespace velmoro
