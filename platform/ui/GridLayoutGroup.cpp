/*
 * Measures a grid of equal cells and places the children in it, one axis at a time.
 * CalculateLayout reports the sizes the grid needs and SetLayout positions the children; both take
 * the cell size and column count from the same two helpers, so they agree. The vertical
 * measurement reads the object's width to count columns, so the width has to be settled before the
 * height is measured.
 */
#include "GridLayoutGroup.h"

#include "platform/ui/UiNode.h"

#include <algorithm>
#include <cmath>

namespace velmoro {

int GridLayoutGroup::ColumnCount(float width, int count) const
{
    if (constraint == Constraint::FixedColumnCount)
        return std::max(1, constraintCount);
    Vector2 cell = CellSizeFor(width);
    // The last column has no spacing after it, so one spacing is added before dividing. With width
    // 320, cells of 100 and spacing 10, 330 / 110 gives 3 columns. The 0.001 keeps rounding from
    // losing a column that fits exactly.
    float usable = width - padding.horizontal() + spacing.x + 0.001f;
    int fit = static_cast<int>(std::floor(usable / std::max(1.0f, cell.x + spacing.x)));
    return std::clamp(fit, 1, std::max(1, count));
}

Vector2 GridLayoutGroup::CellSizeFor(float width) const
{
    Vector2 cell = cellSize;
    if (cell.x <= 0.0f && constraint == Constraint::FixedColumnCount) {
        int columns = std::max(1, constraintCount);
        // Three columns have two gaps: width 320 with spacing 10 and no padding leaves 300, so
        // each cell is 100 wide.
        float inner = width - padding.horizontal() - spacing.x * static_cast<float>(columns - 1);
        cell.x = std::max(0.0f, inner / static_cast<float>(columns));
    }
    if (cell.y <= 0.0f)
        cell.y = cell.x;
    return cell;
}

void GridLayoutGroup::CalculateLayout(int axis, UiNodes& nodes, int self) const
{
    int count = nodes.LayoutChildCount(self);
    UiNode& n = nodes[self];
    float width = n.rect->size().x;
    Vector2 cell = CellSizeFor(width);
    auto a = static_cast<std::size_t>(axis);
    if (axis == 0) {
        int minColumns = constraint == Constraint::FixedColumnCount ? std::max(1, constraintCount) : 1;
        // A flexible grid prefers a roughly square shape: 7 children give ceil(2.65) = 3 columns.
        int preferredColumns = constraint == Constraint::FixedColumnCount
            ? minColumns
            : std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count)))));
        // Cells that share the width count as 0 here, since their size follows from the width
        // being measured.
        float minCells = cellSize.x > 0.0f ? cell.x : 0.0f;
        n.min[a] = padding.horizontal() + (minCells + spacing.x) * static_cast<float>(minColumns) - spacing.x;
        n.preferred[a] = std::max(
            n.min[a], padding.horizontal() + (minCells + spacing.x) * static_cast<float>(preferredColumns) - spacing.x);
    } else {
        int columns = ColumnCount(width, count);
        // Rounds up, so a partly filled last row counts: 7 children in 3 columns make 3 rows.
        int rows = count == 0 ? 0 : (count + columns - 1) / columns;
        float height =
            padding.vertical() + (cell.y + spacing.y) * static_cast<float>(rows) - (rows > 0 ? spacing.y : 0.0f);
        n.min[a] = height;
        n.preferred[a] = height;
    }
    n.flexible[a] = 0.0f;
}

void GridLayoutGroup::SetLayout(int axis, UiNodes& nodes, int self) const
{
    const UiNode& n = nodes[self];
    int count = nodes.LayoutChildCount(self);
    if (count == 0)
        return;
    float width = n.rect->size().x;
    Vector2 cell = CellSizeFor(width);
    // Fewer children than columns count as that many columns, so alignment works on the width
    // really occupied.
    int columns = std::min(ColumnCount(width, count), count);
    int rows = (count + columns - 1) / columns;
    Vector2 required{static_cast<float>(columns) * cell.x + static_cast<float>(columns - 1) * spacing.x,
                     static_cast<float>(rows) * cell.y + static_cast<float>(rows - 1) * spacing.y};
    auto a = axis;
    float start = StartOffset(axis, n.rect->size()[a], required[a]);
    int i = 0;
    nodes.ForEachLayoutChild(self, [&](int child) {
        // With 3 columns, child 4 lands in column 1 (4 % 3) and row 1 (4 / 3).
        int index = axis == 0 ? i % columns : i / columns;
        nodes.SetChildAlongAxis(child, axis, start + (cell[a] + spacing[a]) * static_cast<float>(index), cell[a]);
        ++i;
    });
}

} // namespace velmoro
