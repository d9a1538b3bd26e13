#include "WorldFixture.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"

#include <cmath>
#include <numbers>

namespace {

using namespace worldtest;

class TerrainEditTest : public WorldTest {
protected:
    CTerrain t;

    void SetUp() override {
        WorldTest::SetUp();
        g_matView = MatrixIdentity();
        g_matProj = MatrixIdentity();
        g_ManagedTextures.quality = 0;
    }
    void TearDown() override {
        g_ManagedTextures.quality = 0;
        t.Release();
        WorldTest::TearDown();
    }
    float CellHeight(int32_t cx, int32_t cz) const {
        float h = -1000.0f;
        EXPECT_TRUE(t.GetCellHeight(cx, cz, h)) << cx << "," << cz;
        return h;
    }
    float GroundAt(float x, float z) const {
        float h = 0.0f;
        int32_t cx = 0, cz = 0;
        EXPECT_TRUE(t.GetHeight(x, z, h, cx, cz)) << x << "," << z;
        return h;
    }
    static const STerrainVertex* Vertices(const STerrainSector& s) {
        return reinterpret_cast<const STerrainVertex*>(s.mesh->Vertices().data());
    }
    // Every kept copy of every vertex agrees with its mesh.
    void ExpectCopiesMatchMeshes() const {
        for (const STerrainSector& s : t.sectors)
            for (size_t k = 0; k < s.positions.size(); ++k) {
                const STerrainVertex& v = Vertices(s)[k];
                ASSERT_EQ(s.positions[k], (SVec3{v.x, v.y, v.z})) << k;
            }
    }
};

TEST_F(TerrainEditTest, FlatTerrainOfACellSize) {
    ASSERT_EQ(t.CreateFlat(4.0f, 2, 33, 0.0f), 0);
    EXPECT_FLOAT_EQ(t.width, 256.0f);
    EXPECT_FLOAT_EQ(t.depth, 256.0f);
    EXPECT_FLOAT_EQ(t.cellSize, 4.0f);
    EXPECT_EQ(t.boundsMin, (SVec3{-128, 0, -128}));
    EXPECT_EQ(t.boundsMax, (SVec3{128, 0, 128}));
    const CTerrain::SStatistics st = t.GetStatistics();
    EXPECT_FLOAT_EQ(st.halfExtentX, 128.0f);
    EXPECT_FLOAT_EQ(st.extentZ, 256.0f);
    EXPECT_EQ(st.sectorsX, 2);
    EXPECT_EQ(st.totalVertices, 4 * 33 * 33);

    // Without sectors every edit refuses.
    CTerrain empty;
    EXPECT_FALSE(empty.SetCellHeight(0, 0, 1.0f));
    EXPECT_FALSE(empty.SetAllHeights(1.0f));
    EXPECT_FALSE(empty.Resize(10, 10));
    EXPECT_FALSE(empty.Subdivide());
    EXPECT_FALSE(empty.ApplyHeightBrush(SHeightBrushStroke{}));
    EXPECT_FALSE(empty.IsGridVertexValid(0, 0));
    EXPECT_EQ(empty.GetCellWeight(0, 0), 0.0f);
}

TEST_F(TerrainEditTest, BorderVertexIsWrittenInEverySectorThatHoldsIt) {
    // 2 x 2 sectors of 5 vertices, 1 unit apart: the sector borders are cell lines 4.
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0);
    ASSERT_TRUE(t.SetCellHeight(4, 2, 7.0f)); // on the border between the two columns
    ASSERT_TRUE(t.SetCellHeight(4, 4, 3.0f)); // the corner of all four sectors
    ExpectCopiesMatchMeshes();
    int sevens = 0, threes = 0;
    for (const STerrainSector& s : t.sectors)
        for (const SVec3& p : s.positions) {
            sevens += p.y == 7.0f;
            threes += p.y == 3.0f;
        }
    EXPECT_EQ(sevens, 2);
    EXPECT_EQ(threes, 4);
    // Cell x 4 lies at world x 0: the ground rises towards it from either side alike.
    EXPECT_NEAR(GroundAt(-0.5f, -2.0f), 3.5f, 1e-4);
    EXPECT_NEAR(GroundAt(0.5f, -2.0f), 3.5f, 1e-4);
    EXPECT_NEAR(GroundAt(0.0f, 0.0f), 3.0f, 1e-4);
    // The raised ground is inside its sectors' boxes and the bounds, so a ray finds it at once.
    EXPECT_EQ(t.sectors[0].boxMax.y, 7.0f);
    EXPECT_EQ(t.sectors[1].boxMax.y, 7.0f);
    EXPECT_EQ(t.sectors[2].boxMax.y, 3.0f);
    EXPECT_EQ(t.boundsMax.y, 7.0f);
    float x = 0, z = 0, y = 0, u = 0, v = 0;
    int32_t gx = 0, gz = 0;
    ASSERT_TRUE(t.RayPick({0.01f, 100.0f, -2.0f}, {0, -1, 0}, x, z, y, gx, gz, 0, u, v));
    EXPECT_NEAR(y, 7.0f - 0.01f * 7.0f, 1e-3);

    // Without the shared flag only one sector's copy moves; a vertex off the grid is refused.
    ASSERT_TRUE(t.SetCellVertex(4, 6, SVec3{0.0f, 9.0f, 2.0f}, false));
    int nines = 0;
    for (const STerrainSector& s : t.sectors)
        for (const SVec3& p : s.positions)
            nines += p.y == 9.0f;
    EXPECT_EQ(nines, 1);
    EXPECT_EQ(CellHeight(4, 6), 9.0f);
    EXPECT_FALSE(t.SetCellHeight(9, 0, 1.0f));
    EXPECT_FALSE(t.SetCellHeight(-1, 0, 1.0f));
}

TEST_F(TerrainEditTest, SectorWholeTerrainAndRectangleHeights) {
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0); // world -4 .. 4 on both axes
    ASSERT_TRUE(t.SetSectorHeights(1, 0, 2.0f));
    EXPECT_TRUE(std::all_of(t.sectors[1].positions.begin(), t.sectors[1].positions.end(),
                            [](const SVec3& p) { return p.y == 2.0f; }));
    EXPECT_EQ(t.sectors[0].positions[12].y, 0.0f);
    EXPECT_FALSE(t.SetSectorHeights(2, 0, 1.0f));
    ASSERT_TRUE(t.SetAllHeights(1.0f));
    for (const STerrainSector& s : t.sectors)
        for (const SVec3& p : s.positions)
            ASSERT_EQ(p.y, 1.0f);
    ExpectCopiesMatchMeshes();

    // Vertices strictly inside (-2, 2) on both axes: x and z of -1, 0, 1; the rest is outside.
    const auto count = [&](float h) {
        int c = 0;
        for (int32_t cz = 0; cz <= 8; ++cz)
            for (int32_t cx = 0; cx <= 8; ++cx)
                c += CellHeight(cx, cz) == h;
        return c;
    };
    ASSERT_TRUE(t.SetHeightInRect(-2, -2, 2, 2, 5.0f, true));
    EXPECT_EQ(count(5.0f), 9);
    EXPECT_EQ(CellHeight(2, 4), 1.0f); // x = -2 lies on the edge: not inside
    ASSERT_TRUE(t.SetHeightInRect(-2, -2, 2, 2, 8.0f, false));
    EXPECT_EQ(count(8.0f), 81 - 9);
    EXPECT_EQ(count(5.0f), 9);
    ExpectCopiesMatchMeshes();
}

TEST_F(TerrainEditTest, HeightBrushFalloffs) {
    ASSERT_EQ(t.CreateFlat(1.0f, 1, 17, 0.0f), 0);
    const int32_t c = 8;
    // A brush of radius 0 moves the centre vertex only.
    ASSERT_TRUE(t.ApplyHeightBrush({c, c, 2.0f, 0.0f, 0, true}));
    EXPECT_EQ(CellHeight(c, c), 2.0f);
    EXPECT_EQ(CellHeight(c + 1, c), 0.0f);
    EXPECT_EQ(CellHeight(c, c - 1), 0.0f);

    struct Case {
        int32_t falloff;
        float atTwo, atFour, atDiagonalThree; // distance 2, 4 and 4.24 (beyond the radius)
    };
    for (const Case& k :
         {Case{0, 0.75f, 0.0f, 0.0f}, Case{1, 0.25f, 0.0f, 0.0f}, Case{2, 1.0f, 1.0f, 0.0f}}) {
        SCOPED_TRACE(k.falloff);
        ASSERT_TRUE(t.SetAllHeights(0.0f));
        ASSERT_TRUE(t.ApplyHeightBrush({c, c, 1.0f, 4.0f, k.falloff, true}));
        EXPECT_EQ(CellHeight(c, c), 1.0f);
        EXPECT_NEAR(CellHeight(c + 2, c), k.atTwo, 1e-6);
        EXPECT_NEAR(CellHeight(c, c - 2), k.atTwo, 1e-6);
        EXPECT_NEAR(CellHeight(c - 4, c), k.atFour, 1e-6);
        EXPECT_NEAR(CellHeight(c + 3, c + 3), k.atDiagonalThree, 1e-6);
    }

    // Not additive: a fifth of the amount, never above the level `amount`; fall-off 2 sets the level.
    ASSERT_TRUE(t.SetAllHeights(2.0f));
    ASSERT_TRUE(t.ApplyHeightBrush({c, c, 3.0f, 4.0f, 0, false}));
    EXPECT_EQ(CellHeight(c, c), 3.0f);
    EXPECT_NEAR(CellHeight(c + 2, c), 2.0f + 3.0f * 0.75f * 0.2f, 1e-5);
    EXPECT_EQ(CellHeight(c + 3, c + 3), 2.0f);
    ASSERT_TRUE(t.SetAllHeights(5.0f));
    ASSERT_TRUE(t.ApplyHeightBrush({c, c, 3.0f, 4.0f, 0, false}));
    EXPECT_EQ(CellHeight(c + 2, c), 3.0f); // higher ground is cut to the level
    ASSERT_TRUE(t.SetAllHeights(0.0f));
    ASSERT_TRUE(t.ApplyHeightBrush({c, c, 3.0f, 4.0f, 2, false}));
    EXPECT_EQ(CellHeight(c + 2, c), 3.0f);
    EXPECT_EQ(CellHeight(c - 4, c), 3.0f);

    // A brush still reaching vertices in its 31st ring reports it; a centre off the grid changes nothing.
    CTerrain big;
    ASSERT_EQ(big.CreateFlat(1.0f, 1, 65, 0.0f), 0);
    EXPECT_FALSE(big.ApplyHeightBrush({32, 32, 1.0f, 100.0f, 2, true}));
    float h = 0.0f;
    ASSERT_TRUE(big.GetCellHeight(1, 1, h));
    EXPECT_EQ(h, 1.0f);
    ASSERT_TRUE(big.GetCellHeight(0, 0, h));
    EXPECT_EQ(h, 0.0f); // ring 32
    EXPECT_FALSE(t.ApplyHeightBrush({40, 40, 1.0f, 4.0f, 0, true}));
}

TEST_F(TerrainEditTest, SubdivideKeepsTheSurface) {
    ASSERT_EQ(t.CreateFlat(2.0f, 2, 5, 0.0f), 0);
    for (int32_t cz = 0; cz <= 8; ++cz)
        for (int32_t cx = 0; cx <= 8; ++cx)
            ASSERT_TRUE(t.SetCellHeight(cx, cz, static_cast<float>((cx * 7 + cz * cz * 3) % 11)));
    std::vector<float> before;
    for (float z = -7.7f; z < 8.0f; z += 0.9f)
        for (float x = -7.9f; x < 8.0f; x += 0.7f)
            before.push_back(GroundAt(x, z));

    ASSERT_TRUE(t.Subdivide());
    EXPECT_EQ(t.d, 9);
    EXPECT_FLOAT_EQ(t.cellSize, 1.0f);
    EXPECT_EQ(t.sectorVertices, 81);
    EXPECT_EQ(t.totalTriangles, 4 * 2 * 64);
    EXPECT_EQ(t.rebuildStrips, 1);
    for (const STerrainSector& s : t.sectors) {
        ASSERT_EQ(s.positions.size(), 81u);
        ASSERT_EQ(s.indices.size(), 64u * 2 * 3);
        EXPECT_EQ(s.mesh->NumVertices(), 81u);
        EXPECT_EQ(s.neighbourLods, (std::array<int32_t, 4>{-1, -1, -1, -1}));
    }
    ExpectCopiesMatchMeshes();
    // The old vertices keep their heights; the new ones lie on the old triangles.
    for (int32_t cz = 0; cz <= 8; ++cz)
        for (int32_t cx = 0; cx <= 8; ++cx)
            ASSERT_EQ(CellHeight(2 * cx, 2 * cz), static_cast<float>((cx * 7 + cz * cz * 3) % 11));
    size_t i = 0;
    for (float z = -7.7f; z < 8.0f; z += 0.9f)
        for (float x = -7.9f; x < 8.0f; x += 0.7f)
            ASSERT_NEAR(GroundAt(x, z), before[i++], 1e-3) << x << "," << z;
    // Texture coordinates follow the new grid.
    EXPECT_FLOAT_EQ(Vertices(t.sectors[3])[80].u0, 0.0f); // the -x, +z corner
    EXPECT_FLOAT_EQ(Vertices(t.sectors[0])[0].u0, 16.0f / t.tileX);

    // A sector side beyond 256 vertices cannot be indexed: refused, nothing changed.
    CTerrain fine;
    ASSERT_EQ(fine.CreateFlat(1.0f, 1, 129, 0.0f), 0);
    EXPECT_FALSE(fine.Subdivide());
    EXPECT_EQ(fine.d, 129);
    EXPECT_EQ(fine.sectors[0].positions.size(), 129u * 129u);
}

TEST_F(TerrainEditTest, ResizeMovesTheGridAndKeepsHeights) {
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0);
    ASSERT_TRUE(t.SetCellHeight(3, 2, 6.0f));
    ASSERT_TRUE(t.SetCellSize(2.0f));
    EXPECT_FLOAT_EQ(t.width, 16.0f);
    EXPECT_EQ(t.boundsMin, (SVec3{-8, 0, -8}));
    EXPECT_EQ(t.boundsMax, (SVec3{8, 6, 8}));
    SVec3 p;
    ASSERT_TRUE(t.GetCellVertex(3, 2, p));
    EXPECT_EQ(p, (SVec3{-2, 6, -4}));
    ExpectCopiesMatchMeshes();
    ASSERT_TRUE(t.Resize(16.0f, 8.0f));
    ASSERT_TRUE(t.GetCellVertex(3, 2, p));
    EXPECT_EQ(p, (SVec3{-2, 6, -2}));
    EXPECT_FLOAT_EQ(t.cellSizeZ, 1.0f);
}

TEST_F(TerrainEditTest, GridVertexLookups) {
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0); // vertex grid 0..9 on each axis
    struct Case {
        int32_t gx, gz;
        float weight;
    };
    for (const Case& k : {Case{4, 4, 0.25f}, Case{5, 4, 0.25f}, Case{4, 2, 0.5f}, Case{2, 5, 0.5f},
                          Case{0, 4, 0.5f}, Case{9, 5, 0.5f}, Case{0, 0, 1.0f}, Case{9, 9, 1.0f},
                          Case{2, 2, 1.0f}, Case{10, 0, 0.0f}, Case{0, -1, 0.0f}})
        EXPECT_EQ(t.GetCellWeight(k.gx, k.gz), k.weight) << k.gx << "," << k.gz;

    // Sector (0, 0) lies at x > 0, z < 0 (layer 3), sector (1, 0) at x < 0, z < 0 (layer 2).
    EXPECT_EQ(t.GetSectorLayerAtVertex(0, 0), 3);
    EXPECT_EQ(t.GetSectorLayerAtVertex(5, 0), 2);
    EXPECT_EQ(t.GetSectorLayerAtVertex(5, 9), 1);
    EXPECT_EQ(t.GetSectorLayerAtVertex(10, 0), -1);
    EXPECT_TRUE(t.IsGridVertexValid(9, 9));
    EXPECT_FALSE(t.IsGridVertexValid(-1, 0));

    t.SetSectorObjectsAlwaysActive(3, 1);
    t.SetSectorObjectsAlwaysActive(4, 1);
    t.SetSectorObjectsAlwaysActive(-1, 1);
    EXPECT_EQ(t.GetSectorObjectsAlwaysActive(3), 1);
    EXPECT_EQ(t.sectors[3].alwaysActive, 1);
    EXPECT_EQ(t.GetSectorObjectsAlwaysActive(0), 0);
    EXPECT_EQ(t.GetSectorObjectsAlwaysActive(4), 0);

    // The nearest corner of the cell; a tie keeps the earlier corner.
    int32_t cx = -1, cz = -1;
    ASSERT_TRUE(t.FindNearestCellVertex(0.8f, -1.3f, cx, cz));
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cz, 3);
    ASSERT_TRUE(t.FindNearestCellVertex(0.5f, 0.5f, cx, cz));
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cz, 4);
    EXPECT_FALSE(t.FindNearestCellVertex(4.5f, 0.0f, cx, cz));

    // The normal of a ramp rising towards +z, as computed for the vertex.
    for (int32_t z = 0; z <= 8; ++z)
        for (int32_t x = 0; x <= 8; ++x)
            ASSERT_TRUE(t.SetCellHeight(x, z, static_cast<float>(z)));
    t.ComputeNormals();
    SVec3 normal;
    ASSERT_TRUE(t.GetNormalAt(1.1f, -0.9f, normal));
    EXPECT_NEAR(normal.x, 0.0f, 1e-5);
    EXPECT_NEAR(normal.y, 0.81650f, 1e-4);
    EXPECT_NEAR(normal.z, -0.57735f, 1e-4);
    EXPECT_FALSE(t.GetNormalAt(9.0f, 0.0f, normal));
}

TEST_F(TerrainEditTest, MapPixelsRoundTripAndClamp) {
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0);
    t.SetMapRect(-400, -400, 800, 800, 2048, 2048);
    struct Case {
        float x, z;
        int32_t px, pz;
    };
    for (const Case& k : {Case{0, 0, 1024, 1024}, Case{-400, -400, 0, 0}, Case{400, 400, 2048, 2048},
                          Case{-1000, 5000, 0, 2048}, Case{0.2f, -0.2f, 1024, 1023}}) {
        int32_t px = -1, pz = -1;
        t.WorldToMapPixel(k.x, k.z, px, pz);
        EXPECT_EQ(px, k.px) << k.x;
        EXPECT_EQ(pz, k.pz) << k.z;
    }
    for (int32_t p : {0, 1, 777, 1024, 2047, 2048}) {
        float x = 0, z = 0;
        t.MapPixelToWorld(p, 2048 - p, x, z);
        int32_t px = -1, pz = -1;
        t.WorldToMapPixel(x, z, px, pz);
        EXPECT_EQ(px, p);
        EXPECT_EQ(pz, 2048 - p);
    }
    float x = 0, z = 0;
    t.MapPixelToWorld(-5, 9999, x, z);
    EXPECT_EQ(x, -400.0f);
    EXPECT_EQ(z, 400.0f);
    t.MapPixelToWorld(1024, 512, x, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, -200.0f);
}

TEST_F(TerrainEditTest, GroundTypesFromTheColourMaps) {
    struct Case {
        uint32_t argb;
        int32_t type;
    };
    for (const Case& k :
         {Case{0xFF808080u, 0}, Case{0x00810000u, 1}, Case{0x00008100u, 2}, Case{0x00000081u, 3},
          Case{0x00C8C800u, 1}, Case{0x0000C8C8u, 2}, Case{0x00C800C8u, 1}, Case{0x00A0C0B0u, 2},
          Case{0x00FFFFFFu, 1}, Case{0x00FF80FFu, 1}, Case{0x00307FC0u, 3}})
        EXPECT_EQ(CTerrain::GroundTypeOfColor(k.argb), k.type) << std::hex << k.argb;

    // Four 4 x 4 colour maps on an 8 x 8 pixel map over -400 .. 400: each quadrant its own colour.
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0);
    t.SetMapRect(-400, -400, 800, 800, 8, 8);
    t.canvas.Reset();
    const auto map = [&](uint32_t argb, float column, float row) {
        std::shared_ptr<plat::gfx::Texture> tex;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, tex),
                  S_OK);
        plat::gfx::LockedRect lr;
        ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), S_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = argb;
        tex->UnlockRect(0);
        ASSERT_TRUE(t.canvas.AddTexture(tex, column, row));
    };
    map(0xFF0000F0u, 2, 2); // x > 0, z > 0: blue
    map(0xFFF00000u, 1, 2); // x < 0, z > 0: red
    map(0xFF00F000u, 1, 1); // x < 0, z < 0: green
    map(0xFF707070u, 2, 1); // x > 0, z < 0: none
    EXPECT_EQ(t.ReadColorMap(200, 200), 0xFF0000F0u);
    EXPECT_EQ(t.GetGroundType(200, 200), 3);
    EXPECT_EQ(t.GetGroundType(-200, 200), 1);
    EXPECT_EQ(t.GetGroundType(-200, -200), 2);
    EXPECT_EQ(t.GetGroundType(200, -200), 0);
    EXPECT_EQ(t.GetGroundType(400, 400), 0); // the far edge's pixel lies past the maps
    // At texture quality 1 the maps are half size: pixel (6, 6) reads texel (3, 3), in the green map.
    g_ManagedTextures.quality = 1;
    EXPECT_EQ(t.GetGroundType(250, 250), 2);
}

TEST_F(TerrainEditTest, PickRayMeetsTheGroundUnderTheMouse) {
    ASSERT_EQ(t.CreateFlat(4.0f, 2, 9, 0.0f), 0); // -32 .. 32
    g_matView = MatrixLookAtLH({10, 50, -20}, {10, 0, 5}, {0, 1, 0});
    g_matProj = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4.0f, 640.0f / 480.0f, 1.0f, 1000.0f);
    SVec3 origin, direction;
    CTerrain::BuildPickRay(640, 480, 320, 240, origin, direction);
    EXPECT_NEAR(Length(origin - SVec3{10, 50, -20}), 0.0f, 1e-3);
    float x = 0, z = 0;
    ASSERT_TRUE(t.PickGroundPlane(640, 480, 320, 240, x, z));
    EXPECT_NEAR(x, 10.0f, 1e-3);
    EXPECT_NEAR(z, 5.0f, 1e-3);
    // Right of the centre the ground point lies towards +x (left-handed, y up).
    ASSERT_TRUE(t.PickGroundPlane(640, 480, 400, 240, x, z));
    EXPECT_GT(x, 10.0f);

    // The terrain pick along the same ray, on raised ground.
    ASSERT_TRUE(t.SetAllHeights(2.0f));
    float hx = 0, hz = 0, hy = 0, u = 0, v = 0;
    int32_t gx = 0, gz = 0;
    ASSERT_TRUE(t.RayPickScreen(640, 480, 320, 240, hx, hz, hy, gx, gz, 0, u, v));
    EXPECT_NEAR(hy, 2.0f, 1e-3);
    EXPECT_NEAR(hx, 10.0f, 1e-2);
    EXPECT_NEAR(hz, 5.0f - 2.0f * 25.0f / 50.0f, 1e-2);

    // Looking up, the ground lies behind the eye: nothing under the mouse.
    g_matView = MatrixLookAtLH({0, 5, 0}, {0, 50, 10}, {0, 1, 0});
    EXPECT_FALSE(t.PickGroundPlane(640, 480, 320, 240, x, z));
}

TEST_F(TerrainEditTest, HeightPointsFile) {
    ASSERT_EQ(t.CreateFlat(1.0f, 2, 5, 0.0f), 0);
    const auto file = [](int32_t count, std::initializer_list<float> values) {
        plat::BinaryWriter w;
        w.I32(count);
        for (float f : values)
            w.F32(f);
        return w.Buffer();
    };
    // (1.2, -0.9) is nearest to cell-grid vertex (5, 3); (-3.9, 3.9) to (0, 8); off the terrain skipped.
    Data("points.bin", file(3, {1.2f, 5.0f, -0.9f, -3.9f, -2.0f, 3.9f, 50.0f, 1.0f, 0.0f}));
    EXPECT_EQ(t.LoadHeightPoints(L"..\\data\\points.bin"), 1);
    EXPECT_EQ(CellHeight(5, 3), 5.0f);
    EXPECT_EQ(CellHeight(0, 8), -2.0f);
    EXPECT_EQ(CellHeight(4, 4), 0.0f);

    // A damaged file changes nothing, not even the records before the damage.
    ASSERT_TRUE(t.SetAllHeights(0.0f));
    Data("short.bin", file(3, {1.2f, 5.0f, -0.9f, -3.9f, -2.0f, 3.9f}));
    Data("negative.bin", file(-1, {}));
    Data("tiny.bin", {1, 0});
    for (const wchar_t* name :
         {L"..\\data\\short.bin", L"..\\data\\negative.bin", L"..\\data\\tiny.bin", L"..\\data\\missing.bin"})
        EXPECT_EQ(t.LoadHeightPoints(name), 0) << plat::WideToUtf8(name);
    for (const STerrainSector& s : t.sectors)
        for (const SVec3& p : s.positions)
            ASSERT_EQ(p.y, 0.0f);
}

TEST_F(TerrainEditTest, HeightMapPicture) {
    ASSERT_EQ(t.CreateFlat(1.0f, 1, 17, 0.0f), 0); // 16 cells: a 2 x 2 picture covers cells 7 and 8
    const uint32_t pixels[4] = {0xFF840000u, 0xFF800000u, 0xFF7C0000u, 0xFF8A00FFu};
    Data("height.tga", CTgaImage::Encode(pixels, 2, 2));
    ASSERT_TRUE(t.LoadHeightMap(L"..\\data\\height.tga", 0.5f));
    EXPECT_EQ(CellHeight(7, 7), 2.0f);
    EXPECT_EQ(CellHeight(8, 7), 0.0f);
    EXPECT_EQ(CellHeight(7, 8), -2.0f);
    EXPECT_EQ(CellHeight(8, 8), 5.0f);
    EXPECT_EQ(CellHeight(6, 7), 0.0f);

    // A picture that cannot be read leaves every height as it was.
    ASSERT_TRUE(t.SetAllHeights(1.0f));
    std::vector<uint8_t> cut = CTgaImage::Encode(pixels, 2, 2);
    cut.resize(20);
    Data("cut.tga", cut);
    std::vector<uint8_t> rgb = CTgaImage::Encode(pixels, 2, 2);
    rgb[16] = 24;
    Data("rgb.tga", rgb);
    for (const wchar_t* name : {L"..\\data\\cut.tga", L"..\\data\\rgb.tga", L"..\\data\\missing.tga"})
        EXPECT_FALSE(t.LoadHeightMap(name, 1.0f)) << plat::WideToUtf8(name);
    for (const SVec3& p : t.sectors[0].positions)
        ASSERT_EQ(p.y, 1.0f);
}

TEST(TerrainEditLines, CrossingsOfLinesAndSegments) {
    float ta = 0, tb = 0;
    ASSERT_TRUE(IntersectLines2D({0, 0}, {2, 0}, {1, -1}, {1, 3}, ta, tb));
    EXPECT_FLOAT_EQ(ta, 0.5f);
    EXPECT_FLOAT_EQ(tb, 0.25f);
    EXPECT_FALSE(IntersectLines2D({0, 0}, {2, 0}, {0, 1}, {5, 1}, ta, tb));
    SVec2 p;
    ASSERT_TRUE(IntersectSegments2D({0, 0}, {2, 2}, {0, 2}, {2, 0}, p));
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    // The lines cross, but beyond the end of the first segment.
    EXPECT_FALSE(IntersectSegments2D({0, 0}, {1, 0}, {2, -1}, {2, 1}, p));
    EXPECT_FALSE(IntersectSegments2D({0, 0}, {1, 0}, {0, 1}, {1, 1}, p));
}

} // namespace
