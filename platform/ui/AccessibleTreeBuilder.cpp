/*
 * Turns the nodes of one layout pass into a flat, index-linked tree for screen readers. Build
 * walks the nodes once with parents before children, settles a role for each, and then publishes
 * the node, folds its text into the name of the control above, or passes over it. What a node
 * learns about its surroundings is kept per index, so its children can read it later in the same
 * walk. KnownOf gives published objects their lasting ids and stamps them with the current serial,
 * and Find relies on those stamps to answer for the latest snapshot.
 */
#include "AccessibleTreeBuilder.h"

#include "platform/SceneObject.h"
#include "platform/ui/Accessible.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/TextLabel.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiNode.h"
#include "platform/ui/UiRect.h"

#include <algorithm>

namespace velmoro {

namespace {

namespace st = accessible_state;

// Roles whose name is the text of the labels inside them; those labels are not published.
bool TakesLabels(AccessibleRole role)
{
    // List items and tabs count here even when they are plain groups without a control, so their
    // labels are folded into their name as well.
    switch (role) {
    case AccessibleRole::PushButton:
    case AccessibleRole::ToggleButton:
    case AccessibleRole::Entry:
    case AccessibleRole::PasswordText:
    case AccessibleRole::ListItem:
    case AccessibleRole::PageTab: return true;
    default: return false;
    }
}

// Counts UTF-8 characters rather than bytes by leaving out continuation bytes, whose top two bits
// are 10: "né" is three bytes but counts as 2.
int CharacterCount(const std::string& text)
{
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Empty text is dropped before the separator is added, so "Save", "" and "Draft" join to "Save,
// Draft".
void AppendName(std::string& name, const std::string& text)
{
    if (text.empty())
        return;
    if (!name.empty())
        name += ", ";
    name += text;
}

} // namespace

AccessibleTreeBuilder::Known& AccessibleTreeBuilder::KnownOf(const SceneObject& object)
{
    const AnchorPtr& anchor = object.anchor();
    // A new entry starts with id 0, which is never handed out because nextId_ starts at 1; that is
    // how the test below recognises it.
    Known& known = ids_[anchor.get()];
    // An anchor at the address of one that is gone is another object's.
    if (known.id == 0 || known.anchor.lock() != anchor) {
        known = Known{};
        known.anchor = anchor;
        known.id = nextId_++;
    }
    // Find and the clean-up at the end of Build both read this stamp. The clean-up runs at every
    // 64th serial and drops entries more than 64 behind: at serial 128 a stamp of 60 goes, while
    // one of 64 stays until 192.
    known.seen = serial_;
    if (known.path.empty() || known.parent != object.parent() || known.name != object.name()) {
        known.path = object.Path();
        known.name = object.name();
        known.parent = object.parent();
    }
    return known;
}

SceneObject* AccessibleTreeBuilder::Find(std::uint64_t id) const
{
    // Readers ask rarely: a look through what the last snapshot had.
    for (const auto& [address, known] : ids_)
        if (known.id == id && known.seen == serial_) {
            AnchorPtr anchor = known.anchor.lock();
            // The cast gives null both for an anchor without a target and for a target that is not
            // a scene object.
            return anchor ? dynamic_cast<SceneObject*>(anchor->target) : nullptr;
        }
    return nullptr;
}

AccessibleTree AccessibleTreeBuilder::Build(const View& view)
{
    // Must come before the walk, so that the stamps KnownOf sets belong to this snapshot.
    ++serial_;
    AccessibleTree tree;
    tree.serial = serial_;
    AccessibleNode frame;
    frame.role = AccessibleRole::Frame;
    frame.name = "Velmoro";
    // The largest 64-bit value keeps the frame apart from object ids, which count up from 1. It
    // has no entry in ids_, so Find returns null for it.
    frame.id = ~std::uint64_t{0};
    frame.states = st::kEnabled | st::kVisible | st::kShowing;
    frame.bounds = {0, 0, view.screenSize.x, view.screenSize.y};
    tree.nodes.push_back(std::move(frame));

    const UiNodes& nodes = view.nodes;
    // For each node: the published node it belongs under, and whether a scroll view around it
    // shows (so that it counts even when scrolled out of the viewport).
    struct Place {
        int published = 0;
        bool inShownScroll = false;
        bool named = false; // the published node's name came from the scene
    };
    std::vector<Place> places(static_cast<std::size_t>(nodes.size()));
    // Appending can move the whole node vector, so nodes refer to each other by index, and a
    // reference into tree.nodes must not be used after this call.
    auto publish = [&](int parent, AccessibleNode node) {
        node.parent = parent;
        auto index = static_cast<int>(tree.nodes.size());
        tree.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
        tree.nodes.push_back(std::move(node));
        return index;
    };

    // The step is taken in the body because a hidden object jumps past its whole subtree. The
    // places skipped that way keep their defaults, and nothing reads them, since only descendants
    // would.
    for (int i = 0; i < nodes.size();) {
        const UiNode& node = nodes[i];
        Place place;
        bool parentNamed = false;
        if (node.parent >= 0) {
            const Place& above = places[static_cast<std::size_t>(node.parent)];
            const UiNode& parentNode = nodes[node.parent];
            place.published = above.published;
            parentNamed = above.named;
            place.inShownScroll = above.inShownScroll || (parentNode.scroll && parentNode.rect->drawn());
        }
        const auto* info = node.object->GetComponent<Accessible>();
        if (info && info->hidden) {
            i = node.end;
            continue;
        }
        bool counts = node.rect->drawn() || place.inShownScroll;
        AccessibleNode& owner = tree.nodes[static_cast<std::size_t>(place.published)];
        bool ownerTakesLabels = place.published != 0 && TakesLabels(owner.role);

        // A role given by the scene wins; the kind of control decides only when there is none.
        std::optional<AccessibleRole> role = info ? info->role : std::nullopt;
        Control* control = node.control;
        auto* field = dynamic_cast<InputField*>(control);
        auto* toggle = dynamic_cast<Toggle*>(control);
        if (control && !role) {
            if (field)
                role = field->contentType == InputField::ContentType::Password ? AccessibleRole::PasswordText
                                                                               : AccessibleRole::Entry;
            else if (toggle)
                role = AccessibleRole::ToggleButton;
            else
                role = AccessibleRole::PushButton;
        }
        if (!role && node.label && !node.label->text().empty())
            role = AccessibleRole::Label;
        if (role == AccessibleRole::Image && !(info && !info->name.empty()))
            role.reset(); // a picture without a name is decoration
        if ((role == AccessibleRole::Label || role == AccessibleRole::Heading) && !control &&
            !(info && !info->name.empty()) && !(node.label && !node.label->text().empty()))
            role.reset(); // nothing to read yet

        if (!counts) {
            // Recorded even though the node is left out: a child may still be drawn itself, and it
            // finds its published ancestor through this entry.
            places[static_cast<std::size_t>(i)] = place;
            ++i;
            continue;
        }
        if (role && (*role == AccessibleRole::Label || *role == AccessibleRole::Heading) && !control &&
            ownerTakesLabels) {
            // A label inside a control names it.
            if (!parentNamed && node.label)
                AppendName(owner.name, node.label->text());
            places[static_cast<std::size_t>(i)] = place;
            ++i;
            continue;
        }
        if (role == AccessibleRole::Image && !control && ownerTakesLabels) {
            // A named picture inside a control names it while it shows: an icon-only button
            // whose icon changes with what it does.
            auto* image = node.object->GetComponent<RawImage>();
            // `info` cannot be null here: the Image role comes only from it, and an unnamed
            // picture has lost the role above. Being in a shown scroll view is not enough for a
            // picture, which must be drawn and, if it has a RawImage, be more than half opaque.
            if (!parentNamed && node.rect->drawn() && (!image || image->color.a > 0.5f))
                AppendName(owner.name, info->name);
            places[static_cast<std::size_t>(i)] = place;
            ++i;
            continue;
        }
        // Inside a control that takes labels, a group with a role is dropped too, and the controls
        // below it attach to the outer control.
        if (!role || (ownerTakesLabels && !control)) {
            places[static_cast<std::size_t>(i)] = place;
            ++i;
            continue;
        }

        AccessibleNode out;
        const Known& known = KnownOf(*node.object);
        out.id = known.id;
        out.role = *role;
        out.path = known.path;
        // A row scrolled out of its viewport gets kVisible without kShowing.
        out.states = st::kVisible | (node.rect->drawn() ? st::kShowing : 0u);
        const Rect& r = node.rect->screenRect();
        // Flips from a y that grows upwards to one measured from the top: on a screen 1080 high, a
        // rect at y 100 with height 50 gets 1080 - 150 = 930.
        out.bounds = {r.x, view.screenSize.y - (r.y + r.height), r.width, r.height};
        bool named = info && !info->name.empty();
        // The name for the on state is used only when `name` is set as well.
        if (named)
            out.name = toggle && toggle->isOn() && !info->nameWhenOn.empty() ? info->nameWhenOn : info->name;
        if (info)
            out.description = info->description;
        if (control) {
            if (control->IsInteractable())
                out.states |= st::kEnabled | st::kFocusable;
            if (view.focused == node.object)
                out.states |= st::kFocused;
        } else {
            out.states |= st::kEnabled;
        }
        if (toggle) {
            out.states |= st::kCheckable;
            if (toggle->isOn())
                out.states |= st::kChecked;
        }
        if (field) {
            out.states |= st::kEditable;
            if (field->contentType != InputField::ContentType::Password) {
                out.text = field->text();
                // The limit is in characters, not bytes: for "né" a caret of 3 becomes 2.
                out.caret = std::clamp(field->caretPosition(), 0, CharacterCount(out.text));
            }
            if (!named)
                if (SceneObject* placeholder = field->placeholder.get())
                    if (auto* label = placeholder->GetComponent<TextLabel>())
                        out.name = label->text();
            named = true; // the field's own labels show its text, not its name
        }
        if (!named && !control && node.label && !TakesLabels(out.role))
            out.name = node.label->text();
        if (out.role == AccessibleRole::Dialog || out.role == AccessibleRole::Alert)
            out.states |= st::kModal;
        // `owner` may dangle from here on. Descendants now attach to this node instead of the one
        // above it.
        place.published = publish(place.published, std::move(out));
        place.named = named;
        places[static_cast<std::size_t>(i)] = place;
        ++i;
    }

    // A dialog without a name of its own is named after its first label, as a reader
    // announces it when it comes.
    for (AccessibleNode& node : tree.nodes) {
        if ((node.role != AccessibleRole::Dialog && node.role != AccessibleRole::Alert) || !node.name.empty())
            continue;
        // Done after the walk, when the children and their names are complete. Only direct
        // children in the published tree are looked at, so a label inside a published panel of the
        // dialog does not name it.
        for (int child : node.children)
            if (const AccessibleNode& c = tree.nodes[static_cast<std::size_t>(child)];
                c.role == AccessibleRole::Label || c.role == AccessibleRole::Heading) {
                node.name = c.name;
                break;
            }
    }

    // Forget the objects that were in no snapshot for a while.
    if (serial_ % 64 == 0)
        for (auto it = ids_.begin(); it != ids_.end();)
            it = serial_ - it->second.seen > 64 ? ids_.erase(it) : std::next(it);
    return tree;
}

} // namespace velmoro
