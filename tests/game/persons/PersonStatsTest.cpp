// Person statistics and the profession modifier and experience tables.
#include "TablesFixture.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

plat::BinaryWriter ModifierFile(int16_t professions, int16_t levels) {
    plat::BinaryWriter w;
    w.I32(1);
    w.I16(professions);
    w.I16(levels);
    for (int p = 0; p < professions; ++p)
        for (int l = 0; l < levels; ++l)
            for (int a = 0; a < kModifierArrays; ++a)
                w.I16(static_cast<int16_t>(p * 1000 + l * 10 + a));
    for (int e = 0; e < kExperienceLevels; ++e)
        w.I32(e * 7);
    return w;
}

TEST_F(TablesTest, ModifierTableRoundTripsAndStoresByProfessionAndLevel) {
    WriteData("m.modif", ModifierFile(2, 3));
    ASSERT_TRUE(LoadModifierTable(Data(L"m.modif")));
    EXPECT_EQ(g_ProfessionModifiers[kModMaxManaPercent][1 * 20 + 2], 1028);
    EXPECT_EQ(g_ProfessionModifiers[kModAttribute1][0 * 20 + 1], 10);
    EXPECT_EQ(g_ProfessionModifiers[kModAttribute1][0 * 20 + 3], 0);
    EXPECT_EQ(g_ExperienceTable[199], 199 * 7);

    ASSERT_TRUE(SaveModifierTable(Data(L"copy.modif")));
    auto modifiers = g_ProfessionModifiers;
    for (auto& array : g_ProfessionModifiers)
        array.fill(0);
    ASSERT_TRUE(LoadModifierTable(Data(L"copy.modif")));
    EXPECT_EQ(g_ProfessionModifiers, modifiers);
}

TEST_F(TablesTest, ModifierCountsBeyondTheTablesAreRefused) {
    WriteData("ok.modif", ModifierFile(1, 1));
    ASSERT_TRUE(LoadModifierTable(Data(L"ok.modif")));
    for (auto [p, l] : {std::pair<int16_t, int16_t>{16, 20}, {15, 21}, {-1, 20}, {1, -2}}) {
        WriteData("bad.modif", ModifierFile(std::max<int16_t>(p, 0), std::max<int16_t>(l, 0)));
        std::vector<uint8_t> bytes = ReadData("bad.modif");
        bytes[4] = static_cast<uint8_t>(p), bytes[5] = static_cast<uint8_t>(p >> 8);
        bytes[6] = static_cast<uint8_t>(l), bytes[7] = static_cast<uint8_t>(l >> 8);
        dir.Write("data/bad.modif", bytes);
        EXPECT_FALSE(LoadModifierTable(Data(L"bad.modif"))) << p << " " << l;
        EXPECT_EQ(g_ExperienceTable[1], 7);
    }
    EXPECT_FALSE(LoadModifierTable(Data(L"missing.modif")));
    EXPECT_EQ(g_ExperienceTable[1], 7);
}

} // namespace

namespace {

SPersonStats SampleStats() {
    SPersonStats s;
    s.note = L"note";
    s.gainedLevels = 2;
    s.experience = 33;
    for (int k = 0; k < 5; ++k) {
        s.attributeBonus[k] = k + 1;
        s.attributeTotal[k] = 10 * (k + 1);
    }
    s.freePoints = 5;
    s.professionLevels[1] = 3;
    s.hits = 40, s.maxHits = 50, s.mana = 7, s.maxMana = 9, s.thirdPool = 2, s.thirdPoolMax = 3;
    s.gold = 125;
    s.value50 = 51, s.food = 60, s.drink = 70;
    s.templateValues[23] = 99;
    s.flagA = true, s.flagB = true;
    s.skills.timers[3] = 4, s.skills.timers[22] = 6, s.skills.timers[23] = 8;
    s.skills.shieldCapacity = 12;
    return s;
}

// The record of a version, laid out as that version wrote it.
std::vector<uint8_t> OldStats(const SPersonStats& s, int32_t v) {
    plat::BinaryWriter w;
    w.I32(v);
    w.String(s.note);
    w.I32(s.gainedLevels);
    w.I32(s.experience);
    for (int k = 0; k < 5; ++k) {
        w.I32(s.attributeBonus[k]);
        w.I32(s.attributeTotal[k]);
    }
    w.I32(s.freePoints);
    for (int32_t x : {s.hits, s.maxHits, s.mana, s.maxMana, s.thirdPool, s.thirdPoolMax, s.gold})
        w.I32(x);
    if (v <= 11) w.I32(-1), w.I32(-1);
    for (int32_t x : {s.value50, s.food, s.drink})
        w.I32(x);
    if (v < 14) w.I32(-1);
    if (v >= 16) {
        w.I32(3);
        for (int16_t t : s.skills.timers)
            w.I16(t);
        w.I16(s.skills.shieldCapacity);
    }
    if (v == 14 || v == 15)
        for (int i = 0; i < (v == 15 ? 11 : 10); ++i)
            w.I32(-1);
    if (v <= 10) w.I32(-1);
    if (v <= 11) w.I32(-1);
    for (uint8_t level : s.professionLevels)
        w.U8(level);
    for (int32_t x : s.templateValues)
        w.I32(x);
    if (v >= 13) w.U8(s.flagA ? 1 : 0);
    if (v >= 19) w.U8(s.flagB ? 1 : 0);
    if (v == 17) w.U8(0xEE);
    return w.Buffer();
}

TEST(PersonStatsRecord, EveryVersionReadsWhole) {
    const SPersonStats s = SampleStats();
    plat::BinaryWriter current;
    s.Serialize(current);
    EXPECT_EQ(current.Buffer(), OldStats(s, 19));
    for (int32_t v = 10; v <= 19; ++v) {
        const std::vector<uint8_t> bytes = OldStats(s, v);
        plat::BinaryReader r(bytes);
        SPersonStats read;
        read.Serialize(r);
        EXPECT_TRUE(r.AtEnd()) << v;
        EXPECT_EQ(read.gold, 125) << v;
        EXPECT_EQ(read.drink, 70) << v;
        EXPECT_EQ(read.professionLevels[1], 3) << v;
        EXPECT_EQ(read.templateValues[23], 99) << v;
        EXPECT_EQ(read.flagA, v >= 13) << v;
        EXPECT_EQ(read.flagB, v >= 19) << v;
        EXPECT_EQ(read.skills.timers[23], v >= 16 ? 8 : 0) << v;
    }
}

TEST(PersonStatsRecord, SkillsVersionsAndTimerResets) {
    SPersonSkills skills;
    skills.timers[23] = 5;
    skills.shieldCapacity = 9;
    for (int32_t version : {1, 2}) {
        plat::BinaryWriter w;
        w.I32(version);
        for (int i = 0; i < 23; ++i)
            w.I16(static_cast<int16_t>(i));
        if (version == 1) w.I32(1), w.I32(2), w.I32(3);
        plat::BinaryReader r(w.Buffer());
        SPersonSkills read = skills;
        read.Serialize(r);
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(read.timers[22], 22);
        EXPECT_EQ(read.timers[23], 5); // kept
        EXPECT_EQ(read.shieldCapacity, 9);
    }

    SPersonStats s = SampleStats();
    s.skills.r1.minimum = 3.0f;
    s.skills.r2.minimum = 4.0f;
    s.ResetCounters();
    EXPECT_EQ(s.skills.timers[3], 4); // keeps running
    EXPECT_EQ(s.skills.timers[22], 0);
    s.skills.ClearTimers();
    EXPECT_EQ(s.skills.timers[3], 0);
    EXPECT_FLOAT_EQ(s.skills.r1.minimum, 3.0f);
    EXPECT_FLOAT_EQ(s.skills.r2.minimum, 0.0f);

    const SPersonStats fresh;
    EXPECT_EQ(fresh.hits, 100000);
    EXPECT_EQ(fresh.attributeTotal[4], 1);
    SPersonStats copy;
    copy.defending = true;
    s.defending = false;
    copy = s;
    EXPECT_TRUE(copy.defending);
    EXPECT_FLOAT_EQ(copy.skills.r1.minimum, 0.0f);
    EXPECT_EQ(copy.gold, 125);
}

} // namespace
