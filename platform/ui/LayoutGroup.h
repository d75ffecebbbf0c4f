#pragma once

// The base of the layout groups: a component that places the children of its object. Children
// are laid out in order; inactive ones and those whose size hint says ignoreLayout are left
// out. A group reports the size its children need (the bottom-up pass, which fitters and a
// parent's group read) and then places and sizes them in its rectangle (the top-down pass),
// one axis at a time, x first.

#include "platform/DrawList.h"
#include "platform/ui/UiComponent.h"

namespace velmoro {

class UiNodes;

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

class LayoutGroup : public UiComponent {
public:
    Padding padding;
    TextAlign childAlignment = TextAlign::UpperLeft;

    UiRole role() const override { return UiRole::LayoutGroup; }

    // Sets min, preferred and flexible size of node `self` on `axis` from its children's.
    virtual void CalculateLayout(int axis, UiNodes& nodes, int self) const = 0;
    // Places (and, where it controls them, sizes) the children on `axis`; the node's own size on
    // that axis is known.
    virtual void SetLayout(int axis, UiNodes& nodes, int self) const = 0;

protected:
    LayoutGroup() = default;
    LayoutGroup(const LayoutGroup&) = default;
    // Where content of `required` size (without padding) starts on `axis`, by childAlignment.
    float StartOffset(int axis, float available, float required) const;
    float AlignmentOnAxis(int axis) const;
};

} // namespace velmoro
