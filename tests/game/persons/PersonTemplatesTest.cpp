// Person templates: the file, its two versions and the values the reader rewrites.
#include "TablesFixture.h"
#include "engine/gfx/Renderer.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

// The serialized bytes of a template compare every stored field at once, so one byte comparison
// covers the whole record.
std::vector<uint8_t> TemplateBytes(const SPersonDef& d) {
    plat::BinaryWriter w;
    d.Serialize(w);
    return w.Buffer();
}

// Puts a distinct value in most fields, so a field lost or moved by reading or writing changes the
// bytes.
SPersonDef Sample() {
    SPersonDef d;
    d.name = L"Bandit";
    d.modelName = L"demo\\figure.obj_model";
    d.spareText1 = L"x";
    d.scriptText = L"func Main() {}";
    d.level = 3;
    d.walkSpeed = 3.0f, d.runSpeed = 6.0f, d.turnSpeed = 40.0f;
    d.smoothTurn = 1;
    for (int i = 0; i < 5; ++i)
        d.attribute[i] = 10 + i;
    d.experienceReward = 60;
    d.scaleMin = 0.9f, d.scaleMax = 1.1f;
    d.gender = 1;
    d.canWield = true;
    d.spareValue = 4;
    d.faceIcon = 4, d.portrait = 5, d.battleIcon = 6;
    d.deathSound = L"Death_Bandit";
    for (int i = 0; i < 35; ++i)
        d.canUseCategory[i] = static_cast<uint8_t>(i % 2);
    d.skinTexture[14] = L"skin.tga";
    d.partVisible[3] = false;
    d.professionLevel[1] = 2;
    for (int i = 0; i < 10; ++i) {
        d.defence[i] = 90 + i;
        d.attackPercent[i] = i;
    }
    d.attackMin = 2, d.attackMax = 4;
    d.criticalChance = 5, d.criticalBonus = 1.5f;
    d.defaultItem1 = 16, d.defaultItem2 = 40;
    d.immunity[2] = true;
    d.statBlock[23] = 77;
    d.personEffect[0] = 9;
    d.loot[7] = {7, 50.0f, 80, 2};
    d.overlayEffect = 12;
    d.overlayByteA = 1, d.overlayByteB = 2, d.overlayValue = 0.5f, d.overlayFlag = 1;
    return d;
}

// Builds a persons file: version, record count, then each record's bytes.
plat::BinaryWriter PersonsFile(int32_t version, const std::vector<SPersonDef>& records, bool immunity) {
    plat::BinaryWriter w;
    w.I32(version);
    w.I32(static_cast<int32_t>(records.size()));
    for (const SPersonDef& d : records) {
        std::vector<uint8_t> bytes = TemplateBytes(d);
        // Without immunity, the four immunity bytes are cut out of the record, as in a version 64
        // file.
        if (!immunity) {
            // Row 21 (four immunity bytes) is missing from version 64 files: it stands 24 x 4 + 4 x 2 +
            // 8 x 10 bytes and the overlay rows before the end.
            plat::BinaryWriter tail;
            SerializeEffectName(tail, d.overlayEffect);
            // The offset is counted back from the record end: first past the overlay effect name,
            // then past the fixed rows the comment lists.
            const size_t row21 = bytes.size() - tail.Size() - 16 - 80 - 8 - 96 - 4;
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(row21),
                        bytes.begin() + static_cast<std::ptrdiff_t>(row21 + 4));
        }
        w.WriteBytes(bytes.data(), bytes.size());
    }
    return w;
}

TEST_F(TablesTest, PersonTemplatesRoundTrip) {
    g_PersonDefs[4] = Sample();
    ASSERT_TRUE(SavePersonTemplates(Data(L"all_persons.persons")));
    ResetPersonTemplates();
    ASSERT_TRUE(LoadPersonTemplates(Data(L"all_persons.persons")));
    EXPECT_EQ(TemplateBytes(g_PersonDefs[4]), TemplateBytes(Sample()));
    // The search matches "Bandit" for "BANDIT" and returns -1 for a name no template carries.
    EXPECT_EQ(FindPersonTemplate(L"BANDIT"), 4);
    EXPECT_EQ(FindPersonTemplate(L"Nobody"), -1);
    // Flags past the 35 the file carries keep their default.
    EXPECT_EQ(g_PersonDefs[4].canUseCategory[34], 0);
    EXPECT_EQ(g_PersonDefs[4].canUseCategory[35], 1);
    EXPECT_EQ(g_PersonDefs[4].canUseCategory[49], 1);
    // Templates the writer wrote at their defaults read with every defence at 100.
    EXPECT_EQ(g_PersonDefs[0].defence[9], 100);
}

// A version 64 record has no immunity row, so immunity[2] reads as false and every other field
// matches.
TEST_F(TablesTest, PersonFileVersions) {
    SPersonDef d = Sample();
    WriteData("all_persons.persons", PersonsFile(64, {d, d}, false));
    ASSERT_TRUE(LoadPersonTemplates(Data(L"all_persons.persons")));
    d.immunity[2] = false;
    EXPECT_EQ(TemplateBytes(g_PersonDefs[1]), TemplateBytes(d));

    ResetPersonTemplates();
    // The test expects a version 63 file to load successfully and still leave template 0 at its
    // defaults.
    WriteData("all_persons.persons", PersonsFile(63, {Sample()}, true));
    ASSERT_TRUE(LoadPersonTemplates(Data(L"all_persons.persons")));
    EXPECT_EQ(TemplateBytes(g_PersonDefs[0]), TemplateBytes(SPersonDef()));
}

// The cases show the rewrites on reading. A ".mesh" model name, or one with no extension, becomes
// ".obj_model". A ".wav" ending is cut from the sound. Defences of -5 and 0 read as 100, while 1
// stays 1. Empty names stay empty.
TEST_F(TablesTest, PersonReaderRewritesModelSoundAndDefences) {
    struct Case {
        std::wstring model, modelRead, sound, soundRead;
        int32_t defence, defenceRead;
    };
    const Case cases[] = {
        {L"demo\\figure.mesh", L"demo\\figure.obj_model", L"Death.wav", L"Death", -5, 100},
        {L"demo\\figure", L"demo\\figure.obj_model", L"Death", L"Death", 0, 100},
        {L"", L"", L"", L"", 1, 1},
    };
    for (const Case& c : cases) {
        SPersonDef d;
        d.modelName = c.model;
        d.deathSound = c.sound;
        d.defence[3] = c.defence;
        WriteData("all_persons.persons", PersonsFile(65, {d}, true));
        ASSERT_TRUE(LoadPersonTemplates(Data(L"all_persons.persons")));
        EXPECT_EQ(g_PersonDefs[0].modelName, c.modelRead);
        EXPECT_EQ(g_PersonDefs[0].deathSound, c.soundRead);
        EXPECT_EQ(g_PersonDefs[0].defence[3], c.defenceRead);
    }
}

TEST_F(TablesTest, SurplusCategoryFlagsAndTemplatesAreReadAndDropped) {
    // A record with 60 category flags: the last ten are beyond the table.
    SPersonDef d = Sample();
    std::vector<uint8_t> bytes = TemplateBytes(d);
    plat::BinaryWriter head;
    head.String(d.name);
    head.String(d.modelName);
    head.String(d.spareText1);
    head.String(d.scriptText);
    // The flag count byte follows the four strings, 67 bytes of fixed fields and the death sound.
    const size_t countAt = head.Size() + 4 + 12 + 4 + 20 + 4 + 8 + 4 + 1 + 4 + 6;
    plat::BinaryWriter sound;
    sound.String(d.deathSound);
    const size_t at = countAt + sound.Size();
    ASSERT_EQ(bytes[at], 35);
    bytes[at] = 60;
    // After the count byte come 35 flags. 25 zero bytes are inserted after them, making 60 flags.
    // Flags 35 to 49 fill the table with 0, and 50 to 59 must be read and dropped.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at + 36), 25, uint8_t{0});

    plat::BinaryWriter file;
    file.I32(65);
    // One more record than the table holds; the last one has no slot and must be skipped.
    file.I32(kPersonTemplateCount + 1);
    for (int i = 0; i <= kPersonTemplateCount; ++i)
        file.WriteBytes(bytes.data(), bytes.size());
    WriteData("all_persons.persons", file);
    ASSERT_TRUE(LoadPersonTemplates(Data(L"all_persons.persons")));
    EXPECT_EQ(g_PersonDefs[255].canUseCategory[49], 0);
    // Template 255 still reads the fields after the flags correctly, so the surplus flags were
    // consumed.
    EXPECT_EQ(g_PersonDefs[255].attackMax, 4);
    EXPECT_EQ(g_PersonDefs[255].loot[7].lootCondition, 80);
}

TEST(PersonLoot, ChanceDecidesTheDrop) {
    // Chance 100 drops for every roll shown, including 100, and chance 0 drops for none, not even
    // roll 0. Chance 50 drops at roll 50 but not at 51.
    const SLootSlot always{7, 100.0f, 100, 1}, never{7, 0.0f, 100, 1}, half{7, 50.0f, 100, 1};
    for (int roll : {0, 50, 99, 100}) {
        EXPECT_TRUE(SPersonDef::LootDrops(always, roll));
        EXPECT_FALSE(SPersonDef::LootDrops(never, roll));
    }
    EXPECT_TRUE(SPersonDef::LootDrops(half, 50));
    EXPECT_FALSE(SPersonDef::LootDrops(half, 51));
}

} // namespace
