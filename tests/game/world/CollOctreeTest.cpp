#include "WorldFixture.h"

#include "engine/gfx/Primitives.h"
#include "game/world/HeroCollision.h"
#include "platform/Fs.h"

#include <chrono>
#include <cmath>
#include <filesystem>

namespace {

using namespace worldtest;

// A 64-unit flat scene (x and z from -32 to 32) holding:
// - a wall of collision kind 2, x 9..11, z -6..6, 4 high;
// - a walkable floor slab of kind 3 without a collision mesh, x -20..-10, z -20..-10, top at 1;
// - a crate of kind 3 whose collision mesh is larger than it (x, z -3..3 about (0, 15), 3 high) and
//   whose ground mesh is 2.5 high;
// - a post of collision kind 1 (cylinder radius 2) at (-15, 0, 15).
class CollOctreeTest : public WorldTest {
protected:
    CGameObj* wall = nullptr;
    CGameObj* floor = nullptr;
    CGameObj* crate = nullptr;
    CGameObj* post = nullptr;

    void SetUp() override {
        WorldTest::SetUp();
        CObjModel wallModel;
        wallModel.collisionKind = 2;
        WriteBoxModel("demo/wall", {-1, 0, -6}, {1, 4, 6}, wallModel);
        CObjModel floorModel;
        floorModel.collisionKind = 3;
        floorModel.walkable = 1;
        WriteBoxModel("demo/floor", {-5, 0, -5}, {5, 1, 5}, floorModel);
        CObjModel crateModel;
        crateModel.collisionKind = 3;
        WriteBoxModel("demo/crate", {-2, 0, -2}, {2, 2, 2}, crateModel);
        Data("1ObjectsOnScene/demo/crate coll.mesh", BoxMeshBytes({-3, 0, -3}, {3, 3, 3}));
        Data("1ObjectsOnScene/demo/crate ground.mesh", BoxMeshBytes({-2, 0, -2}, {2, 2.5f, 2}));
        CObjModel postModel;
        postModel.collisionKind = 1;
        postModel.cylinderRadius = 0.25f;
        WriteBoxModel("demo/post", {-1, 0, -1}, {1, 8, 1}, postModel);
        LoadCatalogues();
        MakeScene();
        wall = Place(L"demo\\wall", {10, 0, 0}, 4.0f);
        floor = Place(L"demo\\floor", {-15, 0, -15}, 1.0f);
        crate = Place(L"demo\\crate", {0, 0, 15}, 2.0f);
        post = Place(L"demo\\post", {-15, 0, 15}, 8.0f);
    }

    CGameObj* Place(const std::wstring& name, const SVec3& p, float size) {
        CGameObj* o = CreateGameObj(ObjName(name), p.x, p.y, p.z, 0, 0, 0, size, L"town", kObjStatic);
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        EXPECT_TRUE(AddObjectToScene(o));
        o->Allocate();
        return o;
    }
    void Build() {
        ASSERT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
        g_CollOctree.AddTerrainObjects(*g_CurrentTerrain);
    }
    std::string CachePath() const { return dir.Path() + "/data/1Scenes/town/town.octree"; }
};

struct RayCase {
    const char* name;
    SVec3 origin, direction;
    bool cylinders;
    bool hit;
    float distance;
};

// Rays against the fixture scene: mesh parts by collision kind, the search reach of slanted and vertical
// rays, and the cylinder objects on request.
const RayCase kRayCases[] = {
    {"wall face ahead", {0, 2, 1}, {1, 0, 0}, false, true, 9.0f},
    {"wall 39 units away, beyond the searched block", {-30, 2, 1}, {1, 0, 0}, false, false, 0},
    {"straight down onto the wall, from high above", {10, 110, 1}, {0, -1, 0}, false, true, 106.0f},
    {"crate: its collision mesh, not its own", {0, 1.5f, 5}, {0, 0, 1}, false, true, 7.0f},
    {"walkable floor of kind 3 without collision mesh", {-15, 0.5f, -25}, {0, 0, 1}, false, false, 0},
    {"post of kind 1 without cylinders", {-15, 1, 5}, {0, 0, 1}, false, false, 0},
    {"post of kind 1 with cylinders", {-15, 1, 5}, {0, 0, 1}, true, true, std::sqrt(101.0f) - 2.0f},
    {"pointing away from the wall", {0, 2, 1}, {-1, 0, 0}, false, false, 0},
};

void ExpectRayTable() {
    for (const RayCase& c : kRayCases) {
        SCOPED_TRACE(c.name);
        float distance = -123.0f;
        EXPECT_EQ(g_CollOctree.RayHit(c.origin, c.direction, distance, c.cylinders), c.hit);
        const float expected = c.hit ? c.distance : -123.0f; // written only on a hit
        EXPECT_NEAR(distance, expected, 1e-3f);
    }
}

TEST_F(CollOctreeTest, GridCoversTheTerrainWithACellToSpare) {
    ASSERT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
    EXPECT_EQ(g_CollOctree.minCorner, SVec3(-40, -20, -40));
    EXPECT_EQ(g_CollOctree.maxCorner, SVec3(40, 120, 40));
    EXPECT_EQ(g_CollOctree.nx, 5);
    EXPECT_EQ(g_CollOctree.ny, 8);
    EXPECT_EQ(g_CollOctree.nz, 5);
    EXPECT_EQ(g_CollOctree.cells.size(), 5u * 8u * 5u + 1u);
    int32_t ix = 0, iy = 0, iz = 0;
    ASSERT_TRUE(g_CollOctree.GetCellCoords({40, 120, 40}, ix, iy, iz)); // bounds included
    EXPECT_EQ(g_CollOctree.GetCellIndex({40, 120, 40}), (4 * 8 + 7) * 5 + 4);
    EXPECT_FALSE(g_CollOctree.GetCellCoords({40.01f, 0, 0}, ix, iy, iz));

    // A 4000-unit terrain: x from -2020 to 2020 in 203 cells, the maximum in the last one.
    CCollOctree big;
    ASSERT_TRUE(big.Create({-2020, -20, -2020}, {2020, 120, 2020}, 20));
    EXPECT_EQ(big.nx, 203);
    ASSERT_TRUE(big.GetCellCoords({2020, 0, 0}, ix, iy, iz));
    EXPECT_EQ(ix, 202);
}

TEST_F(CollOctreeTest, ClippingKeepsExactlyThePartInsideTheBox) {
    const auto planes = CCollOctree::BoxPlanes({0, 0, 0}, {10, 10, 10});
    const auto area = [](const std::vector<std::array<SVec3, 3>>& ts) {
        float a = 0;
        for (const auto& t : ts)
            a += 0.5f * Length(Cross(t[1] - t[0], t[2] - t[0]));
        return a;
    };
    struct Case {
        const char* name;
        std::array<SVec3, 3> t;
        size_t triangles;
        float area;
    } cases[] = {
        {"inside", {{{1, 1, 5}, {4, 1, 5}, {1, 4, 5}}}, 1, 4.5f},
        {"outside", {{{11, 1, 5}, {14, 1, 5}, {11, 4, 5}}}, 0, 0},
        {"lying on a face", {{{0, 1, 1}, {0, 4, 1}, {0, 1, 4}}}, 1, 4.5f},
        {"one corner outside", {{{8, 1, 5}, {12, 1, 5}, {8, 5, 5}}}, 2, 6.0f},
        {"one corner inside", {{{8, 1, 5}, {12, 1, 5}, {12, 5, 5}}}, 1, 2.0f},
        {"across three planes", {{{-5, 5, 5}, {15, 5, 5}, {5, 5, 20}}}, 4, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<SVec3, 3>> out;
        ClipTriangleToPlanes(c.t, planes, out);
        EXPECT_EQ(out.size(), c.triangles);
        for (const auto& t : out)
            for (const SVec3& v : t)
                EXPECT_TRUE(v.x >= -1e-4f && v.x <= 10.0001f && v.z >= -1e-4f && v.z <= 10.0001f);
        if (c.area > 0) {
            EXPECT_NEAR(area(out), c.area, 1e-3f);
        }
    }
    // A triangle split between two neighbouring boxes loses no area.
    const std::array<SVec3, 3> t{{{3, 5, 2}, {17, 5, 4}, {6, 5, 9}}};
    std::vector<std::array<SVec3, 3>> left, right;
    ClipTriangleToPlanes(t, planes, left);
    ClipTriangleToPlanes(t, CCollOctree::BoxPlanes({10, 0, 0}, {20, 10, 10}), right);
    EXPECT_NEAR(area(left) + area(right), area({t}), 1e-3f);
}

TEST_F(CollOctreeTest, BuildsOnlyMeshObjectsAndAnswersRays) {
    Build();
    EXPECT_TRUE(g_CollOctree.Contains(wall));
    EXPECT_TRUE(g_CollOctree.Contains(floor));
    EXPECT_TRUE(g_CollOctree.Contains(crate));
    EXPECT_FALSE(g_CollOctree.Contains(post)); // cylinders stay out of the grid
    EXPECT_EQ(g_CollOctree.objectsAdded, 3);
    // The wall (z -6..6) lies in two cells along z, each holding its own half.
    const int32_t a = g_CollOctree.GetCellIndex({10, 1, -3}), b = g_CollOctree.GetCellIndex({10, 1, 3});
    ASSERT_NE(a, b);
    for (int32_t index : {a, b}) {
        const auto& records = g_CollOctree.cells[static_cast<size_t>(index)].records;
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const SCollCell& r) { return r.object == wall; });
        ASSERT_NE(it, records.end());
        const auto& part = it->objectPart;
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(it->collisionPart, nullptr);
        SVec3 lo, hi, clo, chi;
        ASSERT_EQ(GetMeshBoundingBox(*part, lo, hi), 0);
        g_CollOctree.CellBox(index, clo, chi);
        EXPECT_GE(lo.z, clo.z - 1e-4f);
        EXPECT_LE(hi.z, chi.z + 1e-4f);
    }
    ExpectRayTable();

    float distance = 0;
    g_CollOctree.enabled = false; // a battle scene is current
    EXPECT_FALSE(g_CollOctree.RayHit({0, 2, 1}, {1, 0, 0}, distance, false));
    g_CollOctree.enabled = true;

    // A removed object leaves its cells empty, and rays pass.
    g_CollOctree.RemoveObject(wall);
    EXPECT_EQ(g_CollOctree.cells[static_cast<size_t>(a)].empty, 1);
    EXPECT_FALSE(g_CollOctree.RayHit({0, 2, 1}, {1, 0, 0}, distance, false));
}

TEST_F(CollOctreeTest, GroundHeightFromGroundMeshesThenWalkableObjects) {
    Build();
    struct Case {
        const char* name;
        float x, z, reference;
        bool found;
        float height;
    } cases[] = {
        {"walkable object's own mesh", -15, -15, 0, true, 1.0f},
        {"crate: its ground mesh, though the crate is not walkable", 0, 15, 5, true, 2.5f},
        {"one probe on the slab's edge", -15, -9.9f, 0, true, 1.0f},
        {"ground above the probes' start", -15, -15, -5, false, -5.0f},
        {"open ground", 0, 0, 0, false, 0.0f},
        {"the wall is not ground", 10, 0, 10, false, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float h = c.reference;
        EXPECT_EQ(g_CollOctree.GetGroundHeight(c.x, c.z, h), c.found);
        EXPECT_NEAR(h, c.height, 1e-4f);
    }
    // The terrain takes the higher of its own ground and the grid's.
    float h = 0;
    int32_t cx = 0, cz = 0;
    ASSERT_TRUE(g_CurrentTerrain->GetHeight(-15, -15, h, cx, cz));
    EXPECT_NEAR(h, 1.0f, 1e-4f);
    SVec3 point;
    float distance = 0;
    ASSERT_TRUE(g_CollOctree.RayGroundPoint({-15, 5, -15}, {0, -1, 0}, point, distance));
    EXPECT_NEAR(point.y, 1.0f, 1e-4f);
    EXPECT_NEAR(distance, 4.0f, 1e-4f);

    g_CollOctree.enabled = false;
    h = 0;
    EXPECT_FALSE(g_CollOctree.GetGroundHeight(-15, -15, h));
    EXPECT_FALSE(g_CollOctree.RayGroundPoint({-15, 5, -15}, {0, -1, 0}, point, distance));
}

TEST(CollGeometry, RaysAgainstTrianglesQuadsAndBoxCorners) {
    const SVec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0}, d{2, 2, 0};
    struct Case {
        const char* name;
        SVec3 origin, direction;
        bool hits;
        float t;
    } cases[] = {
        {"from the front", {0.5f, 0.5f, -3}, {0, 0, 1}, true, 3.0f},
        {"from behind", {0.5f, 0.5f, 4}, {0, 0, -2}, true, 2.0f},
        {"beside it", {1.5f, 1.5f, -3}, {0, 0, 1}, false, 0},
        {"parallel to it", {0.5f, 0.5f, -3}, {1, 0, 0}, false, 0},
        {"on the edge", {1, 0, -1}, {0, 0, 1}, true, 1.0f},
    };
    for (const Case& k : cases) {
        float t = -1, u = -1, v = -1;
        EXPECT_EQ(CollRayHitsTriangle(k.origin, k.direction, a, b, c, t, u, v), k.hits) << k.name;
        if (!k.hits) continue;
        EXPECT_FLOAT_EQ(t, k.t) << k.name;
        const SVec3 hit = k.origin + k.direction * t;
        EXPECT_NEAR(u, hit.x / 2, 1e-5f) << k.name;
        EXPECT_NEAR(v, hit.y / 2, 1e-5f) << k.name;
    }
    // The quad a, b, d, c takes the far half too.
    float t = 0;
    EXPECT_TRUE(CollRayHitsQuad({1.5f, 1.5f, -3}, {0, 0, 1}, a, b, d, c, t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FALSE(CollRayHitsQuad({2.5f, 1.5f, -3}, {0, 0, 1}, a, b, d, c, t));

    const auto corners = CollBoxCorners({-1, -2, -3}, {1, 2, 3});
    EXPECT_EQ(corners[0], SVec3(-1, -2, -3));
    EXPECT_EQ(corners[5], SVec3(1, -2, 3));
    EXPECT_EQ(corners[7], SVec3(1, 2, 3));
}

TEST_F(CollOctreeTest, DebugDrawingOutlinesCellsAndParts) {
    Build();
    const size_t before = dev->Draws().size();
    g_CollOctree.DrawCell(-1);
    g_CollOctree.DrawCell(g_CollOctree.cellCount);
    g_CollOctree.DrawCellAt({1000, 0, 0});
    EXPECT_EQ(g_CollOctree.DrawMeshes(3), 0u);
    EXPECT_EQ(dev->Draws().size(), before);

    const SVec3 inWall{10, 2, 1};
    g_CollOctree.DrawCellAt(inWall);
    ASSERT_EQ(dev->Draws().size(), before + 1);
    const plat::gfx::DrawRecord& box = dev->Draws().back();
    EXPECT_EQ(box.type, plat::gfx::PrimitiveType::LineList);
    EXPECT_EQ(box.primitiveCount, 12u);
    SVec3 lo, hi;
    g_CollOctree.CellBox(g_CollOctree.GetCellIndex(inWall), lo, hi);
    for (uint32_t v = 0; v < box.VertexCount(); ++v) {
        const float x = box.VertexFloat(v, plat::gfx::declusage::Position, 0, 0);
        EXPECT_TRUE(x == lo.x || x == hi.x) << v;
    }

    // A ray's cells each draw their outline; only the crate has a collision mesh of its own.
    std::vector<int32_t> rayCells;
    g_CollOctree.CollectRayCells({-30, 2, 1}, {1, 0, 0}, rayCells);
    ASSERT_FALSE(rayCells.empty());
    size_t first = dev->Draws().size();
    g_CollOctree.DrawRayCells({-30, 2, 1}, {1, 0, 0});
    EXPECT_EQ(dev->Draws().size() - first, rayCells.size());
    EXPECT_TRUE(CCollOctree::HasCollisionMesh(*crate));
    EXPECT_FALSE(CCollOctree::HasCollisionMesh(*wall));

    // Every slot draws three edges for each triangle it holds; the fixture has parts of every kind (the
    // walkable slab's own mesh counts as ground as well).
    size_t triangles[3] = {};
    for (int slot = 0; slot < 3; ++slot) {
        first = dev->Draws().size();
        triangles[slot] = g_CollOctree.DrawMeshes(slot);
        uint32_t lines = 0;
        for (size_t d = first; d < dev->Draws().size(); ++d)
            lines += dev->Draws()[d].primitiveCount;
        EXPECT_GT(triangles[slot], 0u) << slot;
        EXPECT_EQ(lines, 3 * triangles[slot]) << slot;
    }
}

TEST_F(CollOctreeTest, SpheresArePushedOutOfCollisionMeshes) {
    Build();
    struct Case {
        const char* name;
        SVec3 centre;
        bool inGrid;
        SVec3 expected;
    } cases[] = {
        {"touching the wall's face", {8.5f, 2, 2}, true, {8, 2, 2}},
        {"clear of everything", {5, 2, 2}, true, {5, 2, 2}},
        {"crate's collision mesh, not its own", {0, 1, 11.5f}, true, {0, 1, 11}},
        {"walkable slab of kind 3 without collision mesh", {-15, 1.5f, -15}, true, {-15, 1.5f, -15}},
        {"outside the grid", {45, 2, 0}, false, {45, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVec3 centre = c.centre, target = c.centre + SVec3(0, 0, 1);
        EXPECT_EQ(g_CollOctree.CollideSphere(centre, target, 1.0f), c.inGrid);
        // Edges crossing the centre's height push from their midpoints too, a little farther.
        EXPECT_NEAR(centre.x, c.expected.x, 0.03f);
        EXPECT_EQ(centre.y, c.expected.y);
        EXPECT_NEAR(centre.z, c.expected.z, 0.03f);
        EXPECT_NEAR(Length(target - centre - SVec3(0, 0, 1)), 0.0f, 1e-4f); // the target moved alike
    }
}

TEST_F(CollOctreeTest, CacheRoundTripAndDamagedFilesRefused) {
    Build();
    dir.Mkdir("data/1Scenes/town");
    const std::string native = CachePath();
    const std::wstring path(native.begin(), native.end());
    ASSERT_TRUE(g_CollOctree.Save(path));

    // Read back over a fresh grid: the same answers, the objects found again by id.
    g_CollOctree = CCollOctree();
    ASSERT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
    ASSERT_TRUE(g_CollOctree.Load(path));
    EXPECT_TRUE(g_CollOctree.Contains(wall));
    EXPECT_EQ(g_CollOctree.objectsAdded, 3);
    plat::BinaryWriter again;
    g_CollOctree.Write(again);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::fs::ReadFile(path, bytes));
    EXPECT_EQ(again.Buffer(), bytes);
    ExpectRayTable();

    // Damaged forms leave the grid as it was.
    const auto refused = [&](const char* name, std::vector<uint8_t> damaged) {
        SCOPED_TRACE(name);
        CCollOctree grid;
        ASSERT_TRUE(grid.CreateFromTerrain(g_CurrentTerrain));
        plat::BinaryReader ar(damaged);
        EXPECT_THROW(grid.Read(ar), plat::ReadError);
        EXPECT_EQ(grid.nx, 5);
        EXPECT_FALSE(grid.Contains(wall));
    };
    plat::BinaryWriter head; // version, its text, eight statistics, enabled, objects added
    head.I32(1);
    head.String(L"VERSION 1");
    for (int k = 0; k < 9; ++k)
        head.I32(0);
    head.U8(1);
    const size_t countsAt = head.Size();
    for (size_t cut : {size_t(10), countsAt + 6, bytes.size() / 2, bytes.size() - 1})
        refused("cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    auto wrongCount = bytes;
    wrongCount[countsAt + 12] = 0x7F; // cell count no longer nx * ny * nz
    refused("cell count", wrongCount);
    auto otherGrid = bytes;
    otherGrid[countsAt] = 4; // nx 4: the product and cell count changed alike
    otherGrid[countsAt + 12] = 4 * 8 * 5;
    refused("another grid's counts", otherGrid);
    auto hugeCount = bytes;
    for (int k = 0; k < 4; ++k)
        hugeCount[countsAt + static_cast<size_t>(k)] = k == 3 ? 0x7F : 0xFF;
    refused("huge count", hugeCount);

    // Records naming objects that are gone load inert.
    RemoveObjectFromScene(wall, false);
    wall = nullptr;
    g_Html.enabled = false;
    g_CollOctree = CCollOctree();
    ASSERT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
    ASSERT_TRUE(g_CollOctree.Load(path));
    float distance = 0;
    EXPECT_FALSE(g_CollOctree.RayHit({0, 2, 1}, {1, 0, 0}, distance, false));
    SVec3 centre{8.5f, 2, 2}, target{8.5f, 2, 3};
    g_CollOctree.CollideSphere(centre, target, 1.0f);
    EXPECT_EQ(centre, SVec3(8.5f, 2, 2));
}

TEST_F(CollOctreeTest, SceneEntryReadsAFreshCacheAndRebuildsOthers) {
    const std::string native = CachePath();
    const std::wstring scenePath = L"..\\data\\1Scenes\\town\\";
    namespace stdfs = std::filesystem;
    ASSERT_FALSE(stdfs::exists(dir.Path() + "/data/1Scenes/town")); // the scene lies in no loose folder

    const auto enter = [&] {
        g_CollOctree = CCollOctree();
        EXPECT_TRUE(g_CollOctree.CreateFromTerrain(g_CurrentTerrain));
        return LoadCollisionCache(L"town", *g_CurrentTerrain);
    };
    EXPECT_FALSE(enter()); // built, and written into a new folder
    ASSERT_TRUE(stdfs::exists(native));
    EXPECT_TRUE(g_CollOctree.Contains(wall));
    EXPECT_TRUE(enter()); // read
    EXPECT_TRUE(g_CollOctree.Contains(wall));

    // A damaged cache is built again and replaced.
    stdfs::resize_file(native, stdfs::file_size(native) / 3);
    EXPECT_FALSE(enter());
    EXPECT_TRUE(g_CollOctree.Contains(wall));
    EXPECT_TRUE(enter());

    // A cache older than the scene's object file is built again.
    Data("1Scenes/town/00.Trees.bin", {0, 0, 0, 0});
    stdfs::last_write_time(native, stdfs::last_write_time(dir.Path() + "/data/1Scenes/town/00.Trees.bin") -
                                       std::chrono::seconds(10));
    EXPECT_FALSE(enter());
    EXPECT_TRUE(enter());
}

TEST_F(CollOctreeTest, SectorsAroundAPointInSearchOrder) {
    // Sector (column, row) has index column + 2 row; column 0 lies at +x, row 0 at -z.
    std::vector<int32_t> seen;
    EXPECT_TRUE(VisitSectorsAround(*g_CurrentTerrain, 16, -16, [&](int32_t s) { seen.push_back(s); }));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
    seen.clear();
    EXPECT_TRUE(VisitSectorsAround(*g_CurrentTerrain, -16, 16, [&](int32_t s) { seen.push_back(s); }));
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 1, 2, 0}));
    seen.clear();
    EXPECT_FALSE(VisitSectorsAround(*g_CurrentTerrain, 40, 0, [&](int32_t s) { seen.push_back(s); }));
    EXPECT_TRUE(seen.empty());
}

// ---- hero movement ------------------------------------------------------------------------------------

// A walk map of 1-unit cells from (-32, -32), walkable but for the listed columns.
class FakeWalkCells : public IWalkCells {
public:
    bool grid = true;
    std::vector<int32_t> blockedColumns;
    float originX = -32, originZ = -32;
    void WorldToCell(float x, float z, int32_t& c, int32_t& r) const override {
        c = static_cast<int32_t>(std::floor(x - originX));
        r = static_cast<int32_t>(std::floor(z - originZ));
    }
    void CellToWorld(int32_t c, int32_t r, float& x, float& z) const override {
        x = static_cast<float>(c) + originX;
        z = static_cast<float>(r) + originZ;
    }
    bool HasGrid() const override { return grid; }
    bool IsWalkable(int32_t c, int32_t) const override {
        return std::find(blockedColumns.begin(), blockedColumns.end(), c) == blockedColumns.end();
    }
};

class HeroCollisionTest : public CollOctreeTest {
protected:
    FakeWalkCells walk;
    void SetUp() override {
        CollOctreeTest::SetUp();
        g_pWalkCells = &walk;
        Build();
    }
    CPerson* AddPerson(const SVec3& p, int32_t partySlot) {
        auto* person = new CPerson;
        g_AllPersons.push_back(person);
        person->partySlot = partySlot;
        person->size = 2.0f;
        person->model.cylinderRadius = 0.5f; // radius 1
        person->transform.position = p;
        EXPECT_TRUE(AddObjectToScene(person));
        return person;
    }
};

TEST_F(HeroCollisionTest, MovesAreResolvedAgainstCellsPostsAndMeshes) {
    AddPerson({-5, 0, 5}, -1);                // a townsman
    AddPerson({5, 0, -10}, 0);                // the player character
    walk.blockedColumns = {20, 21};           // blocked cells over x -12..-10
    Place(L"demo\\wall", {20, 0, -25}, 4.0f); // collision kind 2, yet never put in the grid

    struct Case {
        const char* name;
        SVec3 before, after, expected;
    } cases[] = {
        {"open ground", {0, 1.6f, -5}, {0.3f, 1.6f, -5.2f}, {0.3f, 1.6f, -5.2f}},
        {"a party member never blocks", {5, 1.6f, -11.5f}, {5, 1.6f, -10.5f}, {5, 1.6f, -10.5f}},
        {"an object of kind 2 is left to the grid", {20, 1.6f, -23}, {20, 1.6f, -24}, {20, 1.6f, -24}},
        {"a townsman's post", {-7.5f, 1.6f, 5}, {-6.5f, 1.6f, 5}, {-7, 1.6f, 5}},
        {"the wall mesh", {7, 1.6f, 2}, {8.4f, 1.6f, 2}, {8, 1.6f, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVec3 eye = c.after, target = c.after + SVec3(1, 0, 0);
        ResolveMoveCollision(eye, target, 1.0f, c.before, c.before + SVec3(1, 0, 0));
        EXPECT_NEAR(eye.x, c.expected.x, 0.03f);
        EXPECT_NEAR(eye.z, c.expected.z, 0.03f);
        EXPECT_EQ(eye.y, 1.6f);
        EXPECT_NEAR(Length(target - eye - SVec3(1, 0, 0)), 0.0f, 1e-4f);
    }

    // Along the blocked cells the eye slides: held back in x, free in z.
    SVec3 eye{-12.9f, 1.6f, 3.4f}, target = eye;
    ResolveMoveCollision(eye, target, 1.0f, {-13.6f, 1.6f, 3}, {-13.6f, 1.6f, 3});
    EXPECT_LE(eye.x, -13.4f);
    EXPECT_GT(eye.z, 3.2f);
}

TEST_F(HeroCollisionTest, WalkGridEdgesAndSceneEdges) {
    // Cells below 0 block: the eye cannot walk off the map's origin side.
    walk.originX = -20.5f; // cell 0 starts at x -20.5
    SVec3 eye{-20.3f, 1.6f, 0}, target = eye;
    ResolveMoveCollision(eye, target, 1.0f, {-19.5f, 1.6f, 0}, {-19.5f, 1.6f, 0});
    // The wall stands on the cells' corners beyond the edge (x -21.5), posts 0.525 thick.
    EXPECT_GT(eye.x, -20.1f);
    EXPECT_LT(eye.x, -19.9f);

    // Without a walk map only cells outside the 1024 square block; inside it the eye moves freely.
    walk.grid = false;
    walk.blockedColumns = {0, 1, 2, 3};
    eye = target = {-18.2f, 1.6f, 0};
    ResolveMoveCollision(eye, target, 1.0f, {-18, 1.6f, 0}, {-18, 1.6f, 0});
    EXPECT_NEAR(eye.x, -18.2f, 1e-4f);

    // Beyond the terrain's sectors only the walk grid pushes: the wall mesh at the scene edge does not.
    walk.grid = true;
    walk.originX = -32;
    walk.blockedColumns.clear();
    Place(L"demo\\wall", {30.5f, 0, 0}, 4.0f); // x 29.5..31.5, on the last sector
    g_CollOctree.ClearAll();
    g_CollOctree.AddTerrainObjects(*g_CurrentTerrain);
    eye = target = {32.2f, 1.6f, 2};
    ResolveMoveCollision(eye, target, 1.0f, {32.4f, 1.6f, 2}, {32.4f, 1.6f, 2});
    EXPECT_NEAR(eye.x, 32.2f, 1e-4f);
    eye = target = {31.9f, 1.6f, 2}; // over the sector, the same mesh pushes
    ResolveMoveCollision(eye, target, 1.0f, {32.1f, 1.6f, 2}, {32.1f, 1.6f, 2});
    EXPECT_NEAR(eye.x, 32.5f, 0.03f);
}

TEST_F(HeroCollisionTest, WithoutAWalkGridOnlyTheMapEdgeStops) {
    walk.grid = false;                                          // the scene's walk map did not load
    g_CurrentTerrain->SetMapRect(-32, -32, 64, 64, 2048, 2048); // 1024 cells of 1/16 unit
    SVec3 eye{0.3f, 1.6f, -20}, target = eye;
    ResolveMoveCollision(eye, target, 1.0f, {0, 1.6f, -20}, {0, 1.6f, -20});
    EXPECT_EQ(eye, SVec3(0.3f, 1.6f, -20));
    eye = target = {-31.9f, 1.6f, -20}; // at the map's edge
    ResolveMoveCollision(eye, target, 1.0f, {-31.5f, 1.6f, -20}, {-31.5f, 1.6f, -20});
    EXPECT_GT(eye.x, -31.2f);
}

TEST_F(HeroCollisionTest, GoingRoundAPostPutsTheMoveBack) {
    AddPerson({-5, 0, 5}, -1);
    SVec3 eye{-3.5f, 1.6f, 5}, target{-3.5f, 1.6f, 6};
    ResolveMoveCollision(eye, target, 1.0f, {-6.8f, 1.6f, 5}, {-6.8f, 1.6f, 6}); // from the other side
    EXPECT_EQ(eye, SVec3(-6.8f, 1.6f, 5));
    EXPECT_EQ(target, SVec3(-6.8f, 1.6f, 6));

    // The camera's own form takes the wanted eye and target the player's control left.
    g_Camera.wantedEye = {-6.9f, 1.6f, 5};
    g_Camera.wantedTarget = {-6.9f, 1.6f, 6};
    g_Camera.eye = {-3.5f, 1.6f, 5};
    g_Camera.target = {-3.5f, 1.6f, 6};
    ResolveMoveCollision(g_Camera.eye, g_Camera.target, 1.0f);
    EXPECT_EQ(g_Camera.eye, SVec3(-6.9f, 1.6f, 5));
    EXPECT_EQ(g_Camera.target, SVec3(-6.9f, 1.6f, 6));
}

TEST_F(HeroCollisionTest, CameraStepTakesBackAMoveThroughAWall) {
    // In one step through the 2-unit wall: the far face pushes the eye out beyond it, the ray back finds
    // the wall, so the step is taken back and resolved with a slightly larger radius.
    SVec3 eye{11.6f, 1.6f, 2}, target{12.6f, 1.6f, 2};
    CollideCameraMove(eye, target, {8.5f, 1.6f, 2}, {9.5f, 1.6f, 2}, 1.0f);
    EXPECT_NEAR(eye.x, 9.0f - 1.05f, 0.03f);
    EXPECT_NEAR(target.x - eye.x, 1.0f, 1e-4f);

    // An ordinary step keeps its place.
    eye = {2.5f, 1.6f, 2};
    target = {3.5f, 1.6f, 2};
    CollideCameraMove(eye, target, {2, 1.6f, 2}, {3, 1.6f, 2}, 1.0f);
    EXPECT_EQ(eye, SVec3(2.5f, 1.6f, 2));

    struct Gate {
        bool on;
        int32_t mode, battle;
        bool map, applies;
    } gates[] = {{true, 3, 0, false, true},  {true, 3, 2, false, true},   {true, 3, 19, false, true},
                 {true, 3, 3, false, false}, {true, 3, 18, false, false}, {false, 3, 0, false, false},
                 {true, 1, 0, false, false}, {true, 5, 0, false, false},  {true, 3, 0, true, false}};
    for (const Gate& g : gates)
        EXPECT_EQ(CameraCollisionApplies(g.on, g.mode, g.battle, g.map), g.applies)
            << g.on << " " << g.mode << " " << g.battle << " " << g.map;
}

} // namespace
