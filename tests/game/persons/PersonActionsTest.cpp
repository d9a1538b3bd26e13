// Combat actions on a bare fighter with a small set of combat moves: hit frames turning into missiles,
// misses, ammunition and multi-shots, items that launch nothing, the random move choice, battle entry,
// the start of a turn and the weapon checks.
#include "TablesFixture.h"

#include "engine/core/Mover.h"
#include "engine/effects/EffectList.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/world/GameObj.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using personstest::TablesTest;

constexpr uint32_t kActSword = 500;  // category 34, weapon class 0
constexpr uint32_t kActBow = 504;    // single shot; 505 double, 506 triple (class 1)
constexpr uint32_t kActFire = 300;   // a spell cast from the hand (crystal, class 2)
constexpr uint32_t kActStrike = 310; // a spell that strikes at its aim
constexpr uint32_t kActSummon = 286; // launches nothing
constexpr uint32_t kActArrow = 600;  // ammunition
// Missile type in the arrow's first slot; a bow shot with these arrows reports it as its missile
// type.
constexpr int16_t kArrowMissile = 21;

// Fixture with a fighter at the origin and a foe 5 along +x, both relying on person definition 0
// with attack 10 to 20, and with item definitions for swords, bows, crystals and arrows set before
// the catalogue is built.
class PersonActionsTest : public TablesTest {
protected:
    std::unique_ptr<CPerson> fighter, foe;

    void SetUp() override {
        TablesTest::SetUp();
        // A fixed seed makes the random parts of hits and move choices repeat from run to run.
        plat::Srand(7);
        g_FrameTime = 0.02f;
        for (uint32_t t : {kActSword, 501u}) {
            g_ItemDefs[t].category = itemcat::kWeaponClassed;
            g_ItemDefs[t].weaponClass = 0;
        }
        for (uint32_t t : {504u, 505u, 506u}) {
            g_ItemDefs[t].category = itemcat::kWeaponClassed;
            g_ItemDefs[t].weaponClass = 1;
        }
        // Both crystal spells get a 10 to 30 value range and missile types 40 to 44 in their five
        // slots; a cast picks from these slots by hit number.
        for (uint32_t t : {kActFire, kActStrike}) {
            g_ItemDefs[t].category = itemcat::kCrystal;
            g_ItemDefs[t].minValue = 10;
            g_ItemDefs[t].maxValue = 30;
            for (int j = 0; j < 5; ++j)
                g_ItemDefs[t].missileType[j] = static_cast<int16_t>(40 + j);
        }
        g_ItemDefs[kActArrow].category = itemcat::kAmmunition;
        g_ItemDefs[kActArrow].missileType[0] = kArrowMissile;
        SPersonDef& def = g_PersonDefs[0];
        def.attackMin = 10.0f;
        def.attackMax = 20.0f;
        // The catalogue is built only after the definitions above are set; the missile and effect
        // lists are emptied so each test counts from 0.
        BuildItemCatalogue();
        g_Missiles.Clear();
        g_EffectInstances.Clear();

        fighter = MakeFighter(0.0f);
        foe = MakeFighter(5.0f);
        // The foe cannot dodge: every blow of the fighter lands.
        foe->stats.attributeTotal[1] = 0;
    }

    // The persons are released before FreeItemCatalogue, since a person's action item can be a
    // catalogue prototype.
    void TearDown() override {
        g_Missiles.Clear();
        g_EffectInstances.Clear();
        fighter.reset();
        foe.reset();
        FreeItemCatalogue();
        TablesTest::TearDown();
    }

    // Every animation slot spans frames 0 to 10 at 0.1 s a frame; -1 in both drawn hand items
    // means nothing is drawn, and size 2 puts the aim point 1.2 up.
    static std::unique_ptr<CPerson> MakeFighter(float x) {
        auto p = std::make_unique<CPerson>();
        p->kind = kObjPerson;
        p->size = 2.0f;
        p->SetPosition(x, 0.0f, 0.0f);
        p->drawnHandItems[0] = p->drawnHandItems[1] = -1;
        for (SAnimSlot& slot : p->animSet.slots) {
            slot.firstFrame = 0;
            slot.endFrame = 10;
            slot.frameTime = 0.1f;
        }
        return p;
    }

    // A move of the key playing Attack1 with hits at the frames (up to five) and their damage percents.
    void AddMove(uint32_t key, std::vector<int16_t> frames, std::vector<int16_t> percents = {}) {
        SCombatMove move;
        move.key = static_cast<int16_t>(key);
        move.animation = kAnimAttack1;
        for (size_t j = 0; j < frames.size(); ++j)
            move.hitFrame[j] = frames[j];
        for (size_t j = 0; j < percents.size(); ++j)
            move.damagePercent[j] = percents[j];
        fighter->animSet.moves.push_back(move);
    }

    // The animation at the frame, then one call of the driver.
    void At(int32_t frame, bool finished = false) {
        fighter->animSet.frame = frame;
        fighter->animSet.finished = finished;
        fighter->UpdateAction();
    }

    // A party fighter with n arrows as its active ammunition (none for 0).
    void GiveArrows(int n) {
        // partySlot 0 makes the fighter a party member; with 0 arrows no active ammunition is set.
        fighter->partySlot = 0;
        if (n > 0) fighter->SetActiveAmmo(fighter->inventory.InsertNewChild(0, kActArrow, n, 50));
    }

    static SVec3 AimAt(const CPerson& p) {
        // The aim point is 0.6 of the person's size above its position: (5, 1.2, 0) for the foe.
        return {p.transform.position.x, p.transform.position.y + 0.6f * p.size, p.transform.position.z};
    }
};

void ExpectNear3(const SVec3& got, const SVec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// Hit frames 2 and 4 carry 50 and 200 percent, so of the 10 to 20 attack the first blow gets 5 to
// 10 and the second 20 to 40.
TEST_F(PersonActionsTest, HitFramesLaunchOneMissileACallWithTheirDamageShare) {
    AddMove(kActSword, {2, 4}, {50, 200});
    fighter->BeginAction(CataloguePrototype(kActSword), foe.get());
    EXPECT_EQ(fighter->animSet.currentType, kAnimAttack1);
    EXPECT_EQ(fighter->ai.mode, kAIAnimation);
    EXPECT_EQ(fighter->ai.animation, kAnimAttack1);
    EXPECT_EQ(fighter->actionFinished, 0);

    // Frame 1 is before the first hit frame, so nothing is launched.
    At(1);
    EXPECT_EQ(g_Missiles.Count(), 0);
    // Both hit frames passed at once: they strike on two successive calls, never twice.
    At(5);
    ASSERT_EQ(g_Missiles.Count(), 1);
    // A second call at frame 5 launches the second blow, and frame 6 adds none, as both hit frames
    // are spent.
    At(5);
    At(6);
    ASSERT_EQ(g_Missiles.Count(), 2);
    const CMissile& first = g_Missiles.At(0);
    const CMissile& second = g_Missiles.At(1);
    EXPECT_EQ(first.type, kMissileMelee);
    EXPECT_FLOAT_EQ(first.attack.minimum, 5.0f);
    EXPECT_FLOAT_EQ(first.attack.maximum, 10.0f);
    EXPECT_FLOAT_EQ(second.attack.minimum, 20.0f);
    EXPECT_FLOAT_EQ(second.attack.maximum, 40.0f);
    EXPECT_EQ(first.shooter, fighter.get());
    EXPECT_EQ(first.target, foe.get());
    EXPECT_EQ(first.item, CataloguePrototype(kActSword));
    // A melee blow starts at the fighter's own position and flies at the foe's aim point.
    ExpectNear3(first.position, fighter->transform.position);
    ExpectNear3(first.aim, AimAt(*foe));

    // The person's animation step reaches the move's last frame, which ends the action: a melee blow
    // passes through Walk back to Stand.
    fighter->animSet.frame = 8;
    fighter->animSet.time = 0.0f;
    g_FrameTime = 0.15f; // one and a half frames of the move
    // From frame 8, 0.15 s at 0.1 s a frame moves 1.5 frames on, which ends the action: item and
    // target are cleared, actionFinished is 1, and no missile is added.
    fighter->Animate();
    EXPECT_EQ(fighter->actionFinished, 1);
    EXPECT_EQ(fighter->actionItem, nullptr);
    EXPECT_EQ(fighter->actionTarget, nullptr);
    EXPECT_EQ(fighter->animSet.currentType, kAnimStand);
    EXPECT_EQ(fighter->animSet.previousType, kAnimWalk);
    EXPECT_EQ(fighter->ai.animation, kAnimStand);
    EXPECT_EQ(g_Missiles.Count(), 2);
}

TEST_F(PersonActionsTest, AMissStillLaunchesAZeroRecordAndACriticalChangesTheBlow) {
    // Critical chance 100 makes every landed blow critical; the fighter's own attribute 1 decides
    // whether the blow lands at all.
    g_PersonDefs[0].criticalChance = 100;
    g_PersonDefs[0].criticalBonus = 2.0f;
    struct Case {
        bool miss;
        int32_t type;
        float minimum, critical;
    };
    // A miss still launches an all-zero record of plain melee type; a hit becomes a critical with
    // bonus 2 and the full minimum of 10, as the move sets no percent.
    for (const Case c :
         {Case{true, kMissileMelee, 0.0f, 0.0f}, Case{false, kMissileMeleeCritical, 10.0f, 2.0f}}) {
        SCOPED_TRACE(c.miss);
        g_Missiles.Clear();
        fighter->animSet.moves.clear();
        AddMove(kActSword, {1});
        // Without any skill of its own the fighter cannot hit at all.
        fighter->stats.attributeTotal[1] = c.miss ? 0 : 1;
        fighter->BeginAction(CataloguePrototype(kActSword), foe.get());
        At(1);
        ASSERT_EQ(g_Missiles.Count(), 1);
        const CMissile& m = g_Missiles.At(0);
        EXPECT_EQ(m.type, c.type);
        EXPECT_FLOAT_EQ(m.attack.minimum, c.minimum);
        EXPECT_FLOAT_EQ(m.attack.critical, c.critical);
        if (c.miss) {
            EXPECT_FLOAT_EQ(m.attack.maximum, 0.0f);
            EXPECT_FLOAT_EQ(m.attack.factor, 0.0f);
            for (int16_t k : m.attack.kindPercent)
                EXPECT_EQ(k, 0);
        }
    }
}

// ActionMissileType takes the item, the hit number, the critical bonus and the ammunition type.
TEST_F(PersonActionsTest, MissileTypeByWeaponClass) {
    g_ItemDefs[kActSummon].category = itemcat::kWeaponClassed;
    g_ItemDefs[kActSummon].weaponClass = 2;
    g_ItemDefs[700 - 1].category = itemcat::kWeaponClassed;
    g_ItemDefs[700 - 1].weaponClass = 3;
    g_ItemDefs[20].category = itemcat::kDrink; // no weapon class: counts as class 0
    struct Case {
        uint32_t type;
        int hit;
        float critical;
        int32_t want;
    };
    // Class 0 gives plain melee, or melee critical when the bonus is above 0; a bow takes the
    // ammunition's missile 21; a crystal takes the missile in slot hit, 40 or 43; class 3 gives
    // the other melee type; type 286 returns -1 even as a class 2 weapon, as do 285, 288, 295, 336
    // and 339, while 289 is plain melee.
    const Case cases[] = {
        {kActSword, 0, 0.0f, kMissileMelee},
        {kActSword, 0, 1.5f, kMissileMeleeCritical},
        {20, 0, 0.0f, kMissileMelee},
        {kActBow, 3, 0.0f, kArrowMissile},
        {kActFire, 0, 0.0f, 40},
        {kActFire, 3, 0.0f, 43},
        {699, 0, 0.0f, kMissileMeleeOther},
        {kActSummon, 0, 0.0f, -1},
        {285, 0, 0.0f, -1},
        {288, 0, 0.0f, -1},
        {295, 0, 0.0f, -1},
        {336, 0, 0.0f, -1},
        {339, 0, 0.0f, -1},
        {289, 0, 0.0f, kMissileMelee},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ActionMissileType(CItem(c.type), c.hit, c.critical, kActArrow), c.want);
    }
}

TEST_F(PersonActionsTest, SpellsStartBesideTheCasterOrAtTheAim) {
    // Only the fire spell gets a start effect, template 5 in startEffect slot 1; BeginAction
    // spawns it at once, before any hit frame.
    g_ItemDefs[kActFire].startEffect[1] = 5;
    AddMove(kActFire, {1, 2});
    AddMove(kActStrike, {1});
    fighter->BeginAction(CataloguePrototype(kActFire), foe.get());
    // The cast effect starts at the casting hand's point: 0.5 ahead, 0.8 x height up.
    const SVec3 hand{0.5f, 1.6f, 0.0f};
    ASSERT_EQ(g_EffectInstances.Count(), 1);
    EXPECT_EQ(g_EffectInstances.At(0).templateId, 5);
    const SMatrix& at = g_EffectInstances.MatrixAt(0);
    ExpectNear3({at._41, at._42, at._43}, hand);
    // Two calls at frame 2 launch one missile for each of hit frames 1 and 2, of types 40 and 41
    // from the crystal's slots.
    At(2);
    At(2);
    ASSERT_EQ(g_Missiles.Count(), 2);
    EXPECT_EQ(g_Missiles.At(0).type, 40);
    EXPECT_EQ(g_Missiles.At(1).type, 41);
    ExpectNear3(g_Missiles.At(0).position, hand);
    // The record is the crystal's, and a spell never misses.
    EXPECT_FLOAT_EQ(g_Missiles.At(0).attack.minimum, 10.0f);
    At(9, true);
    // A spell goes straight back to Stand, without passing through Walk.
    EXPECT_EQ(fighter->animSet.currentType, kAnimStand);
    EXPECT_EQ(fighter->animSet.previousType, kAnimAttack1);

    g_Missiles.Clear();
    // The strike spell's missile starts at the foe's aim point (5, 1.2, 0), not at the hand.
    fighter->BeginAction(CataloguePrototype(kActStrike), foe.get());
    At(1);
    ASSERT_EQ(g_Missiles.Count(), 1);
    ExpectNear3(g_Missiles.At(0).position, AimAt(*foe));
}

TEST_F(PersonActionsTest, ShotsStartAtTheDrawnHandAndConsumeAmmunition) {
    GiveArrows(4);
    AddMove(kActBow, {1});
    // With an item drawn in hand 0, the test expects the shot to start exactly at the off-hand
    // attachment's translation (0.2, 1.3, 0.4).
    fighter->drawnHandItems[0] = 77;
    fighter->attachMatrices[kAttachOffHand] = MatrixTranslation(0.2f, 1.3f, 0.4f);
    fighter->BeginAction(CataloguePrototype(kActBow), foe.get());
    At(1);
    ASSERT_EQ(g_Missiles.Count(), 1);
    EXPECT_EQ(g_Missiles.At(0).type, kArrowMissile);
    ExpectNear3(g_Missiles.At(0).position, {0.2f, 1.3f, 0.4f});
    // One shot uses one arrow, so 4 becomes 3.
    EXPECT_EQ(fighter->GetAmmoCount(), 3);
}

TEST_F(PersonActionsTest, MultiShotsFallBackWithLittleAmmunition) {
    AddMove(504, {1});
    AddMove(505, {1});
    AddMove(506, {1});
    struct Case {
        int arrows;
        uint32_t want;
    };
    // Each shot of a multi-shot needs an arrow: three arrows keep the triple 506, two fall back to
    // 505, and one or none fall back to the single 504.
    for (const Case c : {Case{3, 506}, Case{2, 505}, Case{1, 504}, Case{0, 504}}) {
        SCOPED_TRACE(c.arrows);
        fighter->SetActiveAmmo(nullptr);
        fighter->inventory.RemoveAllChildren();
        GiveArrows(c.arrows);
        // BeginAction rewrites the type of the item it is given, here the catalogue prototype
        // itself, so each case sets it back to 506 first.
        CItem* triple = CataloguePrototype(506);
        triple->type = 506;
        fighter->BeginAction(triple, foe.get());
        EXPECT_EQ(triple->type, c.want);
        // The same item object stays the action item, whatever type it ends with.
        EXPECT_EQ(fighter->actionItem, triple);
    }
}

TEST_F(PersonActionsTest, ATripleShotChainsThreeShots) {
    // With five arrows, each finished animation passes on to the next shot, 506, 505 and then 504,
    // without ending the action; after the third shot it ends, having launched three missiles and
    // used three arrows, leaving 2.
    GiveArrows(5);
    AddMove(504, {1});
    AddMove(505, {1});
    AddMove(506, {1});
    fighter->BeginAction(CataloguePrototype(506), foe.get());
    for (uint32_t shot : {506u, 505u, 504u}) {
        SCOPED_TRACE(shot);
        ASSERT_NE(fighter->actionItem, nullptr);
        EXPECT_EQ(fighter->actionItem->type, shot);
        EXPECT_EQ(fighter->actionFinished, 0);
        At(1);
        At(9, true);
    }
    EXPECT_EQ(fighter->actionItem, nullptr);
    EXPECT_EQ(fighter->actionFinished, 1);
    EXPECT_EQ(g_Missiles.Count(), 3);
    EXPECT_EQ(fighter->GetAmmoCount(), 2);
}

TEST_F(PersonActionsTest, ActionsThatLaunchNothingStillEnd) {
    // Type 286 launches nothing and 501's move has no hit frames; neither frame 1 nor frame 9 ends
    // the action, only the finished flag does.
    AddMove(kActSummon, {1});
    AddMove(501, {}); // a move without hit frames
    for (uint32_t type : {kActSummon, 501u}) {
        SCOPED_TRACE(type);
        fighter->BeginAction(CataloguePrototype(type), foe.get());
        At(1);
        At(9);
        EXPECT_EQ(g_Missiles.Count(), 0);
        EXPECT_EQ(fighter->actionFinished, 0);
        At(9, true);
        EXPECT_EQ(fighter->actionFinished, 1);
        EXPECT_EQ(fighter->actionItem, nullptr);
    }
    // An item without a move of its own starts nothing.
    fighter->BeginAction(CataloguePrototype(kActStrike), foe.get());
    EXPECT_EQ(fighter->actionItem, nullptr);
    // A call with no item keeps the target from the call before, so the foe is still the action
    // target.
    fighter->BeginAction(nullptr, nullptr);
    EXPECT_EQ(fighter->actionTarget, foe.get());
}

TEST_F(PersonActionsTest, RandomCombatMovesRespectTheKind) {
    // Type 286 is made a class 2 weapon here. Over 60 seeded picks per kind, kind 0 draws all
    // three moves, kind 1 leaves out the sword, kind 2 leaves out 286, and kind 3 draws only 286.
    g_ItemDefs[kActSummon].category = itemcat::kWeaponClassed;
    g_ItemDefs[kActSummon].weaponClass = 2;
    AddMove(kActSword, {1});
    AddMove(kActFire, {1});
    AddMove(kActSummon, {1});
    struct Case {
        int kind;
        std::set<uint32_t> allowed;
    };
    const Case cases[] = {
        {0, {kActSword, kActFire, kActSummon}},
        {1, {kActFire, kActSummon}},
        {2, {kActSword, kActFire}},
        {3, {kActSummon}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::set<uint32_t> seen;
        for (int i = 0; i < 60; ++i) {
            CItem* item = fighter->PickCombatMove(c.kind);
            ASSERT_NE(item, nullptr);
            seen.insert(item->type);
        }
        EXPECT_EQ(seen, c.allowed);
    }

    // No summoning move, or nothing but weightless moves: the defend prototype.
    fighter->animSet.moves.resize(2);
    EXPECT_EQ(fighter->PickCombatMove(3), CataloguePrototype(486));
    for (SCombatMove& m : fighter->animSet.moves)
        m.weight = 0;
    EXPECT_EQ(fighter->PickCombatMove(0), CataloguePrototype(486));
}

TEST_F(PersonActionsTest, BattleEntryForEnemiesAndHeroes) {
    // Both sides enter with defending cleared, ai.held 1, 4 action points of a maximum 10, timer
    // 11 cleared and timer 3 kept, whatever they held before; enemySide starts opposite so each
    // call is shown to set it.
    for (const bool enemy : {true, false}) {
        SCOPED_TRACE(enemy);
        CPerson& p = *foe;
        p.stats.hits = 1;
        p.stats.mana = 0;
        p.stats.actionPoints = 0;
        p.stats.maxActionPoints = 3;
        p.stats.defending = true;
        p.stats.skills.timers[3] = 4;
        p.stats.skills.timers[11] = 2;
        p.enemySide = !enemy;
        if (enemy)
            p.JoinBattleAsEnemy();
        else
            p.JoinBattleAsHero();
        EXPECT_EQ(p.enemySide, enemy);
        EXPECT_FALSE(p.stats.defending);
        EXPECT_EQ(p.ai.held, 1);
        EXPECT_EQ(p.stats.actionPoints, 4);
        EXPECT_EQ(p.stats.maxActionPoints, 10);
        EXPECT_EQ(p.stats.skills.timers[11], 0);
        EXPECT_EQ(p.stats.skills.timers[3], 4);
        // Only an enemy comes in refreshed.
        EXPECT_EQ(p.stats.hits, enemy ? p.ComputeMaxHits() : 1);
        EXPECT_EQ(p.stats.mana, enemy ? p.ComputeMaxMana() : 0);
        if (enemy) {
            EXPECT_GT(p.stats.hits, 1);
        }
    }
    // SetTurnFlag and ClearTurnFlag set and clear the defending flag.
    foe->SetTurnFlag();
    EXPECT_TRUE(foe->stats.defending);
    foe->ClearTurnFlag();
    EXPECT_FALSE(foe->stats.defending);
}

TEST_F(PersonActionsTest, StartOfTurnEffects) {
    CPerson& p = *foe;
    p.partySlot = 0; // no difficulty factor on the damage
    p.stats.maxHits = 100;
    g_ItemDefs[294].minValue = 10; // regeneration: 10 % of max hits
    auto& timers = p.stats.skills.timers;

    // Stunned and poisoned: the poison hurts and the turn is lost.
    p.stats.hits = 50;
    timers[11] = 2;
    timers[6] = 1;
    // A fixed 8-point damage record, all of kind 0.
    p.stats.skills.r3.minimum = p.stats.skills.r3.maximum = 8.0f;
    p.stats.skills.r3.kindPercent[0] = 100;
    p.stats.skills.r3.factor = 101.0f; // against the default defence of 100: the record's own range
    float wait = 0.0f;
    // True means the turn is lost: 8 damage takes 50 to 42 (the test also allows 41), the wait
    // becomes 1.0, and timers 11 and 6 each drop by one.
    EXPECT_TRUE(p.UpdateTurnEffects(wait));
    EXPECT_GE(p.stats.hits, 41);
    EXPECT_LE(p.stats.hits, 42);
    EXPECT_FLOAT_EQ(wait, 1.0f);
    EXPECT_EQ(timers[11], 1);
    EXPECT_EQ(timers[6], 0);

    // Regeneration heals and keeps the turn; lasting effects without a turn effect only count down.
    p.stats.hits = 50;
    timers[11] = 0;
    timers[7] = 2;
    timers[15] = 3;
    wait = 0.0f;
    EXPECT_FALSE(p.UpdateTurnEffects(wait));
    // Ten percent of maxHits 100 heals 10, taking 50 to 60; both running timers drop by one and
    // the turn is kept.
    EXPECT_EQ(p.stats.hits, 60);
    EXPECT_FLOAT_EQ(wait, 1.0f);
    EXPECT_EQ(timers[7], 1);
    EXPECT_EQ(timers[15], 2);

    // Nothing running: nothing changes.
    timers[7] = 0;
    timers[15] = 0;
    wait = 0.25f;
    // With no timer running, the call returns false and leaves wait at 0.25 and hits at 60.
    EXPECT_FALSE(p.UpdateTurnEffects(wait));
    EXPECT_FLOAT_EQ(wait, 0.25f);
    EXPECT_EQ(p.stats.hits, 60);

    // The dead lose every lasting effect (but timer 3) and their turn.
    p.stats.hits = 0;
    timers[10] = 2;
    timers[3] = 5;
    // At 0 hits timer 10 is cleared, timer 3 keeps its 5, and the turn is lost.
    EXPECT_TRUE(p.UpdateTurnEffects(wait));
    EXPECT_EQ(timers[10], 0);
    EXPECT_EQ(timers[3], 5);
}

TEST_F(PersonActionsTest, WeaponChecksForTheFormation) {
    // Each case sets the object id, the equipped off-hand and main-hand items, and the default
    // items of definition 0.
    constexpr uint32_t kBowItem = 100, kWandItem = 101, kClub = 102;
    g_ItemDefs[kBowItem].category = itemcat::kRanged;
    g_ItemDefs[kWandItem].category = itemcat::kCastingItem;
    g_ItemDefs[kClub].category = itemcat::kWeaponClassed;
    struct Case {
        int32_t id;
        uint32_t offHand, mainHand;      // equipped, 0 none
        int32_t defaultOff, defaultMain; // the template's default items
        bool shoots, casts;
    };
    // Id 754 shoots with nothing at hand; otherwise a ranged item from either source shoots and a
    // casting item casts, while a club equipped in the off hand hides the default bow of that
    // hand.
    const Case cases[] = {
        {1, 0, 0, 0, 0, false, false},
        {754, 0, 0, 0, 0, true, false},
        {1, kBowItem, 0, 0, 0, true, false},
        {1, 0, kWandItem, 0, 0, false, true},
        {1, 0, 0, kBowItem, 0, true, false},
        {1, 0, 0, 0, kWandItem, false, true},
        // An equipped item hides the template's default item of that hand.
        {1, kClub, 0, kBowItem, 0, false, false},
        {1, kClub, kWandItem, kBowItem, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.offHand << " " << c.mainHand << " "
                                        << c.defaultOff << " " << c.defaultMain);
        CPerson& p = *fighter;
        p.objectId = c.id;
        p.inventory.RemoveAllChildren();
        p.equipment[kOffHandSlot] = c.offHand ? p.inventory.InsertNewChild(0, c.offHand, 1, 50) : nullptr;
        p.equipment[kMainHandSlot] = c.mainHand ? p.inventory.InsertNewChild(0, c.mainHand, 1, 50) : nullptr;
        g_PersonDefs[0].defaultItem1 = c.defaultOff;
        g_PersonDefs[0].defaultItem2 = c.defaultMain;
        EXPECT_EQ(p.CanShoot(), c.shoots);
        EXPECT_EQ(p.CanCast(), c.casts);
        EXPECT_EQ(p.IsMeleeOnly(), !c.shoots && !c.casts);
    }
    fighter->equipment[kOffHandSlot] = fighter->equipment[kMainHandSlot] = nullptr;
}

TEST_F(PersonActionsTest, VictoryPoseAndManaRange) {
    // PlayVictoryAnim changes nothing unless fightEnabled is set and the Victory slot has a cache
    // slot; with both, it plays Victory.
    CPerson& p = *fighter;
    p.animSet.SetAnimation(kAnimStand, false);
    p.PlayVictoryAnim(); // not a fighter
    EXPECT_EQ(p.animSet.currentType, kAnimStand);
    p.ai.fightEnabled = true;
    p.PlayVictoryAnim(); // no Victory sequence
    EXPECT_EQ(p.animSet.currentType, kAnimStand);
    p.animSet.slots[kAnimVictory].cacheSlot = 3;
    p.PlayVictoryAnim();
    EXPECT_EQ(p.animSet.currentType, kAnimVictory);

    // ActionRange returns the item's mana cost, 12 here, and 0 for no item or for a person with
    // appearState 2.
    g_ItemDefs[kActFire].manaCost = 12;
    EXPECT_EQ(p.ActionRange(CataloguePrototype(kActFire)), 12);
    EXPECT_EQ(p.ActionRange(nullptr), 0);
    p.appearState = 2; // a risen summoned creature casts for nothing
    EXPECT_EQ(p.ActionRange(CataloguePrototype(kActFire)), 0);
}

} // namespace
