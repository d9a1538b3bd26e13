/*
 * Checks how the battle picks targets and how the computer chooses its action. It also checks the
 * approach point, the frame-by-frame fight sequence, summoning and the highlight, all with bare
 * fighters from the battle-outcome fixture. BattleTargetsTest builds a fixed cast on both sides
 * and asks BuildTargetList about each flag set through a throwaway item type, and BattleChoiceTest
 * adds moves to that cast and runs ChooseAIAction. BattleSequenceTest puts the battle into
 * BATTLE_HANDLEFIGHT at FIGHT_INIT and steps UpdateFight until the state leaves it, ending the
 * attacker's action by hand. Every fixture relies on the base fixture resetting the global battle
 * around each test.
 */
#include "game/battle/BattleOutcomeFixture.h"

#include "game/persons/AnimSet.h"

#include <cmath>
#include <string>
#include <vector>

using namespace battleoutcome;

namespace {

// Flags of the target list.
constexpr int32_t kOpp = 1, kOwn = 2, kBoth = 4, kFront = 16, kFallen = 64, kAnyHits = 128;

// The user and its dead ally stand on one side. On the other side are a front-line hero, a dead
// person, a companion with the AI battle flag and a bystander without it.
class BattleTargetsTest : public BattleOutcomeTest {
protected:
    void SetUp() override {
        BattleOutcomeTest::SetUp();
        // Fighter(id, enemy, hits): the user stands on the enemy side, so for it kOpp selects the
        // non-enemy persons and kOwn the enemy side.
        user = Fighter(30, true, 50);
        ally = Fighter(31, true, 0);
        hero = Fighter(0, false, 40);
        fallen = Fighter(1, false, 0);
        companion = Fighter(40, false, 20);
        // This flag is the only setting that separates the companion from the bystander, and the
        // bystander appears in no expected list below.
        companion->ai.battleFlag = true;
        bystander = Fighter(41, false, 20);
        // battleMark 1 puts the hero in the front line; the companion keeps mark 0, so kOpp |
        // kFront yields the hero alone.
        hero->battleMark = 1;
    }
    // Redefines item type 300 with the given category, flags and weapon class, then builds the
    // list for a new item of that type. The returned copy keeps BuildTargetList's order, which the
    // tests compare exactly.
    std::vector<CPerson*> Targets(int32_t flags, int category = 1, int16_t weaponClass = 0) {
        ItemType(300, category, flags, weaponClass);
        CItem item(300);
        g_Battle.BuildTargetList(&item, user);
        return g_Battle.targets;
    }
    CPerson *user = nullptr, *ally = nullptr, *hero = nullptr, *fallen = nullptr, *companion = nullptr,
            *bystander = nullptr;
};

TEST_F(BattleTargetsTest, FlagsChooseSidesFrontLineAndHitPoints) {
    struct Case {
        int32_t flags;
        std::vector<CPerson*> expected;
    };
    // Within a side the expected order is the fixture's creation order, with the opposite side
    // first. For example, kBoth | kAnyHits gives hero, fallen, companion, then user, ally.
    const std::vector<Case> cases = {
        {0, {}},                                                   // no flag: nobody
        {kOpp, {hero, companion}},                                 // the other side, living, no bystander
        {kOwn, {user}},                                            // own side: the dead ally is left out
        {kBoth, {hero, companion, user}},                          // other side first
        {kOpp | kOwn, {hero, companion, user}},                    // the same as both
        {kOpp | kFront, {hero}},                                   // front line only
        {kOpp | kFallen, {fallen}},                                // revival: only the fallen
        {kBoth | kAnyHits, {hero, fallen, companion, user, ally}}, // living and fallen alike
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Targets(c.flags), c.expected) << "flags " << c.flags;
    }
    // No item or no user: an empty list.
    g_Battle.BuildTargetList(nullptr, user);
    EXPECT_TRUE(g_Battle.targets.empty());
}

TEST_F(BattleTargetsTest, TauntingPersonsDrawTheTauntBoundAttacks) {
    // With the companion's timer 23 above zero, category 34 with weapon class 0 narrows the list
    // to the taunting persons, so the 40-hit hero drops out.
    companion->stats.skills.timers[23] = 2;
    EXPECT_EQ(Targets(kOpp, 34, 0), std::vector<CPerson*>{companion});
    // Two taunting persons are both valid targets.
    hero->stats.skills.timers[23] = 1;
    EXPECT_EQ(Targets(kOpp, 34, 0), (std::vector<CPerson*>{hero, companion}));
    // Other categories, and category 34 with a weapon class, ignore the taunt.
    EXPECT_EQ(Targets(kOpp, 18, 0).size(), 2u);
    // Cleared so that the weapon-class case below runs with only the companion taunting.
    hero->stats.skills.timers[23] = 0;
    EXPECT_EQ(Targets(kOpp, 34, 1), (std::vector<CPerson*>{hero, companion}));
}

TEST_F(BattleTargetsTest, WeakestPrefersCastersThenShootersAndStrongestNeedsHits) {
    ItemType(600, 18, 0); // a casting item
    ItemType(601, 9, 0);  // a bow
    const auto arm = [](CPerson* p, uint32_t type) {
        CItem* item = p->inventory.InsertNewChild(0, type, 1, 50);
        item->slot = kMainHandSlot;
        p->equipment[kMainHandSlot] = item;
    };
    CPerson* weakling = Fighter(50, false, 5);
    CPerson* caster = Fighter(51, false, 30);
    CPerson* shooter = Fighter(52, false, 25);
    CPerson* shooter2 = Fighter(53, false, 25);
    CPerson* summonedCaster = Fighter(54, false, 1);
    arm(caster, 600);
    arm(summonedCaster, 600);
    // appearState 2 makes this 1-hit caster summoned; the cases below show it is not counted among
    // the casters.
    summonedCaster->appearState = 2;
    arm(shooter, 601);
    arm(shooter2, 601);
    auto& t = g_Battle.targets;
    t = {weakling, summonedCaster, shooter, shooter2, caster};
    // Casters come first even with the most hits: the 30-hit caster beats the 1-hit summoned
    // caster, the 5-hit weakling and both shooters.
    EXPECT_EQ(g_Battle.PickWeakestTarget(), caster);
    t = {weakling, shooter2, shooter, summonedCaster};
    // Without a counted caster, the shooters come next; both have 25 hits, and shooter2 wins by
    // being listed first.
    EXPECT_EQ(g_Battle.PickWeakestTarget(), shooter2); // ties keep the earlier one
    t = {caster, weakling, summonedCaster};
    // Erasing the caster leaves the weakling (5 hits) and the summoned caster (1 hit), neither a
    // counted caster nor a shooter, so the fewest hits decide.
    t.erase(t.begin());
    EXPECT_EQ(g_Battle.PickWeakestTarget(), summonedCaster); // neither class: the fewest hits of all
    t.clear();
    EXPECT_EQ(g_Battle.PickWeakestTarget(), nullptr);

    // The shooters tie at 25 hits and the first listed is returned; the 5-hit weakling loses.
    t = {shooter, shooter2, weakling};
    EXPECT_EQ(g_Battle.PickStrongestTarget(), shooter);
    // A list holding only a 0-hit person yields nullptr, so the strongest pick needs hits above
    // zero.
    t = {fallen};
    EXPECT_EQ(g_Battle.PickStrongestTarget(), nullptr);
}

// ---- the computer's choice

class BattleChoiceTest : public BattleTargetsTest {
protected:
    void SetUp() override {
        BattleTargetsTest::SetUp();
        user->battleMark = 1; // front line: plain moves
        g_Battle.attacker = user;
        // Raised above the hero's 40 so that the weakest and strongest picks differ: the hero for
        // 300, the companion for 308.
        companion->stats.hits = 60;
    }
    // The attacker's only combat move.
    void OnlyMove(int32_t type, int16_t weight = 100) {
        // Each call appends a move keyed by the item type. Tests that need a single move clear the
        // list first, and two calls give two candidates with their weights.
        SCombatMove move;
        move.key = static_cast<int16_t>(type);
        move.weight = weight;
        user->animSet.moves.push_back(move);
    }
};

TEST_F(BattleChoiceTest, ItemTypesPickTheirTargets) {
    struct Case {
        int32_t type;
        int32_t flags;
        CPerson* expected;
    };
    // hero 40 hits, companion 60; the attacker 50 of 100, its dead ally left out.
    const std::vector<Case> cases = {
        {300, kOpp, hero},      // attacks on the weakest
        {308, kOpp, companion}, // the strongest
        {294, kOwn, user},      // healing: the attacker itself is hurt (50 of 100)
    };
    // The moves are cleared and the target reset for every case, so nothing left from the previous
    // case can pass as the expected result.
    for (const Case& c : cases) {
        user->animSet.moves.clear();
        OnlyMove(c.type);
        // The target flags sit on the item type, not on the move, so the type is redefined per
        // case.
        ItemType(c.type, 1, c.flags);
        g_Battle.target = nullptr;
        g_Battle.ChooseAIAction();
        ASSERT_TRUE(g_Battle.commandItem) << c.type;
        EXPECT_EQ(g_Battle.commandItem->type, static_cast<uint32_t>(c.type));
        EXPECT_EQ(g_Battle.target, c.expected) << "type " << c.type;
    }
}

TEST_F(BattleChoiceTest, HealingOnlyWhenTheWeakestIsHurt) {
    OnlyMove(294);
    ItemType(294, 1, kOwn);
    user->stats.hits = 100; // the only own-side target is unhurt
    // Preset to a non-null target so the test sees ChooseAIAction clear it when the only own-side
    // target is at full hits.
    g_Battle.target = hero;
    g_Battle.ChooseAIAction();
    EXPECT_EQ(g_Battle.target, nullptr);
    EXPECT_EQ(g_Battle.commandItem, nullptr);
}

TEST_F(BattleChoiceTest, DefendClearsTheTargetAndEmptyListsTryAgain) {
    OnlyMove(486);
    ItemType(486, 1, kOpp);
    // Preset so the test shows that choosing 486 clears the target, even though its kOpp flag
    // would find opponents.
    g_Battle.target = hero;
    g_Battle.ChooseAIAction();
    ASSERT_TRUE(g_Battle.commandItem);
    EXPECT_EQ(g_Battle.commandItem->type, 486u);
    EXPECT_EQ(g_Battle.target, nullptr);

    // An item with no target flags finds nobody in any of the tries.
    user->animSet.moves.clear();
    OnlyMove(300);
    ItemType(300, 1, 0);
    // The preset hero must be cleared once every try has found an empty list.
    g_Battle.target = hero;
    g_Battle.ChooseAIAction();
    EXPECT_EQ(g_Battle.target, nullptr);
}

TEST_F(BattleChoiceTest, BackRowPrefersRangedMovesAndLastingEffectsSkipCarriers) {
    ItemType(500, 34, kOpp, 0); // melee
    ItemType(501, 34, kOpp, 1); // ranged
    // Weights 100 against 1: the test expects the heavier melee move while the attacker stands in
    // the front line.
    OnlyMove(500, 100);
    OnlyMove(501, 1);
    g_Battle.ChooseAIAction();
    EXPECT_EQ(g_Battle.commandItem->type, 500u); // front line: the heavy melee move
    // battleMark 0 puts the attacker in the back row. There category 34 moves with weapon class 0
    // are left out, so the weight-1 ranged move is chosen.
    user->battleMark = 0;
    g_Battle.ChooseAIAction();
    EXPECT_EQ(g_Battle.commandItem->type, 501u); // back row: melee moves are left out

    user->animSet.moves.clear();
    OnlyMove(319);
    ItemType(319, 19, kOpp);
    hero->stats.skills.timers[10] = 2; // already stunned
    // Repeated five times so that a chance pick cannot pass: item 319 of category 19 never chooses
    // the hero, whose timer 10 is already set.
    for (int i = 0; i < 5; ++i) {
        g_Battle.ChooseAIAction();
        EXPECT_EQ(g_Battle.target, companion);
    }
    // With both opponents carrying timer 10, no target is left and the chosen target is nullptr.
    companion->stats.skills.timers[10] = 1;
    g_Battle.ChooseAIAction();
    EXPECT_EQ(g_Battle.target, nullptr);
}

TEST_F(BattleChoiceTest, SlowMonsterCyclesItsMoveTypes) {
    // Template 130 gives the cycling the test name refers to; the cycle starts from the
    // slowMonsterCycle of 0 that the fixture sets.
    user->templateIndex = 130;
    ItemType(285, 19, kOwn);
    ItemType(300, 1, kOpp);
    OnlyMove(300);
    OnlyMove(285); // a summoning move: only move type 3 takes it, type 2 leaves it out
    std::vector<uint32_t> chosen;
    for (int i = 0; i < 6; ++i) {
        g_Battle.ChooseAIAction();
        chosen.push_back(g_Battle.commandItem ? g_Battle.commandItem->type : 0u);
    }
    // The pattern repeats every three actions: 285 first, then 300 twice. A 0 in the list would
    // mean no command item was chosen.
    EXPECT_EQ(chosen, (std::vector<uint32_t>{285, 300, 300, 285, 300, 300}));
}

// ---- approach point and the fight sequence

TEST_F(BattleOutcomeTest, ApproachPointStopsShortBySizesAndReach) {
    CPerson* a = Fighter(30, true, 10, 0.0f, 0.0f);
    CPerson* t = Fighter(0, false, 10, 0.0f, 10.0f);
    a->size = 2.0f;
    a->animSet.sizeFactor = 0.5f; // radius 1
    t->size = 1.0f;
    t->animSet.sizeFactor = 1.5f; // radius 1.5
    SCombatMove move;
    move.key = 500;
    move.animation = kAnimAttack2;
    a->animSet.moves.push_back(move);
    a->animSet.slots[kAnimAttack2].reach = 2.0f;
    g_Battle.attacker = a;
    EXPECT_EQ(g_Battle.GetApproachPoint().z, 0.0f); // no target: zero
    g_Battle.target = t;
    SVec3 p = g_Battle.GetApproachPoint();
    // Without a command item: 10 minus the radii 1 and 1.5 and a fixed 0.3 gap gives 7.2.
    EXPECT_NEAR(p.z, 10.0f - (1.0f + 1.5f + 0.3f), 1e-4); // no command item: no reach
    CItem item(500);
    g_Battle.commandItem = &item;
    p = g_Battle.GetApproachPoint();
    EXPECT_NEAR(p.x, 0.0f, 1e-4);
    // Item 500 selects the move keyed 500, which plays kAnimAttack2 with reach 2, so the point
    // stops another 2 short: 10 − 4.8 = 5.2. It stays on the straight line from the attacker, so x
    // is 0.
    EXPECT_NEAR(p.z, 10.0f - (2.0f + 1.0f + 1.5f + 0.3f), 1e-4);
}

// The attacker starts at the origin with yaw 0.4 and 5 action points, and the target stands 6
// units away along x. The fight starts at FIGHT_INIT with its entry flag set.
class BattleSequenceTest : public BattleOutcomeTest {
protected:
    void SetUp() override {
        BattleOutcomeTest::SetUp();
        attacker = Fighter(30, true, 50, 0.0f, 0.0f);
        target = Fighter(0, false, 40, 6.0f, 0.0f);
        attacker->transform.yaw = 0.4f;
        attacker->transform.UpdateMatrix();
        attacker->stats.actionPoints = 5;
        // Sets a high turn speed on person template 0; the sequences below turn the attacker
        // toward the target and back.
        g_PersonDefs[0].turnSpeed = 720.0f;
        g_Battle.attacker = attacker;
        g_Battle.target = target;
        g_Battle.state = BATTLE_HANDLEFIGHT;
        g_Battle.fightState = FIGHT_INIT;
        g_Battle.fightStateEntered = true;
    }
    // Defines the type as category 34 with kOpp targets and an action cost of 2, and points
    // commandItem at the catalogue's prototype of that type.
    void Command(int32_t type, int16_t weaponClass) {
        ItemType(type, 34, kOpp, weaponClass);
        g_ItemDefs[static_cast<size_t>(type)].actionCost = 2;
        g_Battle.command = type;
        g_Battle.commandItem = CataloguePrototype(static_cast<uint32_t>(type));
    }
    // Frames until the fight hands back; the attacker's action ends on its second frame of FIGHT_ATTACK.
    int RunFight(int limit = 2000) {
        int frames = 0;
        while (g_Battle.state == BATTLE_HANDLEFIGHT && frames < limit) {
            // Once FIGHT_ATTACK has passed its entry frame, actionFinished is set by hand to end
            // the attacker's action.
            if (g_Battle.fightState == FIGHT_ATTACK && !g_Battle.fightStateEntered)
                attacker->actionFinished = 1;
            g_Battle.UpdateFight();
            // Records how far along x the attacker got toward the target at x 6.
            farthest = std::max(farthest, attacker->transform.position.x);
            ++frames;
        }
        return frames;
    }
    CPerson *attacker = nullptr, *target = nullptr;
    float farthest = 0.0f;
};

TEST_F(BattleSequenceTest, MeleeWalksUpStrikesAndStandsExactlyHomeAgain) {
    Command(500, 0);
    RunFight();
    EXPECT_EQ(g_Battle.state, BATTLE_SUB_FIGHT_RESOLVE);
    // The target's x minus the 0.3 gap from the approach-point test; the wide tolerance allows for
    // where the walk stops.
    EXPECT_NEAR(farthest, 6.0f - 0.3f, 1.2f); // walked up to the target
    // Exact equality: the attacker must be back on its start position and yaw, not merely near
    // them.
    EXPECT_EQ(attacker->transform.position.x, 0.0f);
    EXPECT_EQ(attacker->transform.position.z, 0.0f);
    EXPECT_EQ(attacker->transform.yaw, 0.4f);
    EXPECT_EQ(attacker->stats.actionPoints, 3); // paid the command's 2 points
}

TEST_F(BattleSequenceTest, RangedNeverMovesAndTurnsBack) {
    Command(501, 1);
    float lowestYaw = 10.0f;
    int frames = 0;
    while (g_Battle.state == BATTLE_HANDLEFIGHT && frames++ < 2000) {
        if (g_Battle.fightState == FIGHT_ATTACK && !g_Battle.fightStateEntered) attacker->actionFinished = 1;
        g_Battle.UpdateFight();
        // Checked on every frame: with weapon class 1 the attacker never leaves the origin.
        EXPECT_EQ(attacker->transform.position.x, 0.0f);
        lowestYaw = std::min(lowestYaw, attacker->transform.yaw);
    }
    EXPECT_EQ(g_Battle.state, BATTLE_SUB_FIGHT_RESOLVE);
    EXPECT_LT(lowestYaw, 0.01f); // faced the target (yaw 0) on the way
    EXPECT_EQ(attacker->transform.yaw, 0.4f);
}

TEST_F(BattleSequenceTest, KillingBlowWaitsForTheDeathAtMostFiveSeconds) {
    Command(500, 0);
    // With 0 hits the strike kills. The dead animation is set to 1000 frames of 1 s each, so the
    // wait can end only by the 5-second cap.
    target->stats.hits = 0;
    target->animSet.slots[kAnimDead].endFrame = 1000;
    target->animSet.slots[kAnimDead].frameTime = 1.0f;
    target->animSet.SetAnimation(kAnimDead, false);
    int deadFrames = 0;
    int frames = 0;
    while (g_Battle.state == BATTLE_HANDLEFIGHT && frames++ < 2000) {
        if (g_Battle.fightState == FIGHT_ATTACK && !g_Battle.fightStateEntered) attacker->actionFinished = 1;
        if (g_Battle.fightState == FIGHT_EDEAD) ++deadFrames;
        g_Battle.UpdateFight();
    }
    EXPECT_EQ(g_Battle.state, BATTLE_SUB_FIGHT_RESOLVE);
    // deadFrames counts frames spent in FIGHT_EDEAD; at 0.05 s a frame, 5 s is 100 frames, with
    // two frames of tolerance.
    EXPECT_NEAR(deadFrames * g_FrameTime, 5.0f, 2 * g_FrameTime);
}

TEST_F(BattleSequenceTest, NoTargetSkipsTheAction) {
    Command(500, 0);
    g_Battle.target = nullptr;
    g_Battle.UpdateFight();
    EXPECT_EQ(g_Battle.state, BATTLE_SUB_FIGHT_RESOLVE);
    // The fight hands back at once and no action points are paid.
    EXPECT_EQ(attacker->stats.actionPoints, 5);
}

// ---- summoning and the highlight

TEST_F(BattleOutcomeTest, SummonsAreActiveWhileTheirCreatureStands) {
    CPerson* hero = Fighter(0, false, 20);
    // IsSummonActive searches g_Battle.heroes, so the creature is listed there as a living hero
    // with the creature's template.
    g_Battle.heroes = {hero};
    hero->templateIndex = 159; // item 286's creature
    EXPECT_TRUE(g_Battle.IsSummonActive(286, false));
    EXPECT_FALSE(g_Battle.IsSummonActive(286, true));  // asked to ignore
    EXPECT_FALSE(g_Battle.IsSummonActive(285, false)); // another creature
    EXPECT_FALSE(g_Battle.IsSummonActive(300, false)); // not a summoning item
    // A creature at 0 hits no longer keeps its summon active.
    hero->stats.hits = 0;
    EXPECT_FALSE(g_Battle.IsSummonActive(286, false));
}

TEST_F(BattleOutcomeTest, AFullPartyRefusesAHerosSummoning) {
    CPerson* hero = Fighter(0, false, 20);
    g_Party.push_back(hero);
    // The hero plus eight flagged companions fill the party, so the summoning of item 285 is
    // refused.
    for (int i = 0; i < 8; ++i) {
        CPerson* c = Fighter(40 + i, false, 20);
        c->ai.battleFlag = true;
        g_Party.push_back(c);
    }
    g_Battle.attacker = hero;
    g_Battle.state = BATTLE_SELECTCOMMAND;
    // Cleared beforehand so that its turning true shows the refusal rebuilt the command menu.
    g_Battle.stateEntered = false;
    const size_t before = g_Battle.battlePersons.size();
    CItem item(285);
    g_Battle.Summon(&item);
    EXPECT_EQ(g_Battle.state, BATTLE_SELECTCOMMAND);
    EXPECT_TRUE(g_Battle.stateEntered); // the menu is built anew
    EXPECT_EQ(g_Battle.battlePersons.size(), before);
    // Other items summon nothing.
    g_Battle.stateEntered = false;
    CItem sword(300);
    g_Battle.Summon(&sword);
    EXPECT_FALSE(g_Battle.stateEntered);
}

TEST_F(BattleOutcomeTest, ARemovedCreatureLeavesEveryList) {
    CPerson* hero = Fighter(0, false, 20);
    // The creature belongs to the scene, which destroys it as it goes.
    auto* creature = new CPerson();
    creature->objectId = 21;
    creature->kind = kObjPerson;
    creature->appearState = 2;
    g_Battle.battlePersons.push_back(creature);
    g_Battle.heroes = {hero, creature};
    g_Battle.summoned = {creature};
    g_Battle.roundQueue = {creature, hero};
    g_Battle.targets = {creature};
    g_Party = {hero, creature};
    creature->partySlot = 1;
    // The creature is also the attacker, which must be cleared; the target names the hero and must
    // stay.
    g_Battle.attacker = creature;
    g_Battle.target = hero;
    // Every list keeps its other members in their order; only the creature is taken out.
    g_Battle.RemoveSummoned(creature);
    EXPECT_EQ(g_Battle.battlePersons, BattleList{hero});
    EXPECT_EQ(g_Battle.heroes, BattleList{hero});
    EXPECT_TRUE(g_Battle.summoned.empty());
    EXPECT_EQ(g_Battle.roundQueue, BattleList{hero});
    EXPECT_TRUE(g_Battle.targets.empty());
    EXPECT_EQ(g_Party, BattleList{hero});
    EXPECT_EQ(g_Battle.attacker, nullptr);
    EXPECT_EQ(g_Battle.target, hero);
}

TEST_F(BattleOutcomeTest, TheHighlightMarksAttackerAndTarget) {
    CPerson* hero = Fighter(0, false, 20);
    hero->partySlot = 0;
    CPerson* listed = Fighter(30, true, 20);
    CPerson* other = Fighter(31, true, 20);
    g_Battle.attacker = hero;
    g_Battle.targets = {listed};
    // Yields the template id of the playing battle-marker effect, or −1 when none plays.
    const auto marker = [](const CPerson* p) {
        const CEffectInstance& e = p->effects[kPersonEffectBattleMarker];
        return e.playing ? int(e.templateId) : -1;
    };
    // While a command is being selected, only the attacker gets a marker (11); a listed target
    // gets none.
    g_Battle.state = BATTLE_SELECTCOMMAND;
    g_Battle.UpdateEffects();
    EXPECT_EQ(marker(hero), 11);
    EXPECT_EQ(marker(listed), -1);

    g_Battle.state = BATTLE_SELECTENEMY;
    g_Battle.target = listed;
    g_Battle.UpdateEffects();
    EXPECT_EQ(marker(listed), 10); // a valid target
    g_Battle.target = other;
    g_Battle.UpdateEffects();
    EXPECT_EQ(marker(other), 12); // not in the list
}

TEST_F(BattleSequenceTest, AnActionThatCannotStartDoesNotHoldUpTheFight) {
    Command(500, 0); // the attacker has no combat move for it
    int frames = 0;
    // No action is finished by hand here; the fight must still reach BATTLE_SUB_FIGHT_RESOLVE
    // within 200 frames, with the attacker unmoved.
    while (g_Battle.state == BATTLE_HANDLEFIGHT && frames++ < 200)
        g_Battle.UpdateFight();
    EXPECT_EQ(g_Battle.state, BATTLE_SUB_FIGHT_RESOLVE);
    EXPECT_EQ(attacker->transform.position.x, 0.0f);
}

} // namespace
