// Item use on two small persons: potions, hits through defences and shields, lasting effects with the
// generator seeded, immunities, buffs and curses, food, drink, recipe scrolls and consumption.
#include "TablesFixture.h"

#include "engine/effects/EffectList.h"
#include "game/core/BattleStatus.h"
#include "game/core/ConsoleSwitches.h"
#include "game/persons/Alchemy.h"
#include "game/persons/Person.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using personstest::TablesTest;

// Item types of the fixture.
constexpr uint32_t kUseSword = 50;   // category 34: a weapon whose hit goes through the defences
constexpr uint32_t kUseFlask = 40;   // category 22: a drink
constexpr uint32_t kUseBread = 41;   // category 23: food
constexpr uint32_t kUseScroll = 42;  // category 27: teaches recipe 5
constexpr uint32_t kUseCrystal = 43; // category 17: a spell crystal
constexpr uint32_t kUseWand = 44;    // category 19: a spell item
constexpr uint32_t kUseTrinket = 45; // category 5: nothing to use up

class ItemUseTest : public TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        plat::Srand(1);
        g_EffectInstances.Clear();
        g_Alchemy.Reset();
        g_pBattleStatus->state = 0;
        for (int t : {0, 1}) {
            SPersonDef& d = g_PersonDefs[size_t(t)];
            d.level = 1;
            std::fill(std::begin(d.attribute), std::end(d.attribute), 10);
        }
        Def(kUseSword, 34);
        Def(kUseFlask, 22).nourishment = 40;
        Def(kUseBread, 23).nourishment = 30;
        Def(kUseScroll, 27).minValue = 5;
        Def(kUseCrystal, 17).manaCost = 4;
        Def(kUseWand, 19).manaCost = 3;
        Def(kUseTrinket, 5);
        user = MakePerson(0, 0);
        target = MakePerson(1, 1);
    }
    void TearDown() override {
        g_EffectInstances.Clear();
        g_Alchemy.Reset();
        g_pBattleStatus->state = 0;
        g_BattleNoDamage = false;
        g_HeroesInvulnerable = false;
        TablesTest::TearDown();
    }
    static SItemDef& Def(uint32_t type, int category) {
        SItemDef& d = g_ItemDefs[type];
        d.category = uint8_t(category);
        return d;
    }
    static std::unique_ptr<CPerson> MakePerson(int templateIndex, int partySlot) {
        auto p = std::make_unique<CPerson>();
        p->templateIndex = templateIndex;
        p->partySlot = partySlot;
        p->stats.hits = p->stats.maxHits = 1000;
        p->stats.mana = p->stats.maxMana = 20;
        return p;
    }
    CItem* Give(CPerson& p, uint32_t type, int count) {
        return p.inventory.InsertNewChild(1000, type, count, 50);
    }
    // A hit whose whole damage is of one kind.
    static SAttackInfo Record(float low, float high, int kind) {
        SAttackInfo r;
        r.minimum = low;
        r.maximum = high;
        r.factor = 1.0f;
        r.kindPercent[kind] = 100;
        return r;
    }
    std::vector<int> StartedEffects() const {
        std::vector<int> ids;
        for (int i = 0; i < g_EffectInstances.Count(); ++i)
            ids.push_back(g_EffectInstances.At(i).templateId);
        return ids;
    }

    std::unique_ptr<CPerson> user, target;
};

TEST_F(ItemUseTest, PotionsHealAndRestoreManaUpToTheMaximum) {
    // Heal potions give 5 (the upper bound is never drawn), mana potions 4.
    Def(7, 20).minValue = 5;
    g_ItemDefs[7].maxValue = 6;
    Def(11, 20).minValue = 4;
    g_ItemDefs[11].maxValue = 5;
    struct Case {
        uint32_t type;
        int hits, mana, wantHits, wantMana;
    };
    const Case cases[] = {
        {7, 10, 0, 15, 0},   // healed
        {7, 18, 0, 20, 0},   // capped at the maximum
        {7, 20, 0, 20, 0},   // full: nothing to heal
        {7, 0, 0, 0, 0},     // the fallen are not healed by a potion
        {11, 10, 3, 10, 7},  // mana restored
        {11, 10, 9, 10, 10}, // capped at the maximum
        {11, 0, 3, 0, 3},    // not for the fallen
    };
    for (const Case& c : cases) {
        target->stats.maxHits = 20;
        target->stats.maxMana = 10;
        target->stats.hits = c.hits;
        target->stats.mana = c.mana;
        CItem* potion = Give(*user, c.type, 2);
        // A drink (category 20) is used up whether it helped or not, and does not count.
        EXPECT_EQ(user->UseItemTimes(potion, target.get(), 1), 0);
        EXPECT_EQ(target->stats.hits, c.wantHits) << c.type << " " << c.hits;
        EXPECT_EQ(target->stats.mana, c.wantMana) << c.type << " " << c.mana;
        EXPECT_EQ(potion->count, 1);
    }
    // Without a target the user drinks it.
    user->stats.hits = 900;
    user->UseItemTimes(Give(*user, 7, 1), nullptr, 1);
    EXPECT_EQ(user->stats.hits, 905);
}

TEST_F(ItemUseTest, HitsGoThroughEachDefenceKindAndTheShield) {
    // Defences 9, 19, ... give a hit of 1000 of one kind a damage of 1000 / (d + 1), plus up to one
    // point of spread.
    const int defences[7] = {9, 19, 39, 49, 99, 199, 249};
    const int expected[7] = {100, 50, 25, 20, 10, 5, 4};
    std::copy(std::begin(defences), std::end(defences), g_PersonDefs[1].defence);
    CItem* sword = Give(*user, kUseSword, 1);
    for (int kind = 0; kind < 7; ++kind) {
        target->stats.hits = 1000;
        SAttackInfo r = Record(1000, 1000, kind);
        EXPECT_EQ(user->UseItemWithRecord(sword, target.get(), r, 1), 0);
        const int lost = 1000 - target->stats.hits;
        EXPECT_GE(lost, expected[kind]) << kind;
        EXPECT_LE(lost, expected[kind] + 1) << kind;
    }
    EXPECT_EQ(sword->count, 1); // weapons are not used up

    // A defending target halves the record, timer 12 halves it again, a critical multiplies it; the
    // caller sees the changed record.
    target->stats.defending = true;
    target->stats.skills.timers[12] = 2;
    SAttackInfo r = Record(1000, 2000, 0);
    user->UseItemWithRecord(sword, target.get(), r, 1);
    EXPECT_FLOAT_EQ(r.minimum, 250.0f);
    EXPECT_FLOAT_EQ(r.maximum, 500.0f);
    target->stats.defending = false;
    target->stats.skills.timers[12] = 0;
    r = Record(1000, 1000, 0);
    r.critical = 3.0f;
    target->stats.hits = 1000;
    user->UseItemWithRecord(sword, target.get(), r, 1);
    EXPECT_FLOAT_EQ(r.maximum, 3000.0f);
    EXPECT_GE(1000 - target->stats.hits, 300);
    EXPECT_LE(1000 - target->stats.hits, 301);

    // The shield of timer 20 absorbs half (type 332's maximum value) up to its capacity.
    g_ItemDefs[332].maxValue = 50;
    target->stats.skills.timers[20] = 3;
    target->stats.skills.shieldCapacity = 100;
    target->stats.hits = 1000;
    r = Record(1000, 1000, 0); // 100 or 101 points, 50 of them absorbed
    user->UseItemWithRecord(sword, target.get(), r, 1);
    EXPECT_EQ(target->stats.skills.shieldCapacity, 50);
    EXPECT_GE(target->stats.hits, 949);
    EXPECT_LE(target->stats.hits, 950);
    EXPECT_EQ(target->stats.skills.timers[20], 3);
}

TEST_F(ItemUseTest, SpecialHitsHalveTheRecordDrainOrReflect) {
    for (uint32_t t : {306u, 308u})
        Def(t, 19);
    g_ItemDefs[308].effectChance[4] = 100;
    // 306: the damage is dealt whole, the record becomes half of it.
    CItem* bolt = Give(*user, 306, 5);
    SAttackInfo r = Record(1000, 1000, 0); // target defences 100: 10 or 11 points
    user->UseItemWithRecord(bolt, target.get(), r, 1);
    const int dealt = 1000 - target->stats.hits;
    EXPECT_TRUE(dealt == 10 || dealt == 11) << dealt;
    EXPECT_FLOAT_EQ(r.maximum, float(dealt / 2));
    EXPECT_EQ(bolt->count, 4); // a spell on a living target is used up and counts

    // 308 drains half the target's hits, unless its defence of kind 4 reaches 1000.
    target->stats.hits = 800;
    r = Record(10, 10, 0);
    user->UseItemWithRecord(Give(*user, 308, 1), target.get(), r, 1);
    EXPECT_EQ(target->stats.hits, 400);
    g_PersonDefs[1].defence[4] = 1000;
    r = Record(10, 10, 0);
    user->UseItemWithRecord(Give(*user, 308, 1), target.get(), r, 1);
    EXPECT_EQ(target->stats.hits, 400);

    // A reflecting target hurts the attacker with its stored record.
    target->stats.skills.timers[21] = 2;
    target->stats.skills.r1 = Record(500, 500, 1); // the user's defences are 100: 5 or 6 points
    r = Record(10, 10, 0);
    user->UseItemWithRecord(Give(*user, kUseSword, 1), target.get(), r, 1);
    EXPECT_GE(1000 - user->stats.hits, 5);
    EXPECT_LE(1000 - user->stats.hits, 6);

    // A weapon hit counts a use on the crystals in the main-hand weapon.
    CItem* sword = Give(*user, kUseSword, 1);
    sword->slot = kMainHandSlot;
    user->equipment[kMainHandSlot] = sword;
    CItem* crystal = sword->InsertNewChild(0, kUseCrystal, 1, 50);
    r = Record(10, 10, 0);
    user->UseItemWithRecord(Give(*user, kUseSword, 1), target.get(), r, 2);
    EXPECT_EQ(crystal->uses, 2);
}

TEST_F(ItemUseTest, LastingEffectsAreRolledInOrderAgainstTheChances) {
    SItemDef& sword = g_ItemDefs[kUseSword];
    const float chances[4] = {50, 50, 50, 50};
    const int16_t values[4] = {2, 3, 4, 5};
    std::copy(std::begin(chances), std::end(chances), sword.effectChance);
    std::copy(std::begin(values), std::end(values), sword.effectValue);
    // Effect i sets timer kTimer[i], and the burn and poison need a record that can hurt.
    constexpr int kTimer[4] = {11, 6, 0, 13};
    int seen[4] = {};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        plat::Srand(seed);
        bool rolled[5];
        for (bool& b : rolled)
            b = plat::Rand() % 100 < 50;
        plat::Srand(seed);
        auto t = MakePerson(1, 1);
        SAttackInfo r = Record(100, 200, 2);
        user->UseItemWithRecord(Give(*user, kUseSword, 1), t.get(), r, 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t->stats.skills.timers[kTimer[i]], rolled[i] ? values[i] : 0) << seed << " " << i;
            seen[i] += rolled[i];
        }
        if (rolled[1]) { // burning: half the record, all of kind 0
            EXPECT_FLOAT_EQ(t->stats.skills.r3.minimum, 50.0f);
            EXPECT_EQ(t->stats.skills.r3.kindPercent[0], 100);
            EXPECT_EQ(t->stats.skills.r3.kindPercent[2], 0);
        }
        if (rolled[2]) { // poison: half the record, kinds kept
            EXPECT_FLOAT_EQ(t->stats.skills.r2.maximum, 100.0f);
            EXPECT_EQ(t->stats.skills.r2.kindPercent[2], 100);
        }
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(seen[i], 0) << i; // the seeds cover each effect

    // Certain effects start their pictures at the target; a miss sets none of them.
    std::fill(std::begin(sword.effectChance), std::begin(sword.effectChance) + 4, 100.0f);
    g_EffectInstances.Clear();
    SAttackInfo hit = Record(100, 200, 2);
    user->UseItemWithRecord(Give(*user, kUseSword, 1), target.get(), hit, 1);
    EXPECT_EQ(StartedEffects(), (std::vector<int>{143, 48, 79, 170}));
    auto missed = MakePerson(1, 1);
    SAttackInfo miss;
    user->UseItemWithRecord(Give(*user, kUseSword, 1), missed.get(), miss, 1);
    for (int16_t timer : missed->stats.skills.timers)
        EXPECT_EQ(timer, 0);
    EXPECT_GE(missed->stats.hits, 999); // a miss still deals its stray point at most
}

TEST_F(ItemUseTest, ImmunitiesClearTheirEffects) {
    SItemDef& sword = g_ItemDefs[kUseSword];
    std::fill(std::begin(sword.effectChance), std::begin(sword.effectChance) + 4, 100.0f);
    std::fill(std::begin(sword.effectValue), std::begin(sword.effectValue) + 4, int16_t(3));
    // Immunity flag f keeps timer kSpared[f] at 0; the other three effects still land.
    constexpr int kSpared[4] = {13, 11, 6, 0};
    for (int f = 0; f < 4; ++f) {
        std::fill(std::begin(g_PersonDefs[1].immunity), std::end(g_PersonDefs[1].immunity), false);
        g_PersonDefs[1].immunity[f] = true;
        auto t = MakePerson(1, 1);
        SAttackInfo r = Record(100, 100, 0);
        user->UseItemWithRecord(Give(*user, kUseSword, 1), t.get(), r, 1);
        for (int timer : {0, 6, 11, 13})
            EXPECT_EQ(t->stats.skills.timers[timer], timer == kSpared[f] ? 0 : 3) << f << " " << timer;
    }
}

TEST_F(ItemUseTest, ChancesAddTheAmmunitionAndTheDrawnWeapon) {
    Def(504, 34);
    Def(60, 16).effectChance[0] = 100; // arrows that stun
    g_ItemDefs[60].effectValue[0] = 2;
    Def(70, 8).effectChance[3] = 100; // a drawn blade that freezes
    g_ItemDefs[70].effectValue[3] = 4;
    CItem* arrows = Give(*user, 60, 10);
    user->SetActiveAmmo(arrows);
    SAttackInfo r = Record(100, 100, 0);
    user->UseItemWithRecord(Give(*user, 504, 1), target.get(), r, 1);
    EXPECT_EQ(target->stats.skills.timers[11], 2);
    EXPECT_EQ(target->stats.skills.timers[13], 0);
    // The arrows' chances belong to the shots only; a drawn weapon of a listed category adds its own.
    auto t = MakePerson(1, 1);
    user->drawnHandItems[0] = 70;
    r = Record(100, 100, 0);
    user->UseItemWithRecord(Give(*user, kUseSword, 1), t.get(), r, 1);
    EXPECT_EQ(t->stats.skills.timers[11], 0);
    EXPECT_EQ(t->stats.skills.timers[13], 4);
}

TEST_F(ItemUseTest, BuffsAndCursesSetTheirTimers) {
    struct Case {
        uint32_t type;
        std::vector<int> set;     // timers that get the duration
        std::vector<int> cleared; // timers that were running and stop
    };
    const Case cases[] = {
        {290, {1}, {}},
        {291, {}, {1, 2, 6, 10, 11, 12, 13, 15, 16}},
        {292, {}, {7, 8, 9, 14, 18, 19, 20, 21, 22}},
        {294, {7}, {}},
        {319, {10}, {}},
        {320, {11}, {}},
        {321, {12}, {}},
        {323, {2}, {}},
        {324, {8}, {}},
        {327, {16}, {}},
        {329, {17}, {}},
        {333, {9}, {}},
        {325, {15}, {14}},
        {326, {14}, {15}},
        {330, {18}, {19, 20}},
        {331, {20}, {18, 19}},
        {332, {19}, {18, 20}},
        {334, {21}, {22}},
        {335, {22}, {21}},
    };
    for (const Case& c : cases) {
        SItemDef& d = Def(c.type, 19);
        d.effectChance[4] = 100;
        d.effectValue[4] = 6;
        d.minValue = 40;
        auto t = MakePerson(1, 1);
        for (int timer : c.cleared)
            t->stats.skills.timers[timer] = 9;
        SAttackInfo r = Record(10, 20, 0);
        user->UseItemWithRecord(Give(*user, c.type, 1), t.get(), r, 1);
        for (int timer : c.set)
            EXPECT_EQ(t->stats.skills.timers[timer], 6) << c.type << " " << timer;
        for (int timer : c.cleared)
            EXPECT_EQ(t->stats.skills.timers[timer], 0) << c.type << " " << timer;
        if (c.type >= 330 && c.type <= 332) {
            EXPECT_EQ(t->stats.skills.shieldCapacity, 40) << c.type;
        }
        if (c.type >= 334) {
            EXPECT_FLOAT_EQ(t->stats.skills.r1.maximum, 20.0f) << c.type;
        }
    }
    // Without the roll nothing happens; a reflection needs a record that can hurt.
    g_ItemDefs[294].effectChance[4] = 0;
    SAttackInfo zero;
    user->UseItemWithRecord(Give(*user, 294, 1), target.get(), zero, 1);
    user->UseItemWithRecord(Give(*user, 334, 1), target.get(), zero, 1);
    EXPECT_EQ(target->stats.skills.timers[7], 0);
    EXPECT_EQ(target->stats.skills.timers[21], 0);
}

TEST_F(ItemUseTest, RaisingHealsTheFallenOnly) {
    Def(116, 19);
    Def(318, 19).minValue = 50;
    target->stats.maxHits = 40;
    target->stats.hits = 0;
    target->animSet.currentType = kAnimDead;
    user->UseItemTimes(Give(*user, 116, 1), target.get(), 1);
    EXPECT_EQ(target->stats.hits, 20);
    EXPECT_EQ(target->animSet.currentType, kAnimStand);
    // A living target is not raised, and hit-point spells heal from the record.
    user->UseItemTimes(Give(*user, 318, 1), target.get(), 1);
    EXPECT_EQ(target->stats.hits, 20);
    Def(315, 19);
    SAttackInfo r = Record(7, 7, 0);
    user->UseItemWithRecord(Give(*user, 315, 1), target.get(), r, 1);
    EXPECT_EQ(target->stats.hits, 27);
}

TEST_F(ItemUseTest, FoodAndDrinkFillUpToAHundred) {
    Def(200, 31).nourishment = 10; // a drink by its type, with its own timer
    Def(215, 31).nourishment = 10; // food by its type
    struct Case {
        uint32_t type;
        int drink, food, hits;
        int wantDrink, wantFood, wantResult;
    };
    const Case cases[] = {
        {kUseFlask, 90, 50, 10, 100, 50, 1},                                        // 40 on 90 gives 100
        {kUseFlask, 100, 50, 10, 100, 50, 0},                                       // not thirsty
        {kUseFlask, 50, 50, 0, 50, 50, 0},                                          // the target has fallen
        {kUseBread, 50, 50, 10, 50, 80, 1},   {kUseBread, 50, 100, 10, 50, 100, 0}, // not hungry
        {200, 50, 50, 10, 60, 50, 1},         {215, 50, 50, 10, 50, 60, 1},
    };
    for (const Case& c : cases) {
        user->stats.drink = c.drink;
        user->stats.food = c.food;
        user->stats.hits = c.hits;
        user->stats.skills.timers[3] = 0;
        CItem* item = Give(*user, c.type, 3);
        EXPECT_EQ(user->UseItemTimes(item, nullptr, 1), c.wantResult) << c.type;
        EXPECT_EQ(user->stats.drink, c.wantDrink) << c.type;
        EXPECT_EQ(user->stats.food, c.wantFood) << c.type;
        EXPECT_EQ(item->count, 3 - c.wantResult) << c.type;
        EXPECT_EQ(user->stats.skills.timers[3], c.type == 200 && c.wantResult ? 8 : 0) << c.type;
    }
}

TEST_F(ItemUseTest, ItemsAreUsedUpByCategory) {
    // A recipe scroll teaches once; a known recipe keeps the scroll.
    CItem* scroll = Give(*user, kUseScroll, 2);
    EXPECT_EQ(user->UseItemTimes(scroll, nullptr, 1), 1);
    EXPECT_TRUE(g_Alchemy.IsKnown(5));
    EXPECT_EQ(scroll->count, 1);
    EXPECT_EQ(user->UseItemTimes(scroll, nullptr, 1), 0);
    EXPECT_EQ(scroll->count, 1);

    struct Case {
        uint32_t type;
        int targetHits;
        int wantResult, wantCount, wantMana;
    };
    const Case cases[] = {
        {kUseCrystal, 10, 0, 2, 16}, // a crystal costs mana and stays
        {kUseWand, 10, 1, 1, 17},    // a spell item costs mana and one charge
        {kUseWand, 0, 0, 2, 20},     // not on the fallen
        {kUseTrinket, 10, 0, 2, 20}, // nothing to use up
    };
    for (const Case& c : cases) {
        user->stats.mana = 20;
        target->stats.hits = c.targetHits;
        CItem* item = Give(*user, c.type, 2);
        EXPECT_EQ(user->UseItemTimes(item, target.get(), 1), c.wantResult) << c.type;
        EXPECT_EQ(item->count, c.wantCount) << c.type;
        EXPECT_EQ(user->stats.mana, c.wantMana) << c.type;
    }
    // Nothing happens without an item or with an empty stack.
    CItem* empty = Give(*user, kUseBread, 0);
    user->stats.food = 10;
    EXPECT_EQ(user->UseItemTimes(empty, nullptr, 1), 0);
    EXPECT_EQ(user->UseItemTimes(nullptr, nullptr, 1), 0);
    EXPECT_EQ(user->stats.food, 10);
}

TEST_F(ItemUseTest, SeveralUsesStopWhenTheStackIsEmpty) {
    user->stats.food = 0;
    g_ItemDefs[kUseBread].nourishment = 20;
    CItem* bread = Give(*user, kUseBread, 5);
    EXPECT_EQ(user->UseItemTimes(bread, nullptr, 3), 3);
    EXPECT_EQ(user->stats.food, 60);
    EXPECT_EQ(bread->count, 2);
    EXPECT_EQ(user->UseItemTimes(bread, nullptr, 5), 2);
    EXPECT_EQ(bread->count, 0);
    EXPECT_EQ(user->stats.food, 100);
}

} // namespace
