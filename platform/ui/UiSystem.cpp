/*
 * Turns a frame's touches, hover, wheel and keys into calls on the UI objects under them, and runs
 * the layout pass that tells which objects those are. The Layout phase fills drawList_ and hits_;
 * the Input phase searches hits_ from its last entry backwards, so events go to what the latest
 * pass laid out. An event goes to the nearest object, from the one hit upwards, with an enabled
 * component for its kind. Finger state lives in pointers_ from press to release, while hover_
 * stands for the mouse. Selection, focus and wheel target are looked up afresh at each use, since
 * their objects can go away between frames.
 */
#include "UiSystem.h"

#include "platform/GuardedCall.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiGraphic.h"
#include "platform/ui/UiRect.h"

#include <algorithm>

namespace velmoro {

namespace {

// The default screen when the shell has not said: a phone in portrait.
constexpr Vector2 kDefaultScreen = theme::kFrameSize;

// True when at least one active, enabled component implements Receiver. A component takes part
// just by implementing the interface; a disabled one leaves the event to an ancestor.
template <class Receiver>
bool Takes(const SceneObject& object)
{
    for (std::size_t i = 0; i < object.componentCount(); ++i) {
        Component* component = object.GetComponentAt(i);
        if (component->IsActiveAndEnabled() && dynamic_cast<Receiver*>(component))
            return true;
    }
    return false;
}

// The object from `from` upwards that takes events of this kind.
template <class Receiver>
SceneObject* HandlerOf(SceneObject* from)
{
    // A null `from` yields null, so the result of ObjectAt can be passed in unchecked.
    for (SceneObject* at = from; at; at = at->parent())
        if (Takes<Receiver>(*at))
            return at;
    return nullptr;
}

// Calls every enabled receiver of the kind on `object`. Objects are removed only in the destroy
// phase, so the object outlives the calls; a component that a call disables is skipped.
template <class Receiver, class Call>
void Deliver(SceneObject* object, Call call)
{
    if (!object)
        return;
    // The receivers are gathered before the first call, so a handler that adds or removes
    // components cannot upset the loop. Disabled ones are gathered too: the enabled test comes
    // just before each call, so a component switched on by an earlier handler still gets the
    // event.
    std::vector<Ref<Component>> receivers;
    for (std::size_t i = 0; i < object->componentCount(); ++i) {
        Component* component = object->GetComponentAt(i);
        if (dynamic_cast<Receiver*>(component))
            receivers.emplace_back(component);
    }
    for (const Ref<Component>& ref : receivers) {
        Component* component = ref.get();
        if (!component || !component->IsActiveAndEnabled())
            continue;
        // The list holds plain components, hence the second cast; it succeeds because the first
        // loop kept only those that implement Receiver.
        GuardedCall(
            [&] { call(*dynamic_cast<Receiver*>(component)); },
            [&] { return Log::Concat("a UI event handler of ", component->TypeName(), " on ", object->Path()); });
    }
}

// The colour of the page: the first opaque flat quad that covers the whole screen, or white.
// What lies beside the screen (a window wider than the phone) takes it too.
Color PageBackground(const DrawList& list, Vector2 screen)
{
    for (const DrawItem& item : list.items) {
        const DrawQuad& q = item.quad;
        // The edges have half a pixel of slack for rounded layout: on a screen 400 wide, a quad
        // from x 0.4 to 399.6 still counts as covering it. Textured, rounded, outlined or clipped
        // quads are passed over, as they may not show one flat colour everywhere.
        if (item.kind == DrawItem::Kind::Quad && !q.texture && !item.clipped && q.color.a >= 0.999f &&
            q.cornerRadius <= 0.0f && q.outlineWidth <= 0.0f && q.rect.x <= 0.5f && q.rect.y <= 0.5f &&
            q.rect.xMax() >= screen.x - 0.5f && q.rect.yMax() >= screen.y - 0.5f)
            return {q.color.r, q.color.g, q.color.b, 1.0f};
    }
    return Color::White();
}

} // namespace

UiSystem::UiSystem(Engine& engine) : engine_(engine)
{
    // Registered for two phases; RunPhase tells them apart.
    engine.AddSystem(FramePhase::Input, *this);
    engine.AddSystem(FramePhase::Layout, *this);
    engine.services().Set<UiSystem>(this);
}

UiSystem::~UiSystem()
{
    engine_.RemoveSystem(*this);
    // The service entry is cleared only while it still points here, so a UiSystem set later keeps
    // its place.
    if (engine_.services().TryGet<UiSystem>() == this)
        engine_.services().Set<UiSystem>(nullptr);
}

TextEngine& UiSystem::textEngine()
{
    // Looked up on each call, so a text engine installed after construction is used from the next
    // layout on.
    if (TextEngine* installed = engine_.services().TryGet<TextEngine>())
        return *installed;
    return fallbackText_;
}

void UiSystem::UpdateScreen(Engine& engine)
{
    // Without an InputState, or with a size or density that is not positive, defaults step in. The
    // default size is in points: at 2 pixels per point both its sides double.
    InputState* input = engine.services().TryGet<InputState>();
    screen_.pixelsPerPoint = input && input->pixelsPerPoint > 0.0f ? input->pixelsPerPoint : 1.0f;
    if (input && input->screenSize.x > 0.0f && input->screenSize.y > 0.0f)
        screen_.size = input->screenSize;
    else
        screen_.size = kDefaultScreen * screen_.pixelsPerPoint;
}

void UiSystem::RunPhase(FramePhase phase, Engine& engine)
{
    if (phase == FramePhase::Input) {
        if (InputState* input = engine.services().TryGet<InputState>())
            Route(engine, *input);
    } else if (phase == FramePhase::Layout) {
        // The order matters: layout needs the current screen size, and the background colour is
        // read from the draw list that this very pass has filled.
        UpdateScreen(engine);
        layout_.Run(engine, screen_, textEngine(), static_cast<float>(engine.deltaTime()), drawList_, hits_);
        drawList_.clearColor = PageBackground(drawList_, screen_.size);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

std::optional<Rect> UiSystem::ScreenRect(const SceneObject& object) const
{
    const UiRect* rect = object.GetComponent<UiRect>();
    // A UiRect keeps its old rectangle when a pass no longer visits it, so only one stamped with
    // the latest pass counts. The test for 0 covers the time before the first pass, when a fresh
    // rect's 0 would equal the pass number.
    if (!rect || rect->layoutPass() != layout_.pass() || layout_.pass() == 0)
        return std::nullopt;
    return rect->screenRect();
}

bool UiSystem::IsDrawn(const SceneObject& object) const
{
    // The drawn flag dates from the last pass; activeInHierarchy is asked as well because the
    // object may have been switched off since.
    const UiRect* rect = object.GetComponent<UiRect>();
    return rect && layout_.pass() > 0 && rect->layoutPass() == layout_.pass() && rect->drawn() &&
        object.activeInHierarchy();
}

SceneObject* UiSystem::ObjectAt(Vector2 pixel) const
{
    // Targets lie in drawing order, so the search runs backwards: of two overlapping targets, the
    // one drawn later wins. Liveness, enabled state and raycastTarget are checked now rather than
    // taken from the pass, since handlers may have changed them.
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        UiGraphic* graphic = it->graphic.get();
        SceneObject* object = it->object.get();
        if (!graphic || !object || !graphic->IsActiveAndEnabled() || !graphic->raycastTarget)
            continue;
        if (it->rect.Contains(pixel))
            return object;
    }
    return nullptr;
}

std::optional<Rect> UiSystem::TouchAreaAt(Vector2 pixel) const
{
    // The result is the rectangle of the nearest object that takes drags or the wheel, not of the
    // object touched. The search stops at that object even if it has no rectangle from the last
    // pass; the answer is then empty.
    for (SceneObject* at = ObjectAt(pixel); at; at = at->parent())
        if (Takes<DragReceiver>(*at) || Takes<ScrollWheelReceiver>(*at))
            return ScreenRect(*at);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Selection and focus

void UiSystem::SetSelected(SceneObject* object)
{
    SceneObject* previous = selected_.get();
    if (previous == object)
        return;
    // Stored before the handlers run, so one that asks for the same selection again returns at
    // once instead of recursing.
    selected_ = object;
    auto notify = [](SceneObject* at, bool select) {
        if (!at)
            return;
        for (Control* control : at->GetComponents<Control>()) {
            if (select)
                control->OnSelect();
            else
                control->OnDeselect();
        }
    };
    notify(previous, false);
    // A deselect handler may have chosen another selection already.
    if (selected_.get() == object)
        notify(object, true);
}

void UiSystem::SetFocusedField(InputField* field)
{
    InputField* previous = focused_.get();
    if (previous == field)
        return;
    // Changed before the old field is deactivated, so whatever that sets off already sees the new
    // focus. A field that has given up its focus by itself is not deactivated again.
    focused_ = field;
    if (previous && previous->isFocused())
        previous->DeactivateInputField();
}

// ---------------------------------------------------------------------------------------------
// Routing

PointerEvent UiSystem::MakeEvent(const Pointer& pointer, const Touch& touch, SceneObject* target) const
{
    // The press position comes from the tracked pointer, the rest from the current touch; during a
    // drag the two positions differ.
    PointerEvent event;
    event.fingerId = touch.fingerId;
    event.position = touch.position;
    event.delta = touch.deltaPosition;
    event.pressPosition = pointer.pressPosition;
    event.target = target;
    return event;
}

void UiSystem::Route(Engine& engine, InputState& input)
{
    // Refreshed here too, because the drag threshold in Move depends on this frame's pixels per
    // point.
    UpdateScreen(engine);
    // Hover first: in the frame of a press it leaves, so the finger's own enter holds.
    {
        // The mouse is passed on as a touch with the reserved finger id kHoverFinger. With no
        // hover position the target is null, so Hover only sends exits and the zero position hits
        // nothing.
        Touch at;
        at.fingerId = kHoverFinger;
        at.position = input.hoverPosition.value_or(Vector2(0.0f));
        SceneObject* under = input.hoverPosition ? ObjectAt(at.position) : nullptr;
        Hover(hover_, under, MakeEvent(hover_, at, under));
        hover_.position = at.position;
    }
    for (const Touch& touch : input.touches) {
        auto it = std::find_if(pointers_.begin(), pointers_.end(),
                               [&](const Pointer& p) { return p.fingerId == touch.fingerId; });
        // An untracked finger counts as a new press whatever its phase, so one first seen as
        // moving still gets its pointer-down.
        if (touch.phase == TouchPhase::Began || it == pointers_.end()) {
            if (it != pointers_.end()) {
                // A new press of a finger we still track: its release was lost.
                Release(*it, touch, true);
                pointers_.erase(it);
            }
            // Reached for an untracked finger that is already gone: there is nothing to release,
            // and no press or click is made up for it.
            if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled)
                continue;
            // Press works on a local pointer that joins pointers_ afterwards, so no element of the
            // vector is held while its handlers run.
            Pointer pointer;
            pointer.fingerId = touch.fingerId;
            Press(pointer, touch);
            pointers_.push_back(std::move(pointer));
            continue;
        }
        if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled) {
            Release(*it, touch, touch.phase == TouchPhase::Canceled);
            pointers_.erase(it);
            continue;
        }
        Move(*it, touch);
    }
    Wheel(input, static_cast<float>(engine.deltaTime()));
    // Noted before the field handles the keyboard, since that may end the editing; Keys must still
    // know which field an Enter came from.
    InputField* field = focused_.get();
    if (field && !(field->isFocused() && field->IsActiveAndEnabled()))
        field = nullptr;
    if (field)
        field->ProcessKeyboard(input);
    Keys(input, field);
}

// ---------------------------------------------------------------------------------------------
// Wheel

void UiSystem::Wheel(const InputState& input, float deltaTime)
{
    // A wheel has no release, so a burst counts as over once kWheelRest seconds pass without a
    // turn. The rest time grows only while a target is alive.
    if (input.wheel == Vector2(0.0f)) {
        if (wheelTarget_.get() && (wheelRest_ += deltaTime) >= kWheelRest)
            EndWheel();
        return;
    }
    SceneObject* hit = ObjectAt(input.wheelPosition);
    // An enabled wheel receiver between the hit object and the nearest object with a ScrollView
    // gets the wheel instead of the view. The climb stops at that view's object without asking it.
    // A view's running burst is ended first, as the wheel now belongs to something else.
    for (SceneObject* at = hit; at && at->GetComponents<ScrollView>().empty(); at = at->parent())
        if (Takes<ScrollWheelReceiver>(*at)) {
            EndWheel();
            Touch touch;
            touch.fingerId = kHoverFinger;
            touch.position = input.wheelPosition;
            PointerEvent event = MakeEvent(hover_, touch, hit);
            Deliver<ScrollWheelReceiver>(at, [&](ScrollWheelReceiver& r) { r.OnScrollWheel(event, input.wheel); });
            return;
        }
    // The axis the wheel mostly turns on picks the view; the other part goes along with it.
    int axis = std::abs(input.wheel.y) >= std::abs(input.wheel.x) ? 1 : 0;
    // The nearest view with room to move on the axis; else the nearest that scrolls on it at
    // all, which does not move but hears the end of the burst (a short paged list loads on).
    ScrollView* view = nullptr;
    ScrollView* still = nullptr;
    // With a wheel of (2, -5) the axis is 1, so only views that scroll vertically are considered.
    // A view at its limit or held by a finger is passed over, letting an outer one take the turn.
    for (SceneObject* at = hit; at && !view; at = at->parent())
        for (ScrollView* candidate : at->GetComponents<ScrollView>()) {
            bool onAxis = axis == 0 ? candidate->horizontal : candidate->vertical;
            if (!candidate->IsActiveAndEnabled() || candidate->isDragging() || !onAxis)
                continue;
            if (candidate->CanScroll(axis)) {
                view = candidate;
                break;
            }
            if (!still)
                still = candidate;
        }
    if (!view)
        view = still;
    if (!view)
        return;
    // Moving on to another view closes the burst of the previous one first, so each view hears its
    // own end.
    if (wheelTarget_.get() && wheelTarget_.get() != &view->object())
        EndWheel();
    wheelTarget_ = &view->object();
    wheelRest_ = 0.0f;
    view->Scroll(input.wheel);
}

void UiSystem::EndWheel()
{
    // The target is cleared before any handler runs, so a handler that leads back here finds
    // nothing left to end.
    SceneObject* target = wheelTarget_.get();
    wheelTarget_ = nullptr;
    wheelRest_ = 0.0f;
    if (!target)
        return;
    // A finger that took the view over ends the drag itself.
    for (ScrollView* view : target->GetComponents<ScrollView>())
        if (view->isDragging())
            return;
    // The burst ends as a drag does, with OnEndDrag, so a receiver needs no separate case for the
    // wheel.
    Touch at;
    at.fingerId = kHoverFinger;
    at.position = hover_.position;
    at.phase = TouchPhase::Ended;
    PointerEvent event = MakeEvent(hover_, at, target);
    Deliver<EndDragReceiver>(target, [&](EndDragReceiver& r) { r.OnEndDrag(event); });
}

// ---------------------------------------------------------------------------------------------
// Keys

bool UiSystem::Reachable(SceneObject& object) const
{
    // Tells whether a tap on the middle of the object's visible part would click it. A button 200
    // wide of which the clip leaves the left 100 is probed 50 from its left edge. A label on the
    // button does no harm, since the handler is searched upwards, but a panel lying over that
    // point makes it unreachable.
    if (!IsDrawn(object))
        return false;
    // Not null here: IsDrawn is false for an object without a UiRect.
    const UiRect* rect = object.GetComponent<UiRect>();
    Rect r = rect->screenRect();
    if (rect->clipped())
        r = r.Intersect(rect->clipRect());
    if (r.width <= 0.0f || r.height <= 0.0f)
        return false;
    SceneObject* hit = ObjectAt({r.x + r.width * 0.5f, r.y + r.height * 0.5f});
    return HandlerOf<PointerClickReceiver>(hit) == &object;
}

std::vector<InputField*> UiSystem::FieldsOnScreen() const
{
    // The fields come in drawing order, which is also the order Tab follows. One object may own
    // several hit targets, so repeats are dropped.
    std::vector<InputField*> fields;
    for (const HitTarget& target : hits_) {
        SceneObject* object = target.object.get();
        InputField* field = object ? object->GetComponent<InputField>() : nullptr;
        if (field && field->IsActiveAndEnabled() && field->IsInteractable() &&
            std::find(fields.begin(), fields.end(), field) == fields.end() && Reachable(*object))
            fields.push_back(field);
    }
    return fields;
}

void UiSystem::PressShortcut(Button::KeyShortcut wanted)
{
    // Runs from the topmost target down and presses one button at most, so of two reachable
    // buttons with the same shortcut the one drawn last answers.
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        SceneObject* object = HandlerOf<PointerClickReceiver>(it->object.get());
        Button* button = object ? object->GetComponent<Button>() : nullptr;
        if (button && button->shortcut == wanted && button->IsActiveAndEnabled() && button->IsInteractable() &&
            Reachable(*object)) {
            button->Press();
            return;
        }
    }
}

void UiSystem::Keys(const InputState& input, InputField* focusedBefore)
{
    for (const KeyPress& press : input.keys) {
        switch (press.key) {
        case Key::Tab: {
            std::vector<InputField*> fields = FieldsOnScreen();
            if (fields.empty())
                break;
            auto count = static_cast<int>(fields.size());
            // With no focus, or a focused field that is not reachable, the search ends at end():
            // Tab then takes the first field and Shift+Tab the last. Otherwise the step wraps: of
            // three fields, Tab from index 2 gives (2 + 1) % 3 = 0, and Shift+Tab from 0 gives (0
            // + 2) % 3 = 2. Adding count - 1 instead of subtracting 1 keeps the remainder from
            // going negative.
            auto at = std::find(fields.begin(), fields.end(), focused_.get());
            int next = at == fields.end()
                ? (press.shift ? count - 1 : 0)
                : (static_cast<int>(at - fields.begin()) + (press.shift ? count - 1 : 1)) % count;
            fields[static_cast<std::size_t>(next)]->ActivateInputField();
            break;
        }
        case Key::Enter: {
            // Decided by the field focused before it handled the keyboard, not by focused_, which
            // may have been cleared by this same Enter.
            if (!focusedBefore) {
                PressShortcut(Button::KeyShortcut::Confirm);
                break;
            }
            // The field has finished editing; the form goes on from it.
            SceneObject& field = focusedBefore->object();
            SceneObject* form = field.parent();
            if (!form)
                break;
            bool after = false;
            // Only later children of the same parent are tried, in child order, and the first
            // usable one ends the search: a field takes the focus, a button is pressed.
            // Unreachable or non-interactable siblings are skipped; if none fits, nothing happens.
            for (std::size_t i = 0; i < form->childCount(); ++i) {
                SceneObject* sibling = form->GetChild(i);
                if (sibling == &field) {
                    after = true;
                    continue;
                }
                if (!after || !Reachable(*sibling))
                    continue;
                if (InputField* next = sibling->GetComponent<InputField>(); next && next->IsInteractable()) {
                    next->ActivateInputField();
                    break;
                }
                if (Button* button = sibling->GetComponent<Button>(); button && button->IsInteractable()) {
                    button->Press();
                    break;
                }
            }
            focusedBefore = nullptr; // a second Enter in the frame is one without a field
            break;
        }
        case Key::Escape:
            // One Escape both leaves the field and presses the Back button, if there is one.
            // Clearing focusedBefore makes a later Enter in the same frame a Confirm.
            if (InputField* field = focused_.get())
                field->DeactivateInputField();
            focusedBefore = nullptr;
            PressShortcut(Button::KeyShortcut::Back);
            break;
        default: break;
        }
    }
}

void UiSystem::Hover(Pointer& pointer, SceneObject* now, const PointerEvent& event)
{
    // Moving from a button's label to its icon exits the label and enters the icon, while the
    // button, their common ancestor, hears nothing. If the object hovered before is gone, there is
    // no chain left to exit.
    SceneObject* before = pointer.hovered.get();
    if (before == now)
        return;
    // The deepest object that both chains share stays entered.
    SceneObject* common = nullptr;
    for (SceneObject* a = before; a && !common; a = a->parent())
        for (SceneObject* b = now; b; b = b->parent())
            if (a == b) {
                common = a;
                break;
            }
    for (SceneObject* at = before; at && at != common; at = at->parent())
        Deliver<PointerExitReceiver>(at, [&](PointerExitReceiver& r) { r.OnPointerExit(event); });
    // Set between the exits and the enters; both run from the deepest object upwards and stop
    // below the common one. With no common object, both chains run to their roots.
    pointer.hovered = now;
    for (SceneObject* at = now; at && at != common; at = at->parent())
        Deliver<PointerEnterReceiver>(at, [&](PointerEnterReceiver& r) { r.OnPointerEnter(event); });
}

void UiSystem::Press(Pointer& pointer, const Touch& touch)
{
    // Handlers are called in a fixed order: enter, pointer-down, then the notice of a possible
    // drag.
    pointer.pressPosition = touch.position;
    pointer.position = touch.position;
    SceneObject* hit = ObjectAt(touch.position);
    PointerEvent event = MakeEvent(pointer, touch, hit);
    Hover(pointer, hit, event);

    // Touching anything but the selected control clears the selection; a control pressed
    // selects itself in its pointer-down handler.
    if (HandlerOf<Control>(hit) != selected_.get())
        SetSelected(nullptr);

    // Falls back to the nearest click handler when nothing takes pointer-down, so an object that
    // only handles clicks can still be clicked on release.
    SceneObject* pressed = HandlerOf<PointerDownReceiver>(hit);
    Deliver<PointerDownReceiver>(pressed, [&](PointerDownReceiver& r) { r.OnPointerDown(event); });
    if (!pressed)
        pressed = HandlerOf<PointerClickReceiver>(hit);
    pointer.pressed = pressed;
    pointer.eligibleForClick = true;

    // Searched separately from the pressed object: a finger on a button inside a scroll view
    // presses the one and may later drag the other.
    SceneObject* dragged = HandlerOf<DragReceiver>(hit);
    pointer.dragged = dragged;
    pointer.dragging = false;
    Deliver<DragReceiver>(dragged, [&](DragReceiver& r) { r.OnInitializePotentialDrag(event); });
}

void UiSystem::Move(Pointer& pointer, const Touch& touch)
{
    pointer.position = touch.position;
    SceneObject* hit = ObjectAt(touch.position);
    PointerEvent event = MakeEvent(pointer, touch, hit);
    Hover(pointer, hit, event);

    SceneObject* dragged = pointer.dragged.get();
    if (!dragged)
        return;
    if (!pointer.dragging) {
        // Squared lengths are compared, which spares a root. With a threshold of 10 points at 2
        // pixels per point the limit is 20 pixels: a move of (12, 16) gives 400, not below 400,
        // and starts the drag.
        float threshold = dragThreshold * screen_.pixelsPerPoint;
        Vector2 moved = touch.position - pointer.pressPosition;
        if (glm::dot(moved, moved) < threshold * threshold)
            return;
        // Another finger already drags this object: one drag at a time.
        for (const Pointer& other : pointers_)
            if (&other != &pointer && other.dragging && other.dragged.get() == dragged)
                return;
        SceneObject* pressed = pointer.pressed.get();
        // When the drag belongs to another object, the pressed one gets its pointer-up now.
        // Clearing `pressed` keeps Release from sending a second one, as Deliver ignores null. An
        // object that is both pressed and dragged stays pressed until the finger lifts.
        if (pressed && pressed != dragged) {
            Deliver<PointerUpReceiver>(pressed, [&](PointerUpReceiver& r) { r.OnPointerUp(event); });
            pointer.pressed = nullptr;
        }
        // Stays false until the next press, so dragging away and back does not end in a click.
        pointer.eligibleForClick = false;
        pointer.dragging = true;
        Deliver<BeginDragReceiver>(dragged, [&](BeginDragReceiver& r) { r.OnBeginDrag(event); });
    }
    // The move that starts a drag delivers OnBeginDrag and OnDrag in turn, so the distance covered
    // up to the threshold is not lost.
    Deliver<DragReceiver>(dragged, [&](DragReceiver& r) { r.OnDrag(event); });
}

// Sends pointer-up, click, end of drag and exits, in that order. A canceled touch skips just the
// click: the pressed and the dragged object still hear their ends and can reset themselves.
void UiSystem::Release(Pointer& pointer, const Touch& touch, bool canceled)
{
    pointer.position = touch.position;
    SceneObject* hit = ObjectAt(touch.position);
    PointerEvent event = MakeEvent(pointer, touch, hit);
    SceneObject* pressed = pointer.pressed.get();
    Deliver<PointerUpReceiver>(pressed, [&](PointerUpReceiver& r) { r.OnPointerUp(event); });
    // The click needs the finger to lift over something whose nearest click handler is the pressed
    // object; lifting over another child of the same button still counts.
    if (!canceled && pointer.eligibleForClick && pressed && HandlerOf<PointerClickReceiver>(hit) == pressed)
        Deliver<PointerClickReceiver>(pressed, [&](PointerClickReceiver& r) { r.OnPointerClick(event); });
    if (pointer.dragging)
        Deliver<EndDragReceiver>(pointer.dragged.get(), [&](EndDragReceiver& r) { r.OnEndDrag(event); });
    pointer.pressed = nullptr;
    pointer.dragged = nullptr;
    pointer.dragging = false;
    // A lifted finger hovers over nothing. Its exits may have cleared what the mouse still
    // hovers: the mouse enters afresh in the next frame.
    Hover(pointer, nullptr, event);
    Hover(hover_, nullptr, event);
}

} // namespace velmoro
