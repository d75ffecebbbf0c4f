#pragma once

// Children in a grid of equal cells, filled row by row from the upper left. The number of
// columns is fixed (constraint FixedColumnCount), or as many as fit the width (Flexible). With
// a cell width of 0 or less and a fixed column count, the cells share the width evenly (a
// catalogue grid of two columns on any screen); a cell height of 0 or less then makes the cells
// square.

#include "platform/ui/LayoutGroup.h"

namespace velmoro {

class GridLayoutGroup final : public LayoutGroup {
public:
    enum class Constraint { Flexible, FixedColumnCount };

    Vector2 cellSize{100.0f, 100.0f};
    Vector2 spacing{0.0f, 0.0f};
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    void CalculateLayout(int axis, UiNodes& nodes, int self) const override;
    void SetLayout(int axis, UiNodes& nodes, int self) const override;

private:
    int ColumnCount(float width, int count) const;
    Vector2 CellSizeFor(float width) const;
};

} // namespace velmoro
