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
    // Each array stores profession * 20 + level, so profession 1, level 2 is index 22; the file
    // wrote 1 * 1000 + 2 * 10 + a there, and the test expects 1028.
    EXPECT_EQ(g_ProfessionModifiers[kModMaxManaPercent][1 * 20 + 2], 1028);
    EXPECT_EQ(g_ProfessionModifiers[kModAttribute1][0 * 20 + 1], 10);
    // The file wrote only levels 0 to 2, so level 3 of profession 0 keeps its zero.
    EXPECT_EQ(g_ProfessionModifiers[kModAttribute1][0 * 20 + 3], 0);
    EXPECT_EQ(g_ExperienceTable[199], 199 * 7);

    ASSERT_TRUE(SaveModifierTable(Data(L"copy.modif")));
    // Keeps a copy, zeroes every array and reloads the saved copy, so the comparison fails if
    // saving dropped or moved any value.
    auto modifiers = g_ProfessionModifiers;
    for (auto& array : g_ProfessionModifiers)
        array.fill(0);
    ASSERT_TRUE(LoadModifierTable(Data(L"copy.modif")));
    EXPECT_EQ(g_ProfessionModifiers, modifiers);
}

TEST_F(TablesTest, ModifierCountsBeyondTheTablesAreRefused) {
    WriteData("ok.modif", ModifierFile(1, 1));
    ASSERT_TRUE(LoadModifierTable(Data(L"ok.modif")));
    // Each pair takes the profession or level count past the table size or below zero.
    for (auto [p, l] : {std::pair<int16_t, int16_t>{16, 20}, {15, 21}, {-1, 20}, {1, -2}}) {
        // The body is written with the counts clamped at zero, and then the header counts are
        // patched over it.
        WriteData("bad.modif", ModifierFile(std::max<int16_t>(p, 0), std::max<int16_t>(l, 0)));
        std::vector<uint8_t> bytes = ReadData("bad.modif");
        // The counts are the int16 pairs at bytes 4-5 and 6-7, written low byte first, after the
        // leading int32 1.
        bytes[4] = static_cast<uint8_t>(p), bytes[5] = static_cast<uint8_t>(p >> 8);
        bytes[6] = static_cast<uint8_t>(l), bytes[7] = static_cast<uint8_t>(l >> 8);
        dir.Write("data/bad.modif", bytes);
        EXPECT_FALSE(LoadModifierTable(Data(L"bad.modif"))) << p << " " << l;
        // A refused or missing file leaves the experience table from ok.modif untouched: entry 1
        // is still 1 * 7.
        EXPECT_EQ(g_ExperienceTable[1], 7);
    }
    EXPECT_FALSE(LoadModifierTable(Data(L"missing.modif")));
    EXPECT_EQ(g_ExperienceTable[1], 7);
}

} // namespace
