// The walk grid of the current scene and the path search on it.
//
// The grid comes from the scene's 8-bit picture "map.bmp", one cell per pixel, laid over the terrain's
// ground rectangle: value 1 is walkable ground, any other value blocks. Row 0 is the top row of the
// picture and lies at the rectangle's smallest z. Only cells whose column and row are below 1024 take
// part in a search.
//
// One search runs at a time (A* with the cost so far plus the straight-line estimate), in slices of a
// given number of expansions, and its result is a short list of turning points in world coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CBitmap8;

// The largest side of a walk map taken as a grid.
inline constexpr int32_t kMaxWalkMapSide = 8192;

class CPathFinder {
public:
    static constexpr int32_t kSearchLimit = 1024; // cells at or beyond this column or row are never searched

    virtual ~CPathFinder() = default;

    // Frees the old grid and reads the picture through the data-file access with the engine's 8-bit
    // bitmap reader. A picture that cannot be read or is refused is logged and leaves no grid; false.
    bool LoadFromFile(const std::wstring& path);
    // Takes the picture's rows as the grid, row 0 its top row, and resets every mark. The rows are read
    // as the format stores them, each padded to four bytes, bottom-up or (a negative height) top-down.
    // False with the reason in `reason`, the grid left as it was, for a picture without a side, with a
    // side above kMaxWalkMapSide, or with fewer pixel bytes than its rows need.
    bool SetFromBitmap(const CBitmap8& picture, std::wstring& reason);
    void Free();
    bool HasGrid() const { return width > 0 && height > 0; }

    // The ground rectangle the grid covers (set by the terrain loader).
    void SetArea(float x, float z, float sizeX, float sizeZ);

    // The cell that holds the point. Points below the origin give negative cells and points past the
    // far edge cells at or beyond the grid's size; neither is walkable. A grid without an area maps
    // every point to (-1, -1).
    void WorldToCell(float x, float z, int32_t& col, int32_t& row) const;
    // The cell's corner at its smallest x and z.
    void CellToWorld(int32_t col, int32_t row, float& x, float& z) const;

    bool IsInside(int32_t col, int32_t row) const {
        return col >= 0 && row >= 0 && col < width && row < height;
    }
    // True when the cell lies in the grid and its value is 1.
    bool IsWalkable(int32_t col, int32_t row) const;
    // The cell's value; 0 outside the grid.
    uint8_t GetCell(int32_t col, int32_t row) const;

    // -1 outside the grid or without marks.
    int32_t GetMark(int32_t col, int32_t row) const;
    void SetMark(int32_t col, int32_t row, int32_t value);
    void ResetMarks();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    float originX = 0.0f, originZ = 0.0f;
    float sizeX = 0.0f, sizeZ = 0.0f;

private:
    std::vector<uint8_t> pixels; // row by row from row 0
    // Steps from the search's start at which a cell was first reached, -1 not yet. 32 bits: a winding
    // path on a 1024 x 1024 grid can be far longer than 32767 steps.
    std::vector<int32_t> marks;
    int32_t width = 0, height = 0;

    size_t CellIndex(int32_t col, int32_t row) const { return size_t(row) * size_t(width) + size_t(col); }
};

// An entry of the open list; its key is f = g + h.
struct SPathNode {
    int32_t col = 0, row = 0;
    int32_t steps = 0;
    float g = 0.0f;
    float h = 0.0f;
    float F() const { return g + h; }
};

class CPathSearch {
public:
    using SPathPoint = std::pair<float, float>; // (x, z)

    explicit CPathSearch(CPathFinder* grid = nullptr);
    virtual ~CPathSearch() = default;

    // 0 when no search can start (no grid; start or goal blocked or beyond the search limit; both in one
    // cell); -1 when a deferred search has started; otherwise the whole search's result (0 or 1).
    int Start(float startX, float startZ, float goalX, float goalZ, bool deferred);
    // At most n expansions (0 counts as 1, a negative n runs to the end): -1 still running, 1 a path was
    // found, 0 none exists.
    int Step(int32_t n);
    // Empties the list and appends the result path; the point count.
    int32_t CopyPath(std::vector<SPathPoint>& list) const;

    const std::vector<SPathPoint>& Path() const { return path; }
    bool Found() const { return found; }
    bool Running() const { return !open.empty(); }

private:
    CPathFinder* grid;
    std::vector<SPathNode> open; // binary min-heap on f
    bool found = false;
    std::vector<SPathPoint> path;
    int32_t goalCol = 0, goalRow = 0;
    int32_t startCol = 0, startRow = 0;

    CPathFinder& Grid() const;
    bool Searchable(int32_t col, int32_t row) const;
    void Push(const SPathNode& node);
    SPathNode PopRoot();
    int Finish(bool withPath, int32_t goalSteps);
};

// The one walk grid and the one search, used by the path request queue and the hero's movement.
extern CPathFinder g_PathFinder;
extern CPathSearch g_PathSearch;

class IWalkCells;
// g_PathFinder as the party's movement collision reads it.
const IWalkCells& WalkGridCells();

// Loads the walk grid of a scene from its "map.bmp"; logs "Unable to open path finding map: " and the
// path when that fails (the scene is then entered without one).
bool LoadSceneWalkGrid(const std::wstring& scene);
