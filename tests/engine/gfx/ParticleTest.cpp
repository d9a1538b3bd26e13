/*
 * Tests the loading of particle definition files from the data root's particles folder, the lookup
 * of keys by track and frame, and the global library table that holds the loaded definitions.
 * Track builds synthetic tracks that EncodeParticleDef turns into file bytes, which are written
 * into a temporary data root. The fixture points g_DataRoot at that folder and turns logging off.
 * It restores both afterwards and frees the library after each test, so no definitions or log
 * state leak between tests.
 */
#include "engine/gfx/Particle.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::TempDir;

// Fills one key and one value per frame from first up to end, exclusive. For example, Track(3, 6,
// 100) gives keys (103, 6, -1), (104, 8, -1) and (105, 10, -1) with values 30, 40 and 50. A track
// whose end is not above its first frame gets no keys.
SParticleTrack Track(int32_t first, int32_t end, float base) {
    SParticleTrack t;
    t.firstFrame = first;
    t.endFrame = end;
    for (int32_t f = first; f < end; ++f) {
        t.keys.push_back({base + float(f), float(f) * 2, -1.0f});
        t.values.push_back(f * 10);
    }
    return t;
}

class Particles : public ::testing::Test {
protected:
    TempDir dir;
    // Captured when the fixture is constructed, before SetUp replaces the global, so TearDown can
    // put back the real root.
    std::wstring savedRoot = g_DataRoot;

    void SetUp() override {
        g_Html.enabled = false;
        dir.Mkdir("data/particles");
        // Load is handed bare file names, so definitions resolve under this temporary root; the
        // expected path in the first test shows "particles\\" appended to it.
        g_DataRoot = plat::Utf8ToWide(dir.Path()) + L"/data/";
    }
    void TearDown() override {
        FreeParticleLibrary();
        g_DataRoot = savedRoot;
        g_Html = CHtml();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir.Write("data/particles/" + name, bytes);
    }
    // Turns logging on only around run and closes the log before reading it back, so each test
    // sees just the messages that run produced.
    std::string Log(const std::function<void()>& run) {
        g_Html.enabled = true;
        g_Html.Create(plat::Utf8ToWide(dir.Path() + "/gamelog.htm"), L"t", L"t");
        run();
        g_Html.Close();
        g_Html.enabled = false;
        return dir.Read("gamelog.htm");
    }
};

TEST_F(Particles, LoadsTracksAndAnswersKeysWithinTheirFrames) {
    Write("Smoke.2par", EncodeParticleDef(2, 7, 8, {Track(3, 6, 100), Track(0, 0, 0), Track(-2, 8, 0)}));
    CParticleDef def;
    ASSERT_TRUE(def.Load(L"Smoke.2par"));
    EXPECT_EQ(def.name, L"Smoke");
    EXPECT_EQ(def.path, g_DataRoot + L"particles\\Smoke.2par");
    EXPECT_EQ(def.header1, 7);
    EXPECT_EQ(def.header2, 8);
    EXPECT_EQ(def.trackCount, 3);
    // The longest track is Track(-2, 8, 0), with 10 keys for frames -2 through 7.
    EXPECT_EQ(def.GetMaxRowLength(), 10);
    float pos[3] = {};
    int32_t value = 0;
    ASSERT_TRUE(def.GetKey(0, 3, pos, value)); // the first frame gives the first key
    EXPECT_EQ(pos[0], 103.0f);
    EXPECT_EQ(pos[1], 6.0f);
    EXPECT_EQ(pos[2], -1.0f);
    EXPECT_EQ(value, 30);
    ASSERT_TRUE(def.GetKey(0, 5, pos, value));
    EXPECT_EQ(value, 50);
    EXPECT_FALSE(def.GetKey(0, 6, pos, value)); // frame = end
    EXPECT_FALSE(def.GetKey(0, 2, pos, value));
    for (int32_t f = -1; f < 2; ++f)
        EXPECT_FALSE(def.GetKey(1, f, pos, value)); // end = first: no keys
    EXPECT_TRUE(def.GetKey(2, -2, pos, value));
    EXPECT_FALSE(def.GetKey(3, 0, pos, value));
    EXPECT_FALSE(def.GetKey(-1, 0, pos, value));
    def.Free();
    EXPECT_EQ(def.trackCount, 0);
    EXPECT_EQ(def.header1, 0);
    EXPECT_EQ(def.GetMaxRowLength(), 0);
}

TEST_F(Particles, TruncatedFilesKeepTheCompleteTracksAndDamagedOnesAreRefused) {
    const auto full = EncodeParticleDef(3, 0, 0, {Track(0, 2, 0), Track(0, 3, 0)});
    // Truncated: inside the second track's first frame, end frame or keys.
    for (size_t cut :
         {size_t(16 + 8 + 32), size_t(16 + 8 + 32 + 2), size_t(16 + 8 + 32 + 6), full.size() - 1}) {
        Write("t.2par", std::vector<uint8_t>(full.begin(), full.begin() + ptrdiff_t(cut)));
        CParticleDef def;
        // An ASSERT inside the lambda only returns from the lambda, so Log still closes the file
        // even if Load fails.
        std::string log = Log([&] { ASSERT_TRUE(def.Load(L"t.2par")) << cut; });
        EXPECT_EQ(def.trackCount, 1) << cut;
        EXPECT_NE(log.find("t.2par: Reached End of Particle file very soon!"), std::string::npos) << cut;
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 1", EncodeParticleDef(1, 0, 0, {Track(0, 2, 0)})},
        {"short header", std::vector<uint8_t>(full.begin(), full.begin() + 15)},
        {"negative count", EncodeParticleDef(2, 0, 0, {})},
        {"end before first", EncodeParticleDef(2, 0, 0, {Track(5, 5, 0)})},
    };
    // The bytes are patched after the array is built, so full and the other cases keep their
    // encoded bytes.
    cases[2].bytes[15] = 0x80;
    cases[3].bytes[20] = 4; // end frame 4 < first frame 5
    for (const auto& c : cases) {
        Write("bad.2par", c.bytes);
        CParticleDef def;
        // Load must reject these files and leave no tracks, whatever the object held before.
        def.name = L"keep";
        EXPECT_FALSE(def.Load(L"bad.2par")) << c.what;
        EXPECT_EQ(def.trackCount, 0) << c.what;
    }
    // Reused for the remaining loads: the missing file is refused, and the huge count then loads
    // on the same object.
    CParticleDef def;
    EXPECT_FALSE(def.Load(L"missing.2par"));

    // A huge key count in a short file reads as a truncation, never as a huge allocation.
    auto huge = EncodeParticleDef(2, 0, 0, {Track(0, 1, 0)});
    huge[20] = 0xFF;
    huge[23] = 0x7F;
    Write("huge.2par", huge);
    // Load reports success with zero tracks, the same way as the truncated files above that keep
    // their complete tracks.
    ASSERT_TRUE(def.Load(L"huge.2par"));
    EXPECT_EQ(def.trackCount, 0);
}

TEST_F(Particles, LibraryFindsByNameAndStopsAtTheFirstEmptySlot) {
    Write("a.2par", EncodeParticleDef(2, 0, 0, {Track(0, 1, 0)}));
    // A version 1 file is refused, as in the bad cases, so its slot is never filled.
    Write("b.2par", EncodeParticleDef(1, 0, 0, {})); // fails: slot 1 stays empty
    Write("c.2par", EncodeParticleDef(2, 0, 0, {}));
    Write("notes.txt", {1, 2, 3});
    LoadParticleLibrary();
    ASSERT_NE(g_ParticleDefs[0], nullptr);
    EXPECT_EQ(g_ParticleDefs[1], nullptr);
    ASSERT_NE(g_ParticleDefs[2], nullptr);
    // The lookup ignores case and uses the name without its extension; the full file name finds
    // nothing.
    EXPECT_EQ(FindParticleDef(L"A"), g_ParticleDefs[0]);
    EXPECT_EQ(FindParticleDef(L"a.2par"), nullptr);
    EXPECT_EQ(FindParticleDef(L"c"), nullptr); // behind the empty slot
    FreeParticleLibrary();
    for (auto* slot : g_ParticleDefs)
        EXPECT_EQ(slot, nullptr);
}

TEST_F(Particles, MoreFilesThanSlotsStayWithinTheTable) {
    const auto bytes = EncodeParticleDef(2, 0, 0, {});
    for (int i = 0; i < kMaxParticleDefs + 3; ++i)
        Write("p" + std::to_string(1000 + i) + ".2par", bytes);
    std::string log = Log([] { LoadParticleLibrary(); });
    EXPECT_NE(log.find("Too many particle files"), std::string::npos);
    // Every slot is filled even though three files were left over, and the log reports the
    // overflow.
    for (auto* slot : g_ParticleDefs)
        ASSERT_NE(slot, nullptr);
    EXPECT_EQ(FindParticleDef(L"P1000"), g_ParticleDefs[0]);
    EXPECT_EQ(FindParticleDef(L"p1199"), g_ParticleDefs[199]);
    EXPECT_EQ(FindParticleDef(L"p1200"), nullptr);
}

} // namespace
