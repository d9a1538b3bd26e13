// The item-type table and its two files, and the start-up step that loads every game table.
#include "TablesFixture.h"

#include "game/persons/GameTables.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using personstest::TablesTest;

// Concatenates the items-file record and the names-file record, so one comparison covers both
// files for a type.
std::vector<uint8_t> RecordBytes(const SItemDef& d) {
    plat::BinaryWriter w;
    d.Serialize(w);
    d.SerializeNames(w);
    return w.Buffer();
}

// An item type with every field away from its default.
SItemDef Distinct(int seed) {
    // The seed varies the name, category (seed % 35) and price, so records at different indices
    // differ.
    SItemDef d;
    d.name = L"Item " + std::to_wstring(seed);
    d.description = L"desc";
    d.altName = L"alt";
    d.menuText = L"menu";
    d.noteText = L"note";
    d.category = static_cast<uint8_t>(seed % 35);
    d.price = 1000 + seed;
    d.weight = 1.25f;
    d.maxStack = 7;
    d.cellSize = 9;
    d.twoHanded = d.rare = true;
    d.iconColumn = 3;
    d.iconRow = 4;
    d.targetFlags = 0x91;
    d.needAttr1 = 11, d.needAttr2 = 12, d.needAttr3 = 13, d.needAttr4 = 14, d.needLevel = 15;
    for (int i = 0; i < 15; ++i)
        d.needProfession[i] = static_cast<uint8_t>(i + 1);
    d.usableByHero[1] = false;
    d.genderOnly = 2;
    for (int i = 0; i < 5; ++i) {
        d.attributeAdd[i] = static_cast<int16_t>(i - 2);
        d.effectChance[i] = 0.5f * i;
        d.effectValue[i] = static_cast<int16_t>(10 + i);
        d.startEffect[i] = static_cast<int16_t>(20 + i);
        d.startEffectParam[i] = 30 + i;
        d.missileType[i] = static_cast<int16_t>(40 + i);
    }
    d.manaPercent = 1, d.manaAdd = 2, d.hitsPercent = 3, d.hitsAdd = 4, d.experiencePercent = 5;
    d.walkSpeedAdd = 0.75f;
    d.minValue = -3, d.maxValue = 9;
    for (int i = 0; i < 7; ++i) {
        d.damagePercent[i] = 100 - i;
        d.tableValue[i] = 140 + i;
        d.iconViewA[i] = 1.0f + i;
        d.iconViewB[i] = -1.0f - i;
    }
    d.criticalChance = 12;
    d.criticalBonus = 1.5f;
    d.manaCost = 6, d.actionCost = 2, d.weaponClass = 3;
    d.actionDelay = 2.5f;
    d.nourishment = 33;
    d.essence[0] = 1, d.essence[1] = 2, d.essence[2] = 3;
    d.socketCount = 4, d.socketLinks = 1;
    d.socketMode = 1, d.crystalClass = 2, d.crystalTarget = 8;
    d.crystalColour = 0x80FF2040u;
    d.usesToChange = 3, d.changesInto = 77;
    d.modelName = L"..\\data\\1ObjectsOnScene\\items\\sword.mesh";
    d.effect = 12;
    d.overlayEffect = 55;
    d.overlayByteA = 0x1FF, d.overlayByteB = 7, d.overlayValue = 0.25f, d.overlayFlag = 1;
    d.modelScale = 2.0f;
    d.modelRotation[1] = 90.0f;
    d.modelOffset[2] = 0.5f;
    d.heldOffset[0] = 0.1f;
    d.hasTrail = true;
    d.trailTip[0] = 0.2f, d.trailTip[2] = 1.1f;
    d.trailSetting = 4;
    d.handEffect = 5, d.battleHandEffect = 6;
    d.altDressPart = true;
    d.groundScale = 0.5f;
    d.groundRotation[0] = 10.0f;
    d.groundOffset[1] = 0.3f;
    d.groundSpin = 1;
    d.groundSpinRate[1] = 45.0f;
    d.spareName = L"spare";
    d.spareInt = 8, d.spareFlag = true, d.spareInt2 = 9, d.iconViewFlag = 1;
    return d;
}

// The archive string of a text as the writer stores it.
std::vector<uint8_t> StringBytes(const std::wstring& s) {
    // Gives the exact encoding the writer uses, so tests can search for and splice strings in raw
    // records.
    plat::BinaryWriter w;
    w.String(s);
    return w.Buffer();
}

// Replaces only the first occurrence. A failed ASSERT_NE returns from this helper, not from the
// calling test.
void Replace(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    at = bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    bytes.insert(at, to.begin(), to.end());
}

// Both files begin with the file version and the record count.
plat::BinaryWriter ItemsHeader(int32_t count) {
    plat::BinaryWriter w;
    w.I32(kItemFileVersion);
    w.I32(count);
    return w;
}

TEST_F(TablesTest, ItemTypesRoundTripThroughBothFiles) {
    g_ItemDefs[0] = Distinct(0);
    g_ItemDefs[350] = Distinct(350);
    g_ItemDefs[699] = Distinct(699);
    g_ItemDefs[5].effect = -1; // written as "Empty"
    std::vector<std::vector<uint8_t>> expected;
    for (const SItemDef& d : g_ItemDefs)
        expected.push_back(RecordBytes(d));
    ASSERT_TRUE(SaveItemTypes(Data(L"all_items.items")));

    const std::vector<uint8_t> items = ReadData("all_items.items");
    const std::vector<uint8_t> names = ReadData("all_items.names");
    plat::BinaryReader header(items);
    // Both headers read version 10 and count 700, followed by the first record's own version byte:
    // 68 for items and 1 for names.
    EXPECT_EQ(header.I32(), 10);
    EXPECT_EQ(header.I32(), 700);
    EXPECT_EQ(header.U8(), 68);
    plat::BinaryReader namesHeader(names);
    EXPECT_EQ(namesHeader.I32(), 10);
    EXPECT_EQ(namesHeader.I32(), 700);
    EXPECT_EQ(namesHeader.U8(), 1);
    const std::vector<uint8_t> empty = StringBytes(L"Empty");
    EXPECT_NE(std::search(items.begin(), items.end(), empty.begin(), empty.end()), items.end());

    ResetItemTypes();
    ASSERT_TRUE(LoadItemTypes(Data(L"all_items.items")));
    for (int i = 0; i < kItemTypeCount; ++i)
        ASSERT_EQ(RecordBytes(g_ItemDefs[static_cast<size_t>(i)]), expected[static_cast<size_t>(i)])
            << "type " << i;
    EXPECT_EQ(g_ItemDefs[5].effect, -1);
    EXPECT_EQ(g_ItemDefs[699].name, L"Item 699");
}

TEST_F(TablesTest, RecordVersion67HasNoAltDressPartAndOtherVersionsReadNothing) {
    SItemDef dressed = Distinct(1), plain = Distinct(1);
    plain.altDressPart = false;
    plat::BinaryWriter a, b;
    dressed.Serialize(a);
    plain.Serialize(b);
    // Row 27 is the one byte in which the two records differ.
    const auto diff = std::mismatch(a.Buffer().begin(), a.Buffer().end(), b.Buffer().begin());
    std::vector<uint8_t> v67 = a.Buffer();
    v67.erase(v67.begin() + (diff.first - a.Buffer().begin()));
    v67[0] = 67;

    plat::BinaryWriter file = ItemsHeader(3);
    // Records 0 and 2 carry unknown versions 66 and 69, so they stay default.
    file.U8(66); // a version the reader does not know: nothing more of the record is read
    file.WriteBytes(v67.data(), v67.size());
    file.U8(69);
    WriteData("all_items.items", file);
    // The names file is written from the current table, so record 1's names come back empty.
    ASSERT_TRUE(SaveItemNames(Data(L"all_items.items")));

    ASSERT_TRUE(LoadItemTypes(Data(L"all_items.items")));
    EXPECT_EQ(RecordBytes(g_ItemDefs[0]), RecordBytes(SItemDef()));
    SItemDef expected = Distinct(1);
    expected.altDressPart = false;
    expected.name = expected.description = expected.altName = expected.menuText = expected.noteText = L"";
    EXPECT_EQ(RecordBytes(g_ItemDefs[1]), RecordBytes(expected));
    EXPECT_EQ(RecordBytes(g_ItemDefs[2]), RecordBytes(SItemDef()));
}

TEST_F(TablesTest, EffectNamesAreLookedUpWithoutRegardToCase) {
    struct Case {
        std::wstring stored;
        int32_t effect;
    };
    const Case cases[] = {
        {L"Weapon2", 61}, {L"wEAPON2", 61}, {L"Empty", -1}, {L"NoSuchEffect", -1}, {L"", -1}};
    for (const Case& c : cases) {
        SItemDef d;
        // Only the first "Weapon2", the effect, is replaced; the overlay keeps 61. AtEnd shows
        // that the changed string lengths did not throw the reader out of step.
        d.overlayEffect = 61; // the record carries "Weapon2" twice: effect and overlay
        plat::BinaryWriter w;
        d.Serialize(w);
        std::vector<uint8_t> bytes = w.Buffer();
        Replace(bytes, StringBytes(L"Weapon2"), StringBytes(c.stored));
        SItemDef read;
        plat::BinaryReader r(bytes);
        read.Serialize(r);
        EXPECT_EQ(read.effect, c.effect) << plat::WideToUtf8(c.stored);
        EXPECT_EQ(read.overlayEffect, 61);
        EXPECT_TRUE(r.AtEnd());
    }
}

// The items file holds only 2 records, but the names file covers all 700 types.
TEST_F(TablesTest, TypesPastTheItemsFileKeepNamesAndDefaults) {
    for (int i = 0; i < kItemTypeCount; ++i)
        g_ItemDefs[static_cast<size_t>(i)].name = L"n" + std::to_wstring(i);
    ASSERT_TRUE(SaveItemNames(Data(L"all_items.items")));
    plat::BinaryWriter file = ItemsHeader(2);
    Distinct(0).Serialize(file);
    Distinct(1).Serialize(file);
    WriteData("all_items.items", file);
    ResetItemTypes();

    ASSERT_TRUE(LoadItemTypes(Data(L"all_items.items")));
    EXPECT_EQ(g_ItemDefs[1].price, 1001);
    const SItemDef& past = g_ItemDefs[500];
    EXPECT_EQ(past.name, L"n500");
    // Past the items file, types keep the names from the names file and otherwise their defaults:
    // stack 1, effect 61, overlay -1, an all-ones colour, trail tip 0.7 and hero-usable.
    EXPECT_EQ(past.maxStack, 1);
    EXPECT_EQ(past.effect, 61);
    EXPECT_EQ(past.overlayEffect, -1);
    EXPECT_EQ(past.crystalColour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(past.trailTip[2], 0.7f);
    EXPECT_TRUE(past.usableByHero[2]);
}

// A count of 701 loads the first 700 records and still succeeds.
TEST_F(TablesTest, ACountAbove700ReadsTheFirst700) {
    plat::BinaryWriter names = ItemsHeader(701);
    for (int i = 0; i < 701; ++i) {
        SItemDef d;
        d.name = L"t" + std::to_wstring(i);
        d.SerializeNames(names);
    }
    WriteData("all_items.names", names);
    plat::BinaryWriter items = ItemsHeader(701);
    for (int i = 0; i < 701; ++i)
        SItemDef().Serialize(items);
    WriteData("all_items.items", items);
    ASSERT_TRUE(LoadItemTypes(Data(L"all_items.items")));
    EXPECT_EQ(g_ItemDefs[699].name, L"t699");
}

TEST_F(TablesTest, AMissingNamesFileLeavesTheItemsFileUnread) {
    g_ItemDefs[3].price = 5;
    ASSERT_TRUE(SaveItemTypes(Data(L"all_items.items")));
    std::remove((dir.Path() + "/data/all_items.names").c_str());
    ResetItemTypes();
    // Without the names file, loading fails before reading the items file, so price 5 is not
    // restored.
    EXPECT_FALSE(LoadItemTypes(Data(L"all_items.items")));
    EXPECT_EQ(g_ItemDefs[3].price, 0);
}

TEST_F(TablesTest, ADamagedItemsFileIsRefusedAndChangesNothing) {
    g_ItemDefs[3].price = 5;
    g_ItemDefs[3].name = L"saved";
    ASSERT_TRUE(SaveItemTypes(Data(L"all_items.items")));
    std::vector<uint8_t> items = ReadData("all_items.items");
    items.resize(items.size() - 10);
    dir.Write("data/all_items.items", items);
    g_ItemDefs[3].price = 9;
    g_ItemDefs[3].name = L"changed";
    EXPECT_FALSE(LoadItemTypes(Data(L"all_items.items")));
    // The truncated items file is rejected as a whole, so the price stays 9.
    EXPECT_EQ(g_ItemDefs[3].price, 9);
    // The intact names file was taken before the items file failed.
    EXPECT_EQ(g_ItemDefs[3].name, L"saved");
}

TEST(ItemDefTest, CellCodesAndStackLimits) {
    struct Case {
        uint8_t code;
        int width, height;
    };
    // Codes outside the known range, such as 0, 18 and 255, give 1×1. Code 17 gives the same 2×4
    // as 14.
    const Case cases[] = {{0, 1, 1},  {1, 1, 1},  {3, 2, 3},  {8, 4, 3},
                          {14, 2, 4}, {17, 2, 4}, {18, 1, 1}, {255, 1, 1}};
    for (const Case& c : cases) {
        SItemDef d;
        d.cellSize = c.code;
        EXPECT_EQ(d.CellWidth(), c.width) << int(c.code);
        EXPECT_EQ(d.CellHeight(), c.height) << int(c.code);
    }
    SItemDef d;
    // The stored stack size is clamped to 1..255.
    for (auto [stored, limit] : {std::pair{-4, 1}, {0, 1}, {1, 1}, {99, 99}, {300, 255}}) {
        d.maxStack = static_cast<int16_t>(stored);
        EXPECT_EQ(d.StackLimit(), limit) << stored;
    }
}

// ---- LoadGameTables

class GameTablesLoad : public TablesTest {
protected:
    // Every table with one marker value, written by the game's writers.
    void WriteAll() {
        g_PersonDefs[0].name = L"Hero";
        g_AlchemyDefs[0].name = L"Brew";
        g_SpellDefs[0].name = L"Spark";
        g_ItemDefs[0].name = L"Nothing";
        g_ExperienceTable[1] = 100;
        ASSERT_TRUE(SavePersonTemplates(Data(L"all_persons.persons")));
        ASSERT_TRUE(SaveAlchemyTable(Data(L"all_alchemy.alchemy")));
        ASSERT_TRUE(SaveSpellTable(Data(L"all_spells.spells")));
        ASSERT_TRUE(SaveItemTypes(Data(L"all_items.items")));
        ASSERT_TRUE(SaveModifierTable(Data(L"all_modificators2.modif")));
        // Clearing the tables after saving means that any marker still present later must have
        // come from loading.
        personstest::ResetAllTables();
    }
    // Which marker values are loaded, in loading order.
    std::vector<bool> Loaded() {
        return {g_PersonDefs[0].name == L"Hero", g_AlchemyDefs[0].name == L"Brew",
                g_SpellDefs[0].name == L"Spark", g_ItemDefs[0].name == L"Nothing",
                g_ExperienceTable[1] == 100};
    }
};

TEST_F(GameTablesLoad, StopsAtTheFirstMissingOrDamagedTable) {
    struct Case {
        std::string file;
        bool damage; // truncate instead of removing
        bool result;
        std::vector<bool> loaded;
    };
    // Loading runs persons, alchemy, spells, item names, then items, and stops at the first
    // missing or half-length file. A bad modifier file still returns true, but the experience
    // marker is then not loaded.
    const Case cases[] = {
        {"", false, true, {true, true, true, true, true}},
        {"all_persons.persons", false, false, {false, false, false, false, false}},
        {"all_alchemy.alchemy", false, false, {true, false, false, false, false}},
        {"all_spells.spells", true, false, {true, true, false, false, false}},
        {"all_items.names", false, false, {true, true, true, false, false}},
        // The names file was read before the damaged items file: it stays loaded.
        {"all_items.items", true, false, {true, true, true, true, false}},
        {"all_modificators2.modif", false, true, {true, true, true, true, false}},
        {"all_modificators2.modif", true, true, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        WriteAll();
        if (!c.file.empty()) {
            const std::string path = dir.Path() + "/data/" + c.file;
            if (c.damage) {
                std::vector<uint8_t> bytes = ReadData(c.file);
                // Halving the file cuts its records partway through, so the read fails.
                bytes.resize(bytes.size() / 2);
                dir.Write("data/" + c.file, bytes);
            } else {
                std::remove(path.c_str());
            }
        }
        EXPECT_EQ(LoadGameTables(), c.result) << c.file << (c.damage ? " damaged" : " missing");
        EXPECT_EQ(Loaded(), c.loaded) << c.file << (c.damage ? " damaged" : " missing");
        // Each case starts from freshly written files and cleared tables.
        personstest::ResetAllTables();
    }
}

} // namespace
