#pragma once

// Builds the snapshot of the toolkit's controls that the accessibility publisher hands to
// screen readers (platform/Accessibility.h), from the nodes of a layout pass.
//
// What is published, under the frame (node 0), each under its nearest published ancestor:
//   - every enabled control: a button (push button), a toggle (toggle button, checkable), a
//     text field (entry, or password text whose text is left out); a button's or toggle's name
//     is the text of the labels inside it, unless the scene names it (Accessible), a field's
//     its placeholder's; controls inside a control are its children, its labels are not, and
//     a named picture inside it names it while the picture shows;
//   - every label that shows text outside a control, as a label or as the role the scene
//     gives it (a heading);
//   - the groups the scene gives a role (a list, a list item, a pop-up as an alert or dialog,
//     a panel), and the pictures the scene names;
//   - nothing under an object the scene marks hidden.
// An object counts while the layout pass drew it, or while it lies in a scroll view that shows
// (a row scrolled out of the viewport is still in the list, not showing).
//
// Ids stay the same for an object for as long as it lives, and are never given again.

#include "platform/Accessibility.h"
#include "platform/Object.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace velmoro {

class SceneObject;
class UiNodes;

class AccessibleTreeBuilder {
public:
    struct View {
        const UiNodes& nodes;
        Vector2 screenSize; // pixels
        const SceneObject* focused; // the keyboard's focus, or null
    };

    AccessibleTree Build(const View& view);
    // The object published under `id` in the last snapshot, if it is still alive.
    SceneObject* Find(std::uint64_t id) const;

private:
    struct Known {
        std::weak_ptr<Anchor> anchor;
        std::uint64_t id = 0;
        std::uint64_t seen = 0; // the snapshot that last had it
        // The scene path, made again when the object's name or parent changes (a parent that
        // is renamed in place keeps the old path here: paths are for finding, not for reading).
        std::string path;
        std::string name;
        const SceneObject* parent = nullptr;
    };
    Known& KnownOf(const SceneObject& object);

    std::unordered_map<const Anchor*, Known> ids_; // by the object's anchor
    std::uint64_t nextId_ = 1;
    std::uint64_t serial_ = 0;
};

} // namespace velmoro
