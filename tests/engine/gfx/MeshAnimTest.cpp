/*
 * Tests the loading of animation sequences, the global bone-name table and the slot cache that
 * holds the sequences. Each test starts and ends with an empty bone table and cache, and zeroed
 * startup memory figures. Make builds a sequence whose matrices encode frame and bone numbers, so
 * values read back show where they came from. Bytes serialises a sequence, and Put stores the
 * bytes as a data file for Load. StartLog and LogText wrap a case that checks the HTML game log.
 */
#include "GfxFixture.h"

#include "engine/core/FileFunctions.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/MeshAnim.h"
#include "platform/Text.h"

namespace {

using namespace gfxtest;

// Puts the offset in the fourth row (_41.._43), where these matrices keep translation.
SMatrix Translation(float x, float y, float z) {
    SMatrix m = MatrixIdentity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

class MeshAnimTest : public GfxTest {
protected:
    // Bone indices, cached slots and the memory figure that Release consults are process-wide, so
    // they are reset here or one test's results would leak into the next.
    void SetUp() override {
        GfxTest::SetUp();
        g_BoneTable.Clear();
        g_ManagedAnims.Clear();
        g_StartupMemoryStatus = {};
    }
    void TearDown() override {
        g_ManagedAnims.Clear();
        g_BoneTable.Clear();
        GfxTest::TearDown();
    }
    // A sequence of `frames` frames over the named bones; bone i at frame f is a translation (f, i, 0).
    static CMeshAnim Make(const std::vector<std::wstring>& bones, int frames) {
        CMeshAnim a;
        a.boneNames = bones;
        a.parentNames.assign(bones.size(), L"Scene Root");
        for (int f = 0; f < frames; ++f) {
            a.rootMatrices.push_back(Translation(0, 0, float(f)));
            std::vector<SMatrix> frame;
            for (size_t i = 0; i < bones.size(); ++i)
                frame.push_back(Translation(float(f), float(i), 0));
            a.frames.push_back(frame);
        }
        return a;
    }
    // Always serialises under the name "walk"; Load later reports the file path from GetName, not
    // this name.
    std::vector<uint8_t> Bytes(const CMeshAnim& a) const {
        plat::BinaryWriter w;
        a.Write(w, L"walk");
        return w.Buffer();
    }
    std::wstring Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        Data(name, bytes);
        return g_DataRoot + plat::Utf8ToWide(name);
    }
    // Closes the log before reading the file, so a test that wants more log lines must call
    // StartLog again.
    std::string LogText() {
        g_Html.Close();
        return dir.Read("gamelog.htm");
    }
    void StartLog() {
        g_Html.enabled = true;
        g_Html.Create(plat::Utf8ToWide(dir.Path() + "/gamelog.htm"), L"t", L"t");
    }
};

// The first spelling added is kept, and later lookups match it in any case; a name containing
// "head" sets g_HeadBoneIndex. An index past the end gives an empty name.
TEST_F(MeshAnimTest, BoneTableIsCaseInsensitiveAndFindsTheHead) {
    EXPECT_EQ(g_BoneTable.FindOrAdd(L"B01 Pelvis"), 0);
    EXPECT_EQ(g_HeadBoneIndex, -1);
    EXPECT_EQ(g_BoneTable.FindOrAdd(L"b01 head"), 1);
    EXPECT_EQ(g_HeadBoneIndex, 1);
    EXPECT_EQ(g_BoneTable.FindOrAdd(L"B01 Head"), 1);
    EXPECT_EQ(g_BoneTable.GetName(1), L"b01 head");
    EXPECT_EQ(g_BoneTable.GetName(2), L"");
}

// Once kMaxBoneNames names are held, a new name is logged and mapped to 0 without growing the
// table.
TEST_F(MeshAnimTest, FullBoneTableReportsAndGivesZero) {
    StartLog();
    for (int i = 0; i < kMaxBoneNames; ++i)
        ASSERT_EQ(g_BoneTable.FindOrAdd(L"bone" + std::to_wstring(i)), i);
    EXPECT_EQ(g_BoneTable.FindOrAdd(L"one too many"), 0);
    EXPECT_EQ(g_BoneTable.Count(), kMaxBoneNames);
    EXPECT_NE(LogText().find("Bone Index is Larger then maximul available value"), std::string::npos);
}

// "Elsewhere" takes index 0, so Load registers B01 Pelvis as 1, its parent Scene Root as 2 and B01
// Head as 3. GetBoneMatrix(m, 2, 3) then maps table bone 3 to sequence bone 1 at frame 2, giving
// Translation(2, 1, 0).
TEST_F(MeshAnimTest, WrittenSequenceReadsBackWithTracksAndBoneMap) {
    CMeshAnim a = Make({L"B01 Pelvis", L"B01 Head"}, 3);
    a.tracks[0] = {Translation(1, 0, 0), Translation(2, 0, 0), Translation(3, 0, 0)};
    a.tracks[6] = a.tracks[0];
    const std::wstring path = Put("walk.anim", Bytes(a));
    g_BoneTable.FindOrAdd(L"Elsewhere"); // table indices differ from the sequence's own bone numbers

    CMeshAnim b;
    ASSERT_EQ(b.Load(path), 0);
    EXPECT_EQ(b.frameCount, 3);
    EXPECT_EQ(b.boneCount, 2);
    EXPECT_EQ(b.GetName(), path);
    EXPECT_EQ(b.boneIndices, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(b.parentIndices, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(g_HeadBoneIndex, 3);
    SMatrix m;
    EXPECT_TRUE(b.GetBoneMatrix(m, 2, 3));
    EXPECT_EQ(m, Translation(2, 1, 0));
    EXPECT_EQ(b.rootMatrices[1], Translation(0, 0, 1));
    EXPECT_EQ(b.tracks[0].size(), 3u);
    EXPECT_EQ(b.tracks[0][2], Translation(3, 0, 0));
    EXPECT_TRUE(b.tracks[1].empty());
    EXPECT_EQ(b.tracks[6].size(), 3u);
    // A bone the sequence lacks, and a frame outside it, give the identity.
    m = Translation(9, 9, 9);
    EXPECT_FALSE(b.GetBoneMatrix(m, 0, 0));
    EXPECT_EQ(m, MatrixIdentity());
    EXPECT_FALSE(b.GetBoneMatrix(m, 3, 3));
    EXPECT_EQ(m, MatrixIdentity());

    // The list ends at -1 and uses frame 1. Bone 3 gives (1, 1, 0), bone 1 gives (1, 0, 0), and
    // bone 0, absent from the sequence, leaves its output slot unchanged, unlike GetBoneMatrix,
    // which writes the identity.
    SMatrix out[3] = {Translation(7, 7, 7), Translation(7, 7, 7), Translation(7, 7, 7)};
    const int32_t list[] = {3, 0, 1, -1};
    b.CopyBoneMatrices(out, 1, list);
    EXPECT_EQ(out[0], Translation(1, 1, 0));
    EXPECT_EQ(out[1], Translation(7, 7, 7));
    EXPECT_EQ(out[2], Translation(1, 0, 0));
}

// The older versions: 312 has no track fields, 313 has three.
TEST_F(MeshAnimTest, OlderVersionsReadTheirTrackFields) {
    CMeshAnim a = Make({L"Root"}, 2);
    std::vector<uint8_t> bytes = Bytes(a);
    // Bytes 0 and 1 hold the version, low byte first: 56 + 1 * 256 = 312.
    const size_t tracksAt = bytes.size() - 7; // seven empty flags at the end
    std::vector<uint8_t> v312(bytes.begin(), bytes.begin() + long(tracksAt));
    v312[0] = 56; // 312
    v312[1] = 1;
    CMeshAnim b;
    ASSERT_EQ(b.Load(Put("a312.anim", v312)), 0);
    EXPECT_EQ(b.frameCount, 2);

    // Version 57 + 256 = 313 gets three track fields: a flag of 1 followed by one matrix per
    // frame, then a flag of 0. So tracks 0 and 2 fill, and tracks 1 and 3 onward stay empty.
    std::vector<uint8_t> v313 = v312;
    v313[0] = 57;
    plat::BinaryWriter w;
    w.U8(1);
    for (int f = 0; f < 2; ++f)
        WriteMatrixToArchive(w, Matrix4Array{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(f), 5, 0, 1});
    w.U8(0);
    w.U8(1);
    for (int f = 0; f < 2; ++f)
        WriteMatrixToArchive(w, Matrix4Array{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, float(f), 1});
    v313.insert(v313.end(), w.Buffer().begin(), w.Buffer().end());
    CMeshAnim c;
    ASSERT_EQ(c.Load(Put("a313.anim", v313)), 0);
    ASSERT_EQ(c.tracks[0].size(), 2u);
    EXPECT_EQ(c.tracks[0][1], Translation(1, 5, 0));
    EXPECT_TRUE(c.tracks[1].empty());
    ASSERT_EQ(c.tracks[2].size(), 2u);
    EXPECT_TRUE(c.tracks[3].empty());
}

TEST_F(MeshAnimTest, OldVersionAndMissingFileAreRefused) {
    StartLog();
    std::vector<uint8_t> bytes = Bytes(Make({L"Root"}, 1));
    // 53 + 256 = 309, below the oldest accepted version.
    bytes[0] = 53; // 309
    bytes[1] = 1;
    CMeshAnim a;
    EXPECT_EQ(a.Load(Put("old.anim", bytes)), E_FAIL);
    EXPECT_EQ(a.Load(g_DataRoot + L"missing.anim"), E_FAIL);
    EXPECT_NE(LogText().find("because of incorrect file version"), std::string::npos);
}

TEST_F(MeshAnimTest, EveryTruncationIsRefusedWithoutTouchingTheBoneTable) {
    CMeshAnim full = Make({L"Alpha", L"Beta"}, 2);
    full.tracks[2] = {Translation(1, 0, 0), Translation(1, 0, 0)};
    const std::vector<uint8_t> bytes = Bytes(full);
    // Every prefix, including the empty file, must fail and leave the table at 0 entries. So Load
    // can register bone names only after the whole file has been read.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CMeshAnim a;
        ASSERT_EQ(a.Load(Put("cut.anim", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))),
                  E_FAIL)
            << n;
        EXPECT_TRUE(a.frames.empty());
        EXPECT_TRUE(a.GetName().empty());
        ASSERT_EQ(g_BoneTable.Count(), 0) << n;
    }
    // A bone count the file cannot hold is refused before anything is allocated.
    std::vector<uint8_t> huge = bytes;
    // Setting three bytes of the count field to 0xFF gives a count far beyond the file's length.
    huge[8] = 0xFF;
    huge[9] = 0xFF;
    huge[10] = 0xFF;
    CMeshAnim a;
    EXPECT_EQ(a.Load(Put("huge.anim", huge)), E_FAIL);
}

// Paths are compared in any case. After kAnimSlots paths are held, a new path gets -1, while held
// paths are still found.
TEST_F(MeshAnimTest, CacheFindsSlotsByPathInAnyCase) {
    EXPECT_EQ(g_ManagedAnims.FindOrAdd(L"..\\data\\a.anim"), 0);
    EXPECT_EQ(g_ManagedAnims.FindOrAdd(L"..\\data\\b.anim"), 1);
    EXPECT_EQ(g_ManagedAnims.FindOrAdd(L"..\\DATA\\A.ANIM"), 0);
    for (int i = 2; i < kAnimSlots; ++i)
        ASSERT_EQ(g_ManagedAnims.FindOrAdd(L"x" + std::to_wstring(i)), i);
    EXPECT_EQ(g_ManagedAnims.FindOrAdd(L"one more"), -1);
    EXPECT_EQ(g_ManagedAnims.FindOrAdd(L"x5"), 5);
}

// AddRef(-1) is ignored. With 512 MiB available at startup, Release keeps the count at 1. At 200
// MiB it drops to 0, and a second Release leaves it at 0.
TEST_F(MeshAnimTest, ReleaseIsIgnoredWhileStartupMemoryWasPlentiful) {
    const int32_t slot = g_ManagedAnims.FindOrAdd(L"a");
    g_ManagedAnims.AddRef(slot);
    g_ManagedAnims.AddRef(-1);
    g_StartupMemoryStatus.availPhys = 512ull * 1024 * 1024;
    g_ManagedAnims.Release(slot);
    EXPECT_EQ(g_ManagedAnims.GetCount(slot), 1);
    g_StartupMemoryStatus.availPhys = 200ull * 1024 * 1024;
    g_ManagedAnims.Release(slot);
    g_ManagedAnims.Release(slot);
    EXPECT_EQ(g_ManagedAnims.GetCount(slot), 0);
}

// The third FindOrAdd builds the same path as walk, so it returns slot a and the cache holds two
// referenced slots.
TEST_F(MeshAnimTest, MeshCacheLoadsReferencedAndFreesReleasedSequences) {
    StartLog();
    g_StartupMemoryStatus.availPhys = 200ull * 1024 * 1024;
    g_ManagedMeshes.Clear(); // (clearing the model cache resets the sequence counts too)
    const std::wstring walk = Put("walk.anim", Bytes(Make({L"B01 Pelvis"}, 2)));
    const int32_t a = g_ManagedAnims.FindOrAdd(walk);
    const int32_t missing = g_ManagedAnims.FindOrAdd(g_DataRoot + L"gone.anim");
    const int32_t unused = g_ManagedAnims.FindOrAdd(g_DataRoot + L"walk.anim");
    EXPECT_EQ(unused, a);
    g_ManagedAnims.AddRef(a);
    g_ManagedAnims.AddRef(missing);
    EXPECT_EQ(g_ManagedAnims.CountReferenced(), 2);

    int steps = 0;
    // A captureless lambda can be stored in g_pfnStepLoadingProgress, so the counter is reached
    // through a static pointer reset on each run.
    static int* s_steps = nullptr;
    s_steps = &steps;
    g_pfnStepLoadingProgress = [] { ++*s_steps; };
    g_ManagedMeshes.LoadAll();
    EXPECT_EQ(steps, 2); // every referenced slot, loaded or not
    ASSERT_NE(g_ManagedAnims.Get(a), nullptr);
    EXPECT_EQ(g_ManagedAnims.Get(missing), nullptr);
    CMeshAnim* loaded = g_ManagedAnims.Get(a);
    g_ManagedMeshes.LoadAll(); // loaded sequences stay; the missing one is tried again
    EXPECT_EQ(g_ManagedAnims.Get(a), loaded);
    EXPECT_EQ(steps, 4);

    // Once its count reaches 0, the next LoadAll frees the sequence and logs its path as
    // discarded.
    g_ManagedAnims.Release(a);
    g_ManagedMeshes.LoadAll();
    EXPECT_EQ(g_ManagedAnims.Get(a), nullptr);
    g_pfnStepLoadingProgress = nullptr;
    g_ManagedMeshes.Clear();
    EXPECT_NE(LogText().find("ANIM SEQ DISCARTED: ..\\data\\walk.anim"), std::string::npos);
}

} // namespace
