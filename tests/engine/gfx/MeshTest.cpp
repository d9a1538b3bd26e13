// vael: no-unity (file-local names shared with its unity neighbours)
#include "GfxFixture.h"

#include "engine/core/Collision.h"
#include "engine/core/GMegaFile.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Mesh_GLOBALS.h"
#include "platform/Text.h"
#include "support/MeshFiles.h"

#include <cmath>

namespace {

using namespace gfxtest;
namespace du = plat::gfx::declusage;

SMatrix Translation(float x, float y, float z) {
    SMatrix m = MatrixIdentity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// A unit quad in the x-y plane from two triangles, one per material.
SMeshSource Quad(int materials = 2) {
    SMeshSource s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    s.texSets = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    s.indices = {0, 1, 2, 0, 2, 3};
    s.attributes = {0, uint32_t(materials - 1)};
    for (int i = 0; i < materials; ++i) {
        s.materials.emplace_back();
        s.materials.back().SetColorId(1, 0, 0, 0, 1);
        s.materials.back().effect = 19;
        s.materials.back().textureCount = 1;
    }
    return s;
}

class MeshTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        g_BoneTable.Clear();
        g_ManagedAnims.Clear();
        g_matWorld = g_matView = g_matProj = MatrixIdentity();
    }
    void TearDown() override {
        g_ManagedAnims.Clear();
        g_BoneTable.Clear();
        GfxTest::TearDown();
    }
    std::wstring Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        Data(name, bytes);
        std::wstring path = g_DataRoot + plat::Utf8ToWide(name);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    }
    std::string LogText() {
        g_Html.Close();
        return dir.Read("gamelog.htm");
    }
    void StartLog() {
        g_Html.enabled = true;
        g_Html.Create(plat::Utf8ToWide(dir.Path() + "/gamelog.htm"), L"t", L"t");
    }
    // The skinned figure of the demo: one bone per box corner group.
    static SMeshSource Skinned() {
        SMeshSource s = Quad(1);
        SMeshSourceBone pelvis{L"B01 Pelvis", L"Scene Root", MatrixIdentity(), {0, 1}, {1, 1}};
        SMeshSourceBone head{L"B01 Head", L"B01 Pelvis", Translation(0, -1, 0), {2, 3}, {1, 1}};
        s.bones = {pelvis, head};
        return s;
    }
    static std::vector<uint8_t> ArchiveBytes(const CMesh& m) {
        plat::BinaryWriter w;
        m.Serialize(w);
        return w.Buffer();
    }
    static void ExpectEmpty(const CMesh& m) {
        EXPECT_EQ(m.drawMesh, nullptr);
        EXPECT_EQ(m.systemMesh, nullptr);
        EXPECT_TRUE(m.materials.empty());
        EXPECT_EQ(m.boneCount, 0);
    }
};

TEST_F(MeshTest, ArchiveFormRoundTripsGeometryMaterialsAndSkin) {
    CMesh a;
    a.path = g_DataRoot + L"hero.mesh";
    ASSERT_EQ(a.Build(Skinned()), 0);
    ASSERT_EQ(a.SaveArchive(), 0);

    CMesh b;
    b.path = a.path;
    // The file is read once: the version and the archive form come from the same bytes.
    static int reads;
    reads = 0;
    g_pfnDrawLoadingScreen = [](const std::wstring&) { ++reads; };
    const HRESULT loaded = b.Load();
    g_pfnDrawLoadingScreen = nullptr;
    ASSERT_EQ(loaded, 0);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(b.fileVersion, 300);
    EXPECT_EQ(b.skinVersion, 3);
    EXPECT_EQ(b.vertexCount, 4);
    EXPECT_EQ(b.faceCount, 2);
    EXPECT_EQ(b.textureSets, 1);
    EXPECT_EQ(b.fvf, fvf::XYZ | fvf::Normal | fvf::Tex(1));
    EXPECT_EQ(b.bounds, (std::array<float, 6>{0, 0, 0, 1, 1, 0}));
    EXPECT_FLOAT_EQ(b.height, 1.0f);
    ASSERT_EQ(b.boneCount, 2);
    EXPECT_EQ(b.boneNames[1], L"B01 Head");
    EXPECT_EQ(b.boneTableIndices[1], g_HeadBoneIndex);
    EXPECT_EQ(b.boneTableIndices[2], -1);
    EXPECT_EQ(b.offsetMatrices[1], Translation(0, -1, 0));
    ASSERT_NE(b.boneTree, nullptr);
    EXPECT_EQ(b.boneTree->name, L"B01 Pelvis");
    ASSERT_EQ(b.boneTree->ChildCount(), 1);
    EXPECT_EQ(b.boneTree->children[0]->bone, 1);
    EXPECT_EQ(b.skin->GetNumBoneInfluences(1), 2u);
    ASSERT_NE(b.drawMesh, nullptr);
    // Writing the loaded model again gives the same bytes.
    EXPECT_EQ(ArchiveBytes(b), ArchiveBytes(a));
    // The positions and texture coordinates came through (v stored flipped, read back).
    const SMeshView view = b.GetMeshView();
    ASSERT_EQ(view.faceCount, 2u);
    bool sawTopRight = false;
    for (uint32_t i = 0; i < view.vertexCount; ++i)
        if (view.Position(i).x == 1 && view.Position(i).y == 1) sawTopRight = true;
    EXPECT_TRUE(sawTopRight);
}

TEST_F(MeshTest, DamagedArchiveFilesLeaveAnEmptyModel) {
    CMesh a;
    a.path = g_DataRoot + L"x.mesh";
    ASSERT_EQ(a.Build(Skinned()), 0);
    const std::vector<uint8_t> bytes = ArchiveBytes(a);
    for (size_t n = 0; n < bytes.size(); ++n) {
        CMesh b;
        b.path = Put("cut.mesh", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        ASSERT_EQ(b.Load(), n == 0 ? 0 : E_FAIL) << n; // an empty file reads like a missing one
        ExpectEmpty(b);
        EXPECT_EQ(b.Draw(0), E_FAIL);
    }
    // Counts beyond the model limits.
    for (size_t at : {5u, 9u, 13u}) {
        std::vector<uint8_t> bad = bytes;
        bad[at + 2] = 0x01; // a count above 65535 (or above 299 bones)
        CMesh b;
        b.path = Put("bad.mesh", bad);
        EXPECT_EQ(b.Load(), E_FAIL) << at;
        ExpectEmpty(b);
    }
}

TEST_F(MeshTest, VersionDecidesTheForm) {
    StartLog();
    testsupport::RawMesh raw;
    raw.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    raw.indices = {0, 1, 2};
    raw.attributes = {0};
    struct Case {
        uint32_t version;
        HRESULT result;
        bool loaded;
    };
    for (const Case& c : {Case{209, E_FAIL, false}, Case{210, 0, true}, Case{299, 0, true}}) {
        raw.version = c.version;
        CMesh m;
        m.path = Put("v.mesh", raw.Bytes());
        EXPECT_EQ(m.Load(), c.result) << c.version;
        EXPECT_EQ(m.drawMesh != nullptr, c.loaded) << c.version;
        EXPECT_EQ(m.fileVersion, c.loaded ? int32_t(c.version) : 0);
    }
    // Any version from 300 up is the archive form.
    CMesh a;
    a.path = g_DataRoot + L"a.mesh";
    ASSERT_EQ(a.Build(Quad()), 0);
    std::vector<uint8_t> bytes = ArchiveBytes(a);
    bytes[0] = 0x90; // 400
    bytes[1] = 0x01;
    CMesh b;
    b.path = Put("v400.mesh", bytes);
    EXPECT_EQ(b.Load(), 0);
    EXPECT_NE(b.drawMesh, nullptr);
    EXPECT_NE(LogText().find("Incorrect File Version. (old file format?) ..\\data\\v.mesh"),
              std::string::npos);
}

TEST_F(MeshTest, RawFormBoundsIndicesTextureSetsAndEndMarker) {
    StartLog();
    testsupport::RawMesh raw;
    raw.materials = {testsupport::RawMaterial({"a.tga"})};
    raw.textureSets = 3;
    raw.positions = {0, 0, 0, 2, 0, 0, 0, 3, 5};
    raw.texCoords = {0.25f, 0.75f, 9, 9, 9, 9, 0, 0, 9, 9, 9, 9, 1, 1, 9, 9, 9, 9};
    raw.indices = {0, 1, 2};
    raw.attributes = {0};
    raw.bounds[0] = -1; // min x, min z, min y, max x, max z, max y
    raw.bounds[1] = -2;
    raw.bounds[2] = -3;
    raw.bounds[3] = 4;
    raw.bounds[4] = 5;
    raw.bounds[5] = 6;
    raw.endMarker = 7;

    raw.version = 215;
    CMesh kept;
    kept.path = Put("1Scenes/s/k.mesh", raw.Bytes());
    ASSERT_EQ(kept.Load(), 0);
    EXPECT_EQ(kept.bounds, (std::array<float, 6>{-1, -3, -2, 4, 6, 5}));
    // Three sets in the file, the material needs one: one set kept, all three consumed.
    EXPECT_EQ(kept.textureSets, 1);
    EXPECT_EQ(kept.fvf, fvf::XYZ | fvf::Normal | fvf::Tex(1));
    EXPECT_NE(kept.drawMesh, nullptr); // the wrong end marker is only logged

    raw.version = 214;
    CMesh computed;
    computed.path = Put("1Scenes/s/c.mesh", raw.Bytes());
    ASSERT_EQ(computed.Load(), 0);
    EXPECT_EQ(computed.bounds, (std::array<float, 6>{0, 0, 0, 2, 3, 5}));
    const std::string log = LogText();
    EXPECT_NE(log.find("vadny chcecksum suboru ..\\data\\1Scenes\\s\\k.mesh"), std::string::npos);

    // The texture pair came through with v turned back.
    bool found = false;
    ASSERT_NE(kept.systemMesh, nullptr);
    const auto& m = *kept.systemMesh;
    for (uint32_t i = 0; i < m.NumVertices(); ++i) {
        float uv[2];
        std::memcpy(uv, m.Vertices().data() + i * m.NumBytesPerVertex() + 24, 8);
        if (uv[0] == 0.25f && uv[1] == 0.75f) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(MeshTest, RawIndexKeepsItsLowBitsAndNoMaterialsGiveADefault) {
    testsupport::RawMesh raw;
    raw.materialCount = 0;
    raw.positions.assign(4465 * 3, 0.0f);
    raw.positions[4464 * 3] = 1;
    raw.positions[1 * 3 + 1] = 1;
    raw.indices = {0, 1, 70000};
    raw.attributes = {0};
    CMesh m;
    m.path = Put("big.mesh", raw.Bytes());
    ASSERT_EQ(m.Load(), 0);
    EXPECT_EQ(m.materialCount, 1);
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_EQ(m.textureSets, 0);
    // After optimisation only the three used vertices remain; the third is the one at index 4464.
    const SMeshView view = m.GetMeshView();
    ASSERT_EQ(view.vertexCount, 3u);
    bool sawX = false;
    for (uint32_t i = 0; i < 3; ++i)
        if (view.Position(i).x == 1) sawX = true;
    EXPECT_TRUE(sawX);
}

TEST_F(MeshTest, DamagedRawFilesLeaveAnEmptyModel) {
    testsupport::RawMesh raw;
    raw.materials = {testsupport::RawMaterial({})};
    raw.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    raw.indices = {0, 1, 2};
    raw.attributes = {0};
    raw.bones = {{"B01 Pelvis", "Scene Root", 0, {{0, 1.0f}, {1, 1.0f}}}};
    const std::vector<uint8_t> bytes = raw.Bytes();
    for (size_t n = 1; n < bytes.size(); ++n) {
        CMesh m;
        m.path = Put("cut.mesh", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        ASSERT_EQ(m.Load(), E_FAIL) << n;
        ExpectEmpty(m);
    }
    // An influence on a vertex the model does not have.
    raw.bones[0].influences[1].first = 3;
    CMesh m;
    m.path = Put("bad.mesh", raw.Bytes());
    EXPECT_EQ(m.Load(), E_FAIL);
    ExpectEmpty(m);
}

// Reading a model's texture names ahead of its load (to decode the pictures early) must name exactly the
// textures the load then asks the cache for, in its order, for either form, without a log line or a
// loading-screen line; a damaged file names those before the damage.
TEST_F(MeshTest, TexturePathsReadAheadAreTheOnesTheLoadAsksFor) {
    const auto readAhead = [](const std::wstring& path) {
        std::vector<std::wstring> names;
        CMesh::ReadTexturePaths(path, names);
        for (std::wstring& n : names)
            ResolveTexturePath(n);
        return names;
    };
    const auto asked = [](const CMesh& m) {
        std::vector<std::wstring> names;
        for (const CMaterial& material : m.materials)
            for (int i = 0; i < kMaterialTextures; ++i)
                if (!material.GetTextureName(i).empty()) names.push_back(material.GetTextureName(i));
        return names;
    };
    static int statusLines;
    statusLines = 0;
    const auto countStatus = [](const std::wstring&) { ++statusLines; };

    SMeshSource source = Quad(2);
    source.materials[0].SetTexture(0, L"Sky.TGA");
    source.materials[0].SetTexture(2, L"old.bmp"); // read back as the JPEG it ships as
    source.materials[1].SetTexture(1, L"b.dds");
    CMesh built;
    built.path = g_DataRoot + L"1ObjectsOnScene\\sky\\m.mesh";
    ASSERT_EQ(built.Build(source), 0);
    const std::vector<uint8_t> archive = ArchiveBytes(built);

    testsupport::RawMesh raw;
    raw.materials = {testsupport::RawMaterial({"a.bmp", "..\\..\\out.tga"}), testsupport::RawMaterial({}),
                     testsupport::RawMaterial({"c.tga"})};
    raw.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    raw.indices = {0, 1, 2};
    raw.attributes = {0};

    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        size_t count;
        bool leaves; // a name leaves the model's folder: both leave it out, the load logs it
    };
    for (const Case& c : {Case{"1ObjectsOnScene/sky/m.mesh", archive, 3, false},
                          Case{"1Scenes/r/raw.mesh", raw.Bytes(), 2, true}}) {
        const std::wstring path = Put(c.file, c.bytes);
        StartLog();
        g_pfnDrawLoadingScreen = countStatus;
        const std::vector<std::wstring> ahead = readAhead(path);
        g_pfnDrawLoadingScreen = nullptr;
        EXPECT_EQ(statusLines, 0) << c.file;
        EXPECT_EQ(LogText().find("..\\data"), std::string::npos) << c.file;
        StartLog();
        CMesh loaded;
        loaded.path = path;
        ASSERT_EQ(loaded.Load(), 0) << c.file;
        EXPECT_EQ(ahead.size(), c.count) << c.file;
        EXPECT_EQ(ahead, asked(loaded)) << c.file;
        EXPECT_EQ(LogText().find("Texture name leaves its folder") != std::string::npos, c.leaves) << c.file;
    }

    // Cut inside the third material record: the first one's names only (the second names none); nothing
    // for a missing file.
    const std::vector<uint8_t> rawBytes = raw.Bytes();
    const std::vector<std::wstring> whole = readAhead(Put("1Scenes/r/raw.mesh", rawBytes));
    ASSERT_EQ(whole.size(), 2u);
    const auto third =
        std::search(rawBytes.begin(), rawBytes.end(), raw.materials[2].begin(), raw.materials[2].end());
    ASSERT_NE(third, rawBytes.end());
    const std::vector<uint8_t> damaged(rawBytes.begin(), third + 50); // past the count check, in its colours
    EXPECT_EQ(readAhead(Put("1Scenes/r/cut.mesh", damaged)), std::vector<std::wstring>{whole[0]});
    EXPECT_TRUE(readAhead(g_DataRoot + L"none.mesh").empty());
}

TEST_F(MeshTest, BoneTreesWithRepeatedNamesOrCyclesAreRefusedQuickly) {
    // Twelve bones of one name, each naming it as parent, once made every ordering of them ((n-1)!
    // nodes); a root that is its own grandchild would come round for ever.
    std::vector<testsupport::RawMeshBone> shared{{"A", "Scene Root", 0, {}}};
    for (uint32_t i = 1; i < 12; ++i)
        shared.push_back({"A", "A", i, {}});
    const std::vector<std::vector<testsupport::RawMeshBone>> cases = {
        shared,
        {{"X", "Scene Root", 0, {}}, {"Scene Root", "X", 1, {}}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        StartLog();
        testsupport::RawMesh raw;
        raw.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        raw.indices = {0, 1, 2};
        raw.attributes = {0};
        raw.bones = cases[c];
        CMesh m;
        m.path = Put("tree.mesh", raw.Bytes());
        EXPECT_EQ(m.Load(), E_FAIL) << c;
        ExpectEmpty(m);
        EXPECT_NE(LogText().find("Damaged mesh file"), std::string::npos) << c;
    }
    // Arrays with a repeated bone name are refused the same way.
    SMeshSource s = Skinned();
    s.bones[1].name = s.bones[0].name;
    CMesh b;
    b.path = g_DataRoot + L"twice.mesh";
    EXPECT_EQ(b.Build(std::move(s)), E_INVALIDARG);
    ExpectEmpty(b);
}

TEST_F(MeshTest, OldSkinBoneNamesLoadOnlyWhenTheArchiveFormCanHoldThem) {
    // A skin of version 2 keeps its names as archive strings; the model is written back with
    // zero-terminated single-byte names.
    CMesh plain, skinned;
    plain.path = skinned.path = g_DataRoot + L"old.mesh";
    ASSERT_EQ(plain.Build(Quad(1)), 0);
    ASSERT_EQ(skinned.Build(Skinned()), 0);
    const std::vector<uint8_t> plainBytes = ArchiveBytes(plain);
    const std::vector<uint8_t> skinnedBytes = ArchiveBytes(skinned);
    const size_t skinAt = plainBytes.size() - 4;
    auto oldSkin = [&](const std::wstring& pelvis, bool unicode) {
        plat::BinaryWriter w;
        w.WriteBytes(skinnedBytes.data(), skinAt);
        w.I32(2);
        const std::wstring names[2][2] = {{pelvis, L"Scene Root"}, {L"B01 Head", pelvis}};
        for (const auto& bone : names) {
            for (const std::wstring& name : bone)
                unicode ? w.String(name) : w.AnsiString(name);
            for (int k = 0; k < 12; ++k)
                w.F32(k % 4 == 0 ? 1.0f : 0.0f);
            w.U32(0);
        }
        return w.Buffer();
    };
    const std::wstring withNul(L"Pel\0vis", 7);
    struct Case {
        std::wstring name;
        bool unicode;
        bool loads;
    } cases[] = {
        {L"B01 Pelvis", false, true},
        {L"Kost\u0165", true, true}, // a letter the single-byte form has
        {withNul, false, false},
        {L"\u4e00", true, false},
    };
    for (const Case& c : cases) {
        CMesh a;
        a.path = Put("old.mesh", oldSkin(c.name, c.unicode));
        ASSERT_EQ(a.Load(), c.loads ? 0 : E_FAIL) << plat::WideToUtf8(c.name);
        if (!c.loads) {
            ExpectEmpty(a);
            continue;
        }
        EXPECT_EQ(a.skinVersion, 2);
        ASSERT_NE(a.boneTree, nullptr);
        ASSERT_EQ(a.SaveArchive(), 0);
        CMesh b;
        b.path = a.path;
        ASSERT_EQ(b.Load(), 0);
        EXPECT_EQ(b.boneNames[0], c.name);
        EXPECT_EQ(b.parentNames[1], c.name);
        ASSERT_NE(b.boneTree, nullptr);
        EXPECT_EQ(b.boneTree->ChildCount(), 1);
    }
}

TEST_F(MeshTest, DrawPassesChooseMaterialsByAlpha) {
    SMeshSource s = Quad(2);
    s.materials[1].alpha = true;
    CMesh m;
    m.path = g_DataRoot + L"q.mesh";
    ASSERT_EQ(m.Build(std::move(s)), 0);
    struct Case {
        int mode;
        std::vector<uint32_t> startIndices; // each draw's first index: subset 0 starts at 0, subset 1 at 3
    };
    for (const Case& c : {Case{0, {0}}, Case{1, {3}}, Case{2, {0, 3}}, Case{3, {0}}, Case{7, {}}}) {
        dev->ClearRecording();
        EXPECT_EQ(m.Draw(c.mode), 0);
        std::vector<uint32_t> starts;
        for (const auto& d : dev->Draws())
            starts.push_back(d.startIndex);
        EXPECT_EQ(starts, c.startIndices) << c.mode;
    }
    // Hidden materials are skipped.
    m.materials[0].hidden = true;
    dev->ClearRecording();
    m.Draw(0);
    EXPECT_TRUE(dev->Draws().empty());
    // The world matrix, its inverse and the transposed world x view x projection reach the vertex
    // shader constants.
    g_matWorld = Translation(1, 2, 3);
    g_matView = MatrixIdentity();
    g_matProj = MatrixScaling(2, 2, 2);
    m.Draw(1);
    const auto& vs = dev->State().vsConstants;
    EXPECT_FLOAT_EQ(vs[11][0], 1.0f);
    EXPECT_FLOAT_EQ(vs[15][1], -2.0f);
    EXPECT_FLOAT_EQ(vs[0][0], 2.0f);
    EXPECT_FLOAT_EQ(vs[0][3], 2.0f);
    EXPECT_FLOAT_EQ(vs[1][3], 4.0f);
    EXPECT_FLOAT_EQ(vs[2][3], 6.0f);
    EXPECT_FLOAT_EQ(vs[3][3], 1.0f);
}

TEST_F(MeshTest, SkeletonRootPrefersSceneRootAndMatchesChildrenExactly) {
    SMeshSource s = Quad(1);
    s.bones = {{L"Hip", L"B01", MatrixIdentity(), {}, {}},
               {L"Top", L"Scene Root", MatrixIdentity(), {}, {}},
               {L"Arm", L"Top", MatrixIdentity(), {}, {}},
               {L"Leg", L"top", MatrixIdentity(), {}, {}},
               {L"Loop", L"Loop", MatrixIdentity(), {}, {}}};
    CMesh m;
    m.path = g_DataRoot + L"s.mesh";
    ASSERT_EQ(m.Build(std::move(s)), 0);
    ASSERT_NE(m.boneTree, nullptr);
    EXPECT_EQ(m.boneTree->bone, 1);
    ASSERT_EQ(m.boneTree->ChildCount(), 1);
    EXPECT_EQ(m.boneTree->children[0]->name, L"Arm");
    std::vector<std::wstring> names;
    EXPECT_EQ(m.GetBoneNames(names), 5);
    EXPECT_EQ(names[4], L"Loop");
}

class MeshPoseTest : public MeshTest {
protected:
    CMesh mesh;
    int32_t slotA = -1, slotB = -1;

    // Sequence A holds translation (1, 0, 0) for both bones, B holds (3, 2, 0); one frame each.
    void SetUp() override {
        MeshTest::SetUp();
        mesh.path = g_DataRoot + L"p.mesh";
        ASSERT_EQ(mesh.Build(Skinned()), 0);
        slotA = Sequence("a.anim", Translation(1, 0, 0));
        slotB = Sequence("b.anim", Translation(3, 2, 0));
        g_ManagedAnims.LoadReferenced();
    }
    int32_t Sequence(const std::string& name, const SMatrix& m) {
        CMeshAnim a;
        a.boneNames = {L"B01 Pelvis", L"B01 Head"};
        a.parentNames = {L"Scene Root", L"B01 Pelvis"};
        a.rootMatrices = {MatrixIdentity()};
        a.frames = {{m, m}};
        plat::BinaryWriter w;
        a.Write(w, L"x");
        const int32_t slot = g_ManagedAnims.FindOrAdd(Put(name, w.Buffer()));
        g_ManagedAnims.AddRef(slot);
        return slot;
    }
    SMatrix Pose(int32_t bone) const {
        SMatrix m;
        EXPECT_TRUE(mesh.GetBoneMatrix(m, bone));
        return m;
    }
};

TEST_F(MeshPoseTest, BlendFactorMixesTheTwoSequences) {
    const float none[3] = {0, 0, 0};
    struct Case {
        float factor;
        SMatrix pelvis;
    };
    for (const Case& c : {Case{0.0f, Translation(1, 0, 0)}, Case{1.0f, Translation(3, 2, 0)},
                          Case{0.5f, Translation(2, 1, 0)}}) {
        mesh.UpdateSkinOffsets(0, slotA, 0, slotB, c.factor, none, -1, MatrixIdentity(), false);
        EXPECT_EQ(Pose(0), c.pelvis) << c.factor;
        // The head is the pelvis's child: its pose carries the parent's.
        EXPECT_EQ(Pose(1), c.pelvis * c.pelvis) << c.factor;
    }
    // A frame outside sequence A gives identity matrices for A; a missing slot B gives the identity.
    mesh.UpdateSkinOffsets(5, slotA, 0, slotB, 0.0f, none, -1, MatrixIdentity(), false);
    EXPECT_EQ(Pose(0), MatrixIdentity());
    mesh.UpdateSkinOffsets(0, slotA, 0, -1, 0.0f, none, -1, MatrixIdentity(), false);
    EXPECT_EQ(Pose(0), Translation(1, 0, 0));
    mesh.UpdateSkinOffsets(0, slotA, 0, -1, 1.0f, none, -1, MatrixIdentity(), false);
    EXPECT_EQ(Pose(0), MatrixIdentity());
    // Bone index B is outside: false and the output unchanged.
    SMatrix out = Translation(9, 9, 9);
    EXPECT_FALSE(mesh.GetBoneMatrix(out, 2));
    EXPECT_EQ(out, Translation(9, 9, 9));
    EXPECT_FALSE(mesh.IsBoneIndexValid(-1));
}

TEST_F(MeshPoseTest, PosingMovesTheDrawnVerticesThroughTheOffsets) {
    const float none[3] = {0, 0, 0};
    // Parent matrix lifts the whole figure; the head's offset (0, -1, 0) cancels one unit of its pose.
    mesh.UpdateSkinOffsets(0, slotA, 0, slotA, 0.0f, none, -1, Translation(0, 0, 10), true);
    const auto& src = *mesh.systemMesh;
    const auto& dst = *mesh.drawMesh;
    const uint32_t stride = src.NumBytesPerVertex();
    for (uint32_t i = 0; i < src.NumVertices(); ++i) {
        float p[3], q[3];
        std::memcpy(p, src.Vertices().data() + i * stride, 12);
        std::memcpy(q, dst.Vertices().data() + i * stride, 12);
        const bool head = p[1] == 1.0f; // vertices 2 and 3 of the quad
        EXPECT_FLOAT_EQ(q[0], p[0] + (head ? 2.0f : 1.0f)) << i;
        EXPECT_FLOAT_EQ(q[1], p[1] + (head ? -1.0f : 0.0f)) << i;
        EXPECT_FLOAT_EQ(q[2], p[2] + 10.0f) << i;
    }
    // The source mesh is never changed by posing.
    EXPECT_EQ(mesh.GetMeshView().vertices, src.Vertices().data());
}

TEST_F(MeshPoseTest, OldSkinsTurnTheHeadBone) {
    const float yaw[3] = {0, 90, 0};
    mesh.UpdateSkin(0, -1, 0, -1, 0.0f, yaw);
    // The head's skin matrix is its rotation; the vertices of the head turn about y.
    const SMatrix r = MatrixRotationYawPitchRoll(90 * 0.017453292f, 0, 0);
    EXPECT_EQ(g_SkinMatrices[1], r);
    EXPECT_EQ(g_SkinMatrices[0], MatrixIdentity());
    EXPECT_EQ(g_PoseMatrices[0], MatrixIdentity());
}

TEST_F(MeshPoseTest, OldSkinsPoseTheirBonesAlsoWhenTheVerticesStay) {
    const float none[3] = {0, 0, 0};
    const std::vector<uint8_t> before(mesh.drawMesh->Vertices().begin(), mesh.drawMesh->Vertices().end());
    g_PoseMatrices[0] = Translation(7, 7, 7); // left by another model
    mesh.UpdateSkin(0, slotA, 0, slotA, 0.0f, none, false);
    EXPECT_EQ(Pose(0), Translation(1, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(mesh.drawMesh->Vertices().begin(), mesh.drawMesh->Vertices().end()),
              before);
    mesh.UpdateSkin(0, slotA, 0, slotA, 0.0f, none, true);
    EXPECT_NE(std::vector<uint8_t>(mesh.drawMesh->Vertices().begin(), mesh.drawMesh->Vertices().end()),
              before);
}

TEST_F(MeshPoseTest, TransformBonesGivesEveryBonesOriginUnderThePoseAndTheMatrix) {
    const float none[3] = {0, 0, 0};
    mesh.UpdateSkinOffsets(0, slotA, 0, slotA, 0.0f, none, -1, MatrixIdentity(), false);
    const std::vector<SVec3> origins = mesh.TransformBones(Translation(0, 0, 10));
    ASSERT_EQ(origins.size(), 2u);
    EXPECT_EQ(origins[0], (SVec3{1, 0, 10}));
    EXPECT_EQ(origins[1], (SVec3{2, 0, 10})); // the head under the pelvis
    EXPECT_EQ(Pose(0), Translation(1, 0, 0)); // nothing posed or stored
    CMesh plain;
    EXPECT_TRUE(plain.TransformBones(MatrixIdentity()).empty());
}

TEST_F(MeshTest, WaterModelsGetTheTangentLayoutOnlyWithFewTextureSets) {
    SMeshSource one = Quad(1);
    one.materials[0].effect = kWaterEffect;
    CMesh water;
    water.path = g_DataRoot + L"w.mesh";
    ASSERT_EQ(water.Build(std::move(one)), 0);
    EXPECT_TRUE(water.tangentLayout);
    EXPECT_EQ(water.systemMesh->Declaration(), TangentVertexDeclaration());
    EXPECT_EQ(water.drawMesh->NumBytesPerVertex(), 64u);
    EXPECT_EQ(water.fvf, fvf::XYZ | fvf::Normal | fvf::Tex(1));
    // Written and read again, the flag forces the layout.
    ASSERT_EQ(water.SaveArchive(), 0);
    CMesh back;
    back.path = water.path;
    ASSERT_EQ(back.Load(), 0);
    EXPECT_TRUE(back.tangentLayout);
    EXPECT_EQ(back.systemMesh->NumBytesPerVertex(), 64u);

    SMeshSource three = Quad(1);
    three.materials[0].effect = kWaterEffect;
    three.materials[0].textureCount = 3;
    three.texSets.assign(3, three.texSets[0]);
    CMesh keeps;
    keeps.path = g_DataRoot + L"w3.mesh";
    ASSERT_EQ(keeps.Build(std::move(three)), 0);
    EXPECT_TRUE(keeps.tangentLayout);
    EXPECT_EQ(keeps.systemMesh->Fvf(), fvf::XYZ | fvf::Normal | fvf::Tex(3));
}

TEST_F(MeshTest, OverrideAndRestoreEffects) {
    CMesh m;
    m.path = g_DataRoot + L"q.mesh";
    ASSERT_EQ(m.Build(Quad(2)), 0);
    EXPECT_EQ(m.OverrideEffect(51), 2);
    EXPECT_EQ(m.materials[1].effect, 51);
    m.RestoreEffect();
    EXPECT_EQ(m.materials[1].effect, 19);
}

TEST_F(MeshTest, MaterialEditingKeepsFacesOnTheirMaterials) {
    SMeshSource s = Quad(2);
    s.materials.emplace_back(); // a third, unused material
    s.materials.back().SetColorId(0.5f, 0, 0, 0, 1);
    CMesh m;
    m.path = g_DataRoot + L"e.mesh";
    ASSERT_EQ(m.Build(std::move(s)), 0);
    EXPECT_FALSE(m.RemoveMaterial(0)); // in use
    EXPECT_FALSE(m.RemoveMaterial(5));
    EXPECT_TRUE(m.RemoveMaterial(2));
    EXPECT_EQ(m.materialCount, 2);
    // The two remaining materials are equal: compaction moves every face to the first.
    EXPECT_EQ(m.CompactMaterials(), 1);
    for (uint32_t a : std::as_const(*m.systemMesh).Attributes())
        EXPECT_EQ(a, 0u);
}

TEST_F(MeshTest, MeshViewServesCollision) {
    SMeshSource s = Quad(1);
    CMesh m;
    m.path = g_DataRoot + L"c.mesh";
    ASSERT_EQ(m.Build(std::move(s)), 0);
    const SMeshView view = m.GetMeshView();
    EXPECT_EQ(view.faceCount, 2u);
    EXPECT_EQ(view.vertexStride, 32u);
    // A sphere touching the quad from the front is pushed back out.
    SVec3 centre{0.5f, 0.5f, 0.2f}, target = centre;
    EXPECT_TRUE(CollideSphereMesh(centre, target, 0.5f, &view));
    EXPECT_NE(centre.z, 0.2f);
    CMesh empty;
    EXPECT_EQ(empty.GetMeshView().indices, nullptr);
}

TEST_F(MeshTest, StandAloneBlockRoundTripsAndRefusesDamage) {
    std::shared_ptr<plat::mesh::Mesh> bare;
    ASSERT_EQ(plat::mesh::Mesh::Create(1, 3, plat::mesh::option::SystemMem, fvf::XYZ, nullptr, bare), 0);
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(bare->Vertices().data(), p, sizeof p);
    bare->Indices()[1] = 1;
    bare->Indices()[2] = 2;
    plat::BinaryWriter w;
    ASSERT_EQ(SerializeD3DXMesh(w, bare), 0);
    const std::vector<uint8_t> bytes = w.Buffer();
    EXPECT_EQ(bytes.size(), 6 * 4 + 6 + 36 + 4u); // header, indices, positions only, attributes

    std::shared_ptr<plat::mesh::Mesh> back = bare;
    plat::BinaryReader r(bytes);
    ASSERT_EQ(SerializeD3DXMesh(r, back), 0);
    ASSERT_NE(back, bare);
    EXPECT_EQ(back->Fvf(), fvf::XYZ);
    EXPECT_EQ(std::vector<uint8_t>(back->Vertices().begin(), back->Vertices().end()),
              std::vector<uint8_t>(bare->Vertices().begin(), bare->Vertices().end()));

    plat::BinaryWriter none;
    EXPECT_EQ(SerializeD3DXMesh(none, nullptr), E_FAIL);
    plat::BinaryReader rn(none.Buffer());
    EXPECT_EQ(SerializeD3DXMesh(rn, back), 0);
    EXPECT_EQ(back, nullptr);

    for (size_t n = 8; n < bytes.size(); ++n) {
        std::shared_ptr<plat::mesh::Mesh> m = bare;
        plat::BinaryReader cut(bytes.data(), n);
        EXPECT_THROW(SerializeD3DXMesh(cut, m), plat::ReadError) << n;
        EXPECT_EQ(m, nullptr);
    }
}

} // namespace
