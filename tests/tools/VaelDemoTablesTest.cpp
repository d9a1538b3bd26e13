// The demo's game tables as vael-demo writes them, read back by the game's start-up step.
#include "engine/core/TextTable.h"
#include "game/persons/AlchemyTables.h"
#include "game/persons/AnimSet.h"
#include "game/persons/GameTables.h"
#include "game/persons/Missile.h"
#include "game/persons/PersonStats.h"
#include "game/persons/PersonTemplates.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

TEST(VaelDemoTables, StartUpReadsEveryTableWithTheDemoContent) {
    TempDir out;
    out.Mkdir("bin");
    ASSERT_EQ(testsupport::RunVaelDemo({"--loose", out.Path()}), 0);
    testsupport::ScopedCwd cwd(out.Path() + "/bin");

    ASSERT_TRUE(LoadGameTables());
    ASSERT_TRUE(LoadMissileTable(L"..\\data\\all_missiles.missiles"));

    EXPECT_EQ(g_PersonDefs[0].name, L"Ridado");
    EXPECT_EQ(g_PersonDefs[0].modelName, L"demo\\figure.obj_model");
    EXPECT_EQ(g_PersonDefs[0].professionLevel[1], 1);
    EXPECT_EQ(g_PersonDefs[0].professionLevel[2], 1);
    EXPECT_FLOAT_EQ(g_PersonDefs[3].walkSpeed, 3.0f);
    EXPECT_EQ(g_PersonDefs[2].faceIcon, 2);
    EXPECT_EQ(g_PersonDefs[4].deathSound, L"Death_Bandit");
    // The plain defence of 100 (no armour): the blows deal what the command menu shows. Every bandit
    // leaves loot.
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_EQ(g_PersonDefs[4].defence[kind], 100) << kind;
    EXPECT_EQ(g_PersonDefs[4].loot[0].lootType, 7);
    EXPECT_FLOAT_EQ(g_PersonDefs[4].loot[0].lootChance, 100.0f);

    EXPECT_EQ(g_ItemDefs[40].name, L"Short sword");
    EXPECT_EQ(g_ItemDefs[40].category, 8);
    // Each weapon's kind line (game text 65 + its category) names its kind: the runed axe is an axe,
    // not the ranged weapon of category 9, the bow.
    const auto savedTexts = g_GameTexts[0];
    ASSERT_TRUE(LoadTextTable(L"..\\data\\all_texts.texts", false));
    EXPECT_EQ(GameText(65 + g_ItemDefs[40].category), L"Weapon");
    EXPECT_EQ(GameText(65 + g_ItemDefs[44].category), L"Axe");
    g_GameTexts[0] = savedTexts;
    EXPECT_EQ(g_ItemDefs[40].effect, 61);
    EXPECT_EQ(g_ItemDefs[101].minValue, 2);
    EXPECT_EQ(g_ItemDefs[27].damagePercent[0], 100);
    for (int type : {17, 220, 140, 141, 142})
        EXPECT_GT(g_ItemDefs[static_cast<size_t>(type)].maxStack, 1) << type;

    EXPECT_EQ(g_AlchemyDefs[2].ingredientType[0], 100);
    EXPECT_EQ(g_AlchemyDefs[2].ingredientCount[0], 2);
    EXPECT_EQ(g_AlchemyDefs[2].resultType, 7);
    EXPECT_EQ(g_AlchemyDefs[0].essenceCost[3], 0);
    EXPECT_FLOAT_EQ(g_MissileDefs[9].speed, 20.0f);

    // The experience table rises strictly, so every level has a span.
    for (int level = 1; level < kExperienceLevels; ++level)
        EXPECT_GT(g_ExperienceTable[static_cast<size_t>(level)],
                  g_ExperienceTable[static_cast<size_t>(level - 1)]);
    EXPECT_EQ(g_ExperienceTable[2], 300);

    CAnimSet figure;
    ASSERT_TRUE(Succeeded(figure.LoadFile(L"..\\data\\1Persons\\demo\\figure.obj_model_anim")));
    EXPECT_EQ(figure.slots[kAnimWalk].sequenceFile, L"walk.anim");
    EXPECT_EQ(figure.slots[kAnimWalk].endFrame, 16);
    EXPECT_EQ(figure.slots[kAnimRun].endFrame, 12);
    EXPECT_EQ(figure.slots[kAnimStand].endFrame, 2);
    EXPECT_EQ(figure.mainHandBone, 4);
    EXPECT_EQ(figure.headBone, 2);
}

} // namespace
