/*
 * Reads an 8-bit walk picture into a grid of cell values, maps world points to cells and back, and
 * runs an incremental A* search over that grid. CPathFinder owns the cells and one mark per cell;
 * CPathSearch owns the open heap and uses those marks both as its visited set and as step counts
 * from the start. Start resets the marks and seeds the heap. Step expands nodes until it reaches
 * the goal, empties the heap or uses up its budget. Finish walks the marks back from the goal into
 * a list of turning points. A search can only start after the grid is loaded and given a positive
 * area with SetArea.
 */
#include "game/world/WalkGrid.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/ImageFiles.h"
#include "game/world/HeroCollision.h"
#include "game/world/Scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

CPathFinder g_PathFinder;
// g_PathSearch keeps only the address of g_PathFinder, which is defined just above.
CPathSearch g_PathSearch(&g_PathFinder);

namespace {

// A cell offset and its step cost; diagonals cost about the square root of 2.
struct SWalkNeighbour {
    int32_t dc, dr;
    float cost;
};
// The order matters: the start's fallback cell, the expansion order and the walk back all use it.
constexpr SWalkNeighbour kWalkNeighbours[8] = {
    {0, -1, 1.0f},    {1, 0, 1.0f},    {0, 1, 1.0f},     {-1, 0, 1.0f},
    {1, -1, 1.4142f}, {1, 1, 1.4142f}, {-1, 1, 1.4142f}, {-1, -1, 1.4142f},
};

bool WalkInSearchLimit(int32_t col, int32_t row) {
    return col >= 0 && row >= 0 && col < CPathFinder::kSearchLimit && row < CPathFinder::kSearchLimit;
}

// floor() of a cell coordinate as an int, with anything out of int range (or not a number) pushed to a
// value that lies outside every grid.
int32_t WalkCellFromFloat(float v) {
    // +inf gives the int maximum, while -inf and NaN give -1. Every negative value also ends at
    // -1: -0.5 floors to -1, and -3.2 floors to -4, which becomes -1.
    if (!std::isfinite(v)) return v > 0.0f ? std::numeric_limits<int32_t>::max() : -1;
    const float f = std::floor(v);
    if (f < -1.0f) return -1;
    if (f > 1.0e9f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

} // namespace

// ---- the grid ----------------------------------------------------------------------------------------

bool CPathFinder::LoadFromFile(const std::wstring& path) {
    Free();
    CBitmap8 picture;
    std::wstring reason = L"cannot be read";
    bool read = false;
    if (std::unique_ptr<CDataFile> file = OpenDataFile(path, false)) {
        read = picture.LoadFromFile(*file, GetDataFileSize(path));
        // The bitmap reader's refusal text replaces the default reason.
        if (!read) reason = picture.refusal;
        CloseDataFile(&file);
    }
    // SetFromBitmap runs only after a successful read.
    if (!read || !SetFromBitmap(picture, reason)) {
        LOG_ERROR(L"Unable load path finding bitmap file '" + path + L"': " + reason, 0);
        return false;
    }
    return true;
}

bool CPathFinder::SetFromBitmap(const CBitmap8& picture, std::wstring& reason) {
    const int32_t w = picture.GetWidth();
    // Held in 64 bits so that negating the smallest int height cannot overflow.
    const int64_t rows =
        picture.GetHeight() < 0 ? -int64_t(picture.GetHeight()) : int64_t(picture.GetHeight());
    if (w <= 0 || rows == 0 || w > kMaxWalkMapSide || rows > kMaxWalkMapSide) {
        reason = L"a size of " + std::to_wstring(w) + L" x " + std::to_wstring(rows);
        return false;
    }
    // Each stored row is padded to a multiple of four bytes; the last row needs only its pixels.
    const int64_t stride = (int64_t(w) + 3) & ~int64_t(3);
    // A width of 10 pads to a stride of 12, so 3 rows need 12 * 2 + 10 = 34 bytes.
    if (stride * (rows - 1) + w > int64_t(picture.GetPixelBytes())) {
        reason = L"pixel data shorter than the picture";
        return false;
    }
    width = w;
    height = static_cast<int32_t>(rows);
    pixels.resize(size_t(w) * size_t(rows));
    // With a positive height the stored rows run bottom-up, so grid row 0 comes from the last
    // stored row.
    const bool bottomUp = picture.GetHeight() > 0;
    for (int64_t row = 0; row < rows; ++row) {
        const int64_t stored = bottomUp ? rows - 1 - row : row;
        const uint8_t* src = picture.GetPixels() + size_t(stored * stride);
        std::copy(src, src + w, pixels.begin() + std::ptrdiff_t(row * w));
    }
    // One mark per cell, all unreached.
    marks.assign(pixels.size(), -1);
    return true;
}

void CPathFinder::Free() {
    pixels.clear();
    pixels.shrink_to_fit();
    marks.clear();
    marks.shrink_to_fit();
    width = height = 0;
}

void CPathFinder::SetArea(float x, float z, float sx, float sz) {
    originX = x;
    originZ = z;
    sizeX = sx;
    sizeZ = sz;
}

void CPathFinder::WorldToCell(float x, float z, int32_t& col, int32_t& row) const {
    // Also -1 when the area has no positive size, NaN included.
    if (!HasGrid() || !(sizeX > 0.0f) || !(sizeZ > 0.0f)) {
        col = row = -1;
        return;
    }
    // With origin 0, size 100 and width 200, x = 25.3 maps to 50.6 and so to column 50.
    col = WalkCellFromFloat((x - originX) * float(width) / sizeX);
    row = WalkCellFromFloat((z - originZ) * float(height) / sizeZ);
}

void CPathFinder::CellToWorld(int32_t col, int32_t row, float& x, float& z) const {
    // A grid without width or height gives the origin.
    x = width > 0 ? sizeX / float(width) * float(col) + originX : originX;
    z = height > 0 ? sizeZ / float(height) * float(row) + originZ : originZ;
}

bool CPathFinder::IsWalkable(int32_t col, int32_t row) const {
    return IsInside(col, row) && pixels[CellIndex(col, row)] == 1;
}

uint8_t CPathFinder::GetCell(int32_t col, int32_t row) const {
    return IsInside(col, row) ? pixels[CellIndex(col, row)] : 0;
}

int32_t CPathFinder::GetMark(int32_t col, int32_t row) const {
    return IsInside(col, row) && !marks.empty() ? marks[CellIndex(col, row)] : -1;
}

void CPathFinder::SetMark(int32_t col, int32_t row, int32_t value) {
    if (IsInside(col, row) && !marks.empty()) marks[CellIndex(col, row)] = value;
}

void CPathFinder::ResetMarks() {
    std::fill(marks.begin(), marks.end(), -1);
}

namespace {

// Forwards to the global g_PathFinder, whatever grid a search was given.
class CWalkGridCells final : public IWalkCells {
public:
    void WorldToCell(float x, float z, int32_t& col, int32_t& row) const override {
        g_PathFinder.WorldToCell(x, z, col, row);
    }
    void CellToWorld(int32_t col, int32_t row, float& x, float& z) const override {
        g_PathFinder.CellToWorld(col, row, x, z);
    }
    bool HasGrid() const override { return g_PathFinder.HasGrid(); }
    bool IsWalkable(int32_t col, int32_t row) const override { return g_PathFinder.IsWalkable(col, row); }
};

} // namespace

const IWalkCells& WalkGridCells() {
    // Built on the first call.
    static const CWalkGridCells cells;
    return cells;
}

bool LoadSceneWalkGrid(const std::wstring& scene) {
    const std::wstring path = ScenePath(scene, L"map.bmp");
    if (g_PathFinder.LoadFromFile(path)) return true;
    // Logged in addition to LoadFromFile's own message.
    LOG_ERROR(L"Unable to open path finding map: " + path, E_FAIL);
    return false;
}

// ---- the search --------------------------------------------------------------------------------------

CPathSearch::CPathSearch(CPathFinder* g) : grid(g) {
    // Room is reserved so that the early pushes of a search do not reallocate.
    open.reserve(4096);
}

CPathFinder& CPathSearch::Grid() const {
    // A null grid means g_PathFinder.
    return grid ? *grid : g_PathFinder;
}

bool CPathSearch::Searchable(int32_t col, int32_t row) const {
    return WalkInSearchLimit(col, row) && Grid().IsWalkable(col, row);
}

int CPathSearch::Start(float startX, float startZ, float goalX, float goalZ, bool deferred) {
    CPathFinder& g = Grid();
    // Nothing of an earlier search may carry over into this one, even one abandoned halfway.
    open.clear();
    found = false;
    path.clear();
    if (!g.HasGrid()) return 0;
    g.WorldToCell(startX, startZ, startCol, startRow);
    g.WorldToCell(goalX, goalZ, goalCol, goalRow);
    // A blocked start moves to the first searchable neighbour in kWalkNeighbours order, straight
    // before diagonal; the goal gets no such fallback.
    if (!Searchable(startCol, startRow))
        for (const SWalkNeighbour& nb : kWalkNeighbours)
            if (Searchable(startCol + nb.dc, startRow + nb.dr)) {
                startCol += nb.dc;
                startRow += nb.dr;
                break;
            }
    if (!Searchable(startCol, startRow) || !Searchable(goalCol, goalRow)) return 0;
    // Start and goal in one cell give 0, with an empty path and found false.
    if (startCol == goalCol && startRow == goalRow) return 0;
    // Every mark of the grid is reset, however short the search. The start's mark of 0 is where
    // Finish's walk back ends.
    g.ResetMarks();
    Push({startCol, startRow, 0, 0.0f, 0.0f});
    g.SetMark(startCol, startRow, 0);
    if (deferred) return -1;
    return Step(-1);
}

void CPathSearch::Push(const SPathNode& node) {
    // A parent with an equal key stays above the newcomer.
    open.push_back(node);
    size_t i = open.size() - 1;
    const float f = node.F();
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(open[parent].F() > f)) break;
        open[i] = open[parent];
        i = parent;
    }
    open[i] = node;
}

// Needs a non-empty heap, which Step tests first. The last node is sifted down from the root,
// taking the right child when its f is not larger than the left's. It stops at the first child
// whose f is larger than its own.
SPathNode CPathSearch::PopRoot() {
    const SPathNode root = open.front();
    const SPathNode placed = open.back();
    open.pop_back();
    if (open.empty()) return root;
    const size_t count = open.size();
    const float f = placed.F();
    size_t i = 0;
    for (;;) {
        const size_t left = 2 * i + 1, right = left + 1;
        if (left >= count) break;
        const size_t child = (right < count && !(open[right].F() > open[left].F())) ? right : left;
        if (!(open[child].F() <= f)) break;
        open[i] = open[child];
        i = child;
    }
    open[i] = placed;
    return root;
}

int CPathSearch::Step(int32_t n) {
    CPathFinder& g = Grid();
    // The budget counts popped nodes. An n of 0 becomes 1, and a negative n never reaches 0 in the
    // decrement test, so the loop then runs until the goal or an empty heap.
    int64_t budget = n == 0 ? 1 : n;
    for (;;) {
        if (open.empty()) return Finish(false, 0);
        const SPathNode node = PopRoot();
        // The goal is tested when a node is popped, not when it is pushed.
        if (node.col == goalCol && node.row == goalRow) return Finish(true, node.steps);
        for (const SWalkNeighbour& nb : kWalkNeighbours) {
            const int32_t c = node.col + nb.dc, r = node.row + nb.dr;
            // A cell is marked when first pushed, so it enters the heap once and keeps the step
            // count of whichever node reached it first.
            if (!Searchable(c, r) || g.GetMark(c, r) != -1) continue;
            g.SetMark(c, r, node.steps + 1);
            // h is the straight-line distance in cells: 3 columns and 4 rows from the goal give 5.
            const float dc = float(c - goalCol), dr = float(r - goalRow);
            Push({c, r, node.steps + 1, node.g + nb.cost, std::sqrt(dc * dc + dr * dr)});
        }
        if (budget > 0 && --budget == 0) return -1;
    }
}

int CPathSearch::Finish(bool withPath, int32_t goalSteps) {
    // Clearing the heap makes Running false.
    open.clear();
    path.clear();
    found = withPath;
    if (!withPath) return 0;
    CPathFinder& g = Grid();
    // Walk back from the goal through cells whose marks count down to the start's 0.
    std::vector<std::pair<int32_t, int32_t>> cells{{goalCol, goalRow}};
    int32_t col = goalCol, row = goalRow;
    // Each cell marked k > 0 was marked from an adjacent cell marked k - 1, so each step back
    // finds one; the first such neighbour in table order is taken.
    for (int32_t want = goalSteps - 1; want >= 0; --want)
        for (const SWalkNeighbour& nb : kWalkNeighbours)
            if (g.GetMark(col + nb.dc, row + nb.dr) == want) {
                col += nb.dc;
                row += nb.dr;
                cells.emplace_back(col, row);
                break;
            }
    std::reverse(cells.begin(), cells.end());
    // Keep the turning points: the start, each cell where the direction changes, the goal.
    std::vector<std::pair<int32_t, int32_t>> kept{cells.front()};
    if (cells.size() > 1) {
        auto stepAt = [&](size_t i) {
            return std::make_pair(cells[i + 1].first - cells[i].first, cells[i + 1].second - cells[i].second);
        };
        // Cells (0,0), (1,0), (2,0), (3,1), (4,2) keep (0,0), (2,0) and (4,2).
        auto lastStep = stepAt(0);
        for (size_t i = 1; i + 1 < cells.size(); ++i) {
            const auto step = stepAt(i);
            if (step != lastStep) {
                kept.push_back(cells[i]);
                lastStep = step;
            }
        }
        kept.push_back(cells.back());
    }
    path.reserve(kept.size());
    for (const auto& [c, r] : kept) {
        float x = 0.0f, z = 0.0f;
        // Path points are cell corners, not cell centres.
        g.CellToWorld(c, r, x, z);
        path.emplace_back(x, z);
    }
    return 1;
}

int32_t CPathSearch::CopyPath(std::vector<SPathPoint>& list) const {
    list = path;
    return static_cast<int32_t>(path.size());
}
