// Item stacks: records of every layout, the tree operations and the values read from the item types.
#include "TablesFixture.h"

#include "engine/core/TextTable.h"
#include "game/persons/Item.h"
#include "game/persons/ItemCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using personstest::TablesTest;

// An item record in the layout of the given version, as older saves hold it.
struct OldItem {
    // Defaults match what the reader gives a field that an older layout does not store: slot and
    // cell -1, upgrade and uses 0, fixed false; the version-10 row of the case table below expects
    // exactly these.
    uint16_t type = 0;
    int16_t count = 1, condition = 50, slot = -1, cell = -1, upgrade = 0, uses = 0;
    bool fixed = false;
    std::vector<OldItem> children;
};

// Writes the version byte and type, then one of two layouts, then the child count and each child
// with the same version, so every nested record carries its own version byte.
void WriteOld(plat::BinaryWriter& w, const OldItem& item, uint8_t version) {
    w.U8(version);
    w.U16(item.type);
    // From version 16 on the six numbers are 16-bit fields in a fixed order, and version 17
    // appends the fixed flag as one byte.
    if (version >= 16) {
        for (int16_t v : {item.count, item.condition, item.slot, item.cell, item.upgrade, item.uses})
            w.I16(v);
        if (version >= 17) w.U8(item.fixed ? 1 : 0);
    } else {
        // Before 16, count and condition are single bytes, so values above 255 would be cut here;
        // the test uses 200 and 90, which fit, and 200 must still read back as 200.
        w.U8(static_cast<uint8_t>(item.count));
        w.U8(static_cast<uint8_t>(item.condition));
        // Three 32-bit filler words that every older layout carries; the reader has to skip them,
        // and none of their bytes may turn up in a read field.
        for (int i = 0; i < 3; ++i)
            w.I32(0x11111111);
        if (version >= 11) w.I32(item.slot);
        if (version >= 12) w.I32(item.cell);
        // These three extra filler words exist only in versions 13 and 14, not from 15 on, so the
        // reader has to test the exact version rather than a lower bound.
        if (version == 13 || version == 14)
            for (int i = 0; i < 3; ++i)
                w.I32(0x22222222);
        // Upgrade precedes uses in the record although uses appears at an earlier version: 14
        // stores uses alone, 15 and later store both.
        if (version >= 15) w.I32(item.upgrade);
        if (version >= 14) w.I32(item.uses);
    }
    // The child count is a signed 32-bit word after the item's own fields; the crafted test below
    // overwrites exactly these last four bytes of a childless record.
    w.I32(static_cast<int32_t>(item.children.size()));
    for (const OldItem& child : item.children)
        WriteOld(w, child, version);
}

// Serialize is called with a reader here and with a writer elsewhere in this file; the optional
// used reports how many bytes the read consumed, so a caller can check nothing was left over.
std::unique_ptr<CItem> ReadItem(const std::vector<uint8_t>& bytes, size_t* used = nullptr) {
    auto item = std::make_unique<CItem>();
    plat::BinaryReader r(bytes);
    item->Serialize(r);
    if (used) *used = r.Position();
    return item;
}

TEST(ItemRecord, EveryLayoutFromVersion10To17) {
    OldItem child;
    child.type = 9;
    child.count = 3;
    OldItem item;
    item.type = 750; // read as stored; every query treats it as type 0
    item.count = 200, item.condition = 90, item.slot = 7, item.cell = 12, item.upgrade = -4, item.uses = 2;
    item.fixed = true;
    item.children = {child, child};
    struct Case {
        uint8_t version;
        int16_t slot, cell, upgrade, uses;
        bool fixed;
    };
    // Expected reads per version: slot appears at 11, cell at 12, uses at 14 and fixed at 17,
    // while upgrade is 0 in every row because the stored -4 is negative; absent fields keep the
    // defaults.
    const Case cases[] = {
        {10, -1, -1, 0, 0, false}, {11, 7, -1, 0, 0, false}, {12, 7, 12, 0, 0, false},
        {13, 7, 12, 0, 0, false},  {14, 7, 12, 0, 2, false}, {15, 7, 12, 0, 2, false},
        {16, 7, 12, 0, 2, false},  {17, 7, 12, 0, 2, true},
    };
    for (const Case& c : cases) {
        plat::BinaryWriter w;
        WriteOld(w, item, c.version);
        size_t used = 0;
        const auto owned = ReadItem(w.Buffer(), &used);
        const CItem& read = *owned;
        // The reader must consume every byte the writer produced, including the filler words it
        // skips.
        EXPECT_EQ(used, w.Size()) << int(c.version);
        EXPECT_EQ(read.type, 750u);
        EXPECT_EQ(read.count, 200);
        EXPECT_EQ(read.condition, 90);
        EXPECT_EQ(read.slot, c.slot) << int(c.version);
        EXPECT_EQ(read.cell, c.cell) << int(c.version);
        EXPECT_EQ(read.upgrade, c.upgrade) << int(c.version); // negative upgrades read as 0
        EXPECT_EQ(read.uses, c.uses) << int(c.version);
        EXPECT_EQ(read.fixed, c.fixed) << int(c.version);
        ASSERT_EQ(read.children.size(), 2u);
        EXPECT_EQ(read.children[1]->count, 3);
    }
}

// Reading into an existing item: a version-16 record has no fixed byte, so the field keeps its
// earlier true instead of being reset.
TEST(ItemRecord, Version16LeavesFixedAsItWas) {
    OldItem item;
    plat::BinaryWriter w;
    WriteOld(w, item, 16);
    CItem target;
    target.fixed = true;
    plat::BinaryReader r(w.Buffer());
    target.Serialize(r);
    EXPECT_TRUE(target.fixed);
}

// 201 children with counts 1 to 201 and conditions of 300, beyond one byte, plus one nested fixed
// child; writing what was read must reproduce the first buffer byte for byte.
TEST(ItemRecord, RoundTripKeepsEveryChildOfAWideItem) {
    CItem bag(21);
    for (int i = 0; i < 201; ++i)
        bag.InsertNewChild(1000, static_cast<uint32_t>(i % 700), i + 1, 300);
    bag.children[5]->InsertNewChild(0, 17, 1, 1);
    bag.children[5]->children[0]->fixed = true;
    plat::BinaryWriter w;
    bag.Serialize(w);
    const auto owned = ReadItem(w.Buffer());
    const CItem& read = *owned;
    ASSERT_EQ(read.children.size(), 201u);
    EXPECT_EQ(read.children[200]->count, 201);
    EXPECT_EQ(read.children[200]->condition, 300);
    EXPECT_TRUE(read.children[5]->children[0]->fixed);
    plat::BinaryWriter again;
    read.Serialize(again);
    EXPECT_EQ(again.Buffer(), w.Buffer());
}

TEST(ItemRecord, CraftedRecordsAreRefusedAndChangeNothing) {
    // A child count far beyond what the data can hold.
    plat::BinaryWriter wide;
    WriteOld(wide, OldItem{}, 17);
    std::vector<uint8_t> bytes = wide.Buffer();
    // The record has no children, so its last four bytes are the child count; they are replaced by
    // a count far larger than the buffer.
    bytes[bytes.size() - 4] = 0xFF, bytes[bytes.size() - 3] = 0xFF, bytes[bytes.size() - 2] = 0xFF;
    bytes[bytes.size() - 1] = 0x0F;

    // Items nested deeper than any inventory: each holds one child.
    OldItem chain;
    // Each pass wraps the chain once more, so after kMaxItemDepth + 1 passes the record is
    // kMaxItemDepth + 2 levels deep counting the leaf.
    for (int i = 0; i < kMaxItemDepth + 1; ++i) {
        OldItem outer;
        outer.children.push_back(chain);
        chain = outer;
    }
    plat::BinaryWriter deep;
    WriteOld(deep, chain, 17);

    // Each crafted record must raise ReadError and leave the prefilled target as it was, so a
    // failed read cannot half-replace an item's type, count or children.
    for (const std::vector<uint8_t>& crafted : {bytes, deep.Buffer()}) {
        // Type 7, count 2 and one child make any partial overwrite by the failed read visible.
        CItem target(7, 2, 50);
        target.InsertNewChild(0, 9, 1, 1);
        plat::BinaryReader r(crafted);
        EXPECT_THROW(target.Serialize(r), plat::ReadError);
        EXPECT_EQ(target.type, 7u);
        EXPECT_EQ(target.count, 2);
        EXPECT_EQ(target.children.size(), 1u);
    }

    // The deepest accepted nesting reads.
    OldItem ok;
    // kMaxItemDepth - 1 wrappings give kMaxItemDepth levels, which must still read without
    // throwing.
    for (int i = 0; i < kMaxItemDepth - 1; ++i) {
        OldItem outer;
        outer.children.push_back(ok);
        ok = outer;
    }
    plat::BinaryWriter fine;
    WriteOld(fine, ok, 17);
    EXPECT_NO_THROW(ReadItem(fine.Buffer()));
}

// ---- operations on a small table of types

class ItemTest : public TablesTest {
protected:
    // A small type table; the later tests derive their expected numbers from these values, so
    // changing one here changes results below.
    void SetUp() override {
        TablesTest::SetUp();
        g_ItemDefs[0].name = L"Nothing";
        Def(5, L"Sword", 8, 2.0f).minValue = 10;
        g_ItemDefs[5].maxValue = 20;
        g_ItemDefs[5].socketCount = 2;
        g_ItemDefs[5].criticalChance = 5;
        g_ItemDefs[5].criticalBonus = 1.5f;
        g_ItemDefs[5].tableValue[0] = 3;
        Def(6, L"Bread", 23, 0.5f);
        Def(7, L"Herb", 26, 0.1f);
        // Essences are per unit: a stack of 10 herbs adds 10, 20 and 30.
        g_ItemDefs[7].essence[0] = 1, g_ItemDefs[7].essence[1] = 2, g_ItemDefs[7].essence[2] = 3;
        Def(8, L"Bag", 21, 1.0f);
        // The crystal's minimum and maximum are both 10, so attachment bonuses on either side show
        // plainly.
        Def(9, L"Crystal", 17, 0.0f).manaCost = 40;
        g_ItemDefs[9].minValue = 10, g_ItemDefs[9].maxValue = 10;
        g_ItemDefs[9].crystalClass = 1;
        g_ItemDefs[9].crystalTarget = 23;
        Def(34, L"Staff", 34, 1.0f).weaponClass = 3;
        Def(19, L"Spell stone", 19, 0.1f).weaponClass = 3;
        for (int t : {343, 346, 350, 351, 353})
            Def(t, L"Socket", 17, 0.0f);
        // Socket and attachment types whose minValue and maxValue act as percentages: 343 lifts a
        // crystal's range by 50 % and 100 %, 346's 50 halves mana cost, 350 and 351 add to a
        // weapon's minimum and maximum, and 353's 7 adds to critical chance.
        g_ItemDefs[343].minValue = 50, g_ItemDefs[343].maxValue = 100;
        g_ItemDefs[346].maxValue = 50;
        g_ItemDefs[350].minValue = 30, g_ItemDefs[350].maxValue = 50;
        g_ItemDefs[351].minValue = 70, g_ItemDefs[351].maxValue = 50;
        g_ItemDefs[353].minValue = 7;
    }
    // Sets the common fields and returns the entry so a caller can chain one more field.
    static SItemDef& Def(int type, const wchar_t* name, uint8_t category, float weight) {
        SItemDef& d = g_ItemDefs[static_cast<size_t>(type)];
        d.name = name;
        d.category = category;
        d.weight = weight;
        return d;
    }
};

// Count and condition are 16-bit: values beyond the range clamp to 32767 and -32768 instead of
// wrapping, and types from 700 up become type 0.
TEST_F(ItemTest, StacksKeepCountsAndConditionsAboveAByte) {
    const CItem stack(5, 300, 1000);
    EXPECT_EQ(stack.count, 300);
    EXPECT_EQ(stack.condition, 1000);
    EXPECT_EQ(CItem(5, 100000, -100000).count, 32767);
    EXPECT_EQ(CItem(5, 100000, -100000).condition, -32768);
    EXPECT_EQ(CItem(700).type, 0u);
    EXPECT_EQ(CItem(699).type, 699u);
}

TEST_F(ItemTest, SearchesLookAtEachLevelBeforeGoingDeeper) {
    CItem root;
    CItem* bag = root.InsertNewChild(0, 8, 1, 50);
    CItem* deepHerb = bag->InsertNewChild(0, 7, 4, 50);
    CItem* shallowHerb = root.InsertNewChild(5, 7, 2, 50);
    // A negative position puts the bread at the front of the root's children.
    CItem* bread = root.InsertNewChild(-3, 6, 1, 50);
    ASSERT_EQ(root.children.front().get(), bread);
    // FindType and FindCategory return the root-level herb rather than the one inside the bag,
    // because each level is searched before going deeper.
    EXPECT_EQ(root.FindType(7), shallowHerb);
    EXPECT_EQ(root.FindCategory(26), shallowHerb);
    EXPECT_EQ(root.FindParentOf(deepHerb), bag);
    EXPECT_EQ(root.FindParentOf(nullptr), nullptr);
    EXPECT_EQ(root.FindType(123), nullptr);
    // CountOfType sums counts over all levels: 2 at the root plus 4 in the bag.
    EXPECT_EQ(root.CountOfType(7), 6);

    // DetachType takes the first match in the same level order and hands over ownership;
    // afterwards the herb in the bag is the first match.
    std::unique_ptr<CItem> taken = root.DetachType(7);
    EXPECT_EQ(taken.get(), shallowHerb);
    EXPECT_EQ(root.FindType(7), deepHerb);
    // RemoveChild finds the herb inside the bag, not only direct children; the detached herb is in
    // no tree any more, so the second call fails.
    EXPECT_TRUE(root.RemoveChild(deepHerb));
    EXPECT_FALSE(root.RemoveChild(taken.get()));
    EXPECT_EQ(root.CountOfType(7), 0);
    // The root does not count as a filled container; the bag becomes one once it holds bread, and
    // it reports as a container.
    EXPECT_TRUE(IsFilledContainer(&root) == false);
    bag->InsertNewChild(0, 6, 1, 50);
    EXPECT_TRUE(IsFilledContainer(bag));
    EXPECT_FALSE(bag->IsNotContainer());
}

// Consuming 7 from stacks of 3 and 10 empties the first, which is removed, and leaves 6 in the
// second, so only the bread and that stack remain.
TEST_F(ItemTest, ConsumeTakesFromStacksInOrderAndReportsTheRest) {
    CItem root;
    root.InsertNewChild(0, 7, 3, 50);
    root.InsertNewChild(1, 6, 1, 50);
    root.InsertNewChild(2, 7, 10, 50);
    int amount = 7;
    root.ConsumeType(7, amount);
    EXPECT_EQ(amount, 0);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1]->count, 6);

    CItem* bag = root.InsertNewChild(0, 8, 1, 50);
    bag->InsertNewChild(0, 7, 5, 50);
    // 20 wanted against 6 at the root and 5 in the bag: 11 are taken, 9 are reported back, emptied
    // stacks are removed at both levels and the empty bag stays.
    amount = 20;
    root.ConsumeType(7, amount);
    EXPECT_EQ(amount, 9);
    EXPECT_EQ(root.CountOfType(7), 0);
    EXPECT_TRUE(bag->children.empty());
    EXPECT_EQ(root.children.size(), 2u);
}

TEST_F(ItemTest, WeightEssencesCountsAndCrystalUse) {
    CItem hero;
    hero.InsertNewChild(0, 5, 1, 50)->slot = 7; // equipped sword
    CItem* bag = hero.InsertNewChild(1, 8, 1, 50);
    bag->InsertNewChild(0, 7, 10, 50);
    hero.InsertNewChild(2, 6, 4, 50)->upgrade = 1;
    hero.InsertNewChild(3, 9, 1, 50);
    // Sword 2, bag 1, ten herbs at 0.1, four breads at 0.5 and a weightless crystal make 6;
    // passing true leaves out the sword, the only child with a slot set, giving 4.
    float total = 0.0f;
    hero.AddWeight(total, false);
    EXPECT_FLOAT_EQ(total, 2.0f + 1.0f + 1.0f + 2.0f);
    total = 0.0f;
    hero.AddWeight(total, true);
    EXPECT_FLOAT_EQ(total, 1.0f + 1.0f + 2.0f);

    int e1 = 0, e2 = 0, e3 = 0;
    hero.SumEssences(e1, e2, e3);
    EXPECT_EQ(std::tie(e1, e2, e3), std::make_tuple(10, 20, 30));
    // The second argument is matched against the breads' upgrade of 1: -1 counts them, 0 counts
    // none and 1 counts all four.
    EXPECT_EQ(hero.CountOfCategory(23, -1), 4);
    EXPECT_EQ(hero.CountOfCategory(23, 0), 0);
    EXPECT_EQ(hero.CountOfCategory(23, 1), 4);
    int totals[kItemTypeCount] = {};
    hero.CountAllTypes(totals);
    EXPECT_EQ(totals[7], 10);
    EXPECT_EQ(totals[6], 4);
    // Each call raises uses on the crystal only; the bag's stays 0.
    hero.CountCrystalUse();
    hero.CountCrystalUse();
    EXPECT_EQ(hero.children[3]->uses, 2);
    EXPECT_EQ(bag->uses, 0);
}

TEST_F(ItemTest, ValuesWithUpgradesSocketsAndAttachments) {
    CItem sword(5);
    EXPECT_EQ(sword.GetName(), L"Sword");
    EXPECT_EQ(sword.GetMinValue(), 10);
    // An upgrade of 1 appends +1 to the name, raises the minimum from 10 to 11 and table value 0
    // from 3 to 5; unset or out-of-range table indices give 0.
    sword.upgrade = 1;
    EXPECT_EQ(sword.GetName(), L"Sword +1");
    EXPECT_EQ(sword.GetMinValue(), 11);
    EXPECT_EQ(sword.GetTableValue(0), 5);
    EXPECT_EQ(sword.GetTableValue(2), 0);
    EXPECT_EQ(sword.GetTableValue(7), 0);
    EXPECT_EQ(sword.GetTableValue(-1), 0);
    sword.upgrade = 0;
    // Socket bonuses of 30 % and 70 % double the minimum; 50 % and 50 % double the maximum.
    sword.InsertNewChild(0, 350, 1, 1);
    sword.InsertNewChild(1, 351, 1, 1);
    EXPECT_EQ(sword.GetMinValue(), 20);
    EXPECT_EQ(sword.GetMaxValue(), 40);
    // Socket 353's value 7 adds to the type's critical chance of 5, giving 12, while the bonus
    // factor stays the type's 1.5.
    sword.InsertNewChild(2, 353, 1, 1);
    int chance = 0;
    float bonus = 0.0f;
    sword.GetCriticalHit(chance, bonus);
    EXPECT_EQ(chance, 12);
    EXPECT_FLOAT_EQ(bonus, 1.5f);

    CItem crystal(9), booster(343), saver(346);
    EXPECT_EQ(crystal.GetMinValue(), 10);
    // An attached 343 lifts the crystal's 10 by 50 % to 15 and by 100 % to 20; an attached 346
    // brings the mana cost of 40 down to 20.
    crystal.attachment = &booster;
    EXPECT_EQ(crystal.GetMinValue(), 15);
    EXPECT_EQ(crystal.GetMaxValue(), 20);
    EXPECT_EQ(crystal.GetManaCost(), 40);
    crystal.attachment = &saver;
    EXPECT_EQ(crystal.GetManaCost(), 20);

    // The crystal, category 17, casts as weapon class 2; the sword's category gives 0.
    EXPECT_EQ(crystal.GetWeaponClass(), 2);
    // Category 19 casts like a crystal whatever its type's own weapon class says; only 34 reads that class.
    EXPECT_EQ(CItem(19).GetWeaponClass(), 2);
    EXPECT_EQ(CItem(34).GetWeaponClass(), 3);
    EXPECT_EQ(sword.GetWeaponClass(), 0);
    // A type set out of range after construction is read as type 0, whose name is Nothing.
    CItem unknown(5);
    unknown.type = 750;
    EXPECT_EQ(unknown.GetName(), L"Nothing");
}

TEST_F(ItemTest, CrystalsFitByTargetCategoryOrClass) {
    struct Case {
        int32_t crystalClass;
        uint8_t targetCategory;
        bool fits;
    };
    // Type 100 serves as the target with its category rewritten per case: class 1 fits 23, 8 and
    // 18 but not 1, class 2 fits 33 but not 8, class 3 fits 7, and classes 4 and 0 fit none of
    // those tried.
    const Case cases[] = {{1, 23, true}, {1, 8, true}, {1, 18, true}, {1, 1, false}, {2, 33, true},
                          {2, 8, false}, {3, 7, true}, {4, 8, false}, {0, 0, false}};
    CItem crystal(9);
    for (const Case& c : cases) {
        g_ItemDefs[9].crystalClass = c.crystalClass;
        g_ItemDefs[100].category = c.targetCategory;
        CItem target(100);
        EXPECT_EQ(crystal.CrystalFits(&target), c.fits) << c.crystalClass << " " << int(c.targetCategory);
    }
    // A null target, or a sword in place of a crystal, does not fit.
    EXPECT_FALSE(crystal.CrystalFits(nullptr));
    CItem notCrystal(5), target(6);
    EXPECT_FALSE(notCrystal.CrystalFits(&target));
}

TEST_F(ItemTest, CopiesAreDeepAndDestructionIsReported) {
    CItem original(8, 1, 50);
    CItem other(9);
    original.attachment = &other;
    original.InsertNewChild(0, 7, 3, 50);
    // Copy construction keeps the attachment pointer but clones the children; assignment below
    // clears the attachment and replaces the target's own children, so its bread is gone.
    CItem copy(original);
    EXPECT_EQ(copy.attachment, &other);
    ASSERT_EQ(copy.children.size(), 1u);
    EXPECT_NE(copy.children[0].get(), original.children[0].get());
    CItem assigned;
    assigned.InsertNewChild(0, 6, 1, 50);
    assigned = original;
    EXPECT_EQ(assigned.attachment, nullptr);
    EXPECT_EQ(assigned.CountOfType(7), 3);
    EXPECT_EQ(assigned.CountOfType(6), 0);

    static std::vector<const CItem*> destroyed;
    destroyed.clear();
    // The hook fires once for each destroyed child, here only the one herb stack.
    g_pfnItemDestroyed = [](const CItem* item) { destroyed.push_back(item); };
    const CItem* child = copy.children[0].get();
    copy.RemoveAllChildren();
    g_pfnItemDestroyed = nullptr;
    EXPECT_EQ(destroyed, std::vector<const CItem*>{child});

    std::vector<CItem*> list{&other, &copy, &other};
    // Every occurrence of the pointer is removed, not just the first.
    RemovePointerFromArray(list, &other);
    EXPECT_EQ(list, std::vector<CItem*>{&copy});
}

// ---- the catalogue and descriptions

TEST_F(ItemTest, CatalogueIsRestoredEveryFrame) {
    BuildItemCatalogue();
    ASSERT_EQ(g_ItemCatalogue.size(), 700u);
    EXPECT_EQ(CataloguePrototype(486)->type, 486u);
    CataloguePrototype(486)->count = 0;
    CataloguePrototype(5)->type = 6;
    // Refreshing rewrites each prototype, restoring both a changed count and a changed type; 486
    // comes back with a count of 10000.
    RefreshItemCatalogue();
    EXPECT_EQ(CataloguePrototype(486)->count, 10000);
    EXPECT_EQ(CataloguePrototype(5)->type, 5u);
    // Type 700 is out of range and gives null, as does any lookup after the catalogue is freed.
    EXPECT_EQ(CataloguePrototype(700), nullptr);
    FreeItemCatalogue();
    EXPECT_EQ(CataloguePrototype(5), nullptr);
}

TEST_F(ItemTest, DescriptionsFormatGameTextsSafely) {
    // Text 563 is the socket line and 575 the note for fixed items; the saved table is put back at
    // the end.
    const auto saved = g_GameTexts[0];
    g_GameTexts[0][563] = L" {n} Sockets %d/%d";
    g_GameTexts[0][575] = L"Cannot be removed";
    CItem bread(6);
    EXPECT_EQ(bread.BuildDescription(), L"{:h}Bread");
    bread.fixed = true;
    // A fixed item appends a {n} break, a highlight tag and text 575.
    EXPECT_EQ(bread.BuildDescription(), L"{:h}Bread {n} {:h}Cannot be removed");

    CItem sword(5);
    sword.InsertNewChild(0, 9, 1, 1);
    // One child in the sword's two sockets fills the format's two numbers with 1 and 2.
    EXPECT_EQ(sword.BuildDescription(), L"{:h}Sword {n} Sockets 1/2");
    // A text with conversions the call does not supply must not read past its arguments.
    g_GameTexts[0][563] = L" %s %d %d %s %f";
    // Only the name prefix is checked; what the surplus conversions produce is left open.
    const std::wstring hostile = sword.BuildDescription();
    EXPECT_EQ(hostile.rfind(L"{:h}Sword", 0), 0u);
    g_GameTexts[0] = saved;
}

TEST(ItemModelMatrix, ScaleRotationGripAndOffset) {
    g_ItemDefs[40] = SItemDef();
    g_ItemDefs[40].modelScale = 2.0f;
    g_ItemDefs[40].modelRotation[1] = 90.0f; // yaw
    g_ItemDefs[40].heldOffset[0] = 1.0f;
    g_ItemDefs[40].modelOffset[2] = 3.0f;
    SMatrix m;
    // With the grip on, (1, 0, 0) ends at (1, 0, 2): turned onto (0, 0, -1), moved by the grip's 1
    // on x and the model offset's 3 on z.
    BuildItemModelMatrix(40, 0.5f, m, true);
    // The unit x axis turns by the yaw onto -z; the grip then the model offset move it.
    const SVec3 p = TransformCoord(SVec3{1.0f, 0.0f, 0.0f}, m);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, -1.0f + 3.0f, 1e-5f);
    // Without the grip the point stays at x 0.
    BuildItemModelMatrix(40, 0.5f, m, false);
    EXPECT_NEAR(TransformCoord(SVec3{1.0f, 0.0f, 0.0f}, m).x, 0.0f, 1e-5f);
    // Types 700 and -1 lie outside the table and give the identity.
    BuildItemModelMatrix(700, 1.0f, m, true);
    EXPECT_TRUE(MatrixIsIdentity(m));
    BuildItemModelMatrix(-1, 1.0f, m, true);
    EXPECT_TRUE(MatrixIsIdentity(m));
    g_ItemDefs[40] = SItemDef();
}

} // namespace
