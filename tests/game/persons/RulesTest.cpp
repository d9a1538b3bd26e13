// The rule formulas on small tables of numbers, with the run-time generator seeded.
#include "TablesFixture.h"

#include "game/core/ConsoleSwitches.h"
#include "game/core/Settings.h"
#include "game/persons/Rules.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

class RulesTest : public TablesTest {
protected:
    // The difficulty is saved when the fixture is built and restored in TearDown. TearDown also
    // resets both damage switches that some tests turn on.
    int savedDifficulty = g_GameDifficulty;
    void SetUp() override {
        TablesTest::SetUp();
        // A fixed seed makes the random draws in MissTest and ComputeDamage repeat from run to
        // run.
        plat::Srand(1);
        // Template 0 backs every CPersonRules built here. It is given all attributes 10 and level
        // 1.
        SPersonDef& d = g_PersonDefs[0];
        for (int32_t& a : d.attribute)
            a = 10;
        d.level = 1;
        for (int l = 0; l <= 20; ++l) // level L is reached at 100 L experience
            if (l < kExperienceLevels) g_ExperienceTable[static_cast<size_t>(l)] = 100 * l;
        // The rest of the table follows the same rule of 100 per level.
        for (int l = 21; l < kExperienceLevels; ++l)
            g_ExperienceTable[static_cast<size_t>(l)] = 100 * l;
    }
    void TearDown() override {
        g_GameDifficulty = savedDifficulty;
        g_BattleNoDamage = false;
        g_HeroesInvulnerable = false;
        TablesTest::TearDown();
    }
    // Puts a new item of the given type into the inventory, marks its slot and stores it in
    // equipment. It returns the item so tests can socket children into it.
    static CItem* Equip(CPersonRules& p, int slot, uint32_t type) {
        CItem* item = p.inventory.InsertNewChild(0, type, 1, 50);
        item->slot = static_cast<int16_t>(slot);
        p.equipment[slot] = item;
        return item;
    }
};

TEST_F(RulesTest, AttributeTotalsWithItemsNeedsAndTimers) {
    CPersonRules p;
    p.partySlot = 0;
    p.stats.attributeBonus[0] = 2;
    g_ItemDefs[50].attributeAdd[0] = 3; // attribute 3
    g_ItemDefs[50].attributeAdd[1] = 1; // attribute 1
    Equip(p, 2, 50);
    struct Case {
        int drink, food, timer;
        int total1, total2, total3;
    };
    // Each row gives drink, food, one skill timer (-1 for none) and the expected first three
    // totals, which are truncated. For timer 9: 13 x 1.4 = 18.2 gives 18, 10 x 1.3 gives 13, and
    // 13 x 1.1 = 14.3 gives 14.
    const Case cases[] = {
        {100, 100, -1, 13, 10, 13}, // plain: 10 + 2 + 1, 10, 10 + 3
        {15, 30, -1, 9, 7, 9},      // multipliers 0.8 - 0.1 = 0.7
        {30, 10, -1, 9, 7, 9},      // 0.9 - 0.2
        {100, 100, 8, 9, 7, 13},    // -0.3 on attributes 1 and 2
        {100, 100, 9, 18, 13, 14},  // +0.4, +0.3, +0.1
        {100, 100, 3, 15, 10, 11},  // after the multipliers: +2 and -2
    };
    for (const Case& c : cases) {
        p.stats.drink = c.drink;
        p.stats.food = c.food;
        p.stats.skills.Init();
        // Every row starts from freshly initialised skills with at most one timer set, so effects
        // do not carry over between rows.
        if (c.timer >= 0) p.stats.skills.timers[c.timer] = 1;
        p.RecomputeStats();
        EXPECT_EQ(p.stats.attributeTotal[0], c.total1) << c.drink << " " << c.food << " " << c.timer;
        EXPECT_EQ(p.stats.attributeTotal[1], c.total2) << c.drink << " " << c.food << " " << c.timer;
        EXPECT_EQ(p.stats.attributeTotal[2], c.total3) << c.drink << " " << c.food << " " << c.timer;
    }
    // Hunger and thirst only weaken party members.
    CPersonRules townsman;
    townsman.stats.drink = townsman.stats.food = 0;
    townsman.RecomputeStats();
    // A person left outside the party keeps 10 even with drink and food at 0.
    EXPECT_EQ(townsman.stats.attributeTotal[0], 10);
}

TEST_F(RulesTest, ProfessionLevelsStayWithinTheModifierRows) {
    CPersonRules p;
    // The modifier rows hold 20 levels per profession, indexed by profession x 20 + level. Here
    // level 19 of profession 1 adds 5 to the first attribute and level 3 adds 1.
    g_ProfessionModifiers[kModAttribute1][1 * 20 + 19] = 5;
    g_ProfessionModifiers[kModAttribute1][1 * 20 + 3] = 1;
    struct Case {
        uint8_t own, base;
        int total1;
    };
    // The level is own plus template: 1 + 2 = 3 adds 1. 15 + 10 = 25 and 200 + 100 both stop at
    // the row's last level, 19, and add 5, so the sum never reads into the next profession's row.
    const Case cases[] = {{0, 0, 10}, {1, 2, 11}, {15, 10, 15}, {200, 100, 15}};
    for (const Case& c : cases) {
        p.stats.professionLevels[1] = c.own;
        g_PersonDefs[0].professionLevel[1] = c.base;
        p.RecomputeStats();
        EXPECT_EQ(p.stats.attributeTotal[0], c.total1) << int(c.own) << " + " << int(c.base);
    }
    p.templateIndex = -1;
    // Without a template the profession level is 0.
    EXPECT_EQ(p.ProfessionLevel(1), 0);
}

TEST_F(RulesTest, MaximumHitsAndMana) {
    CPersonRules p;
    g_PersonDefs[0].attribute[3] = 2;
    p.RecomputeStats();
    EXPECT_EQ(p.stats.maxHits, 10);
    EXPECT_EQ(p.stats.hits, 10); // the first recompute lowers the constructed 100000

    g_PersonDefs[0].attribute[3] = 10;
    g_ItemDefs[51].hitsAdd = 10;
    g_ItemDefs[51].hitsPercent = 50;
    g_ItemDefs[51].manaAdd = 100;
    Equip(p, 3, 51);
    p.RecomputeStats();
    EXPECT_EQ(p.ComputeMaxHits(), 75); // (40 + 10) x 150 %
    EXPECT_EQ(p.ComputeMaxMana(), 0);  // no level in profession 0: no mana whatever the items give
    g_PersonDefs[0].professionLevel[0] = 1;
    g_ProfessionModifiers[kModMaxManaAdd][1] = 4;
    g_ProfessionModifiers[kModMaxManaPercent][1] = 100;
    EXPECT_EQ(p.ComputeMaxMana(), 240); // (100 + 4 + 2 x 10 - 4) x 200 %

    p.enemySide = true;
    // The expected values fit difficulty factors of 0.7, 1.0 and 1.35. Adding 0.2 gives 0.9 x 75 =
    // 67.5, 1.2 x 75 = 90 and 1.55 x 75 = 116.25, which truncate to 67, 90 and 116.
    for (auto [difficulty, hits] : {std::pair{0, 67}, {1, 90}, {2, 116}}) {
        g_GameDifficulty = difficulty;
        EXPECT_EQ(p.ComputeMaxHits(), hits) << difficulty; // trunc((factor + 0.2) x 75)
    }
}

TEST_F(RulesTest, AttackRecordsAndFactors) {
    CPersonRules hero;
    hero.partySlot = 0;
    hero.stats.attributeTotal[0] = 3, hero.stats.attributeTotal[1] = 4, hero.stats.attributeTotal[2] = 5;
    EXPECT_FLOAT_EQ(hero.stats.AttackFactor(0), 32.0f);
    EXPECT_FLOAT_EQ(hero.stats.AttackFactor(1), 35.0f);
    EXPECT_FLOAT_EQ(hero.stats.AttackFactor(2), 47.0f);
    // A kind past the known ones gives a factor of 1.
    EXPECT_FLOAT_EQ(hero.stats.AttackFactor(7), 1.0f);

    // Item 27's kind 0 share is set to 100. The call below, made with nothing in the main hand,
    // reports exactly that share.
    g_ItemDefs[27].damagePercent[0] = 100;
    g_ItemDefs[40].category = 8, g_ItemDefs[40].minValue = 3, g_ItemDefs[40].maxValue = 6;
    g_ItemDefs[40].damagePercent[2] = 0x10032; // only the low 16 bits count: 50
    g_ItemDefs[9].category = 17, g_ItemDefs[9].minValue = 7, g_ItemDefs[9].maxValue = 9;
    CItem punch(40), spell(9);
    SAttackInfo r;
    hero.GetAttackInfo(&punch, r);
    EXPECT_FLOAT_EQ(r.minimum, 2.0f);
    EXPECT_EQ(r.kindPercent[0], 100);
    // Once the item is equipped, its own table decides: a maximum of 6 and a kind 2 share of 50.
    Equip(hero, kMainHandSlot, 40);
    hero.GetAttackInfo(&punch, r);
    EXPECT_FLOAT_EQ(r.maximum, 6.0f);
    EXPECT_EQ(r.kindPercent[2], 50);
    // The spell, with category 17, takes its minimum of 7 from its table and the kind 2 factor of
    // 47.
    hero.GetAttackInfo(&spell, r);
    EXPECT_FLOAT_EQ(r.minimum, 7.0f);
    EXPECT_FLOAT_EQ(r.factor, 47.0f);

    // The bandit is not in the party, so its range comes from the template's attack fields.
    CPersonRules bandit;
    g_PersonDefs[0].attackMin = 1;
    g_PersonDefs[0].attackMax = 0; // a maximum of 0 counts as 2
    SAttackInfo b;
    bandit.GetAttackInfo(&punch, b);
    EXPECT_FLOAT_EQ(b.minimum, 1.0f);
    EXPECT_FLOAT_EQ(b.maximum, 2.0f);
    SAttackInfo none;
    // With no item at all the factor is 0.
    bandit.GetAttackInfo(nullptr, none);
    EXPECT_FLOAT_EQ(none.factor, 0.0f);
}

// Only the crystals that act count, socket pair by socket pair: a modifier crystal (socket mode 1) acts
// only as its partner's attachment, sockets 38 and 39 and indexes beyond the table are never looked at.
TEST_F(RulesTest, SocketedCrystalsCountByTheirPairs) {
    constexpr uint32_t kWorn = 60, kActive = 70, kModifier = 71, kWisdom = 366;
    g_PersonDefs[0].attribute[3] = 10; // 40 hit points before the items
    g_PersonDefs[0].attribute[2] = 10;
    g_PersonDefs[0].professionLevel[0] = 1;
    for (uint32_t t : {kActive, kModifier, kWisdom})
        g_ItemDefs[t].category = itemcat::kCrystal;
    g_ItemDefs[kActive].hitsAdd = 10;
    g_ItemDefs[kActive].manaAdd = 4;
    g_ItemDefs[kModifier].socketMode = 1;
    g_ItemDefs[kModifier].hitsAdd = 100;
    g_ItemDefs[kModifier].manaAdd = 100;
    g_ItemDefs[kWisdom].experiencePercent = 50;
    struct Crystal {
        uint32_t type;
        int socket;
    };
    struct Case {
        const char* what;
        int links;
        std::vector<Crystal> crystals;
        int maxHits, maxMana, pending; // pending experience for 100 points
        int attachedTo;                // index of the crystal that carries the other as attachment, -1 none
    };
    // Hits and mana start at 40 and 16. Each acting crystal adds 10 and 4, so one gives 50 and 20
    // and two give 60 and 24. A modifier's own 100 and 100 never count, whether it is alone,
    // attached or paired with another modifier.
    const Case cases[] = {
        {"one that acts", 0, {{kActive, 0}}, 50, 20, 100, -1},
        {"a modifier alone", 0, {{kModifier, 0}}, 40, 16, 100, -1},
        {"a linked pair", 0, {{kActive, 0}, {kModifier, 1}}, 50, 20, 100, 0},
        {"a linked pair, modifier first", 0, {{kModifier, 0}, {kActive, 1}}, 50, 20, 100, 1},
        {"an unlinked pair", 0, {{kActive, 2}, {kModifier, 3}}, 50, 20, 100, -1},
        {"the same pair linked", 1, {{kActive, 2}, {kModifier, 3}}, 50, 20, 100, 0},
        {"two that act", 0, {{kActive, 4}, {kActive, 5}}, 60, 24, 100, -1},
        {"two modifiers", 5, {{kModifier, 0}, {kModifier, 1}}, 40, 16, 100, -1},
        {"socket 38", 19, {{kActive, 38}}, 40, 16, 100, -1},
        {"beyond the table", 0, {{kActive, 40}}, 40, 16, 100, -1},
        {"experience", 0, {{kWisdom, 0}}, 40, 16, 150, -1},
        {"experience beside a modifier", 0, {{kWisdom, 0}, {kModifier, 1}}, 40, 16, 150, 0},
        {"experience in socket 39", 19, {{kWisdom, 39}}, 40, 16, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPersonRules p;
        // socketLinks is set on the worn item's type before each row's item is equipped, so the
        // links apply to that row only.
        g_ItemDefs[kWorn].socketLinks = static_cast<uint8_t>(c.links);
        CItem* worn = Equip(p, 2, kWorn);
        std::vector<CItem*> placed;
        for (const Crystal& k : c.crystals) {
            placed.push_back(worn->InsertNewChild(0, k.type, 1, 50));
            // The crystal's slot is its socket number.
            placed.back()->slot = static_cast<int16_t>(k.socket);
        }
        p.RecomputeStats();
        EXPECT_EQ(p.stats.maxHits, c.maxHits);
        EXPECT_EQ(p.stats.maxMana, c.maxMana);
        // 100 points with the wisdom crystal's 50 % added become 150. That happens only when the
        // crystal counts.
        p.SetPendingExperience(100);
        EXPECT_EQ(p.pendingExperience, c.pending);
        for (size_t i = 0; i < placed.size(); ++i) {
            // The crystal named by attachedTo must carry its partner, the other of the two, and
            // every other crystal must carry nothing.
            const CItem* expected = c.attachedTo == int(i) ? placed[1 - i] : nullptr;
            EXPECT_EQ(placed[i]->attachment, expected) << i;
        }
    }
}

// The ammunition is asked when a formula runs: none adds nothing (not item type 0's values), and a person
// who joined the party counts its own ammunition slot from then on, not its template's.
TEST_F(RulesTest, AmmunitionCountsWhenItIsInUse) {
    constexpr uint32_t kBow = 150, kArrows = 588, kBolts = 589;
    g_ItemDefs[0].minValue = g_ItemDefs[0].maxValue = 1000; // would show if "none" were read as type 0
    g_ItemDefs[0].criticalChance = 1000;
    g_ItemDefs[kBow].category = itemcat::kRanged;
    g_ItemDefs[kBow].minValue = 4;
    g_ItemDefs[kBow].maxValue = 8;
    g_ItemDefs[kArrows].category = g_ItemDefs[kBolts].category = itemcat::kAmmunition;
    g_ItemDefs[kArrows].minValue = 1;
    g_ItemDefs[kArrows].maxValue = 2;
    g_ItemDefs[kArrows].criticalChance = 3;
    g_ItemDefs[kBolts].criticalChance = 7;
    SPersonDef& def = g_PersonDefs[0];
    def.criticalChance = 5;
    def.criticalBonus = 0.0f;
    def.defaultItem1 = kBolts; // the template shoots bolts
    def.defaultItem2 = kBow;
    struct Case {
        const char* what;
        bool party, arrows, bowInHand;
        int ammo;
        float minimum, maximum; // with the bow in hand
        int chance;
    };
    // The chance adds the template's 5 to the ammunition's: 5 + 7 = 12 with bolts, 5 + 3 = 8 with
    // arrows, and 5 with none. With the bow, the arrows add their 1 to 2: 4 + 1 = 5 and 8 + 2 =
    // 10.
    const Case cases[] = {
        {"outside the party: the template's bolts", false, false, false, int(kBolts), 0, 0, 12},
        {"joined, nothing in the ammunition slot", true, false, false, 0, 0, 0, 5},
        {"joined, arrows in the slot", true, true, false, int(kArrows), 0, 0, 8},
        {"a bow and no ammunition", true, false, true, 0, 4, 8, 0},
        {"a bow and arrows", true, true, true, int(kArrows), 5, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPersonRules p;
        // Everybody starts outside the party; the join comes later, as in the game.
        EXPECT_EQ(p.GetAmmoType(), int(kBolts));
        // From here on GetAmmoType reads the ammunition slot instead of the template's
        // defaultItem1.
        if (c.party) p.partySlot = 0;
        if (c.arrows) Equip(p, kAmmoSlot, kArrows);
        if (c.bowInHand) Equip(p, kMainHandSlot, kBow);
        EXPECT_EQ(p.GetAmmoType(), c.ammo);
        if (c.bowInHand) {
            SAttackInfo r;
            p.GetAttackInfo(p.equipment[kMainHandSlot], r);
            EXPECT_FLOAT_EQ(r.minimum, c.minimum);
            EXPECT_FLOAT_EQ(r.maximum, c.maximum);
        } else {
            // The critical chance is checked only in rows without the bow.
            int chance = 0;
            float bonus = 0.0f;
            p.GetWeaponCritical(chance, bonus);
            EXPECT_EQ(chance, c.chance);
        }
    }
}

TEST_F(RulesTest, MissTestIsDefinedForEveryAttacker) {
    CPersonRules a, t;
    g_ItemDefs[34].category = 34;
    g_ItemDefs[34].weaponClass = 2;
    g_ItemDefs[35].category = 34;
    g_ItemDefs[35].weaponClass = 0;
    CItem spell(34), sword(35);
    // Timer 2 is set here and cleared again further down, before the ratio checks.
    a.stats.skills.timers[2] = 3;
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(a.MissTest(&spell, &t)); // class 2 never misses
    // A missing target, or a missing weapon, always counts as a miss.
    EXPECT_TRUE(a.MissTest(&sword, nullptr));
    EXPECT_TRUE(a.MissTest(nullptr, &t));
    a.stats.skills.timers[2] = 0;
    a.stats.attributeTotal[1] = 0;
    EXPECT_TRUE(a.MissTest(&sword, &t)); // no attacker value: the ratio has no meaning

    // Equal values: a threshold of 10, so about one blow in ten misses.
    a.stats.attributeTotal[1] = t.stats.attributeTotal[1] = 20;
    int misses = 0;
    for (int i = 0; i < 2000; ++i)
        misses += a.MissTest(&sword, &t) ? 1 : 0;
    // The bounds of 120 and 280 sit around the expected 200 of 2000, leaving room for the random
    // draws.
    EXPECT_GT(misses, 120);
    EXPECT_LT(misses, 280);
}

TEST_F(RulesTest, DamageThroughDefences) {
    CPersonRules hero, target;
    hero.partySlot = 0;
    // Hero and target share template 0, so every defence kind is 100.
    for (int i = 0; i < 7; ++i)
        g_PersonDefs[0].defence[i] = 100;
    SAttackInfo r;
    r.minimum = 4.0f, r.maximum = 8.0f, r.factor = 101.0f;
    r.kindPercent[0] = 60, r.kindPercent[3] = 40;
    for (int i = 0; i < 500; ++i) {
        // Over 500 draws every result stays within 4.1 to 9.1. The recorded low and high for a
        // party member stay at the unscaled 4 and 8.
        const float d = hero.ComputeDamage(r, &target);
        EXPECT_GE(d, 4.1f - 1e-4f);
        EXPECT_LE(d, 9.1f + 1e-4f);
    }
    EXPECT_FLOAT_EQ(g_LastDamageLow, 4.0f);
    EXPECT_FLOAT_EQ(g_LastDamageHigh, 8.0f);
    // Without a target there is no damage.
    EXPECT_EQ(hero.ComputeDamage(r, nullptr), 0.0f);

    // Defences of 0 or less count as 100; items add their table values.
    g_PersonDefs[0].defence[1] = -5;
    g_ItemDefs[60].tableValue[0] = 5;
    Equip(target, 4, 60);
    int d[7];
    target.GetDefences(d);
    // Kind 0 is 100 plus the item's 5. Kind 1's -5 is read as 100.
    EXPECT_EQ(d[0], 105);
    EXPECT_EQ(d[1], 100);

    // An enemy's blows scale with the difficulty.
    CPersonRules enemy;
    g_GameDifficulty = 2;
    enemy.ComputeDamage(r, &hero);
    EXPECT_FLOAT_EQ(g_LastDamageHigh, 8.0f * 1.35f);
}

TEST_F(RulesTest, DamageShieldsProtectionAndHealing) {
    g_ItemDefs[332].maxValue = 50;
    CPersonRules p;
    p.stats.hits = p.stats.maxHits = 100;
    p.stats.skills.timers[20] = 2;
    p.stats.skills.timers[18] = 2;
    p.stats.skills.timers[10] = 1;
    p.stats.skills.shieldCapacity = 6;
    p.ApplyDamage(20); // half would be absorbed; the capacity takes only 6
    // The absorbed half of 20 is limited by the capacity of 6. So 14 points get through: 100 - 14
    // = 86.
    EXPECT_EQ(p.stats.hits, 86);
    // The hit ends the timers 18, 20 and 10.
    EXPECT_EQ(p.stats.skills.timers[18], 0);
    EXPECT_EQ(p.stats.skills.timers[20], 0);
    EXPECT_EQ(p.stats.skills.timers[10], 0);
    p.ApplyDamage(500);
    // The hits stop at 0 rather than going negative.
    EXPECT_EQ(p.stats.hits, 0);

    p.Heal(30);
    EXPECT_EQ(p.stats.hits, 30);
    p.Heal(1000);
    // Healing stops at maxHits.
    EXPECT_EQ(p.stats.hits, 100);

    g_HeroesInvulnerable = true;
    p.partySlot = 0;
    p.ApplyDamage(50);
    // With heroes invulnerable, a party member loses only 1 point from a 50-point hit.
    EXPECT_EQ(p.stats.hits, 99);
    g_BattleNoDamage = true;
    // With the no-damage switch also on, even that one point is kept.
    p.ApplyDamage(50);
    EXPECT_EQ(p.stats.hits, 99);
}

TEST_F(RulesTest, ActionPointsAndManaCosts) {
    g_ItemDefs[70].actionCost = 2;
    g_ItemDefs[70].manaCost = 5;
    CItem item(70);
    CPersonRules p;
    EXPECT_EQ(p.ActionPointCost(&item), 2);
    p.stats.skills.timers[14] = 1;
    // Timer 14 lowers the cost of 2 to 1.
    EXPECT_EQ(p.ActionPointCost(&item), 1);
    p.stats.skills.timers[14] = 0;
    p.stats.skills.timers[15] = 1;
    // With timer 15 the spend returns 3 and leaves 1 action point.
    EXPECT_EQ(p.SpendActionPoints(&item), 3);
    EXPECT_EQ(p.stats.actionPoints, 1);
    // A second spend with too few points leaves 0, not a negative count.
    p.SpendActionPoints(&item);
    EXPECT_EQ(p.stats.actionPoints, 0);
    // Adding 50 stops at 10.
    p.AddActionPoints(50);
    EXPECT_EQ(p.stats.actionPoints, 10);
    EXPECT_EQ(p.ActionPointCost(nullptr), 0);
    EXPECT_EQ(p.ManaCost(&item), 5);
    p.appearState = 2;
    // With appearState 2 the mana cost is 0.
    EXPECT_EQ(p.ManaCost(&item), 0);
}

TEST_F(RulesTest, ExperienceAndLevels) {
    CPersonRules p;
    // The fourth attribute is set so that maxHits has a value to refill to on a level-up.
    p.stats.attributeTotal[3] = 10;
    EXPECT_EQ(p.Level(), 1);
    // The span is the gap between the thresholds of this level and the next: 100 - 0.
    EXPECT_EQ(p.ExperienceSpan(), 100);
    EXPECT_FALSE(p.AddExperience(99));
    EXPECT_FLOAT_EQ(p.ExperienceProgress(), 99.0f);
    // The level-up takes the span off, so 99 + 1 - 100 leaves 0 experience and gives 5 free
    // points.
    EXPECT_TRUE(p.AddExperience(1));
    EXPECT_EQ(p.Level(), 2);
    EXPECT_EQ(p.stats.experience, 0);
    EXPECT_EQ(p.stats.freePoints, 5);
    EXPECT_EQ(p.stats.hits, p.stats.maxHits); // a level-up refills
    EXPECT_TRUE(p.AddExperience(250));        // two more levels and 50 points
    EXPECT_EQ(p.Level(), 4);
    EXPECT_EQ(p.stats.experience, 50);
    // Experience stops at 0.
    p.AddExperience(-500);
    EXPECT_EQ(p.stats.experience, 0);
    EXPECT_EQ(p.Level(), 4); // levels are never lost

    // Past the table's end, or with no table read, no level is gained and nothing divides by zero.
    p.stats.gainedLevels = kExperienceLevels;
    EXPECT_EQ(p.ExperienceSpan(), 0);
    EXPECT_FALSE(p.AddExperience(1000));
    EXPECT_FLOAT_EQ(p.ExperienceProgress(), 0.0f);
    // With an all-zero table a fresh person gains no level and simply keeps the 10 points.
    g_ExperienceTable.fill(0);
    CPersonRules fresh;
    EXPECT_FALSE(fresh.AddExperience(10));
    EXPECT_EQ(fresh.Level(), 1);
    EXPECT_EQ(fresh.stats.experience, 10);
}

TEST_F(RulesTest, PendingExperienceCountsInPointByPoint) {
    CPersonRules p;
    g_ItemDefs[80].experiencePercent = 50;
    Equip(p, 1, 80);
    // The item's 50 % raises 100 pending points to 150.
    p.SetPendingExperience(100);
    EXPECT_EQ(p.pendingExperience, 150);
    // The counter is static because the hook is a plain function pointer, and a capturing lambda
    // cannot convert to one.
    static int effects = 0;
    effects = 0;
    g_pfnStartPersonEffect = [](const CPersonRules&, int effect) { effects += effect == 31 ? 1 : 0; };
    int ticks = 0;
    while (!p.TickPendingExperience())
        ++ticks;
    g_pfnStartPersonEffect = nullptr;
    // Each tick moves one point. 149 ticks return false and the 150th returns true; 100 points
    // bring one level-up and leave 50.
    EXPECT_EQ(ticks, 149);
    EXPECT_EQ(p.levelUps, 1);
    EXPECT_EQ(effects, 1);
    EXPECT_EQ(p.stats.experience, 50);
    // Negative pending points count down the same way. The first of two ticks returns false and
    // the second returns true, taking 50 to 48.
    p.SetPendingExperience(-2);
    EXPECT_FALSE(p.TickPendingExperience());
    EXPECT_TRUE(p.TickPendingExperience());
    EXPECT_EQ(p.stats.experience, 48);
}

TEST_F(RulesTest, LoadClassesAndWalkingSpeed) {
    CPersonRules p;
    p.partySlot = 0;
    p.stats.attributeTotal[0] = 50; // limit 60
    g_ItemDefs[90].weight = 1.0f;
    struct Case {
        int count, loadClass;
        float speed;
    };
    // Load is count x weight 1. Up to 36 (0.6 of the limit of 60) is class 0, 37 to 51 class 1, 52
    // to 60 class 2, and above 60 class 3, where the speed is 0.
    const Case cases[] = {{36, 0, 6.5f},         {37, 1, 6.5f * 0.85f}, {51, 1, 6.5f * 0.85f},
                          {52, 2, 6.5f * 0.65f}, {60, 2, 6.5f * 0.65f}, {61, 3, 0.0f}};
    CItem* stack = p.inventory.InsertNewChild(0, 90, 1, 50);
    for (const Case& c : cases) {
        stack->count = static_cast<int16_t>(c.count);
        EXPECT_EQ(p.LoadClass(), c.loadClass) << c.count;
        EXPECT_FLOAT_EQ(p.WalkSpeed(), c.speed) << c.count;
    }
    EXPECT_FLOAT_EQ(p.LoadLimit(0), 36.0f);
    EXPECT_FLOAT_EQ(p.LoadLimit(9), 0.59f * 60.0f);

    CPersonRules light;
    light.partySlot = 1;
    light.stats.attributeTotal[0] = 50;
    CPersonRules outsider;
    std::vector<CPersonRules*> party{&p, &light, &outsider};
    // The party is judged by its heaviest member: p is at class 3, so the party gets speed 0 and
    // class 3.
    EXPECT_FLOAT_EQ(PartyWalkSpeed(party), 0.0f);
    EXPECT_EQ(PartyLoadClass(party), 3);
    // An empty party walks at the base speed of 6.5.
    EXPECT_FLOAT_EQ(PartyWalkSpeed({}), 6.5f);
    EXPECT_EQ(FirstPartyMemberWithFreePoints(party), nullptr);
    light.stats.freePoints = 5;
    // The first member found with free points is returned, and nullptr when there is none.
    EXPECT_EQ(FirstPartyMemberWithFreePoints(party), &light);
}

TEST(RulesSort, DescendingAndStable) {
    int values[7] = {3, 9, 3, 1, 9, 0, 5}, indexes[7];
    // Sorts the values in place, highest first, and records each value's original index. Equal
    // values keep their order, so the 9s come from indexes 1 then 4 and the 3s from 0 then 2.
    SortDescendingWithIndex(values, indexes);
    const int sortedValues[7] = {9, 9, 5, 3, 3, 1, 0}, sortedIndexes[7] = {1, 4, 6, 0, 2, 3, 5};
    EXPECT_TRUE(std::equal(values, values + 7, sortedValues));
    EXPECT_TRUE(std::equal(indexes, indexes + 7, sortedIndexes));
}

} // namespace
