#include "UiSystem.h"

#include "platform/Accessibility.h"
#include "platform/GuardedCall.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Theme.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiGraphic.h"
#include "platform/ui/UiRect.h"

#include <algorithm>
#include <bit>
#include <cstdint>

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
        TakeAccessibleRequests();
    } else if (phase == FramePhase::Layout) {
        UpdateScreen(engine);
        layout_.Run(engine, screen_, textEngine(), static_cast<float>(engine.deltaTime()), drawList_, hits_);
        drawList_.clearColor = PageBackground(drawList_, screen_.size);
        UpdateFocus();
        PaintFocusRing();
        PublishAccessibleTree();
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

SceneObject* UiSystem::HitAtCentreOf(SceneObject& object) const
{
    if (!IsDrawn(object))
        return nullptr;
    const UiRect* rect = object.GetComponent<UiRect>();
    Rect r = rect->screenRect();
    if (rect->clipped())
        r = r.Intersect(rect->clipRect());
    if (r.width <= 0.0f || r.height <= 0.0f)
        return nullptr;
    return ObjectAt({r.x + r.width * 0.5f, r.y + r.height * 0.5f});
}

bool UiSystem::Reachable(SceneObject& object) const
{
    SceneObject* hit = HitAtCentreOf(object);
    return hit && HandlerOf<PointerClickReceiver>(hit) == &object;
}

bool UiSystem::Covered(SceneObject& object) const
{
    SceneObject* hit = HitAtCentreOf(object);
    return hit && !hit->IsChildOf(object);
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
        case Key::Tab: MoveFocus(press.shift ? -1 : 1); break;
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down: {
            if (focusedBefore)
                break; // the caret's, in a text field
            Vector2 direction = press.key == Key::Left ? Vector2(-1, 0)
                : press.key == Key::Right              ? Vector2(1, 0)
                : press.key == Key::Up                 ? Vector2(0, 1)
                                                       : Vector2(0, -1);
            MoveFocusToward(direction);
            break;
        }
        case Key::Space:
            if (!focusedBefore && focusVisible_ && CanFocus(focus_.get()))
                Activate(*focus_.get());
            break;
        case Key::Enter: {
            if (!focusedBefore) {
                if (focusVisible_ && CanFocus(focus_.get()))
                    Activate(*focus_.get());
                else
                    PressShortcut(Button::KeyShortcut::Confirm);
                break;
            }
            // The field has finished editing; the form goes on from it.
            SceneObject& field = focusedBefore->object();
            SceneObject* form = field.parent();
            if (!form)
                break;
            bool after = false;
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
        case Key::Close:
            if (InputField* field = focused_.get())
                field->DeactivateInputField();
            focusedBefore = nullptr;
            PressShortcut(Button::KeyShortcut::Back);
            break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Keyboard focus

namespace {

Vector2 CentreOf(const Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

// Whether a sorted set of controls (by address) holds `object`; looks at the address only.
bool InSet(const std::vector<const SceneObject*>& set, const SceneObject* object)
{
    return object && std::binary_search(set.begin(), set.end(), object);
}

// Folds words into a running 64-bit number (a multiply and a rotate each).
struct Fold {
    std::uint64_t value = 0x9E3779B97F4A7C15ull;
    void Add(std::uint64_t word) { value = std::rotl((value ^ word) * 0xFF51AFD7ED558CCDull, 29); }
    void Add(const void* pointer) { Add(reinterpret_cast<std::uintptr_t>(pointer)); }
    void Add(const Rect& r)
    {
        Add(std::uint64_t{std::bit_cast<std::uint32_t>(r.x)} << 32 | std::bit_cast<std::uint32_t>(r.y));
        Add(std::uint64_t{std::bit_cast<std::uint32_t>(r.width)} << 32 | std::bit_cast<std::uint32_t>(r.height));
    }
};

} // namespace

std::uint64_t UiSystem::FocusInputs() const
{
    // Everything Focusable reads, and nothing more: the tree (each object and its parent, which
    // also fixes which scroll view holds a control), each control's interactable flag, whether
    // it is drawn and where, each scroll view's place and clip, and the hit targets, which say
    // what covers what.
    Fold fold;
    const UiNodes& nodes = layout_.nodes();
    fold.Add(layout_.treeFold());
    for (const UiNode& node : nodes.nodes) {
        if (!node.control && !node.scroll)
            continue;
        const UiRect& rect = *node.rect;
        fold.Add(node.control);
        fold.Add(std::uint64_t{node.control && node.control->IsInteractable()} << 2 | std::uint64_t{rect.drawn()} << 1 |
                 std::uint64_t{rect.clipped()});
        if (rect.drawn() || node.scroll) {
            fold.Add(rect.screenRect());
            if (rect.clipped())
                fold.Add(rect.clipRect());
        }
    }
    for (const HitTarget& hit : hits_) {
        const UiGraphic* graphic = hit.graphic.get();
        fold.Add(graphic);
        fold.Add(hit.object.get());
        fold.Add(std::uint64_t{graphic && graphic->IsActiveAndEnabled() && graphic->raycastTarget});
        fold.Add(hit.rect);
    }
    return fold.value;
}

bool UiSystem::Focusable(const UiNodes& nodes, int index, ScrollViewsShown& shown) const
{
    // The pass holds active objects only, and only the enabled controls.
    const UiNode& node = nodes[index];
    if (!node.control || !node.control->IsInteractable())
        return false;
    if (node.rect->drawn())
        return Reachable(*node.object);
    // Out of its scroll view's viewport, it counts while the scroll view itself shows and
    // nothing covers it: focusing it scrolls it in.
    for (int at = node.parent; at >= 0; at = nodes[at].parent) {
        if (!nodes[at].scroll)
            continue;
        auto known = std::find_if(shown.begin(), shown.end(), [&](const auto& entry) { return entry.first == at; });
        if (known != shown.end())
            return known->second;
        SceneObject& view = *nodes[at].object;
        bool showing = false;
        if (IsDrawn(view)) {
            const UiRect& rect = *nodes[at].rect;
            Rect r = rect.screenRect();
            if (rect.clipped())
                r = r.Intersect(rect.clipRect());
            SceneObject* hit = ObjectAt(CentreOf(r));
            showing = hit && hit->IsChildOf(view);
        }
        shown.emplace_back(at, showing);
        return showing;
    }
    return false;
}

bool UiSystem::CanFocus(const SceneObject* object) const
{
    // The address first: only a control of the last pass, alive, is looked at (an object made
    // since at a removed one's address was not laid out in that pass).
    if (!InSet(focusableSet_, object))
        return false;
    const UiRect* rect = object->GetComponent<UiRect>();
    return rect && rect->layoutPass() == layout_.pass();
}

std::vector<SceneObject*> UiSystem::FocusableControls() const
{
    std::vector<SceneObject*> out;
    for (const Ref<SceneObject>& ref : focusable_)
        if (SceneObject* object = ref.get())
            out.push_back(object);
    return out;
}

void UiSystem::Focus(SceneObject* object, bool byKeys)
{
    focus_ = object;
    focusGivenAmong_ = focusableSet_;
    focusPlaced_ = false;
    focusAuto_ = false;
    if (!object)
        return;
    if (!byKeys)
        return;
    focusVisible_ = true;
    ScrollIntoView(*object);
    InputField* field = object->GetComponent<InputField>();
    if (field)
        field->ActivateInputField();
    else if (InputField* typing = focused_.get())
        typing->DeactivateInputField();
}

void UiSystem::PlaceFocus(SceneObject* object)
{
    Focus(object, focusVisible_ && object);
    focusPlaced_ = object && !focusVisible_;
    focusAuto_ = object != nullptr;
    focusHeld_ = CanFocus(object);
}

void UiSystem::MoveFocus(int step)
{
    // A focus that moved by itself while no ring showed (a page opened under the mouse): the
    // first Tab shows it where it is, the first control of that page.
    if (step > 0 && focusPlaced_ && CanFocus(focus_.get())) {
        Focus(focus_.get(), true);
        return;
    }
    std::vector<SceneObject*> controls = FocusableControls();
    if (controls.empty())
        return;
    auto count = static_cast<int>(controls.size());
    auto at = std::find(controls.begin(), controls.end(), focus_.get());
    int next = at == controls.end() ? (step < 0 ? count - 1 : 0)
                                    : (static_cast<int>(at - controls.begin()) + step + count) % count;
    Focus(controls[static_cast<std::size_t>(next)], true);
}

void UiSystem::MoveFocusToward(Vector2 direction)
{
    SceneObject* from = focus_.get();
    if (!CanFocus(from) || focusPlaced_) {
        MoveFocus(1);
        return;
    }
    std::vector<SceneObject*> controls = FocusableControls();
    Vector2 centre = CentreOf(from->GetComponent<UiRect>()->screenRect());
    // The grid or strip around the control: the nearest scroll view or layout group that holds
    // a control that way, from the inside out.
    for (SceneObject* group = from->parent(); group; group = group->parent()) {
        if (group->GetComponents<ScrollView>().empty() && !group->GetComponent<LayoutGroup>())
            continue;
        SceneObject* best = nullptr;
        float bestScore = 0.0f;
        for (SceneObject* control : controls) {
            if (control == from || !control->IsChildOf(*group))
                continue;
            Vector2 delta = CentreOf(control->GetComponent<UiRect>()->screenRect()) - centre;
            float along = glm::dot(delta, direction);
            if (along < 1.0f)
                continue;
            float across = std::abs(delta.x * direction.y - delta.y * direction.x);
            float score = along + 2.0f * across;
            if (!best || score < bestScore) {
                best = control;
                bestScore = score;
            }
        }
        if (best) {
            Focus(best, true);
            return;
        }
    }
    focusVisible_ = true; // nothing that way: at least show where the focus is
}

void UiSystem::Activate(SceneObject& object)
{
    if (auto* field = object.GetComponent<InputField>()) {
        field->ActivateInputField();
    } else if (auto* toggle = object.GetComponent<Toggle>()) {
        toggle->OnPointerClick(PointerEvent{});
    } else if (auto* button = object.GetComponent<Button>()) {
        // What the button opens in place of the page around it takes the focus (UpdateFocus).
        openWatch_ = kOpenWatchFrames;
        activatedAmong_ = focusableSet_;
        activated_ = &object;
        button->Press();
    }
}

void UiSystem::ScrollIntoView(SceneObject& object)
{
    const UiRect* rect = object.GetComponent<UiRect>();
    if (!rect)
        return;
    for (SceneObject* at = object.parent(); at; at = at->parent())
        for (ScrollView* view : at->GetComponents<ScrollView>())
            if (view->ScrollToShow(rect->screenRect())) {
                // As after the wheel: once it rests, the view hears an end of drag (a paged
                // list loads on when the focus reached its end).
                if (wheelTarget_.get() && wheelTarget_.get() != at)
                    EndWheel();
                wheelTarget_ = at;
                wheelRest_ = 0.0f;
            }
}

bool UiSystem::FindFocusable(std::vector<const SceneObject*>& before)
{
    // A pass that reads the same as the last one finds the same controls, unless one of them
    // went and another came at its address (then its Ref reads none).
    const std::uint64_t inputs = FocusInputs();
    if (focusSearched_ && inputs == focusInputs_ &&
        std::all_of(focusable_.begin(), focusable_.end(), [](const Ref<SceneObject>& ref) { return ref.get(); })) {
        ++focusSearchesSkipped_;
        return false;
    }
    focusSearched_ = true;
    focusInputs_ = inputs;
    before = std::move(focusableSet_);
    focusable_.clear();
    focusableSet_.clear();
    ScrollViewsShown shown;
    const UiNodes& nodes = layout_.nodes();
    for (int i = 0; i < nodes.size(); ++i)
        if (Focusable(nodes, i, shown)) {
            focusable_.emplace_back(nodes[i].object);
            focusableSet_.push_back(nodes[i].object);
        }
    std::sort(focusableSet_.begin(), focusableSet_.end());
    return true;
}

void UiSystem::UpdateFocus()
{
    std::vector<const SceneObject*> before;
    const bool searched = FindFocusable(before);

    // A field focused by a tap or by code has the keyboard's focus too.
    if (InputField* field = focused_.get(); field && field->isFocused() && focus_.get() != &field->object()) {
        focus_ = &field->object();
        focusGivenAmong_ = searched ? before : focusableSet_;
        focusPlaced_ = false;
        focusAuto_ = false;
    }

    // The first control that is new since `among`, the action of a pop-up first.
    auto firstNew = [this](const std::vector<const SceneObject*>& among) -> SceneObject* {
        SceneObject* first = nullptr;
        for (const Ref<SceneObject>& ref : focusable_) {
            SceneObject* object = ref.get();
            if (!object || InSet(among, object))
                continue;
            if (Button* button = object->GetComponent<Button>();
                button && button->shortcut == Button::KeyShortcut::Confirm)
                return object;
            if (!first)
                first = object;
        }
        return first;
    };

    // Controls that a cover hid and that are gone since (removed, hidden) come back no more; a
    // control that opened a page and was not covered by it within a while is no opener.
    for (auto it = openers_.begin(); it != openers_.end();) {
        SceneObject* opener = it->control.get();
        if (opener && !it->covered && !CanFocus(opener))
            it->covered = true;
        bool keep = opener && opener->activeInHierarchy() && (it->covered || --it->grace > 0);
        it = keep ? it + 1 : openers_.erase(it);
    }
    SceneObject* focused = focus_.get();
    bool lost = focusHeld_ && !CanFocus(focused);
    // Uncovered again (the pop-up closed, the list slid away), a control takes the focus back,
    // unless the user has moved it on since. The topmost one that is back counts: those above
    // it went with what covered it (the rows of a list that slid away but stays, off screen).
    if (lost || !focused || focusAuto_)
        for (auto it = openers_.rbegin(); it != openers_.rend(); ++it) {
            SceneObject* opener = it->control.get();
            if (!it->covered || !CanFocus(opener))
                continue;
            openers_.erase(std::prev(it.base()), openers_.end());
            openWatch_ = 0;
            PlaceFocus(opener);
            return;
        }
    auto remember = [this](SceneObject* control, bool covered) {
        auto known =
            std::find_if(openers_.begin(), openers_.end(), [&](const Opener& o) { return o.control.get() == control; });
        if (known != openers_.end())
            openers_.erase(known);
        openers_.push_back({Ref<SceneObject>(control), covered, kOpenWatchFrames * 2});
        if (openers_.size() > kMaxOpeners)
            openers_.erase(openers_.begin());
    };
    if (lost) {
        openWatch_ = 0;
        SceneObject* next = firstNew(focusGivenAmong_);
        // Covered by what came, not hidden: it takes the focus back once uncovered. A control
        // still drawn whose middle shows a part of itself (a row sliding away, its picture
        // under the middle of what is left of it) is going, not covered.
        if (next && focused && focused->activeInHierarchy() && Covered(*focused))
            remember(focused, true);
        PlaceFocus(next);
    } else if (openWatch_ > 0) {
        --openWatch_;
        bool replaced = std::any_of(activatedAmong_.begin(), activatedAmong_.end(),
                                    [this](const SceneObject* was) { return !InSet(focusableSet_, was); });
        if (replaced)
            if (SceneObject* next = firstNew(activatedAmong_)) {
                openWatch_ = 0;
                // What opened the page, if the page covers it (a list sliding over its tile).
                if (SceneObject* opener = activated_.get(); opener && opener->activeInHierarchy())
                    remember(opener, !CanFocus(opener));
                PlaceFocus(next);
            }
    }
    focusHeld_ = CanFocus(focus_.get());
}

void UiSystem::PaintFocusRing()
{
    SceneObject* object = focus_.get();
    if (!focusVisible_ || !object || !CanFocus(object) || !IsDrawn(*object))
        return;
    const UiRect* rect = object->GetComponent<UiRect>();
    float ppp = screen_.pixelsPerPoint;
    float gap = 3.0f * ppp;
    Rect r = rect->screenRect();
    DrawQuad ring;
    ring.rect = {r.x - gap, r.y - gap, r.width + 2 * gap, r.height + 2 * gap};
    ring.color = theme::kAccent;
    ring.outlineWidth = 2.0f * ppp;
    float radius = 8.0f * ppp;
    if (const RawImage* image = object->GetComponent<RawImage>())
        radius = image->cornerRadius * rect->pixelScale().x;
    ring.cornerRadius = std::min(radius + gap, std::min(ring.rect.width, ring.rect.height) * 0.5f);
    // A white edge inside the accent keeps the ring plain on dark pictures as on the white page.
    DrawQuad halo = ring;
    halo.color = theme::kBackground;
    halo.outlineWidth = 4.0f * ppp;
    const Rect* clip = rect->clipped() ? &rect->clipRect() : nullptr;
    drawList_.AddQuad(halo, clip);
    drawList_.AddQuad(ring, clip);
}

// ---------------------------------------------------------------------------------------------
// Accessibility

void UiSystem::PublishAccessibleTree()
{
    AccessibilityPublisher* publisher = engine_.services().TryGet<AccessibilityPublisher>();
    if (!publisher || !publisher->Wanted())
        return;
    SceneObject* focused = focus_.get();
    if (!CanFocus(focused))
        focused = nullptr;
    publisher->Publish(accessible_.Build({layout_.nodes(), screen_.size, focused}));
}

void UiSystem::TakeAccessibleRequests()
{
    AccessibilityPublisher* publisher = engine_.services().TryGet<AccessibilityPublisher>();
    if (!publisher)
        return;
    for (const AccessibleRequest& request : publisher->TakeRequests()) {
        SceneObject* object = accessible_.Find(request.id);
        // Only what a person could reach with the keyboard: nothing covered, nothing disabled.
        if (!object || !CanFocus(object))
            continue;
        if (request.kind == AccessibleRequest::Kind::Focus)
            Focus(object, true);
        else
            Activate(*object);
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
    pointer.pressPosition = touch.position;
    pointer.position = touch.position;
    SceneObject* hit = ObjectAt(touch.position);
    PointerEvent event = MakeEvent(pointer, touch, hit);
    Hover(pointer, hit, event);

    // Touching anything but the selected control clears the selection; a control pressed
    // selects itself in its pointer-down handler.
    if (HandlerOf<Control>(hit) != selected_.get())
        SetSelected(nullptr);
    // A press hides the focus ring; the control pressed takes the focus, unseen.
    focusVisible_ = false;
    if (SceneObject* control = HandlerOf<Control>(hit)) {
        focus_ = control;
        focusGivenAmong_ = focusableSet_;
        focusPlaced_ = false;
        focusAuto_ = false;
        openWatch_ = 0;
    }

    SceneObject* pressed = HandlerOf<PointerDownReceiver>(hit);
    Deliver<PointerDownReceiver>(pressed, [&](PointerDownReceiver& r) { r.OnPointerDown(event); });
    if (!pressed)
        pressed = HandlerOf<PointerClickReceiver>(hit);
    pointer.pressed = pressed;
    pointer.eligibleForClick = true;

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
