// The party's alchemy: craftable counts and what crafting takes and makes, the recipe scroll, the
// recipe book's texts and the save game's alchemy section.
#include "game/persons/Alchemy.h"

#include "TablesFixture.h"
#include "engine/core/TextTable.h"
#include "game/world/SaveSections.h"

#include <gtest/gtest.h>

namespace {

// Item types of the fixture.
constexpr uint32_t kAlcHerb = 300;   // ingredient A 2, B 3, C 4
constexpr uint32_t kAlcRoot = 301;   // ingredient A 1
constexpr uint32_t kAlcStone = 302;  // ingredient without essences
constexpr uint32_t kAlcShard = 310;  // crystal that merges into kAlcGem
constexpr uint32_t kAlcGem = 311;    // crystal that merges into nothing
constexpr uint32_t kAlcSword = 320;  // weapon (category 8)
constexpr uint32_t kAlcHelmet = 321; // armour (category 1)
constexpr uint32_t kAlcScroll = 330; // recipe scroll teaching recipe 5
constexpr uint32_t kAlcPotion = 340; // result of recipe 3

class AlchemyTest : public personstest::TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        const auto ingredient = [](uint32_t type, int a, int b, int c) {
            SItemDef& d = g_ItemDefs[type];
            d.category = itemcat::kIngredient;
            d.essence[0] = int16_t(a), d.essence[1] = int16_t(b), d.essence[2] = int16_t(c);
        };
        ingredient(kAlcHerb, 2, 3, 4);
        ingredient(kAlcRoot, 1, 0, 0);
        ingredient(kAlcStone, 0, 0, 0);
        g_ItemDefs[kAlcShard].category = itemcat::kCrystal;
        g_ItemDefs[kAlcShard].changesInto = int32_t(kAlcGem);
        g_ItemDefs[kAlcGem].category = itemcat::kCrystal;
        g_ItemDefs[kAlcSword].category = 8;
        g_ItemDefs[kAlcHelmet].category = 1;
        g_ItemDefs[kAlcScroll].category = itemcat::kRecipe;
        g_ItemDefs[kAlcScroll].minValue = 5;
        for (SAlchemyDef& d : g_AlchemyDefs) {
            for (int32_t& c : d.essenceCost)
                c = 0;
            d.alchemyLevel = 1;
        }
        // Recipe 0 dissolves for one of essence 5 and two of essence 4.
        g_AlchemyDefs[0].essenceCost[3] = 1;
        g_AlchemyDefs[0].essenceCost[4] = 2;
        // Recipe 3: two of essence 2, one of essence 1 and two herbs make a potion.
        SAlchemyDef& potion = g_AlchemyDefs[3];
        potion.essenceCost[0] = 2;
        potion.essenceCost[1] = 1;
        potion.ingredientType[0] = int32_t(kAlcHerb);
        potion.ingredientCount[0] = 2;
        potion.resultType = int32_t(kAlcPotion);
        g_Alchemy.Reset();
        RegisterAlchemySaveSection();
    }
    void TearDown() override {
        g_Alchemy.Reset();
        RegisterSaveSection(kSaveSectionAlchemy, nullptr);
        TablesTest::TearDown();
    }
    static void Add(uint32_t type, int count, int upgrade = 0) {
        g_Alchemy.bag.InsertNewChild(99, type, count, 50)->upgrade = int16_t(upgrade);
    }
    static std::vector<uint8_t> SectionBytes() {
        plat::BinaryWriter w;
        GetSaveSection(kSaveSectionAlchemy)->Write(w);
        return w.Buffer();
    }
};

TEST_F(AlchemyTest, StartsWithTheFirstTwoRecipesAndLearnsEachOtherOnce) {
    const CAlchemy fresh;
    EXPECT_EQ(fresh.level, 1);
    EXPECT_TRUE(fresh.IsKnown(0) && fresh.IsKnown(1));
    EXPECT_FALSE(fresh.IsKnown(2));
    CAlchemy a;
    EXPECT_TRUE(a.LearnRecipe(127));
    EXPECT_FALSE(a.LearnRecipe(127));
    EXPECT_FALSE(a.LearnRecipe(1));
    EXPECT_FALSE(a.LearnRecipe(128));
    EXPECT_FALSE(a.LearnRecipe(-1));
    EXPECT_TRUE(a.IsKnown(127));
}

TEST_F(AlchemyTest, CraftingAPotionPaysItsEssencesAndHerbs) {
    g_Alchemy.essence = {5, 7, 0, 0, 0}; // essence 1 = 5, essence 2 = 7
    Add(kAlcHerb, 5);
    Add(kAlcRoot, 1);
    // Essence 2 allows 3, essence 1 allows 5, the herbs allow 2.
    EXPECT_EQ(g_Alchemy.GetCraftableCount(3), 2);
    g_AlchemyDefs[3].alchemyLevel = 2;
    EXPECT_EQ(g_Alchemy.GetCraftableCount(3), 0);
    g_AlchemyDefs[3].alchemyLevel = 1;
    EXPECT_EQ(g_Alchemy.GetCraftableCount(-1), 0);
    EXPECT_EQ(g_Alchemy.GetCraftableCount(128), 0);

    g_Alchemy.Craft(3);
    EXPECT_EQ(g_Alchemy.Essence(2), 3);
    EXPECT_EQ(g_Alchemy.Essence(1), 3);
    ASSERT_EQ(g_Alchemy.bag.children.size(), 3u);
    const CItem& made = *g_Alchemy.bag.children[0];
    EXPECT_EQ(made.type, kAlcPotion);
    EXPECT_EQ(made.count, 2);
    EXPECT_EQ(made.condition, 100);
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcHerb), 1);
    EXPECT_EQ(g_Alchemy.GetCraftableCount(3), 0);
    g_Alchemy.Craft(3); // nothing left to make: nothing changes
    EXPECT_EQ(g_Alchemy.bag.children.size(), 3u);
    EXPECT_EQ(g_Alchemy.Essence(2), 3);
}

TEST_F(AlchemyTest, ARecipeWithoutCostsOrIngredientsCannotBeMade) {
    g_Alchemy.essence = {50, 50, 50, 50, 50};
    EXPECT_EQ(g_Alchemy.GetCraftableCount(7), 0); // no limit at all counts as none
    g_AlchemyDefs[8].essenceCost[2] = -1;         // a cost the table left unset
    EXPECT_EQ(g_Alchemy.GetCraftableCount(8), 0);
}

TEST_F(AlchemyTest, ARecipeWithoutAResultTypeMakesNothingAndCostsNothing) {
    g_Alchemy.essence = {5, 7, 0, 0, 0};
    Add(kAlcHerb, 5);
    // Only the low 16 bits name the type: a high bit set elsewhere still makes the potion.
    g_AlchemyDefs[3].resultType = int32_t(kAlcPotion) | 0x10000;
    EXPECT_EQ(g_Alchemy.GetCraftableCount(3), 2);
    for (const int32_t none : {-1, 0xFFFF, int32_t(kItemTypeCount)}) {
        g_AlchemyDefs[3].resultType = none;
        EXPECT_EQ(g_Alchemy.GetCraftableCount(3), 0) << none;
        g_Alchemy.Craft(3);
        ASSERT_EQ(g_Alchemy.bag.children.size(), 1u) << none;
        EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcHerb), 5) << none;
        EXPECT_EQ(g_Alchemy.Essence(2), 7) << none;
    }
    g_AlchemyDefs[3].resultType = int32_t(kAlcPotion) | 0x10000;
    g_Alchemy.Craft(3);
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcPotion), 2);
}

TEST_F(AlchemyTest, DissolvingNeedsEssencesFiveAndFourAndTurnsIngredientsIntoEssences) {
    Add(kAlcHerb, 2);
    Add(kAlcRoot, 3);
    Add(kAlcStone, 4);
    Add(kAlcSword, 1);
    g_Alchemy.essence = {0, 0, 0, 2, 0}; // essence 4 enough, essence 5 short
    EXPECT_EQ(g_Alchemy.GetCraftableCount(0), 0);
    g_Alchemy.Craft(0);
    EXPECT_EQ(g_Alchemy.bag.children.size(), 4u);

    g_Alchemy.essence = {0, 0, 0, 2, 1};
    EXPECT_EQ(g_Alchemy.GetCraftableCount(0), 2 * (2 + 3 + 4) + 3 * 1);
    g_Alchemy.Craft(0);
    // Essence A feeds essence 2, B essence 1, C essence 3.
    EXPECT_EQ(g_Alchemy.Essence(1), 2 * 3);
    EXPECT_EQ(g_Alchemy.Essence(2), 2 * 2 + 3 * 1);
    EXPECT_EQ(g_Alchemy.Essence(3), 2 * 4);
    EXPECT_EQ(g_Alchemy.Essence(4), 0);
    EXPECT_EQ(g_Alchemy.Essence(5), 0);
    ASSERT_EQ(g_Alchemy.bag.children.size(), 2u); // the stone has no essences, the sword is no ingredient
    EXPECT_EQ(g_Alchemy.bag.children[0]->type, kAlcStone);
    EXPECT_EQ(g_Alchemy.bag.children[1]->type, kAlcSword);
}

TEST_F(AlchemyTest, SevenShardsMergeIntoTwoGemsLeavingOne) {
    Add(kAlcShard, 4);
    Add(kAlcShard, 3);
    Add(kAlcGem, 5); // gems merge into nothing
    EXPECT_EQ(g_Alchemy.GetCraftableCount(kRecipeMergeCrystals), 2);
    g_AlchemyDefs[kRecipeMergeCrystals].essenceCost[0] = 1;
    g_Alchemy.essence[1] = 1; // essence 2 allows one merge only
    EXPECT_EQ(g_Alchemy.GetCraftableCount(kRecipeMergeCrystals), 1);
    g_Alchemy.essence[1] = 9;
    g_Alchemy.Craft(kRecipeMergeCrystals);
    EXPECT_EQ(g_Alchemy.Essence(2), 7);
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcShard), 1);
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcGem), 7);
    ASSERT_GE(g_Alchemy.bag.children.size(), 2u);
    EXPECT_EQ(g_Alchemy.bag.children[0]->type, kAlcGem); // new gems go to the front, one a stack
    EXPECT_EQ(g_Alchemy.bag.children[0]->count, 1);
    EXPECT_EQ(g_Alchemy.bag.children[0]->condition, 1);
}

TEST_F(AlchemyTest, UpgradingTouchesOnlyPlainItemsOfItsCategories) {
    for (int i = 0; i < 3; ++i)
        Add(kAlcSword, 1);
    Add(kAlcSword, 1, 1);
    Add(kAlcHelmet, 1);
    EXPECT_EQ(g_Alchemy.GetCraftableCount(kRecipeUpgradeWeapons), 3);
    EXPECT_EQ(g_Alchemy.GetCraftableCount(kRecipeUpgradeArmour), 1);
    EXPECT_EQ(g_Alchemy.GetCraftableCount(kRecipeCountJewellery), 0);
    g_Alchemy.Craft(kRecipeUpgradeWeapons);
    int upgraded = 0;
    for (const auto& item : g_Alchemy.bag.children)
        upgraded += item->upgrade;
    EXPECT_EQ(upgraded, 4);
    EXPECT_EQ(g_Alchemy.bag.children[4]->upgrade, 0); // the helmet
    EXPECT_EQ(g_Alchemy.GetCraftableCount(kRecipeUpgradeWeapons), 0);
}

TEST_F(AlchemyTest, ARecipeScrollIsUsedUpOnlyWhenItTeaches) {
    CItem scroll(kAlcScroll, 2);
    EXPECT_EQ(UseRecipeScroll(&scroll), 1);
    EXPECT_TRUE(g_Alchemy.IsKnown(5));
    EXPECT_EQ(scroll.count, 1);
    EXPECT_EQ(UseRecipeScroll(&scroll), 0); // already known: the scroll is kept
    EXPECT_EQ(scroll.count, 1);
    CItem herb(kAlcHerb, 1);
    EXPECT_EQ(UseRecipeScroll(&herb), 0);
    EXPECT_EQ(UseRecipeScroll(nullptr), 0);
}

TEST_F(AlchemyTest, RecipeTextsPickTheSingularOrTheCountedText) {
    for (int i = 444; i <= 452; ++i)
        g_GameTexts[0][size_t(i)] = L"t" + std::to_wstring(i) + L" %d";
    struct Case {
        int recipe, count;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 1, L"t444 1"},  {0, 4, L"t444 4"},   {3, 1, L"t451 %d"}, {3, 2, L"t452 2"}, {15, 1, L"t447 %d"},
        {15, 3, L"t448 3"}, {17, 1, L"t449 %d"}, {19, 6, L"t450 6"}, {1, 5, L""},       {3, 0, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_Alchemy.GetRecipeText(c.recipe, c.count), c.text) << c.recipe << " x" << c.count;
    for (int i = 444; i <= 452; ++i)
        g_GameTexts[0][size_t(i)].clear();
}

TEST_F(AlchemyTest, IngredientEssencesStopAtTheCeilingAndBagCountsSeeOnlyTheTopLevel) {
    CItem herb(kAlcHerb, 1);
    g_Alchemy.essence = {247, 0, 0, 0, 0};
    EXPECT_TRUE(g_Alchemy.AddIngredientEssences(&herb));
    EXPECT_EQ(g_Alchemy.Essence(1), 250);
    EXPECT_EQ(g_Alchemy.Essence(2), 2);
    EXPECT_EQ(g_Alchemy.Essence(3), 4);
    EXPECT_FALSE(g_Alchemy.AddIngredientEssences(&herb)); // essence 1 would pass 250
    EXPECT_EQ(g_Alchemy.Essence(2), 2);
    CItem sword(kAlcSword, 1);
    EXPECT_FALSE(g_Alchemy.AddIngredientEssences(&sword));

    Add(kAlcHerb, 2);
    Add(kAlcHerb, 1);
    g_Alchemy.bag.children[0]->InsertNewChild(0, kAlcHerb, 5, 50);
    EXPECT_TRUE(g_Alchemy.HasIngredient(kAlcHerb, 3));
    EXPECT_FALSE(g_Alchemy.HasIngredient(kAlcHerb, 4));
}

TEST_F(AlchemyTest, SaveSectionRoundTripsAndALoadOnlyLandsWhenCommitted) {
    g_Alchemy.level = 3;
    g_Alchemy.essence = {1, 2, 3, 4, 5};
    g_Alchemy.LearnRecipe(40);
    Add(kAlcHerb, 6);
    Add(kAlcShard, 2);
    const std::vector<uint8_t> saved = SectionBytes();
    ASSERT_EQ(
        saved.size(), 4u + 4 + 20 + 4 + 128 + [] {
            plat::BinaryWriter w;
            g_Alchemy.bag.Serialize(w);
            return w.Size();
        }());

    g_Alchemy.Reset();
    ISaveSection* section = GetSaveSection(kSaveSectionAlchemy);
    plat::BinaryReader ar(saved);
    section->Read(ar, kSaveFileVersion);
    EXPECT_TRUE(ar.AtEnd());
    EXPECT_EQ(g_Alchemy.level, 1); // staged only
    section->Discard();
    section->Commit(); // nothing staged any more
    EXPECT_EQ(g_Alchemy.level, 1);

    plat::BinaryReader again(saved);
    section->Read(again, kSaveFileVersion);
    section->Commit();
    EXPECT_EQ(g_Alchemy.level, 3);
    EXPECT_EQ(g_Alchemy.essence, (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(g_Alchemy.IsKnown(40));
    EXPECT_TRUE(g_Alchemy.IsKnown(0));
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcHerb), 6);
    EXPECT_EQ(SectionBytes(), saved);
}

TEST_F(AlchemyTest, AVersionOneRecordKeepsTheBagAndExtraFlagsAreReadOver) {
    Add(kAlcHerb, 6);
    plat::BinaryWriter w;
    w.I32(1);
    w.I32(2);
    for (int i = 0; i < 5; ++i)
        w.I32(10 + i);
    w.I32(200);
    for (int i = 0; i < 200; ++i)
        w.U8(i % 2);
    w.I32(kSaveSectionMarker); // what follows the section in a save
    plat::BinaryReader ar(w.Buffer());
    ISaveSection* section = GetSaveSection(kSaveSectionAlchemy);
    section->Read(ar, kSaveFileVersion);
    EXPECT_EQ(ar.I32(), kSaveSectionMarker);
    section->Commit();
    EXPECT_EQ(g_Alchemy.level, 2);
    EXPECT_EQ(g_Alchemy.Essence(5), 14);
    EXPECT_FALSE(g_Alchemy.IsKnown(0));
    EXPECT_TRUE(g_Alchemy.IsKnown(127));
    EXPECT_EQ(g_Alchemy.bag.CountOfType(kAlcHerb), 6);
}

TEST_F(AlchemyTest, DamagedSectionsAreRefusedAndChangeNothing) {
    g_Alchemy.level = 4;
    Add(kAlcHerb, 6);
    const std::vector<uint8_t> good = SectionBytes();
    std::vector<std::vector<uint8_t>> damaged;
    for (const size_t cut : {size_t(3), size_t(20), size_t(40), good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    std::vector<uint8_t> hugeCount = good;
    hugeCount[28] = 0xFF, hugeCount[29] = 0xFF, hugeCount[30] = 0xFF, hugeCount[31] = 0x7F;
    damaged.push_back(hugeCount);
    std::vector<uint8_t> negativeCount = good;
    negativeCount[31] = 0x80;
    damaged.push_back(negativeCount);

    g_Alchemy.Reset();
    ISaveSection* section = GetSaveSection(kSaveSectionAlchemy);
    for (const std::vector<uint8_t>& bytes : damaged) {
        plat::BinaryReader ar(bytes);
        EXPECT_THROW(section->Read(ar, kSaveFileVersion), plat::ReadError) << bytes.size() << " bytes";
        section->Discard();
        EXPECT_EQ(g_Alchemy.level, 1);
        EXPECT_TRUE(g_Alchemy.bag.children.empty());
    }
}

} // namespace
