#include "WorldFixture.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/ManagedResources.h"
#include "game/core/Globals.h"
#include "game/world/SceneSettings.h"
#include "platform/Text.h"

#include <cmath>
#include <cstring>

namespace {

using namespace worldtest;

class TerrainTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        g_SceneSlots[0].name = L"town";
        SetCurrentScene(L"town");
    }
    // A 64 x 64 terrain of 2 x 2 sectors of 9 vertices whose heights are h(x, z).
    template <class H> CTerrain& Hilly(H h) {
        CTerrain& t = *g_SceneSlots[0].terrain;
        EXPECT_EQ(t.Create(64, 64, 2, 9, 0.0f, nullptr, 5), 0);
        for (STerrainSector& s : t.sectors)
            for (SVec3& p : s.positions)
                p.y = h(p.x, p.z);
        t.RestoreHeights();
        t.ComputeBounds();
        t.ComputeNormals();
        return t;
    }
    static const STerrainVertex* Vertices(const STerrainSector& s) {
        return reinterpret_cast<const STerrainVertex*>(s.mesh->Vertices().data());
    }
};

TEST_F(TerrainTest, FlatTerrainHasTheGridOfItsCounts) {
    CTerrain t;
    ASSERT_EQ(t.Create(4000, 4000, 32, 33, 0.0f, nullptr, 5), 0);
    EXPECT_FLOAT_EQ(t.cellSize, 3.90625f);
    EXPECT_EQ(t.sectorVertices, 1089);
    EXPECT_EQ(t.totalTriangles, 1024 * 2048);
    EXPECT_EQ(t.sectors[0].indices.size(), 2048u * 3);
    EXPECT_EQ(t.boundsMin, (SVec3{-2000, 0, -2000}));
    EXPECT_EQ(t.boundsMax, (SVec3{2000, 0, 2000}));
    EXPECT_EQ(t.sectorCount, 1024);
    // Vertex (0, 0) of sector (0, 0) lies at the +x, -z corner; column 0's last column meets column 1's
    // first.
    EXPECT_EQ(t.sectors[0].positions[0], (SVec3{2000, 0, -2000}));
    EXPECT_FLOAT_EQ(t.sectors[0].positions[32].x, t.sectors[1].positions[0].x);
    EXPECT_FLOAT_EQ(t.sectors[0].positions[32 * 33].z, t.sectors[32].positions[0].z);
    t.Release();
    EXPECT_FALSE(t.HasSectors());
    EXPECT_EQ(t.n, 0);
}

TEST_F(TerrainTest, NormalsPointUpEvenAtTheEdges) {
    CTerrain& t = Hilly([](float x, float z) { return 0.05f * x * x + 0.2f * z; });
    for (const STerrainSector& s : t.sectors)
        for (int k = 0; k < 81; ++k) {
            const STerrainVertex& v = Vertices(s)[k];
            EXPECT_GT(v.ny, 0.0f);
            EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0f, 1e-4);
        }
    // A slope rising toward +z leans the normal toward -z (the face normals' z halves against a fixed
    // y of -1 before normalising).
    CTerrain& ramp = Hilly([](float, float z) { return z; });
    EXPECT_NEAR(Vertices(ramp.sectors[0])[40].nz, -0.57735f, 1e-4);
    EXPECT_NEAR(Vertices(ramp.sectors[0])[40].ny, 0.81650f, 1e-4);
    EXPECT_NEAR(Vertices(ramp.sectors[0])[40].nx, 0.0f, 1e-4);
}

TEST_F(TerrainTest, ColorMapCoordinatesMapEachQuadrant) {
    CTerrain t;
    ASSERT_EQ(t.Create(800, 800, 2, 9, 0.0f, nullptr, 5), 0);
    t.SetColorMapTexCoords(1, 400, 400);
    // Sector (0, 0) has x > 0 and z < 0; sector (1, 1) has x < 0 and z > 0.
    const STerrainVertex* a = Vertices(t.sectors[0]);
    EXPECT_FLOAT_EQ(a[0].x, 400.0f);
    EXPECT_FLOAT_EQ(a[0].u1, 1.0f); // x = 400 in a sector with centre x > 0
    EXPECT_FLOAT_EQ(a[8].x, 0.0f);
    EXPECT_FLOAT_EQ(a[8].u1, 0.0f);
    const STerrainVertex* b = Vertices(t.sectors[3]);
    EXPECT_FLOAT_EQ(b[8].x, -400.0f);
    EXPECT_FLOAT_EQ(b[8].u1, 0.0f); // x = -400 in a sector with centre x < 0
    EXPECT_FLOAT_EQ(b[80].z, 400.0f);
    EXPECT_FLOAT_EQ(b[80].v1, 1.0f);
    EXPECT_FLOAT_EQ(t.mapX, -400.0f);
    EXPECT_FLOAT_EQ(t.mapWidth, 800.0f);
    t.SetDetailTexCoords(0, 4, 8);
    EXPECT_FLOAT_EQ(Vertices(t.sectors[0])[0].u0, 200.0f);
    EXPECT_FLOAT_EQ(Vertices(t.sectors[0])[0].v0, 0.0f);
}

TEST_F(TerrainTest, LayersFollowTheQuadrants) {
    CTerrain t;
    ASSERT_EQ(t.Create(64, 64, 1, 9, 0.0f, nullptr, 5), 0);
    EXPECT_EQ(t.sectors[0].layer, 1); // N = 1: h = 0
    ASSERT_EQ(t.Create(64, 64, 4, 9, 0.0f, nullptr, 5), 0);
    EXPECT_EQ(t.sectors[t.GetSectorIndex(0, 0)].layer, 3);
    EXPECT_EQ(t.sectors[t.GetSectorIndex(0, 3)].layer, 0);
    EXPECT_EQ(t.sectors[t.GetSectorIndex(3, 0)].layer, 2);
    EXPECT_EQ(t.sectors[t.GetSectorIndex(2, 2)].layer, 1);
    t.ResetLayerMaterials();
    EXPECT_EQ(t.layers[2].GetTextureNameShort(1), L"teren3l.tga");
}

// ---- the file

std::vector<uint8_t> Saved(const CTerrain& t) {
    plat::BinaryWriter w;
    t.Write(w);
    return w.Buffer();
}

TEST_F(TerrainTest, FileRoundTripsHeightsNormalsCoordinatesFlagsAndNames) {
    CTerrain& t = Hilly([](float x, float z) { return std::sin(x * 0.2f) * 3.0f + z * 0.1f; });
    t.SetColorMapTexCoords(1, 32, 32);
    t.tileX = 6.0f;
    t.lodDistances[6] = 2000.0f;
    t.sectors[3].alwaysActive = 1;
    t.layers[0].SetTexture(0, L"detail.tga");
    for (int k = 0; k < 4; ++k)
        t.layers[static_cast<size_t>(k)].SetTexture(1, L"..\\data\\elsewhere\\Map" + std::to_wstring(k) +
                                                           L".tga");
    const std::vector<uint8_t> bytes = Saved(t);

    // The colour maps exist in the scene's folder only.
    dir.Mkdir("data/1Scenes/town");
    const uint32_t texel = 0xFF336699u;
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(
            CTgaImage::Save(L"..\\data\\1Scenes\\town\\Map" + std::to_wstring(k) + L".tga", &texel, 1, 1));
    CTerrain back;
    plat::BinaryReader r(bytes);
    ASSERT_EQ(back.Read(r), 0);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(Saved(back), bytes);
    EXPECT_EQ(back.sectors[3].alwaysActive, 1);
    EXPECT_FLOAT_EQ(back.lodDistances[6], 2000.0f);
    EXPECT_FLOAT_EQ(back.tileX, 6.0f);
    EXPECT_EQ(back.layers[3].GetTextureNameShort(0), L"detail.tga");
    // The colour maps always come from the scene's own folder.
    EXPECT_TRUE(plat::EqualsNoCase(back.layers[2].GetTextureName(1), L"..\\data\\1Scenes\\town\\map2.tga"));
    EXPECT_EQ(back.sectors[1].positions, t.sectors[1].positions);
}

TEST_F(TerrainTest, ATerrainWithoutColourMapsKeepsNoneThroughSaveAndLoad) {
    // Made in code: no layer has a colour map. Saved, loaded, saved and loaded again, it still has none
    // and the second save is the first one.
    CTerrain t;
    ASSERT_EQ(t.Create(64, 64, 2, 9, 0.0f, nullptr, 5), 0);
    dir.Mkdir("data/1Scenes/town");
    const std::wstring path = plat::fs::FromNative(dir.Path() + "/data/1Scenes/town/00.Terrain.bin");
    ASSERT_EQ(t.Save(path), 1);
    std::vector<std::vector<uint8_t>> saves;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CTerrain back;
        ASSERT_EQ(back.LoadFile(L"..\\data\\1Scenes\\town\\00.Terrain.bin"), 0);
        for (const CMaterial& layer : back.layers) {
            EXPECT_EQ(layer.GetTextureName(1), L"");
            EXPECT_FALSE(layer.GetTexture(1));
        }
        ASSERT_EQ(back.Save(path), 1);
        saves.push_back(Saved(back));
    }
    EXPECT_TRUE(saves[0] == saves[1]);
}

TEST_F(TerrainTest, AReleasedTerrainGivesNothingBackWhenItGoes) {
    dir.Mkdir("data/1Scenes/town");
    const uint32_t texel = 0xFF336699u;
    ASSERT_TRUE(CTgaImage::Save(L"..\\data\\1Scenes\\town\\Shared.tga", &texel, 1, 1));
    // Another holder of the same texture keeps its reference through the unload and the destruction.
    const int32_t other = g_ManagedTextures.Load(L"..\\data\\1Scenes\\town\\Shared.tga", TextureLoadPlain);
    ASSERT_GE(other, 0);
    {
        CTerrain t;
        ASSERT_EQ(t.Create(64, 64, 2, 9, 0, nullptr, 5), 0);
        t.layers[0].SetTexture(1, L"..\\data\\1Scenes\\town\\Shared.tga");
        ASSERT_EQ(g_ManagedTextures.GetCount(other), 2);
        t.Release();
        EXPECT_EQ(g_ManagedTextures.GetCount(other), 1);
    }
    EXPECT_EQ(g_ManagedTextures.GetCount(other), 1);
    g_ManagedTextures.Release(other);
}

TEST_F(TerrainTest, SaveAndLoadThroughTheSceneFolder) {
    CTerrain& t = Hilly([](float x, float) { return x * 0.25f; });
    dir.Mkdir("data/1Scenes/town");
    const std::string path = dir.Path() + "/data/1Scenes/town/00.Terrain.bin";
    ASSERT_EQ(t.Save(plat::fs::FromNative(path)), 1);
    CTerrain back;
    ASSERT_EQ(back.Load(L"00.Terrain.bin"), 0);
    EXPECT_EQ(back.n, 2);
    float h = 0;
    int32_t cx = 0, cz = 0;
    ASSERT_TRUE(back.GetHeight(8, 3, h, cx, cz));
    EXPECT_NEAR(h, 2.0f, 1e-4);
    // A missing file gives the flat fallback and its error.
    CTerrain flat;
    EXPECT_EQ(flat.Load(L"missing.bin"), E_FAIL);
    EXPECT_EQ(flat.n, 32);
    EXPECT_EQ(flat.d, 33);
    EXPECT_EQ(flat.boundsMax, (SVec3{2000, 0, 2000}));
}

// A terrain file of any version, field by field, with flat vertices at height 1.
std::vector<uint8_t> OldTerrain(int32_t version, int32_t nx, int32_t n, int32_t dx, int32_t d,
                                float w = 64.0f) {
    plat::BinaryWriter o;
    o.I32(version);
    o.F32(w);
    o.F32(w);
    o.I32(nx);
    o.I32(n);
    o.I32(dx);
    o.I32(d);
    for (int i = 0; i < 7; ++i)
        o.F32(100.0f * float(i + 1));
    if (version >= 1) {
        o.F32(8.0f);
        o.F32(8.0f);
    }
    if (version >= 3) {
        o.F32(16.0f);
        o.F32(16.0f);
    }
    if (version >= 2) {
        for (int i = 0; i < 4; ++i)
            o.F32(0);
        o.I32(0);
        o.I32(0);
    }
    const int64_t vertices = int64_t(n) * n * d * d;
    for (int64_t k = 0; k < vertices && n > 0 && n <= 256 && d > 1 && d <= 256; ++k) {
        o.F32(1.0f);
        if (version >= 6) {
            o.F32(0);
            o.F32(1);
            o.F32(0);
        }
        for (int i = 0; i < 4; ++i)
            o.F32(0.5f);
    }
    if (version >= 5 && n > 0 && n <= 256)
        for (int64_t k = 0; k < int64_t(n) * n; ++k)
            o.I32(1);
    if (version >= 4) {
        for (int i = 0; i < 4; ++i)
            o.String(L"");
        for (int i = 0; i < 4; ++i)
            o.String(L"C" + std::to_wstring(i) + L".tga");
    }
    return o.Buffer();
}

TEST_F(TerrainTest, OlderVersionsReadWhatTheyHold) {
    struct Case {
        int32_t version;
        float tile, half;
        int32_t flag;
        bool names;
    };
    const Case cases[] = {{0, 4, 400, 0, false}, {1, 8, 400, 0, false}, {3, 8, 16, 0, false},
                          {4, 8, 16, 0, true},   {5, 8, 16, 1, true},   {6, 8, 16, 1, true},
                          {9, 8, 16, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CTerrain t;
        t.ResetLayerMaterials();
        const auto bytes = OldTerrain(c.version, 2, 2, 9, 9);
        plat::BinaryReader r(bytes);
        ASSERT_EQ(t.Read(r), 0);
        EXPECT_TRUE(r.AtEnd());
        EXPECT_FLOAT_EQ(t.tileX, c.tile);
        EXPECT_FLOAT_EQ(t.halfX, c.half);
        EXPECT_FLOAT_EQ(t.mapWidth, 2 * c.half);
        EXPECT_FLOAT_EQ(t.lodDistances[3], 400.0f);
        EXPECT_EQ(t.sectors[0].alwaysActive, c.flag);
        EXPECT_EQ(t.layers[1].GetTextureNameShort(1), c.names ? L"c1.tga" : L"teren2l.tga");
        EXPECT_FLOAT_EQ(t.sectors[2].positions[5].y, 1.0f);
        EXPECT_GT(Vertices(t.sectors[0])[0].ny, 0.99f); // computed for old files, stored for new ones
    }
    // Different counts for x and z: the second ones hold.
    CTerrain t;
    const auto bytes = OldTerrain(6, 5, 2, 33, 9);
    plat::BinaryReader r(bytes);
    ASSERT_EQ(t.Read(r), 0);
    EXPECT_EQ(t.n, 2);
    EXPECT_EQ(t.d, 9);
}

// Sizes whose grid, laid out, measures a hair off what it was laid out from (and one that measures what it
// was laid out from).
struct SDriftingSize {
    float w;
    int32_t n, d;
};
constexpr SDriftingSize kDriftingSizes[] = {
    {229.640213f, 6, 2}, {14288.458f, 6, 7}, {0.0283923056f, 6, 4}, {64.0f, 2, 9}};

// A version-6 file of the size, flat at height 1, read into `t`.
::testing::AssertionResult ReadDrifting(CTerrain& t, const SDriftingSize& c) {
    const auto file = OldTerrain(6, c.n, c.n, c.d, c.d, c.w);
    plat::BinaryReader r(file);
    if (Failed(t.Read(r))) return ::testing::AssertionFailure() << "the file was refused";
    return ::testing::AssertionSuccess();
}

TEST_F(TerrainTest, AnySaneSizeComesBackWhereItWasThroughSaveAndLoad) {
    // Each load of a measured size would lay the vertices out a hair further off.
    for (const SDriftingSize& c : kDriftingSizes) {
        SCOPED_TRACE(c.w);
        const auto file = OldTerrain(6, c.n, c.n, c.d, c.d, c.w);
        CTerrain first, second;
        plat::BinaryReader r1(file);
        ASSERT_EQ(first.Read(r1), 0);
        const std::vector<uint8_t> saved = Saved(first);
        plat::BinaryReader r2(saved);
        ASSERT_EQ(second.Read(r2), 0);
        EXPECT_TRUE(saved == Saved(second));
        float written = 0.0f;
        std::memcpy(&written, saved.data() + 4, sizeof written);
        EXPECT_EQ(written, c.w);
        size_t moved = 0;
        for (size_t k = 0; k < first.sectors.size(); ++k)
            moved += second.sectors[k].positions != first.sectors[k].positions ? 1 : 0;
        EXPECT_EQ(moved, 0u) << "sectors whose vertices the load laid out elsewhere";
        EXPECT_EQ(second.boundsMin, first.boundsMin);
        EXPECT_EQ(second.boundsMax, first.boundsMax);
    }
}

TEST_F(TerrainTest, ImpossibleAndTruncatedFilesAreRefusedWhole) {
    struct Case {
        const char* what;
        int32_t n, d;
    };
    const Case cases[] = {{"no sectors", 0, 9},
                          {"one vertex a side", 2, 1},
                          {"more than 16-bit indices", 1, 257},
                          {"negative count", -3, 9},
                          {"huge count", 100000, 9}};
    dir.Mkdir("data/1Scenes/town");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("data/1Scenes/town/bad.bin", OldTerrain(6, c.n, c.n, c.d, c.d));
        g_Html.enabled = true;
        CTerrain t;
        EXPECT_EQ(t.LoadFile(L"..\\data\\1Scenes\\town\\bad.bin"), E_FAIL);
        g_Html.enabled = false;
        EXPECT_FALSE(t.HasSectors());
    }
    // A width or depth that is no number would put every vertex and bound out of reach; one whose cells
    // (16 of them across) are no sane size has no grid to lay out: cells below the smallest full-precision
    // float (a denormal width, a normal width with denormal cells, none), cells that turn the grid inside
    // out, a grid that reaches past the largest float.
    for (const float w : {std::nanf(""), INFINITY, -INFINITY, 8.4e-45f, 1e-37f, 0.0f, -64.0f, 3e38f}) {
        SCOPED_TRACE(w);
        dir.Write("data/1Scenes/town/bad.bin", OldTerrain(6, 2, 2, 9, 9, w));
        CTerrain t;
        EXPECT_EQ(t.LoadFile(L"..\\data\\1Scenes\\town\\bad.bin"), E_FAIL);
        EXPECT_FALSE(t.HasSectors());
        EXPECT_EQ(t.Create(w, 64, 2, 9, 0.0f, nullptr, 5), E_FAIL);
        EXPECT_EQ(t.Create(64, w, 2, 9, 0.0f, nullptr, 5), E_FAIL);
        EXPECT_FALSE(t.HasSectors());
    }
    const auto good = OldTerrain(6, 2, 2, 9, 9);
    // A vertex with a value that is no number (its height, normal or texture coordinates): a height that
    // is none answers none, and the ground would take the hero there.
    struct VertexCase {
        int32_t version;
        size_t vertex, field; // field: y, then (from version 6) the normal, then u, v, u, v
        float value;
    };
    const VertexCase vertexCases[] = {
        {6, 0, 0, std::nanf("")},  {6, 323, 0, INFINITY},      {6, 100, 0, -INFINITY},
        {6, 40, 1, std::nanf("")}, {6, 41, 3, INFINITY},       {6, 42, 4, std::nanf("")},
        {6, 43, 7, -INFINITY},     {3, 200, 0, std::nanf("")}, {3, 201, 2, INFINITY}};
    for (const VertexCase& c : vertexCases) {
        SCOPED_TRACE(std::to_string(c.version) + ": vertex " + std::to_string(c.vertex) + " field " +
                     std::to_string(c.field));
        auto bytes = OldTerrain(c.version, 2, 2, 9, 9);
        const size_t block = 96, stride = c.version >= 6 ? 32 : 20; // versions 3 and 6 share the header
        std::memcpy(bytes.data() + block + c.vertex * stride + c.field * 4, &c.value, sizeof c.value);
        dir.Write("data/1Scenes/town/bad.bin", bytes);
        CTerrain t;
        EXPECT_EQ(t.LoadFile(L"..\\data\\1Scenes\\town\\bad.bin"), E_FAIL);
        EXPECT_FALSE(t.HasSectors());
    }
    EXPECT_EQ(CTerrain().Create(64, 64, 2, 9, std::nanf(""), nullptr, 5), E_FAIL);
    for (size_t n = 0; n < good.size(); n += 97) {
        dir.Write("data/1Scenes/town/cut.bin", std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        CTerrain t;
        EXPECT_EQ(t.LoadFile(L"..\\data\\1Scenes\\town\\cut.bin"), E_FAIL) << n;
        EXPECT_FALSE(t.HasSectors());
    }
}

TEST_F(TerrainTest, AnySectorSizeLoadsAndItsStripsStayInsideAndReachTheEdges) {
    struct Case {
        int32_t n, d;
    };
    dir.Mkdir("data/1Scenes/town");
    for (const Case& c : {Case{2, 12}, Case{1, 2}, Case{3, 20}, Case{65, 2}, Case{1, 9}}) {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.d));
        dir.Write("data/1Scenes/town/odd.bin", OldTerrain(6, c.n, c.n, c.d, c.d));
        CTerrain t;
        ASSERT_EQ(t.LoadFile(L"..\\data\\1Scenes\\town\\odd.bin"), 0);
        EXPECT_EQ(t.n, c.n);
        EXPECT_EQ(t.d, c.d);
        for (int32_t lod = 0; lod < 4; ++lod) {
            const auto strip = t.MakeLodStrip(lod, {-1, -1, -1, -1});
            ASSERT_GE(strip.size(), 4u) << lod;
            bool farColumn = false, farRow = false;
            for (uint16_t i : strip) {
                ASSERT_LT(i, c.d * c.d) << lod;
                farColumn |= i % c.d == c.d - 1;
                farRow |= i / c.d == c.d - 1;
            }
            EXPECT_TRUE(farColumn && farRow) << lod;
        }
        // Drawn, every strip reads no index past those written.
        LookFrom({0, 30, -40}, {0, 0, 0});
        t.lodDistances = {10, 20, 40, 1e6f, 1e6f, 1e6f, 1e6f};
        t.RefreshSectors();
        t.Render();
        for (const STerrainSector& s : t.sectors) {
            if (!s.strip) continue;
            EXPECT_EQ(size_t(s.stripPrimitives) + 2, t.MakeLodStrip(s.builtLod, s.neighbourLods).size());
        }
    }
}

// ---- queries

TEST_F(TerrainTest, HeightsOnATableOfPoints) {
    CTerrain& t = Hilly([](float x, float z) { return 0.5f * x + 0.25f * z + 10.0f; });
    struct Case {
        float x, z;
        bool found;
    };
    const Case cases[] = {
        {0, 0, true},
        {5.3f, -7.1f, true},
        {-31.9f, -31.9f, true},
        {31.9f, 20, true},
        {0, 31.5f, true},
        {40, 0, false},
        {0, -33, false},
        // A hair off a cell's edge: the cell index rounds to the next cell, whose triangles the
        // vertical ray just misses; the ground there is still found.
        {-2e-8f, 5.3f, true},
        {5.3f, -2e-8f, true},
        {-2e-8f, -2e-8f, true},
        {3.9999998f, -7.1f, true},
        // The terrain's own edges: on the low edges, and a hair inside the far ones, where the cell index
        // rounds up to the cell count.
        {-32, -32, true},
        {-32, 5.3f, true},
        {std::nextafter(32.0f, 0.0f), 5.3f, true},
        {5.3f, std::nextafter(32.0f, 0.0f), true},
        {std::nextafter(32.0f, 0.0f), std::nextafter(32.0f, 0.0f), true},
        // A point that is no number lies nowhere.
        {std::nanf(""), 0, false},
        {0, std::nanf(""), false},
        {INFINITY, 0, false},
    };
    for (const Case& c : cases) {
        float h = -5;
        int32_t cx = -1, cz = -1;
        EXPECT_EQ(t.GetHeight(c.x, c.z, h, cx, cz), c.found) << c.x << "," << c.z;
        if (c.found)
            EXPECT_NEAR(h, 0.5f * c.x + 0.25f * c.z + 10.0f, 1e-3) << c.x << "," << c.z;
        else
            EXPECT_FLOAT_EQ(h, -5.0f);
    }
    // On the far +x and +z edges the cell's far corners do not exist.
    float h = 0;
    int32_t cx = 0, cz = 0;
    EXPECT_FALSE(t.GetHeight(32, 0, h, cx, cz));
    EXPECT_FALSE(t.GetHeight(0, 32, h, cx, cz));
    // Ground above 999.9 is not found from the ray's start.
    CTerrain& high = Hilly([](float, float) { return 1200.0f; });
    EXPECT_FALSE(high.GetHeight(0, 0, h, cx, cz));
}

TEST_F(TerrainTest, EveryEdgeOfAnySaneSizeHasItsEdgeCellsHeight) {
    // On sizes whose cells measure a hair off, the points on the low edges and a hair inside the far ones
    // name a cell the vertical ray just misses, or one past the last.
    for (const SDriftingSize& c : kDriftingSizes) {
        SCOPED_TRACE(c.w);
        CTerrain t;
        ASSERT_TRUE(ReadDrifting(t, c));
        const SVec3 lo = t.boundsMin, hi = t.boundsMax;
        const float inX = std::nextafter(hi.x, lo.x), inZ = std::nextafter(hi.z, lo.z);
        const float lowX = std::nextafter(lo.x, hi.x), lowZ = std::nextafter(lo.z, hi.z);
        size_t missed = 0;
        for (int i = 0; i <= 64; ++i) {
            const float x = i == 64 ? inX : lo.x + (hi.x - lo.x) * float(i) / 64.0f;
            const float z = i == 64 ? inZ : lo.z + (hi.z - lo.z) * float(i) / 64.0f;
            for (const SVec2& p : {SVec2{lo.x, z}, SVec2{lowX, z}, SVec2{inX, z}, SVec2{x, lo.z},
                                   SVec2{x, lowZ}, SVec2{x, inZ}}) {
                float h = -5;
                int32_t cx = -1, cz = -1;
                if (!t.GetHeight(p.x, p.y, h, cx, cz) || h != 1.0f)
                    if (++missed <= 3) ADD_FAILURE() << p.x << "," << p.y << ": " << h;
            }
        }
        EXPECT_EQ(missed, 0u);
    }
}

TEST_F(TerrainTest, GroundWithAVertexOffTheGridAnswersOnlyNearItsCells) {
    // An edited vertex whose x is no number leaves its cells without ground; no cell answers a height
    // that is no number, and no point far outside a cell takes the cell's ground.
    CTerrain& t = Hilly([](float x, float) { return x; });
    ASSERT_TRUE(t.SetCellVertex(8, 8, SVec3{std::nanf(""), 0.0f, 0.0f}, true));
    ASSERT_TRUE(t.SetCellVertex(4, 4, SVec3{-16.0f, std::nanf(""), -16.0f}, true));
    for (float x = -31.5f; x < 32.0f; x += 0.5f)
        for (float z = -31.5f; z < 32.0f; z += 0.5f) {
            float h = -5;
            int32_t cx = 0, cz = 0;
            if (t.GetHeight(x, z, h, cx, cz)) {
                ASSERT_TRUE(std::isfinite(h)) << x << "," << z;
                ASSERT_NEAR(h, x, 1e-3) << x << "," << z;
            }
        }
}

TEST_F(TerrainTest, ADeviceResetMovesNoVertexAndChangesNoHeight) {
    // The meshes come back laid out from the size the kept positions were laid out from, not from the
    // measured size a hair off it.
    for (const SDriftingSize& c : kDriftingSizes) {
        SCOPED_TRACE(c.w);
        CTerrain t;
        ASSERT_TRUE(ReadDrifting(t, c));
        const float unit = c.w / 64.0f;
        for (STerrainSector& s : t.sectors)
            for (SVec3& p : s.positions)
                p.y = std::sin(p.x / unit) * unit + p.z / 3.0f;
        t.RestoreHeights();
        t.ComputeBounds();
        struct SState {
            std::vector<SVec3> meshPositions, kept;
            float cellSize, cellSizeZ, width, depth;
            SVec3 lo, hi;
            std::vector<float> heights;
            std::vector<int32_t> cells;
        };
        const auto state = [&] {
            SState st{{}, {}, t.cellSize, t.cellSizeZ, t.width, t.depth, t.boundsMin, t.boundsMax, {}, {}};
            for (const STerrainSector& s : t.sectors) {
                st.kept.insert(st.kept.end(), s.positions.begin(), s.positions.end());
                for (size_t k = 0; k < s.positions.size(); ++k)
                    st.meshPositions.push_back({Vertices(s)[k].x, Vertices(s)[k].y, Vertices(s)[k].z});
            }
            for (int i = 0; i <= 40; ++i)
                for (int j = 0; j <= 40; ++j) {
                    float h = 0;
                    int32_t cx = 0, cz = 0;
                    const float x = t.boundsMin.x + (t.boundsMax.x - t.boundsMin.x) * float(i) / 40.0f;
                    const float z = t.boundsMin.z + (t.boundsMax.z - t.boundsMin.z) * float(j) / 40.0f;
                    st.heights.push_back(t.GetHeight(x, z, h, cx, cz) ? h : -1e30f);
                    st.cells.push_back(cx);
                    st.cells.push_back(cz);
                }
            return st;
        };
        const SState before = state();
        EXPECT_EQ(before.meshPositions, before.kept);
        for (int reset = 1; reset <= 2; ++reset) {
            SCOPED_TRACE(reset);
            t.ReleaseDeviceObjects();
            ASSERT_TRUE(t.RestoreDeviceObjects());
            const SState after = state();
            EXPECT_EQ(after.meshPositions, before.kept);
            EXPECT_EQ(after.kept, before.kept);
            EXPECT_EQ(after.cellSize, before.cellSize);
            EXPECT_EQ(after.cellSizeZ, before.cellSizeZ);
            EXPECT_EQ(after.width, before.width);
            EXPECT_EQ(after.depth, before.depth);
            EXPECT_EQ(after.lo, before.lo);
            EXPECT_EQ(after.hi, before.hi);
            EXPECT_EQ(after.heights, before.heights);
            EXPECT_EQ(after.cells, before.cells);
        }
        // What a save writes after the resets lays the vertices out where they were.
        const std::vector<uint8_t> saved = Saved(t);
        CTerrain back;
        plat::BinaryReader r2(saved);
        ASSERT_EQ(back.Read(r2), 0);
        for (size_t k = 0; k < t.sectors.size(); ++k)
            EXPECT_EQ(back.sectors[k].positions, t.sectors[k].positions) << k;
    }
}

TEST_F(TerrainTest, CellsAndSectorsOnTheGrid) {
    CTerrain& t = Hilly([](float, float) { return 0.0f; }); // cell size 4, 16 cells a side
    int32_t cx = 0, cz = 0, sx = 0, sz = 0, lx = 0, lz = 0;
    EXPECT_TRUE(t.FindCellAt(-32, -32, cx, cz));
    EXPECT_EQ(cx, 0);
    EXPECT_TRUE(t.FindCellAt(5, -3, cx, cz));
    EXPECT_EQ(cx, 9);
    EXPECT_EQ(cz, 7);
    EXPECT_FALSE(t.FindCellAt(32.1f, 0, cx, cz));
    EXPECT_EQ(cx, 0);
    // The far edge maps to the last sector's last vertex.
    EXPECT_TRUE(t.CellToSector(16, 8, sx, sz, lx, lz));
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(lx, 8);
    EXPECT_EQ(sz, 1);
    EXPECT_EQ(lz, 0);
    EXPECT_FALSE(t.CellToSector(-1, 0, sx, sz, lx, lz));
    EXPECT_FALSE(t.CellToSector(17, 0, sx, sz, lx, lz));
    SVec3 p;
    ASSERT_TRUE(t.GetCellVertex(0, 0, p));
    EXPECT_EQ(p, (SVec3{-32, 0, -32}));
    ASSERT_TRUE(t.GetCellVertex(16, 16, p));
    EXPECT_EQ(p, (SVec3{32, 0, 32}));

    struct SectorCase {
        float x, z;
        int32_t column, row;
    };
    const SectorCase sectors[] = {{10, -10, 0, 0}, {-10, -10, 1, 0}, {10, 10, 0, 1},
                                  {0, 0, 0, 0},    {0, 10, 0, 1},    {50, 0, -1, -1}};
    for (const SectorCase& c : sectors) {
        int32_t column = 7, row = 7;
        EXPECT_EQ(t.FindSectorAt(c.x, c.z, column, row), c.column >= 0) << c.x << "," << c.z;
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
    int32_t index = 0;
    EXPECT_FALSE(t.FindSectorIndexAt(99, 0, index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(t.IsSectorInRange(-1, 0));
    EXPECT_FALSE(t.IsSectorInRange(0, 2));
    EXPECT_EQ(t.GetSectorIndex(1, 1), 3);
    int32_t side = 0, sideZ = 0;
    t.GetSectorQuadrant(20, -5, 0, 0, side, sideZ);
    EXPECT_EQ(side, 1);
    EXPECT_EQ(sideZ, 1);
}

TEST_F(TerrainTest, RayPickFindsTheNearestGroundPoint) {
    CTerrain& t = Hilly([](float x, float) { return x * 0.5f; });
    t.SetColorMapTexCoords(1, 32, 32);
    float x = 0, z = 0, y = 0, u = 0, v = 0;
    int32_t gx = 0, gz = 0;
    ASSERT_TRUE(t.RayPick({-6, 50, 10}, {0, -1, 0}, x, z, y, gx, gz, 1, u, v));
    EXPECT_NEAR(x, -6.0f, 1e-4);
    EXPECT_NEAR(z, 10.0f, 1e-4);
    EXPECT_NEAR(y, -3.0f, 1e-4);
    EXPECT_NEAR(u, (32.0f - 6.0f) / 32.0f, 1e-3);
    // The nearest vertex of the hit face, in the vertex grid of sector (1, 1).
    EXPECT_TRUE(gx == 1 + 1 * 9 || gx == 2 + 1 * 9) << gx; // x = -6 lies between vertex columns 1 and 2
    EXPECT_TRUE(gz == 2 + 1 * 9 || gz == 3 + 1 * 9) << gz;
    // Slanting rays hit the first ground they meet; rays that miss the terrain find nothing.
    ASSERT_TRUE(t.RayPick({20, 30, 0}, Normalize(SVec3{-1, -1, 0}), x, z, y, gx, gz, 0, u, v));
    EXPECT_NEAR(x, -20.0f, 1e-3);
    EXPECT_NEAR(y, x * 0.5f, 1e-3);
    EXPECT_FALSE(t.RayPick({0, 50, 0}, {0, 1, 0}, x, z, y, gx, gz, 1, u, v));
    EXPECT_FALSE(t.RayPick({100, 50, 0}, {0, -1, 0}, x, z, y, gx, gz, 1, u, v));
}

TEST(TerrainMath, TriangleQuadAndDescent) {
    float t = 0, u = 0, v = 0;
    const SVec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 0, 1};
    ASSERT_TRUE(IntersectTriangle({0.25f, 5, 0.25f}, {0, -1, 0}, a, b, c, t, u, v));
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_TRUE(IntersectTriangle({0.25f, -5, 0.25f}, {0, 1, 0}, a, b, c, t, u, v)); // two-sided
    EXPECT_FALSE(IntersectTriangle({0.75f, 5, 0.75f}, {0, -1, 0}, a, b, c, t, u, v));
    EXPECT_FALSE(IntersectTriangle({0.25f, 5, 0.25f}, {1, 0, 0}, a, b, c, t, u, v)); // parallel
    SVec3 hit;
    EXPECT_TRUE(IntersectQuad({0.75f, 5, 0.75f}, {0, -1, 0}, a, b, c, {1, 0, 1}, hit));
    EXPECT_NEAR(hit.x, 0.75f, 1e-6);
    g_FrameTime = 0.1f;
    EXPECT_FLOAT_EQ(LimitDescent(10, 4, 6), 9.4f);
    EXPECT_FLOAT_EQ(LimitDescent(10, 12, 6), 12.0f);
    EXPECT_FLOAT_EQ(LimitDescent(10, 9.9f, 6), 9.9f);
    g_FrameTime = 0.0f;
}

// ---- rendering

TEST_F(TerrainTest, LodFollowsTheDistanceAndCulledSectorsKeepTheirs) {
    CTerrain t;
    ASSERT_EQ(t.Create(64, 64, 1, 9, 0.0f, nullptr, 5), 0);
    LookFrom({0, 0, -150}, {0, 0, 0});
    struct Case {
        float eyeZ;
        int32_t lod;
    };
    for (const Case& c : {Case{-150, 0}, Case{-150.01f, 1}, Case{-600, 3}, Case{-601, 4}}) {
        LookFrom({0, 0, c.eyeZ}, {0, 0, 0});
        EXPECT_TRUE(t.UpdateSectorVisibility(0));
        EXPECT_EQ(t.sectors[0].lod, c.lod) << c.eyeZ;
    }
    LookFrom({0, 0, -150}, {0, 0, -300}); // looking away
    EXPECT_FALSE(t.UpdateSectorVisibility(0));
    EXPECT_EQ(t.sectors[0].lod, 4);
}

TEST_F(TerrainTest, SortedListsPutVisibleSectorsFirstNearestFirst) {
    CTerrain& t = Hilly([](float, float) { return 0.0f; });
    t.sectors[2].alwaysActive = 1;
    LookFrom({20, 5, -60}, {20, 0, 0}); // sees the +x half (columns 0) best
    t.RefreshSectors();
    ASSERT_EQ(t.sortedLists.size(), 4u);
    EXPECT_EQ(t.sectorCount, 4);
    EXPECT_GE(t.visibleListCount, 2);
    for (int i = 0; i + 1 < t.visibleListCount; ++i)
        EXPECT_LE(t.sortedLists[i]->distance, t.sortedLists[i + 1]->distance);
    EXPECT_EQ(t.sortedLists[0]->sectorIndex, 0);
    for (size_t i = static_cast<size_t>(t.visibleListCount); i < 4; ++i)
        EXPECT_EQ(t.sortedLists[i]->visible, 0);
    // The always-active sector counts as visible for its objects.
    LookFrom({20, 5, -60}, {20, 5, -120});
    t.RefreshSectors();
    EXPECT_EQ(t.visibleListCount, 1);
    EXPECT_EQ(t.sortedLists[0]->sectorIndex, 2);
}

TEST_F(TerrainTest, StripsHaveThePrimitiveCountOfTheirLevel) {
    CTerrain t;
    ASSERT_EQ(t.Create(256, 256, 1, 33, 0.0f, nullptr, 5), 0);
    const int32_t want[4] = {2174, 558, 150, 42};
    for (int32_t lod = 0; lod < 4; ++lod) {
        EXPECT_EQ(CTerrain::StripPrimitiveCount(lod, 33), want[lod]);
        const auto strip = t.MakeLodStrip(lod, {-1, -1, -1, -1});
        EXPECT_EQ(strip.size(), static_cast<size_t>(want[lod] + 2)) << lod;
        for (uint16_t i : strip)
            EXPECT_LT(i, 33 * 33);
    }
    EXPECT_EQ(CTerrain::StripPrimitiveCount(4, 33), 0);
    EXPECT_TRUE(t.MakeLodStrip(4, {-1, -1, -1, -1}).empty());
}

TEST_F(TerrainTest, StitchingSnapsEdgesToCoarserNeighbours) {
    CTerrain t;
    ASSERT_EQ(t.Create(64, 64, 1, 9, 0.0f, nullptr, 5), 0);
    const std::array<int32_t, 4> coarserLeft = {2, -1, -1, -1};
    // Column 0 of a LOD-0 sector next to a LOD-2 neighbour at column - 1: rows snap down to multiples of 4.
    const int32_t want[8] = {0, 0, 0, 0, 4, 4, 4, 4};
    for (int32_t z = 0; z < 8; ++z)
        EXPECT_EQ(t.StitchVertexIndex(0, z, 0, coarserLeft), want[z] * 9) << z;
    EXPECT_EQ(t.StitchVertexIndex(1, 3, 0, coarserLeft), 1 + 3 * 9); // inside: untouched
    struct Pair {
        int32_t lod, neighbour;
        bool snaps;
    };
    for (const Pair& p : {Pair{0, 1, true}, Pair{1, 3, true}, Pair{2, 1, false}, Pair{1, 1, false},
                          Pair{0, 4, false}, Pair{0, -1, false}}) {
        const std::array<int32_t, 4> nb = {-1, p.neighbour, -1, p.neighbour};
        EXPECT_EQ(t.StitchVertexIndex(8, 3, p.lod, nb) != 8 + 3 * 9, p.snaps) << p.lod << "/" << p.neighbour;
        EXPECT_EQ(t.StitchVertexIndex(3, 8, p.lod, nb) != 3 + 8 * 9, p.snaps) << p.lod << "/" << p.neighbour;
    }
    // A stitched strip never leaves a crack: every edge index on the coarse side is on the coarse grid.
    for (uint16_t i : t.MakeLodStrip(0, coarserLeft)) {
        if (i % 9 == 0) {
            EXPECT_EQ((i / 9) % 4, 0);
        }
    }
}

TEST_F(TerrainTest, RenderDrawsVisibleSectorsAsStrips) {
    CTerrain& t = Hilly([](float, float) { return 0.0f; });
    LookFrom({0, 20, -60}, {0, 0, 0});
    t.RefreshSectors();
    const size_t before = dev->Draws().size();
    t.Render();
    const size_t drawn = dev->Draws().size() - before;
    int32_t visible = 0;
    for (const STerrainSector& s : t.sectors)
        visible += (s.visible && s.lod < 4) ? 1 : 0;
    EXPECT_EQ(drawn, static_cast<size_t>(visible));
    EXPECT_EQ(t.sectorsCulled + t.sectorsAtLod[0] + t.sectorsAtLod[1] + t.sectorsAtLod[2] +
                  t.sectorsAtLod[3] + t.sectorsAtLod[4],
              4);
    ASSERT_GT(drawn, 0u);
    const auto& d = dev->Draws().back();
    EXPECT_EQ(d.type, plat::gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(d.primitiveCount, static_cast<uint32_t>(CTerrain::StripPrimitiveCount(t.sectors[0].lod, 9)));
    EXPECT_EQ(d.state.renderStates[static_cast<size_t>(plat::gfx::RS::CullMode)], plat::gfx::cull::CW);
    // Strips are kept while nothing around them changes.
    const auto strip = t.sectors[0].strip;
    t.Render();
    EXPECT_EQ(t.sectors[0].strip, strip);
    g_RenderPass = 2;
    g_ReflectionMatrix = MatrixReflect(SPlane(0, 1, 0, 0));
    t.Render();
    EXPECT_EQ(dev->Draws().back().state.renderStates[static_cast<size_t>(plat::gfx::RS::CullMode)],
              plat::gfx::cull::CCW);
    g_RenderPass = 0;
    g_ReflectionMatrix = MatrixIdentity();
}

// The scene's terrain effects and colour, and the weather's colour offset, reach the terrain's draws;
// the two colour registers are sent only when they change, and objects drawing between terrain draws
// see the shared copy of register 44.
TEST_F(TerrainTest, RenderTakesEffectsAndColourRegistersFromTheScene) {
    CTerrain& t = Hilly([](float, float) { return 3.0f; });
    for (int i = 0; i < kEffectCount; ++i) {
        g_Effects[i] = SEffect();
        g_Effects[i].index = i;
        g_Effects[i].alpha = i == 40 ? 1 : 0; // marks which effect was applied
    }
    g_SceneSettings = SSceneSettings();
    g_SceneSettings.terrainColor = {0.5f, 0.25f, 1.0f, 1.0f};
    g_SceneSettings.terrainEffect = 40;
    g_SceneSettings.terrainRefractEffect = 41;
    g_ColorOffset = {0.1f, 0.2f, 0.3f, 0.0f};
    LookFrom({0, 20, -60}, {0, 0, 0});
    t.RefreshSectors();
    const auto sent = [&](uint32_t reg) {
        size_t n = 0;
        for (const auto& c : dev->Calls())
            if (c.call == plat::gfx::Call::SetVertexShaderConstantF && c.a <= reg && reg < c.a + c.b) ++n;
        return n;
    };
    dev->ClearRecording();
    t.Render();
    ASSERT_FALSE(dev->Draws().empty());
    const auto& d = dev->Draws().back().state;
    EXPECT_EQ(d.vsConstants[44], (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(d.vsConstants[87], (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
    EXPECT_EQ(sent(44), 1u);
    EXPECT_EQ(sent(87), 1u);
    EXPECT_EQ(d.Rs(plat::gfx::RS::AlphaBlendEnable), 1u);
    // The device buffer holds the heights, not the zeros the mesh was made with.
    const auto& draw = dev->Draws().back();
    ASSERT_GT(draw.VertexCount(), 0u);
    EXPECT_FLOAT_EQ(draw.VertexFloat(0, plat::gfx::declusage::Position, 0, 1), 3.0f);
    dev->ClearRecording();
    t.Render();
    EXPECT_EQ(sent(44), 0u);
    EXPECT_EQ(sent(87), 0u);
    g_ColorOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    g_RenderPass = 1;
    t.Render();
    EXPECT_EQ(sent(44), 1u);
    EXPECT_EQ(dev->Draws().back().state.vsConstants[44], (std::array<float, 4>{}));
    EXPECT_EQ(dev->Draws().back().state.Rs(plat::gfx::RS::AlphaBlendEnable), 0u);
    g_RenderPass = 0;
    // An unknown effect draws without a material.
    g_SceneSettings.terrainEffect = -1;
    t.Render();
    g_SceneSettings = SSceneSettings();
    g_ColorOffset = {};
    for (int i = 0; i < kEffectCount; ++i) {
        g_Effects[i] = SEffect();
        g_Effects[i].index = i;
    }
}

TEST_F(TerrainTest, DebugRingsOutlinesAndQuadsLieOnTheGround) {
    const auto ground = [](float x, float z) { return 0.25f * x + 0.5f * z + 4.0f; };
    CTerrain& t = Hilly(ground);
    LookFrom({0, 30, -40}, {0, 0, 0});
    namespace gfx = plat::gfx;
    const auto y = [](const gfx::DrawRecord& r, uint32_t v) {
        return r.VertexFloat(v, gfx::declusage::Position, 0, 1);
    };
    const auto at = [](const gfx::DrawRecord& r, uint32_t v, uint32_t c) {
        return r.VertexFloat(v, gfx::declusage::Position, 0, c);
    };

    // A ring: one strip of 33 inner and outer pairs (the last back at angle 0), lifted by the world matrix.
    dev->ClearRecording();
    t.DrawRing(3, 2, 4, 0xFFFF0000u, 0.5f, 1.5f);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const gfx::DrawRecord& ring = dev->Draws()[0];
    EXPECT_EQ(ring.type, gfx::PrimitiveType::TriangleStrip);
    EXPECT_EQ(ring.primitiveCount, 64u);
    ASSERT_EQ(ring.VertexCount(), 66u);
    EXPECT_EQ(ring.state.Transform(gfx::TransformState::World),
              ToDeviceMatrix(MatrixTranslation(0, 1.5f, 0)));
    for (uint32_t v = 0; v < 66; v += 2) {
        EXPECT_NEAR(y(ring, v), ground(at(ring, v, 0), at(ring, v, 2)) + 0.033f, 1e-3f) << v;
        EXPECT_EQ(y(ring, v + 1), y(ring, v)); // the outer point at the inner point's height
        EXPECT_EQ(ring.VertexColor(v), 0xFFFF0000u);
    }
    EXPECT_NEAR(at(ring, 64, 0), 7.0f, 1e-4f);
    EXPECT_NEAR(at(ring, 64, 2), 2.0f, 1e-4f);

    // An outline: four bands, 0.3 above the ground.
    dev->ClearRecording();
    t.DrawOutline(0, 0, 10, 6, 0xFF00FF00u, 1.0f);
    ASSERT_EQ(dev->Draws().size(), 4u);
    EXPECT_EQ(dev->Draws()[0].VertexCount(), 20u); // max(2, 10) pairs along x
    EXPECT_EQ(dev->Draws()[1].VertexCount(), 12u);
    for (const gfx::DrawRecord& r : dev->Draws())
        for (uint32_t v = 0; v < r.VertexCount(); ++v)
            EXPECT_NEAR(y(r, v), ground(at(r, v, 0), at(r, v, 2)) + 0.3f, 1e-3f);

    // A projected quad: the shadow grid, whose texture with sizes -1 covers the rectangle exactly.
    t.SetMapRect(-32, -32, 64, 64, 2048, 2048);
    dev->ClearRecording();
    EXPECT_EQ(t.DrawProjectedQuad(5, 5, 0, 8, 8, -1, -1), S_OK);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const gfx::DrawRecord& quad = dev->Draws()[0];
    EXPECT_EQ(quad.state.Transform(gfx::TransformState::World), ToDeviceMatrix(MatrixIdentity()));
    EXPECT_EQ(quad.vertexShaderId, 0u);
    ASSERT_GT(quad.VertexCount(), 0u);
    float uMin = 9, uMax = -9;
    for (uint32_t v = 0; v < quad.VertexCount(); ++v) {
        EXPECT_NEAR(y(quad, v), ground(at(quad, v, 0), at(quad, v, 2)) + 0.02f, 1e-3f);
        const float u = quad.VertexFloat(v, gfx::declusage::TexCoord, 0, 0);
        uMin = std::min(uMin, u), uMax = std::max(uMax, u);
    }
    EXPECT_NEAR(uMin, 0.0f, 1e-5f);
    EXPECT_NEAR(uMax, 1.0f, 1e-5f);
}

TEST_F(TerrainTest, DebugInfoDescribesTheGroundUnderTheMouse) {
    CTerrain& t = Hilly([](float, float) { return 2.0f; });
    const std::vector<std::wstring> lines = t.DebugInfoLines(-20.0f, 10.0f);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Terrain debug info");
    EXPECT_EQ(lines[1], L"Mouse world pos [-20.000,10.000] In terrain[1]");
    EXPECT_EQ(lines[2], L"VX,VZ[3,10] SC,SSC[2,9]"); // 4-unit cells from -32
    EXPECT_EQ(lines[4], L"World pos [-20.000,2.000,10.000]");
    EXPECT_EQ(t.DebugInfoLines(100.0f, 0.0f)[1], L"Mouse world pos [100.000,0.000] In terrain[0]");
    // Only mode 3 draws anything.
    dev->ClearRecording();
    t.DrawDebugInfo(100.0f, 2, -20.0f, 10.0f);
    EXPECT_TRUE(dev->Draws().empty());
}

TEST_F(TerrainTest, ShadowGridNeverOverflowsTheCallersMesh) {
    CTerrain& t = Hilly([](float x, float) { return x * 0.1f; });
    t.SetColorMapTexCoords(1, 32, 32);
    std::shared_ptr<plat::mesh::Mesh> mesh;
    ASSERT_EQ(
        plat::mesh::Mesh::Create(256, 256, 0, plat::gfx::fvf::XYZ | plat::gfx::fvf::Tex(1), nullptr, mesh),
        0);
    uint32_t vertices = 0, faces = 0;
    // Small: a grid of the cells under it.
    ASSERT_TRUE(t.BuildShadowMesh(*mesh, vertices, faces, 0, 0, 0, 6, 6, 6, 6));
    EXPECT_EQ(faces, 2 * (static_cast<uint32_t>(std::sqrt(double(vertices))) - 1) *
                         (static_cast<uint32_t>(std::sqrt(double(vertices))) - 1));
    const float* v = reinterpret_cast<const float*>(mesh->Vertices().data());
    EXPECT_FLOAT_EQ(v[0], -3.0f); // the rectangle's low corner
    EXPECT_NEAR(v[1], -0.3f + 0.02f, 1e-4);
    EXPECT_NEAR(v[3], 1.0f, 1e-5);
    // Large: 15 x 15 vertices would need 392 faces; the grid stays within 256.
    ASSERT_TRUE(t.BuildShadowMesh(*mesh, vertices, faces, 0, 0, 0, 60, 60, 60, 60));
    EXPECT_LE(vertices, 256u);
    EXPECT_LE(faces, 256u);
    EXPECT_GT(faces, 100u);
    for (uint32_t i = 0; i < faces * 3; ++i)
        EXPECT_LT(mesh->Indices()[i], vertices);
}

} // namespace
