#pragma once

// What a screen reader should hear of an object where the toolkit cannot tell by itself. The
// toolkit publishes every control (a button with the text of its labels as its name, a toggle,
// a text field with its placeholder as its name) and every label that shows text; this
// component gives an icon-only control its name ("Back"), a toggle a name for each state ("Add
// to favorites", "Remove from favorites"), a label or a group its role (a heading, a list, a
// pop-up), a picture a name (unnamed pictures are decoration and not published), or takes an
// object with everything under it out (`hidden`). A named picture inside a control names the
// control while it shows (an icon-only button whose icon changes with what it does).

#include "platform/Accessibility.h"
#include "platform/Component.h"

#include <optional>
#include <string>

namespace velmoro {

class Accessible final : public Component {
public:
    Accessible() = default;
    explicit Accessible(std::string spokenName) : name(std::move(spokenName)) {}
    explicit Accessible(AccessibleRole givenRole, std::string spokenName = {})
        : role(givenRole),
          name(std::move(spokenName))
    {}

    std::optional<AccessibleRole> role; // none: the control's or the label's own
    std::string name; // empty: from the object's text
    std::string nameWhenOn; // a toggle's name while it is on; empty: `name` in both states
    std::string description;
    bool hidden = false; // the object and its subtree are not published
};

} // namespace velmoro
