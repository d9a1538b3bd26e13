// Alchemy recipes and spells: round trips, old records and the recipe book's ingredient list.
#include "TablesFixture.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

template <class Def> std::vector<uint8_t> Bytes(const Def& d) {
    plat::BinaryWriter w;
    d.Serialize(w);
    return w.Buffer();
}

SAlchemyDef Recipe() {
    SAlchemyDef d;
    d.name = L"Healing potion";
    d.group = L"Potions";
    d.title = L"Healing";
    d.listPrefix = L"Take ";
    d.ingredientType[0] = 100, d.ingredientCount[0] = 2;
    d.resultType = 7;
    for (int i = 0; i < 5; ++i)
        d.essenceCost[i] = i;
    d.alchemyLevel = 1;
    return d;
}

TEST_F(TablesTest, AlchemyAndSpellTablesRoundTrip) {
    g_AlchemyDefs[2] = Recipe();
    g_SpellDefs[9].name = L"Spark";
    g_SpellDefs[9].code = 3;
    g_SpellDefs[9].params[4] = 5;
    ASSERT_TRUE(SaveAlchemyTable(Data(L"all_alchemy.alchemy")));
    ASSERT_TRUE(SaveSpellTable(Data(L"all_spells.spells")));
    const std::vector<uint8_t> alchemy = ReadData("all_alchemy.alchemy");
    plat::BinaryReader header(alchemy);
    EXPECT_EQ(header.I32(), 100);
    EXPECT_EQ(header.I32(), 256);
    EXPECT_EQ(header.I32(), 3);

    ResetAlchemyTable();
    ResetSpellTable();
    ASSERT_TRUE(LoadAlchemyTable(Data(L"all_alchemy.alchemy")));
    ASSERT_TRUE(LoadSpellTable(Data(L"all_spells.spells")));
    EXPECT_EQ(Bytes(g_AlchemyDefs[2]), Bytes(Recipe()));
    EXPECT_EQ(g_SpellDefs[9].params[4], 5);
    EXPECT_EQ(g_SpellDefs[9].name, L"Spark");
}

TEST_F(TablesTest, OldAndPlaceholderRecords) {
    SAlchemyDef placeholder = Recipe();
    placeholder.name = L"VTAKOVINA";
    plat::BinaryWriter alchemy;
    alchemy.I32(100);
    alchemy.I32(2);
    alchemy.I32(2); // a version 2 record reads nothing more
    placeholder.Serialize(alchemy);
    WriteData("all_alchemy.alchemy", alchemy);
    ASSERT_TRUE(LoadAlchemyTable(Data(L"all_alchemy.alchemy")));
    EXPECT_EQ(Bytes(g_AlchemyDefs[0]), Bytes(SAlchemyDef()));
    EXPECT_EQ(g_AlchemyDefs[1].name, L"");
    EXPECT_EQ(g_AlchemyDefs[1].title, L"Healing");
    // Slots past the count keep their defaults.
    EXPECT_EQ(g_AlchemyDefs[2].ingredientType[5], -1);
    EXPECT_EQ(g_AlchemyDefs[2].ingredientCount[5], 1);
    EXPECT_EQ(g_AlchemyDefs[2].resultType, -1);
    EXPECT_EQ(g_AlchemyDefs[2].essenceCost[4], -1);
    EXPECT_EQ(g_AlchemyDefs[2].alchemyLevel, -1);

    plat::BinaryWriter spells;
    spells.I32(10);
    spells.I32(1);
    spells.I32(1); // version 1: four params
    spells.String(L"Old");
    spells.I32(4);
    for (int i = 1; i <= 4; ++i)
        spells.I32(i);
    WriteData("all_spells.spells", spells);
    g_SpellDefs[0].params[4] = 9;
    ASSERT_TRUE(LoadSpellTable(Data(L"all_spells.spells")));
    EXPECT_EQ(g_SpellDefs[0].params[3], 4);
    EXPECT_EQ(g_SpellDefs[0].params[4], 0);
}

TEST_F(TablesTest, RecipeIngredientList) {
    g_ItemDefs[100].name = L"Herb";
    g_ItemDefs[17].name = L"Water";
    SAlchemyDef d;
    d.ingredientType[0] = 100, d.ingredientCount[0] = 1;
    d.ingredientType[1] = 17, d.ingredientCount[1] = 3;
    EXPECT_EQ(d.IngredientList(), L"Herb, Water (3x)");
    EXPECT_EQ(SAlchemyDef().IngredientList(), L"");
}

} // namespace
