/*
 * Answers the size and fit questions of the inventory grids. Each grid stores one pointer per
 * cell: null for empty, the item at its top-left cell, and one shared marker address in the other
 * cells its footprint covers, so Place writes a whole footprint and RemoveAt clears it. Fits and
 * FirstFree search for room. OwnerOf maps a covered cell back to its item by scanning the items,
 * and ItemUnderFootprint and CanDrop build on it to judge a drop. CanStackOnto and MergeStacks
 * work on stack counts alone and touch no table.
 */
#include "game/screens/ItemGrid.h"

#include "game/persons/GameTables.h"
#include "game/persons/Item.h"

#include <algorithm>
#include <array>

namespace {

// Width x height of classes 1..17.
constexpr std::array<std::array<int, 2>, 18> kGridClassCells = {{
    {1, 1},
    {1, 1},
    {2, 2},
    {2, 3},
    {1, 2},
    {1, 3},
    {3, 3},
    {3, 4},
    {4, 3},
    {4, 4},
    {1, 4},
    {4, 1},
    {3, 1},
    {2, 1},
    {2, 4},
    {4, 2},
    {3, 2},
    {2, 4},
}};

// A distinct address for "covered": never an item.
CItem g_GridCoveredMarker;

} // namespace

// Index 0 of the table is never read. The range check sends class 0 and anything above 17 to 1 x 1
// with false, so a caller that ignores the result still gets a one-cell footprint.
bool GetSizeClassCells(int sizeClass, int& width, int& height) {
    if (sizeClass < 1 || sizeClass > 17) {
        width = height = 1;
        return false;
    }
    width = kGridClassCells[static_cast<size_t>(sizeClass)][0];
    height = kGridClassCells[static_cast<size_t>(sizeClass)][1];
    return true;
}

// An out-of-range cellSize falls back to class 1, so every item has a footprint of at least one
// cell.
int GetItemSizeClass(int64_t type) {
    const int c = ItemDef(type).cellSize;
    return c >= 1 && c <= 17 ? c : 1;
}

// Each name is built from the table through GetSizeClassCells, so class 3 gives "2 x 3"; an
// entry's index in the list is its class minus one.
void ListSizeClassNames(std::vector<std::wstring>& out) {
    out.clear();
    for (int c = 1; c <= 17; ++c) {
        int w = 1, h = 1;
        GetSizeClassCells(c, w, h);
        out.push_back(std::to_wstring(w) + L" x " + std::to_wstring(h));
    }
}

// All grids share this one address. No real item lives there, so comparing a cell with it tells a
// covered cell from an occupied one.
CItem* CItemGrid::Covered() {
    return &g_GridCoveredMarker;
}

// All cells start empty. Capacity stays columns x rows for the grid's whole life; only the usable
// rows can later shrink through SetRows.
CItemGrid::CItemGrid(int columnCount, int rowCount)
    : columns(columnCount), rows(rowCount), cells(static_cast<size_t>(columnCount * rowCount), nullptr) {}

// Only the usable rows change; the table keeps its size. A 6 x 8 grid accepts SetRows(5),
// SetRows(10) becomes 8, and a grid with no columns gets 0 rows.
void CItemGrid::SetRows(int n) {
    rows = std::clamp(n, 0, columns > 0 ? Capacity() / columns : 0);
}

// Every cell is cleared, including rows beyond the usable ones; the items themselves are
// untouched.
void CItemGrid::Clear() {
    std::fill(cells.begin(), cells.end(), nullptr);
}

// Covered cells report null just like empty ones. Use IsCovered or OwnerOf to tell them apart.
CItem* CItemGrid::ItemAt(int cell) const {
    if (cell < 0 || cell >= Capacity()) return nullptr;
    CItem* e = cells[static_cast<size_t>(cell)];
    return e == Covered() ? nullptr : e;
}

bool CItemGrid::IsEmpty(int cell) const {
    return cell >= 0 && cell < Capacity() && cells[static_cast<size_t>(cell)] == nullptr;
}

bool CItemGrid::IsCovered(int cell) const {
    return cell >= 0 && cell < Capacity() && cells[static_cast<size_t>(cell)] == Covered();
}

// Bounds are checked against the usable rows, not the capacity. Example: with 4 columns and 4
// rows, class 3 (2 x 3) at cell 6 is column 2, row 1. It needs columns 2..3 and rows 1..3, and it
// fits if all six of those cells are null.
bool CItemGrid::Fits(int sizeClass, int cell) const {
    int w = 1, h = 1;
    if (cell < 0 || cell >= UsableCells() || !GetSizeClassCells(sizeClass, w, h)) return false;
    const int col = cell % columns, row = cell / columns;
    if (col + w > columns || row + h > rows) return false;
    for (int r = row; r < row + h; ++r)
        for (int k = col; k < col + w; ++k)
            if (cells[static_cast<size_t>(k + r * columns)] != nullptr) return false;
    return true;
}

// The loop bounds keep the footprint from running off the right or bottom edge, and Fits still
// checks every cell.
int CItemGrid::FirstFree(int sizeClass) const {
    int w = 1, h = 1;
    if (!GetSizeClassCells(sizeClass, w, h)) return -1;
    for (int r = 0; r <= rows - h; ++r)
        for (int k = 0; k <= columns - w; ++k)
            if (Fits(sizeClass, k + r * columns)) return k + r * columns;
    return -1;
}

// A requested cell that fails Fits, -1 included, is replaced by the first free place. The
// footprint is first filled with the covered marker, and then the top-left cell is overwritten
// with the item. This keeps the rule that only the top-left cell holds the pointer.
int CItemGrid::Place(CItem* item, int cell) {
    if (!item) return -1;
    const int sizeClass = GetItemSizeClass(item->TypeIndex());
    if (!Fits(sizeClass, cell)) cell = FirstFree(sizeClass);
    if (cell < 0) return -1;
    int w = 1, h = 1;
    GetSizeClassCells(sizeClass, w, h);
    const int col = cell % columns, row = cell / columns;
    for (int r = row; r < row + h; ++r)
        for (int k = col; k < col + w; ++k)
            cells[static_cast<size_t>(k + r * columns)] = Covered();
    cells[static_cast<size_t>(cell)] = item;
    return cell;
}

// Nothing happens unless an item stands at exactly this cell; a covered cell is ignored. The
// footprint is recomputed from the item's current size class, so it must match the class Place
// used. The loop is clipped to the table's rows and columns.
void CItemGrid::RemoveAt(int cell) {
    CItem* item = ItemAt(cell);
    if (!item) return;
    int w = 1, h = 1;
    GetSizeClassCells(GetItemSizeClass(item->TypeIndex()), w, h);
    const int col = cell % columns, row = cell / columns;
    for (int r = row; r < std::min(row + h, Capacity() / columns); ++r)
        for (int k = col; k < std::min(col + w, columns); ++k)
            cells[static_cast<size_t>(k + r * columns)] = nullptr;
}

// Items are scanned in cell order, and the cell is tested against each footprint, so the cost
// grows with the capacity. An out-of-range or unowned cell returns itself. Example: a 2 x 2 item
// at cell 0 in a 4-column grid owns cell 5 (column 1, row 1).
int CItemGrid::OwnerOf(int cell) const {
    if (cell < 0 || cell >= Capacity()) return cell;
    const int col = cell % columns, row = cell / columns;
    for (int i = 0; i < Capacity(); ++i) {
        const CItem* item = ItemAt(i);
        if (!item) continue;
        int w = 1, h = 1;
        GetSizeClassCells(GetItemSizeClass(item->TypeIndex()), w, h);
        const int ic = i % columns, ir = i / columns;
        if (col >= ic && col < ic + w && row >= ir && row < ir + h) return i;
    }
    return cell;
}

// A one-cell drop needs only OwnerOf. A larger drop walks its footprint, skipping cells past the
// right edge or the table's end, and returns kGridSeveral as soon as a second distinct owner turns
// up.
int CItemGrid::ItemUnderFootprint(int sizeClass, int cell) const {
    int w = 1, h = 1;
    GetSizeClassCells(sizeClass, w, h);
    if (w == 1 && h == 1) {
        const int owner = OwnerOf(cell);
        return ItemAt(owner) ? owner : kGridFree;
    }
    const int col = cell % columns, row = cell / columns;
    int found = kGridFree;
    for (int r = row; r < row + h; ++r)
        for (int k = col; k < col + w; ++k) {
            if (k >= columns || k + r * columns >= Capacity()) continue;
            const int owner = OwnerOf(k + r * columns);
            if (!ItemAt(owner)) continue;
            if (found == kGridFree)
                found = owner;
            else if (found != owner)
                return kGridSeveral;
        }
    return found;
}

// Unlike Fits, the footprint may overlap one item, the target of a swap or stack; only two or more
// items refuse the drop.
bool CItemGrid::CanDrop(int sizeClass, int cell) const {
    int w = 1, h = 1;
    if (cell < 0 || cell >= UsableCells() || !GetSizeClassCells(sizeClass, w, h)) return false;
    if (cell % columns + w > columns || cell / columns + h > rows) return false;
    return ItemUnderFootprint(sizeClass, cell) != kGridSeveral;
}

// The cell comes from the truncated quotient of each offset by the 35-unit cell. For example, (40,
// 80) in a 4-column grid is column 1, row 2, which is cell 9.
int CItemGrid::CellAtOffset(float dx, float dy) const {
    const float cs = static_cast<float>(kInventoryCellSize);
    if (!(dx > 0.0f && dx < cs * static_cast<float>(columns) && dy > 0.0f &&
          dy < cs * static_cast<float>(rows)))
        return -1;
    return static_cast<int>(dx / cs) + columns * static_cast<int>(dy / cs);
}

// The target's count must be 1..254, so that at least one more fits under the 255 ceiling
// MergeStacks uses.
bool CanStackOnto(const CItem* dropped, const CItem* target, bool ignoreTypeMaximum) {
    if (!dropped || !target || dropped == target || dropped->TypeIndex() != target->TypeIndex()) return false;
    if (target->count < 1 || target->count > 254) return false;
    return ignoreTypeMaximum || ItemDef(target->TypeIndex()).maxStack > 1;
}

// Example: with maxStack 20, dropping 15 onto 12 gives a sum of 27. The target keeps 20, the
// dropped stack keeps 7, and 7 is returned. With the maximum ignored, the target takes all 27.
int MergeStacks(CItem& dropped, CItem& target, bool ignoreTypeMaximum) {
    const int limit =
        ignoreTypeMaximum ? 255 : std::min(255, std::max<int>(1, ItemDef(target.TypeIndex()).maxStack));
    const int sum = dropped.count + target.count;
    const int kept = std::min(limit, sum);
    target.count = static_cast<int16_t>(kept);
    dropped.count = static_cast<int16_t>(sum - kept);
    return sum - kept;
}
