// The model behind the inventory's cell grids: item size classes, the cell tables of the backpack, the
// trade grid and the alchemy bag, fitting an item into a grid, finding what lies under a dragged item's
// footprint, and merging stacks. The items themselves live in CItem trees; a table only refers to them
// and is rebuilt from the lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CItem;

// The footprint of a size class in cells, width first. Classes outside 1..17 answer 1 x 1 and false.
bool GetSizeClassCells(int sizeClass, int& width, int& height);
// The size class of an item type: class 0 and classes 18 and above count as class 1.
int GetItemSizeClass(int64_t type);
// The size class names for an editor list ("1 x 1" .. "2 x 4"), in class order.
void ListSizeClassNames(std::vector<std::wstring>& out);

inline constexpr int kInventoryCellSize = 35;

// What an item under a footprint turned out to be.
inline constexpr int kGridFree = -1;    // nothing lies there
inline constexpr int kGridSeveral = -2; // two or more distinct items lie there

// One grid's cell table: entry i is empty, covered (part of an item's footprint other than its top-left
// cell) or the item itself at its top-left cell.
class CItemGrid {
public:
    CItemGrid(int columns, int rows);

    int Columns() const { return columns; }
    int Rows() const { return rows; }
    // Rows clamped to 0..the grid's capacity; usable cells = rows x columns.
    void SetRows(int n);
    int UsableCells() const { return rows * columns; }
    int Capacity() const { return static_cast<int>(cells.size()); }

    void Clear();
    // The item at its top-left cell, or null (empty or covered).
    CItem* ItemAt(int cell) const;
    bool IsEmpty(int cell) const;
    bool IsCovered(int cell) const;

    // The footprint of the class at the cell lies inside the usable grid and every cell of it is empty.
    bool Fits(int sizeClass, int cell) const;
    // The first cell, rows top to bottom and columns left to right, where the class fits; -1 none.
    int FirstFree(int sizeClass) const;
    // Puts the item at the cell, or at the first free place when the cell is -1, unusable or does not
    // fit; the answer is the cell used, -1 when there is no room. The item's own cell is not written.
    int Place(CItem* item, int cell);
    // Clears the footprint of the item standing at this top-left cell.
    void RemoveAt(int cell);
    // The top-left cell of the first item (row by row) whose footprint holds the cell; the cell itself
    // when none does.
    int OwnerOf(int cell) const;
    // For a drop of the class at the top-left cell: kGridFree, kGridSeveral or the one item's top-left.
    int ItemUnderFootprint(int sizeClass, int cell) const;
    // The drop of the class at the cell stays inside the grid and covers at most one item.
    bool CanDrop(int sizeClass, int cell) const;
    // The cell (column + row x columns) of a point relative to the grid's top-left corner; a point on the
    // left or top edge line, or outside the usable rows, is outside (-1).
    int CellAtOffset(float dx, float dy) const;

private:
    static CItem* Covered();
    int columns = 0, rows = 0;
    std::vector<CItem*> cells;
};

// The stack under a drop may take the dropped one: same type, its count 1..254 and, unless the maximum
// is ignored (the alchemy bag), a type maximum above 1.
bool CanStackOnto(const CItem* dropped, const CItem* target, bool ignoreTypeMaximum);
// Merges count a onto count b: the target keeps min(maximum, 255, a + b) (the maximum read as at least 1;
// 255 only when ignoreTypeMaximum), the dropped stack the rest. Answers what the dropped stack keeps.
int MergeStacks(CItem& dropped, CItem& target, bool ignoreTypeMaximum);
