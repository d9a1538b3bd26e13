// The effect-template library: the round trip, older record versions, and damaged files.
#include "engine/core/Html.h"
#include "engine/effects/RohozkaTemp.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The tests share the global g_EffectTemplates, so the log is switched off and every template is
// reset before each test, and both are restored after it.
class RohozkaFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Html.enabled = false;
        for (CRohozka& t : g_EffectTemplates)
            t.Reset();
    }
    void TearDown() override {
        for (CRohozka& t : g_EffectTemplates)
            t.Reset();
        g_Html = CHtml();
    }

    // Template 5: a named root with sound and a child carrying a glow, an emitter and a move track.
    static void FillSample() {
        // Slot 5 differs from the empty defaults, so the round trip and the single-template export
        // have something to compare.
        CRohozka& root = g_EffectTemplates[5];
        root.name = L"Well sparkle";
        root.sound = L"Magic_01";
        root.speed = 1.5f;
        root.cameraAttached = true;
        CRohozka* child = root.AddChild();
        child->name = L"ring";
        child->meshSource = MeshSourceFile;
        child->meshName = L"1ObjectsOnScene\\ring.mesh";
        child->renderEffect = 47;
        child->blendMode = 3;
        child->texture = L"spark.tga";
        child->depthWrite = false;
        // Tracks are added as glow, emitter, move; once read back they are ordered by type, with
        // move first, as the round-trip test checks.
        CRohozkaTrack* glow = child->AddTrack(TrackGlow);
        glow->effect = 56;
        glow->end = 2.5f;
        glow->repeatMode = 2;
        glow->values[11] = 7.0f;
        // The editor handle is not kept in the file: it reads back as 0.
        glow->editorHandle = 9;
        CRohozkaTrack* emitter = child->AddTrack(TrackEmitter);
        emitter->text = L"smoke";
        emitter->ranges[3] = 0.25f;
        // A byte set through the returned track pointer, which brings the track's byte array into
        // the round trip.
        child->AddTrack(TrackMove)->bytes[7] = 200;
        child->AddChild()->hidden = true;
    }
};

TEST_F(RohozkaFileTest, WritingAndReadingGivesTheSameTemplates) {
    FillSample();
    const std::vector<uint8_t> bytes = EncodeEffectTemplates();
    for (CRohozka& t : g_EffectTemplates)
        t.Reset();
    ASSERT_TRUE(DecodeEffectTemplates(bytes));
    // Re-encoding after decoding gives exactly the same bytes, so every field that is written is
    // also read back.
    EXPECT_EQ(EncodeEffectTemplates(), bytes);
    const CRohozka& root = g_EffectTemplates[5];
    EXPECT_EQ(root.name, L"Well sparkle");
    EXPECT_EQ(root.sound, L"Magic_01");
    EXPECT_TRUE(root.cameraAttached);
    ASSERT_EQ(root.children.size(), 1u);
    const CRohozka& child = *root.children[0];
    // Decoding links each child back to its parent node.
    EXPECT_EQ(child.parent, &root);
    EXPECT_EQ(child.renderEffect, 47);
    EXPECT_FALSE(child.depthWrite);
    ASSERT_EQ(child.tracks.size(), 3u);
    EXPECT_EQ(child.tracks[0]->type, TrackMove);
    EXPECT_EQ(child.tracks[1]->effect, 56);
    EXPECT_EQ(child.tracks[1]->values[11], 7.0f);
    EXPECT_EQ(child.tracks[1]->editorHandle, 0);
    EXPECT_EQ(child.tracks[2]->text, L"smoke");
    EXPECT_TRUE(child.children[0]->hidden);
}

TEST_F(RohozkaFileTest, FilesOnDiskAndSingleTemplates) {
    testsupport::TempDir dir;
    FillSample();
    const std::wstring library = plat::Utf8ToWide(dir.Path() + "/all.rohozky2");
    const std::wstring single = plat::Utf8ToWide(dir.Path() + "/one.exp_rohozka2");
    ASSERT_TRUE(SaveEffectTemplates(library));
    ASSERT_TRUE(ExportEffectTemplate(5, single));
    // Slot 210 lies past the 210 slots (0 to 209) the library holds, so the export fails.
    EXPECT_FALSE(ExportEffectTemplate(210, single));
    g_EffectTemplates[5].Reset();
    // A single template can be imported into a different slot from the one it was exported from.
    ASSERT_TRUE(ImportEffectTemplate(7, single));
    EXPECT_EQ(g_EffectTemplates[7].name, L"Well sparkle");
    // Loading the library restores slot 5, which was reset after saving.
    ASSERT_TRUE(LoadEffectTemplates(library));
    EXPECT_EQ(g_EffectTemplates[5].children.size(), 1u);
    EXPECT_FALSE(LoadEffectTemplates(plat::Utf8ToWide(dir.Path() + "/missing.rohozky2")));
}

// A node record of an older version with one track of the given version, written field by field.
std::vector<uint8_t> OldNode(int32_t nodeVersion, int32_t trackVersion, std::vector<int32_t> trackTypes) {
    plat::BinaryWriter ar;
    ar.I32(nodeVersion);
    // From node version 4 on, a 16-bit child count (written as 0 here) and the speed follow the
    // version; version 3 has neither.
    if (nodeVersion >= 4) {
        ar.I16(0);
        ar.F32(2.0f); // speed
    }
    ar.I32(int32_t(trackTypes.size()));
    for (int32_t trackType : trackTypes) {
        ar.I32(trackType);
        ar.I32(trackVersion);
        ar.F32(0.5f);
        ar.F32(1.5f);
        ar.F32(0);
        // Track version 9 stores the repeat mode in one byte; older versions store it in four.
        if (trackVersion >= 9)
            ar.U8(3);
        else
            ar.I32(3);
        ar.F32(1.0f);
        ar.I32(1);
        ar.I32(2);
        ar.I32(3);
        for (int i = 0; i < 9; ++i)
            ar.F32(float(i));
        // Eight bytes holding 0 to 7, so the track's byte 7 reads back as 7.
        for (int i = 0; i < 8; ++i)
            ar.U8(uint8_t(i));
        for (int i = 0; i < 4; ++i)
            ar.F32(0.5f);
        // Values 9 and 10 are stored from track version 6 on, and value 11 from version 8 on;
        // older tracks keep 0 for them.
        if (trackVersion >= 6) {
            ar.F32(9.0f);
            ar.F32(10.0f);
        }
        if (trackVersion >= 8) ar.F32(11.0f);
        // The last track flag reads back as disabled.
        ar.Bool(true);
    }
    ar.Bool(false); // hidden
    ar.String(L"old");
    ar.U8(0);
    ar.U8(1);
    ar.String(L"");
    ar.I16(4);
    ar.Bool(true);
    ar.Bool(true);
    ar.Bool(true);
    ar.String(L"");
    ar.U8(1);
    ar.U8(1);
    ar.F32(1);
    ar.F32(1);
    ar.F32(0);
    ar.I32(0);
    ar.U8(9);
    // Only node version 5 and later store the sound name.
    if (nodeVersion >= 5) ar.String(L"Boom");
    // An effect name written for -1, which reads back as renderEffect -1.
    SerializeEffectName(ar, -1);
    // Node version 6 adds the camera-attached flag.
    if (nodeVersion >= 6) ar.Bool(true);
    return ar.Buffer();
}

TEST_F(RohozkaFileTest, OlderRecordVersionsKeepTheDefaultsTheyLack) {
    struct Case {
        int32_t node, track;
        float value9, value11;
        bool sound;
    } cases[] = {{4, 8, 9.0f, 11.0f, false}, {5, 5, 0.0f, 0.0f, true}, {6, 9, 9.0f, 11.0f, true}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = OldNode(c.node, c.track, {TrackMove});
        plat::BinaryReader ar(bytes);
        CRohozka node;
        SerializeRohozka(ar, node);
        // The reader must use exactly the bytes the older layout holds, neither more nor fewer.
        EXPECT_TRUE(ar.AtEnd()) << c.node << "/" << c.track;
        ASSERT_EQ(node.tracks.size(), 1u);
        EXPECT_EQ(node.tracks[0]->repeatMode, 3);
        EXPECT_EQ(node.tracks[0]->values[9], c.value9);
        EXPECT_EQ(node.tracks[0]->values[11], c.value11);
        EXPECT_EQ(node.tracks[0]->bytes[7], 7);
        EXPECT_TRUE(node.tracks[0]->disabled);
        EXPECT_EQ(node.sound, c.sound ? L"Boom" : L"");
        EXPECT_EQ(node.cameraAttached, c.node >= 6);
        EXPECT_EQ(node.renderEffect, -1);
    }
    // Version 3 has no children and no speed.
    const std::vector<uint8_t> v3 = OldNode(3, 9, {TrackScale});
    plat::BinaryReader ar(v3);
    CRohozka node;
    SerializeRohozka(ar, node);
    // The version 3 record stores no speed, so the speed keeps its default of 1.
    EXPECT_EQ(node.speed, 1.0f);
    EXPECT_TRUE(ar.AtEnd());
}

TEST_F(RohozkaFileTest, TracksAreOrderedByTypeWhateverTheFileOrder) {
    const std::vector<uint8_t> bytes = OldNode(6, 9, {TrackRotation, TrackPivot, TrackMove, TrackPivot});
    plat::BinaryReader ar(bytes);
    CRohozka node;
    SerializeRohozka(ar, node);
    ASSERT_EQ(node.tracks.size(), 4u);
    // The file order rotation, pivot, move, pivot comes back as pivot, pivot, move, rotation.
    const int32_t types[] = {TrackPivot, TrackPivot, TrackMove, TrackRotation};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(node.tracks[i]->type, types[i]) << i;
}

TEST_F(RohozkaFileTest, ADamagedLibraryIsRefusedWhole) {
    FillSample();
    const std::vector<uint8_t> good = EncodeEffectTemplates();
    g_EffectTemplates[5].Reset();
    // This name marks the state before the damaged decodes and must survive every refusal.
    g_EffectTemplates[0].name = L"kept";
    // Cut anywhere: nothing of it is taken.
    for (size_t cut = 0; cut < good.size(); cut += (cut < 400 ? 1 : 173)) {
        // Every prefix up to 400 bytes is tried, and after that every 173rd, so the header and
        // first records are covered byte by byte without trying every cut of the whole file.
        const std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        ASSERT_FALSE(DecodeEffectTemplates(part)) << cut;
    }
    EXPECT_EQ(g_EffectTemplates[0].name, L"kept");
    EXPECT_TRUE(g_EffectTemplates[5].children.empty());

    struct Case {
        size_t offset;
        std::vector<uint8_t> bytes;
    } damage[] = {
        {8, {7, 0, 0, 0}},              // an unknown node version
        {12, {0xFF, 0xFF}},             // a negative child count
        {12, {0xFF, 0x7F}},             // more children than the file can hold
        {18, {0xFF, 0xFF, 0xFF, 0x7F}}, // more tracks than the file can hold
    };
    // The offsets follow the OldNode layout: a 4-byte file version and a 4-byte count, then the
    // first record's version at 8, its 16-bit child count at 12 and, after the 4-byte speed, its
    // track count at 18. 0xFF 0x7F is 32767 as a little-endian 16-bit number.
    for (const Case& d : damage) {
        std::vector<uint8_t> bad = good;
        std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + long(d.offset));
        EXPECT_FALSE(DecodeEffectTemplates(bad)) << d.offset;
    }
    EXPECT_EQ(g_EffectTemplates[0].name, L"kept");

    // Children nested without end are refused rather than followed.
    plat::BinaryWriter deep;
    // A version 1 library of one template, whose records each hold only version 6 and a child
    // count of 1, repeated a thousand times before the file ends.
    deep.I32(1);
    deep.I32(1);
    for (int i = 0; i < 1000; ++i) {
        deep.I32(6);
        deep.I16(1);
    }
    EXPECT_FALSE(DecodeEffectTemplates(deep.Buffer()));
}

TEST_F(RohozkaFileTest, TheCountDecidesHowManyTemplatesAreRead) {
    FillSample();
    std::vector<uint8_t> bytes = EncodeEffectTemplates();
    // A count above 210 reads 210 records and no more.
    bytes[4] = 0xFF;
    // Bytes 4 and 5 are the low half of the little-endian count; 0xFF 0x7F there makes it at least
    // 32767.
    bytes[5] = 0x7F;
    EXPECT_TRUE(DecodeEffectTemplates(bytes));
    EXPECT_EQ(g_EffectTemplates[5].name, L"Well sparkle");
    // A count of 3 leaves the templates from 3 on as they were.
    plat::BinaryWriter ar;
    // The header is file version 1 and then a count of 3, followed by three default records.
    ar.I32(1);
    ar.I32(3);
    for (int i = 0; i < 3; ++i)
        SerializeRohozka(ar, CRohozka());
    EXPECT_TRUE(DecodeEffectTemplates(ar.Buffer()));
    // Only slots 0 to 2 were read, so slot 5 still has the name decoded above.
    EXPECT_EQ(g_EffectTemplates[5].name, L"Well sparkle");
}

} // namespace
