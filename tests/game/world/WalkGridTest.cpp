/*
 * Tests the walk grid and the code around it. They cover loading a scene's 8-bit BMP walk map into
 * the global path finder, mapping world points to cells, grid path search run at once or in
 * slices, the queue that serves persons' path requests one search at a time, and trimming a
 * finished path. MakeBmp writes BMP bytes whose header fields and layout can be damaged on
 * purpose. SetGrid feeds a pixel picture straight to a CPathFinder and spans it so one world unit
 * is one cell. PathStaysWalkable checks a returned path cell by cell.
 */
#include "WorldFixture.h"

#include "engine/core/ImageFiles.h"
#include "game/world/HeroCollision.h"
#include "game/world/PathQueue.h"
#include "game/world/SectorObjects.h"
#include "game/world/WalkGrid.h"
#include "platform/Text.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace worldtest;

// An 8-bit BMP as an image editor writes it: rows padded to four bytes. The knobs make it damaged.
struct SBmpSpec {
    // Any first byte other than 'B' makes the loader answer "not a bitmap".
    char signature = 'B';
    int32_t width = 4, height = 3; // negative height: top-down
    uint16_t bits = 8;
    uint32_t compression = 0;
    // 40 is the usual info header size and 12 the old core header, which the loader refuses. The
    // bytes written always follow the 40-byte layout whatever this field says.
    uint32_t headerSize = 40;
    // Without padding the stride is the bare width, so any width not a multiple of four leaves the
    // pixel data shorter than the loader expects.
    bool padRows = true;
    size_t cutEnd = 0; // bytes taken off the end
};

std::vector<uint8_t> MakeBmp(const SBmpSpec& s, const std::vector<std::string>& rows = {}) {
    // The row count is the magnitude of height, whichever storage order the sign picks.
    const int32_t rowsCount = s.height < 0 ? -s.height : s.height;
    // Rounds the width up to a multiple of four, so width 5 or 6 gives a stride of 8 and width 4
    // stays 4.
    const int32_t stride = s.padRows ? (s.width + 3) & ~3 : s.width;
    // Pixels start after the 14-byte file header, the 40-byte info header and 256 four-byte
    // palette entries: 1078 bytes.
    const uint32_t offset = 14 + 40 + 256 * 4;
    plat::BinaryWriter w;
    w.U8(uint8_t(s.signature));
    w.U8('M');
    // The file size field is the pixel offset plus the pixel bytes: 1078 + 4 * 3 = 1090 for the
    // default 4 x 3 picture.
    w.U32(offset + uint32_t(stride * rowsCount));
    w.U32(0);
    w.U32(offset);
    w.U32(s.headerSize);
    w.I32(s.width);
    w.I32(s.height);
    // One colour plane, then the bit depth and compression the knobs control.
    w.U16(1);
    w.U16(s.bits);
    w.U32(s.compression);
    w.U32(uint32_t(stride * rowsCount));
    // The format's horizontal and vertical resolution fields, which the walk grid does not depend
    // on in these tests.
    w.U32(2834);
    w.U32(2834);
    // 256 palette colours used, and 0 meaning all of them are important.
    w.U32(256);
    w.U32(0);
    // A grey palette: 0x010101 times i puts i into each of the three colour bytes.
    for (int i = 0; i < 256; ++i)
        w.U32(uint32_t(i * 0x010101));
    // rows[] is the picture top row first; '.' is 1 (walkable), '#' 0, digits their value.
    for (int32_t k = 0; k < rowsCount; ++k) {
        // With a positive height the file is bottom-up, so the first stored row is the last
        // picture row: for height 3, k = 0 writes picture row 2.
        const int32_t pictureRow = s.height > 0 ? rowsCount - 1 - k : k;
        for (int32_t x = 0; x < stride; ++x) {
            // The padding value lies outside 0..9, so a reader that took padding for pixels would
            // show a value no rows character makes.
            uint8_t v = 0xEE; // padding
            if (x < s.width) {
                // Missing rows or short rows fall back to '.', so MakeBmp(s) with no rows gives an
                // all-walkable picture.
                const char c = size_t(pictureRow) < rows.size() && size_t(x) < rows[size_t(pictureRow)].size()
                                   ? rows[size_t(pictureRow)][size_t(x)]
                                   : '.';
                // A digit stands for its own value, so '2' stores 2 rather than a walkable or
                // blocked flag.
                v = c == '.' ? 1 : c == '#' ? 0 : uint8_t(c - '0');
            }
            w.U8(v);
        }
    }
    std::vector<uint8_t> bytes = w.Buffer();
    // The cut is capped at the buffer size, so an over-long cut leaves an empty buffer instead of
    // wrapping the unsigned size.
    bytes.resize(bytes.size() - std::min(s.cutEnd, bytes.size()));
    return bytes;
}

// A grid from rows of '.' (walkable) and '#' (blocked), one world unit a cell from (0, 0): a top-down
// picture with its rows padded as the format stores them.
void SetGrid(CPathFinder& g, const std::vector<std::string>& rows) {
    CBitmap8 picture;
    picture.width = int32_t(rows[0].size());
    // A negative height marks the picture top-down, which matches pushing the rows in order below.
    picture.height = -int32_t(rows.size());
    const size_t stride = (rows[0].size() + 3) & ~size_t(3);
    for (const std::string& r : rows) {
        for (char c : r)
            picture.pixels.push_back(c == '.' ? 1 : 0);
        // Each row is filled up to the stride with 0xEE padding, the same padding MakeBmp writes.
        picture.pixels.resize(picture.pixels.size() + stride - r.size(), 0xEE);
    }
    std::wstring reason;
    // On failure the loader's reason is printed after the expectation.
    EXPECT_TRUE(g.SetFromBitmap(picture, reason)) << plat::WideToUtf8(reason);
    // Spanning the area over width x height world units from the origin makes each cell one unit
    // wide.
    g.SetArea(0.0f, 0.0f, float(g.GetWidth()), float(g.GetHeight()));
}

// The cells the polyline of a path's corner points passes through, one cell step at a time.
bool PathStaysWalkable(const CPathFinder& g, const std::vector<std::pair<float, float>>& path) {
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        int32_t c0, r0, c1, r1;
        // Path points lie on cell corners, for example (2.0, 1.0) for cell column 2, row 1, so
        // adding 0.5 moves each point to its cell's centre before mapping.
        g.WorldToCell(path[i].first + 0.5f, path[i].second + 0.5f, c0, r0);
        g.WorldToCell(path[i + 1].first + 0.5f, path[i + 1].second + 0.5f, c1, r1);
        // dc and dr are the signs of the column and row differences, each -1, 0 or 1.
        const int32_t dc = (c1 > c0) - (c1 < c0), dr = (r1 > r0) - (r1 < r0);
        // Turning points join straight or diagonal runs only.
        if (!(c0 == c1 || r0 == r1 || std::abs(c1 - c0) == std::abs(r1 - r0))) return false;
        // Because the run is straight or an exact diagonal, stepping by the signs lands exactly on
        // the end cell, which is checked too.
        for (int32_t c = c0, r = r0;; c += dc, r += dr) {
            if (!g.IsWalkable(c, r)) return false;
            if (c == c1 && r == r1) break;
        }
    }
    return true;
}

class WalkGridTest : public WorldTest {
protected:
    // The grid is declared before the search, so it is constructed first when the search receives
    // its address.
    CPathFinder grid;
    CPathSearch search{&grid};
};

TEST_F(WalkGridTest, SceneWalkMapReadsPaddedRowsTopRowFirstInBothStorageOrders) {
    // The '2' checks that values other than 0 and 1 reach the grid unchanged.
    const std::vector<std::string> rows = {"#....", ".#...", "..#.2"};
    // Height 3 stores the rows bottom-up and -3 stores them top-down; both must read back top row
    // first.
    for (int32_t height : {3, -3}) {
        SCOPED_TRACE(height);
        SBmpSpec s;
        s.width = 5;
        s.height = height;
        Data("1Scenes/town/map.bmp", MakeBmp(s, rows));
        ASSERT_TRUE(LoadSceneWalkGrid(L"town"));
        ASSERT_EQ(g_PathFinder.GetWidth(), 5);
        ASSERT_EQ(g_PathFinder.GetHeight(), 3);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 5; ++c) {
                const char ch = rows[size_t(r)][size_t(c)];
                EXPECT_EQ(g_PathFinder.GetCell(c, r), ch == '.' ? 1 : ch == '#' ? 0 : 2) << r << " " << c;
            }
    }
    // Frees the global grid so it does not carry over into later tests.
    g_PathFinder.Free();
}

TEST_F(WalkGridTest, SceneWalkMapRefusesPicturesItCannotTakeAsAGrid) {
    struct Case {
        const char* what;
        SBmpSpec spec;
        size_t keepBytes; // 0: the whole file
        const wchar_t* reason;
    };
    SBmpSpec fourBit;
    fourBit.bits = 4;
    SBmpSpec rle;
    rle.compression = 1;
    SBmpSpec shortPixels;
    // Three rows of 8 bytes are 24 bytes. Cutting 5 leaves 19, taking the last row's 2 padding
    // bytes and 3 of its pixels.
    shortPixels.width = 6; // rows of 8 bytes; the last row loses its pixels
    shortPixels.cutEnd = 5;
    SBmpSpec unpaddedRows;
    // Six-wide rows stored unpadded give 24 bytes where the loader needs 8 * 4 = 32.
    unpaddedRows.width = 6;
    unpaddedRows.height = 4;
    unpaddedRows.padRows = false;
    SBmpSpec zeroWidth;
    zeroWidth.width = 0;
    SBmpSpec zeroHeight;
    zeroHeight.height = 0;
    SBmpSpec huge;
    huge.width = 100000;
    huge.height = 1;
    SBmpSpec coreHeader;
    coreHeader.headerSize = 12;
    SBmpSpec notBmp;
    notBmp.signature = 'P';
    const Case cases[] = {
        {"4 bits per pixel", fourBit, 0, L"4 bits per pixel"},
        {"run-length compressed", rle, 0, L"compressed"},
        {"short pixel data", shortPixels, 0, L"shorter than the picture"},
        {"rows without their padding", unpaddedRows, 0, L"shorter than the picture"},
        {"no width", zeroWidth, 0, L"a size of 0 x 3"},
        {"no height", zeroHeight, 0, L"a size of 4 x 0"},
        {"a side too long", huge, 0, L"a size of 100000 x 1"},
        {"an old header", coreHeader, 0, L"an old bitmap header"},
        {"a header cut short", SBmpSpec(), 40, L"too short"},
        {"not a bitmap", notBmp, 0, L"not a bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first loads a good map, so the test can see that a failed load also drops the
        // grid already loaded.
        SBmpSpec good;
        Data("1Scenes/town/map.bmp", MakeBmp(good));
        ASSERT_TRUE(LoadSceneWalkGrid(L"town"));
        std::vector<uint8_t> bytes = MakeBmp(c.spec);
        if (c.keepBytes) bytes.resize(c.keepBytes);
        Data("1Scenes/town/map.bmp", bytes);
        // Cleared so that entry 0 is the first message from this load.
        g_Html.recentErrors.clear();
        EXPECT_FALSE(LoadSceneWalkGrid(L"town"));
        EXPECT_FALSE(g_PathFinder.HasGrid()) << "the old grid is gone too";
        ASSERT_FALSE(g_Html.recentErrors.empty());
        EXPECT_NE(g_Html.recentErrors[0].find(c.reason), std::wstring::npos)
            << plat::WideToUtf8(g_Html.recentErrors[0]);
    }
}

TEST_F(WalkGridTest, SceneWalkMapLoadsAndADamagedOneLeavesNoGridWithTwoLogLines) {
    SBmpSpec s;
    s.width = 3;
    s.height = 2;
    Data("1Scenes/town/map.bmp", MakeBmp(s, {"#..", "..#"}));
    ASSERT_TRUE(LoadSceneWalkGrid(L"town"));
    EXPECT_EQ(g_PathFinder.GetWidth(), 3);
    // Row 0 is "#..", so column 0 of row 0 is blocked and column 1 is open.
    EXPECT_FALSE(g_PathFinder.IsWalkable(0, 0));
    EXPECT_TRUE(g_PathFinder.IsWalkable(1, 0));
    EXPECT_FALSE(g_PathFinder.IsWalkable(2, 1));

    SBmpSpec rle = s;
    // Compression 2 is refused as well as 1.
    rle.compression = 2;
    Data("1Scenes/cave/map.bmp", MakeBmp(rle));
    g_Html.recentErrors.clear();
    EXPECT_FALSE(LoadSceneWalkGrid(L"cave"));
    EXPECT_FALSE(g_PathFinder.HasGrid()) << "the old grid is gone too";
    // A failed load logs two lines: the bitmap reader's reason, then the scene-level message.
    ASSERT_EQ(g_Html.recentErrors.size(), 2u);
    EXPECT_NE(g_Html.recentErrors[0].find(L"Unable load path finding bitmap file"), std::wstring::npos);
    EXPECT_NE(g_Html.recentErrors[0].find(L"compressed"), std::wstring::npos);
    EXPECT_NE(g_Html.recentErrors[1].find(L"Unable to open path finding map: "), std::wstring::npos);

    // A scene without a map file also fails.
    EXPECT_FALSE(LoadSceneWalkGrid(L"nowhere"));
    g_PathFinder.Free();
}

TEST_F(WalkGridTest, CellsOfPointsBelowTheOriginAreTheirOwnNotMirrored) {
    SetGrid(grid, {"....", "....", "....", "...."});
    // The area starts at (-8, -8) and is 16 units wide, so each of the 4 cells is 4 units.
    grid.SetArea(-8.0f, -8.0f, 16.0f, 16.0f); // 4 units a cell
    struct Case {
        float x, z;
        int32_t col, row;
    } cases[] = {
        {-8.0f, -8.0f, 0, 0},  {-4.5f, 7.9f, 0, 3}, {0.0f, 0.0f, 2, 2},
        {-9.0f, -1.0f, -1, 1}, // mirroring would give column 0
        {-13.0f, 3.0f, -1, 2}, {8.0f, 8.0f, 4, 4},  {1e30f, -1e30f, INT32_MAX, -1},
    };
    for (const Case& c : cases) {
        int32_t col = 0, row = 0;
        grid.WorldToCell(c.x, c.z, col, row);
        EXPECT_EQ(col, c.col) << c.x << "," << c.z;
        EXPECT_EQ(row, c.row) << c.x << "," << c.z;
        // Negative cell indices lie outside the grid and must never be walkable.
        if (col < 0) {
            EXPECT_FALSE(grid.IsWalkable(col, row));
        }
    }
    float x = 0, z = 0;
    // CellToWorld gives the cell's corner: column 3 is -8 + 3 * 4 = 4 and row 1 is -8 + 4 = -4.
    grid.CellToWorld(3, 1, x, z);
    EXPECT_FLOAT_EQ(x, 4.0f);
    EXPECT_FLOAT_EQ(z, -4.0f);

    grid.SetArea(0, 0, 0, 0); // no area yet: nothing maps into the grid
    int32_t col = 0, row = 0;
    grid.WorldToCell(1.0f, 1.0f, col, row);
    EXPECT_FALSE(grid.IsWalkable(col, row));
}

TEST_F(WalkGridTest, PathSearchCases) {
    const std::vector<std::string> open6 = {"......", "......", "......", "......"};
    const std::vector<std::string> wall = {"..#...", "..#...", "..#...", "......"};
    const std::vector<std::string> sealed = {"..#...", "..#...", "..#...", "..#..."};
    const std::vector<std::string> boxedStart = {"###...", "##....", "#.....", "......"};
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        float sx, sz, gx, gz;
        // 1 means a path was found and 0 means none; a deferred start returns -1 instead.
        int result;
        size_t points; // 0: not checked
    } cases[] = {
        {"straight", open6, 0.5f, 1.5f, 5.5f, 1.5f, 1, 2},
        {"around an obstacle", wall, 0.5f, 0.5f, 4.5f, 0.5f, 1, 0},
        {"unreachable", sealed, 0.5f, 0.5f, 4.5f, 0.5f, 0, 0},
        {"goal blocked", wall, 0.5f, 0.5f, 2.5f, 1.5f, 0, 0},
        {"goal outside the grid", open6, 0.5f, 0.5f, 9.5f, 0.5f, 0, 0},
        {"start and goal in one cell", open6, 0.2f, 0.2f, 0.8f, 0.7f, 0, 0},
        {"start blocked, a walkable neighbour", boxedStart, 1.5f, 1.5f, 5.5f, 3.5f, 1, 0},
        {"start blocked, no walkable neighbour", boxedStart, 0.5f, 0.5f, 5.5f, 3.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SetGrid(grid, c.rows);
        EXPECT_EQ(search.Start(c.sx, c.sz, c.gx, c.gz, false), c.result) << c.what;
        // The list is seeded with a stray point, so a count equal to the size shows CopyPath
        // replaces the list rather than appending to it.
        std::vector<std::pair<float, float>> path{{9.0f, 9.0f}};
        const int32_t count = search.CopyPath(path);
        EXPECT_EQ(size_t(count), path.size()) << c.what;
        if (c.result == 0) {
            EXPECT_TRUE(path.empty()) << c.what;
            continue;
        }
        if (c.points) {
            EXPECT_EQ(path.size(), c.points) << c.what;
        }
        ASSERT_GE(path.size(), 2u) << c.what;
        int32_t col, row, goalCol, goalRow;
        // The last point is a corner, which lies in its own cell, so it maps to the goal's cell
        // without the 0.5 shift.
        grid.WorldToCell(path.back().first, path.back().second, col, row);
        grid.WorldToCell(c.gx, c.gz, goalCol, goalRow);
        EXPECT_EQ(col, goalCol) << c.what;
        EXPECT_EQ(row, goalRow) << c.what;
        EXPECT_TRUE(PathStaysWalkable(grid, path)) << c.what;
    }
    // The blocked start moves to its first walkable neighbour in the order up, right, down, left: right
    // here, though down is walkable too.
    SetGrid(grid, boxedStart);
    // Start cell (1, 1) is blocked. Above it is '#', right (2, 1) is '.', below (1, 2) is '.' and
    // left is '#', so the search starts at (2.0, 1.0).
    ASSERT_EQ(search.Start(1.5f, 1.5f, 5.5f, 1.5f, false), 1);
    EXPECT_FLOAT_EQ(search.Path().front().first, 2.0f);
    EXPECT_FLOAT_EQ(search.Path().front().second, 1.0f);

    // No walk grid at all: no path, and nothing is touched.
    CPathFinder none;
    CPathSearch noGrid(&none);
    EXPECT_EQ(noGrid.Start(0.5f, 0.5f, 3.5f, 0.5f, false), 0);
    EXPECT_EQ(noGrid.Start(0.5f, 0.5f, 3.5f, 0.5f, true), 0);
    // With no grid a stepped search also has nothing to expand and returns 0.
    EXPECT_EQ(noGrid.Step(10), 0);
}

TEST_F(WalkGridTest, ALongCorridorComesBackAsItsTwoEndsAndDiagonalsAreCheaper) {
    // One row of 52 open cells, searched from column 0 to column 50.
    SetGrid(grid, {std::string(52, '.')});
    ASSERT_EQ(search.Start(0.5f, 0.5f, 50.5f, 0.5f, false), 1);
    ASSERT_EQ(search.Path().size(), 2u);
    EXPECT_FLOAT_EQ(search.Path()[0].first, 0.0f);
    EXPECT_FLOAT_EQ(search.Path()[1].first, 50.0f);

    // On an open field the diagonal run is taken: start, goal and one turning point at most.
    SetGrid(grid, std::vector<std::string>(8, std::string(8, '.')));
    // From cell (0, 0) to cell (6, 4) there are four diagonal steps and two straight ones, giving
    // one turn.
    ASSERT_EQ(search.Start(0.5f, 0.5f, 6.5f, 4.5f, false), 1);
    EXPECT_LE(search.Path().size(), 3u);
    EXPECT_TRUE(PathStaysWalkable(grid, search.Path()));
}

TEST_F(WalkGridTest, DeferredSearchRunsInSlicesAndKeepsItsState) {
    // A serpentine: the way from the top left to the bottom left winds through every row.
    std::vector<std::string> rows;
    // Rows with r % 4 == 1 open only at the right end and rows with r % 4 == 3 only at the left,
    // so the way from cell (0, 0) to cell (0, 20) runs the full width of each open row.
    for (int r = 0; r < 21; ++r)
        rows.push_back(r % 4 == 1   ? "###################."
                       : r % 4 == 3 ? ".###################"
                                    : "....................");
    SetGrid(grid, rows);
    // Passing true defers the search: Start returns -1 and the work is done in Step calls.
    ASSERT_EQ(search.Start(0.5f, 0.5f, 0.5f, 20.5f, true), -1);
    int frames = 0, result = -1;
    // Each frame expands at most 10 nodes, with a cap of 1000 frames so a stuck search cannot hang
    // the test.
    while ((result = search.Step(10)) == -1 && frames < 1000)
        ++frames;
    EXPECT_EQ(result, 1);
    EXPECT_GT(frames, 10) << "the search took many slices";
    EXPECT_TRUE(PathStaysWalkable(grid, search.Path()));
    EXPECT_EQ(search.Step(5), 0) << "a finished search has nothing left to expand";
}

TEST_F(WalkGridTest, ColumnsFromTheSearchLimitOnAreNeverEntered) {
    SetGrid(grid, {std::string(1030, '.'), std::string(1030, '.')});
    // Column 1023 can be reached but column 1024 cannot, even though it is walkable.
    EXPECT_EQ(search.Start(1000.5f, 0.5f, 1023.5f, 1.5f, false), 1);
    EXPECT_EQ(search.Start(1000.5f, 0.5f, 1024.5f, 0.5f, false), 0);
    // Only a way past column 1023 would lead through this wall; with a gap at 1023 there is one.
    std::vector<std::string> rows(3, std::string(1030, '.'));
    // The wall covers columns 0 to 1023 of row 1, so the only way through is by the open columns
    // from 1024 on, which the search never enters.
    rows[1].replace(0, 1024, 1024, '#');
    SetGrid(grid, rows);
    EXPECT_EQ(search.Start(1020.5f, 0.5f, 1020.5f, 2.5f, false), 0);
    rows[1][1023] = '.';
    SetGrid(grid, rows);
    EXPECT_EQ(search.Start(1020.5f, 0.5f, 1020.5f, 2.5f, false), 1);
}

// ---- the request queue ----------------------------------------------------------------------------------

class PathQueueTest : public WalkGridTest {
protected:
    // The queue runs its requests through the fixture's search over the fixture's grid.
    CPathQueue queue{&search};
    CPerson a, b, c;

    void SetUp() override {
        WalkGridTest::SetUp();
        // A 10 x 10 open grid for every queue test.
        SetGrid(grid, std::vector<std::string>(10, std::string(10, '.')));
    }
    // Frames until the person's request is served (waiting flag cleared by a finished search).
    static bool Served(const CPerson& p) { return p.ai.waitingForPath == 0; }
};

TEST_F(PathQueueTest, RequestsOfEqualPriorityAreServedNewestFirstTwoFramesEach) {
    queue.Enqueue(&a, 0, 0.5f, 0.5f, 9.5f, 0.5f);
    queue.Enqueue(&b, 0, 0.5f, 0.5f, 9.5f, 5.5f);
    // Enqueue returns -1 for a request that waits, and it sets the person's waiting flag.
    EXPECT_EQ(queue.Enqueue(&c, 0, 0.5f, 0.5f, 5.5f, 9.5f), -1);
    EXPECT_EQ(a.ai.waitingForPath, 1);
    std::vector<CPerson*> order;
    for (int frame = 0; frame < 12; ++frame) {
        queue.Process();
        for (CPerson* p : {&a, &b, &c})
            if (Served(*p) && std::find(order.begin(), order.end(), p) == order.end()) {
                order.push_back(p);
                // Requests are served on frames 1, 3 and 5: each needs one Process call to start
                // its search and one to hand the path back.
                EXPECT_EQ(frame % 2, 1) << "a request takes a starting and a finishing frame";
            }
    }
    // With equal priority the last request made is served first.
    EXPECT_EQ(order, (std::vector<CPerson*>{&c, &b, &a}));
    for (CPerson* p : {&a, &b, &c}) {
        EXPECT_EQ(p->ai.hasPath, 1);
        EXPECT_EQ(p->ai.pathIndex, 0);
        ASSERT_FALSE(p->ai.path.empty());
    }
    // The path ends on the exact goal.
    EXPECT_FLOAT_EQ(c.ai.path.back().first, 5.5f);
    EXPECT_FLOAT_EQ(c.ai.path.back().second, 9.5f);
    // A higher priority goes first.
    queue.Enqueue(&a, 0, 0.5f, 0.5f, 3.5f, 3.5f);
    queue.Enqueue(&b, 5, 0.5f, 0.5f, 4.5f, 4.5f);
    queue.Enqueue(&c, 0, 0.5f, 0.5f, 2.5f, 2.5f);
    queue.Process();
    // b's priority of 5 puts it ahead of c even though c was queued later.
    EXPECT_EQ(queue.Current().person, &b);
}

TEST_F(PathQueueTest, ARequestThatCannotStartAnswersNoPathAndAnEmptyListNextFrame) {
    a.ai.path = {{1.0f, 1.0f}, {2.0f, 2.0f}};
    a.ai.hasPath = 1;
    // Start and goal share a cell, so the search cannot start.
    queue.Enqueue(&a, 0, 0.5f, 0.5f, 0.6f, 0.7f); // one cell
    queue.Process();
    EXPECT_EQ(a.ai.hasPath, 0);
    EXPECT_EQ(a.ai.waitingForPath, 0);
    EXPECT_EQ(queue.Current().person, &a);
    // The empty path list arrives a frame later, which also frees the current slot.
    queue.Process();
    EXPECT_TRUE(a.ai.path.empty());
    EXPECT_EQ(queue.Current().person, nullptr);

    // A walking-to-route person told of a path shorter than two points hears "no path".
    queue.Enqueue(&b, 0, 0.5f, 0.5f, 50.5f, 0.5f);
    b.ai.mode = kAIWalkToRoute;
    queue.Process();
    queue.Process();
    EXPECT_EQ(b.ai.hasPath, 0);
}

TEST_F(PathQueueTest, ARemovedPersonsWaitingAndRunningRequestsAreDropped) {
    // Startup installs the global drop hook and the walk-cell pointer, and shutdown clears both.
    PathFinderStartup();
    queue.Enqueue(&a, 0, 0.5f, 0.5f, 9.5f, 9.5f);
    queue.Enqueue(&b, 0, 0.5f, 0.5f, 9.5f, 0.5f);
    queue.Enqueue(&c, 0, 0.5f, 0.5f, 0.5f, 9.5f);
    queue.Process(); // c runs
    ASSERT_EQ(queue.Current().person, &c);
    // Dropping the running request empties the current slot at once.
    queue.DropRequestsOf(&c); // running
    queue.DropRequestsOf(&b); // waiting
    EXPECT_EQ(queue.Current().person, nullptr);
    queue.Process();
    // b's waiting request is skipped, so a is the next one to start.
    EXPECT_EQ(queue.Current().person, &a) << "b's request was skipped";
    queue.Process();
    EXPECT_TRUE(Served(a));
    EXPECT_TRUE(c.ai.path.empty());
    EXPECT_TRUE(b.ai.path.empty());
    EXPECT_EQ(queue.Waiting(), 0u);

    // The scene's removal hook reaches the global queue.
    ASSERT_NE(g_pfnDropPathRequests, nullptr);
    g_PathQueue.Enqueue(&a, 0, 0.5f, 0.5f, 9.5f, 9.5f);
    // The global hook drops a's waiting request before it can start.
    g_pfnDropPathRequests(&a);
    g_PathQueue.Process();
    EXPECT_EQ(g_PathQueue.Current().person, nullptr);
    // The party's movement reads the same grid.
    ASSERT_EQ(g_pWalkCells, &WalkGridCells());
    SetGrid(g_PathFinder, {"#.", ".."});
    EXPECT_TRUE(g_pWalkCells->HasGrid());
    EXPECT_FALSE(g_pWalkCells->IsWalkable(0, 0));
    EXPECT_TRUE(g_pWalkCells->IsWalkable(1, 0));
    g_PathFinder.Free();
    PathFinderShutdown();
    EXPECT_EQ(g_pfnDropPathRequests, nullptr);
    EXPECT_EQ(g_pWalkCells, nullptr);
}

TEST(PathTrimTest, LeadingPointsNearTheStartGoAndTheEndsArePinned) {
    using List = std::vector<std::pair<float, float>>;
    struct Case {
        const char* what;
        List in, out;
    } cases[] = {
        {"second point 1.0 from the start", {{0, 0}, {1, 0}, {5, 0}, {5, 5}}, {{5, 0}, {5.2f, 5.1f}}},
        {"two points", {{0, 0}, {3, 3}}, {{5.2f, 5.1f}}},
        {"far second point", {{0.3f, 0}, {4, 0}, {6, 6}}, {{4, 0}, {5.2f, 5.1f}}},
        {"one point", {{7, 7}}, {{7, 7}}},
        {"all within reach keeps the goal", {{0, 0}, {0.5f, 0}, {1, 0}}, {{5.2f, 5.1f}}},
    };
    for (Case& c : cases) {
        // The expected lists show the trimming: points near (0.1, 0.0) at the front are dropped,
        // such as (1, 0) at 0.9 away, while (4, 0) stays. The last point is replaced by the goal
        // (5.2, 5.1), a one-point list is left as it is, and a list whose points are all near the
        // start keeps only the goal.
        CPathQueue::TrimPath(c.in, 0.1f, 0.0f, 5.2f, 5.1f);
        EXPECT_EQ(c.in, c.out) << c.what;
    }
}

} // namespace
