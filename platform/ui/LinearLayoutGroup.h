#pragma once

// A row or a column of children with spacing between them and padding around. On each axis the
// group can control its children's sizes (from their minimum, preferred and flexible sizes:
// text, nested groups, size hints) or leave them at their own sizes; with force-expand the
// children share out the space left over.

#include "platform/ui/LayoutGroup.h"

namespace velmoro {

class LinearLayoutGroup : public LayoutGroup {
public:
    float spacing = 0.0f;
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;

    void CalculateLayout(int axis, UiNodes& nodes, int self) const override;
    void SetLayout(int axis, UiNodes& nodes, int self) const override;

protected:
    explicit LinearLayoutGroup(bool vertical) : vertical_(vertical) {}
    LinearLayoutGroup(const LinearLayoutGroup&) = default;

private:
    void ChildSizes(const UiNodes& nodes, int child, int axis, float& min, float& preferred, float& flexible) const;
    bool vertical_;
};

class VerticalLayoutGroup final : public LinearLayoutGroup {
public:
    VerticalLayoutGroup() : LinearLayoutGroup(true) {}
};

class HorizontalLayoutGroup final : public LinearLayoutGroup {
public:
    HorizontalLayoutGroup() : LinearLayoutGroup(false) {}
};

} // namespace velmoro
