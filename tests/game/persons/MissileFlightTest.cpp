// Missiles in flight: fixed motion steps, the launch delay, hit effects and the delayed hit, the split
// and reflected hits, the shot from the sky and removing a person's missiles.
#include "TablesFixture.h"

#include "engine/core/Mover.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/world/GameObj.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using personstest::TablesTest;

// Missile type the tests use for a plain flight; each test sets its speed and effects itself.
constexpr int32_t kFlyType = 30;

// One entry per call of the hit hook; record is copied before the hook may rewrite it, and frame
// tells in which Frames step the hit came.
struct SMissileHitCall {
    CPerson* shooter;
    CItem* item;
    CPerson* target;
    SAttackInfo record;
    int frame;
};

// A function-local static reached from the captureless hook lambda set in SetUp.
std::vector<SMissileHitCall>& MissileHitCalls() {
    static std::vector<SMissileHitCall> calls;
    return calls;
}
// Advanced by Frames so hits can be timed in frames.
int g_MissileTestFrame = 0;
// What the use does to the record it is given, as the item use may (-1: nothing).
float g_MissileTestRecordAfterUse = -1.0f;

// Counts how many emitters exist and how often they update, so tests can see a missile's attached
// emitter run and then be destroyed.
struct SCountingEmitter : CGameObj {
    static int live, updates;
    SCountingEmitter() { ++live; }
    ~SCountingEmitter() override { --live; }
    bool Update() override {
        ++updates;
        return false;
    }
};
int SCountingEmitter::live = 0;
int SCountingEmitter::updates = 0;

class MissileFlightTest : public TablesTest {
protected:
    // Globals the tests change, captured when the fixture is built and restored in TearDown.
    float savedFrameTime = g_FrameTime;
    decltype(g_pfnApplyMissileHit) savedApplyHit = g_pfnApplyMissileHit;
    decltype(g_pfnCreateMissileEmitter) savedCreateEmitter = g_pfnCreateMissileEmitter;
    plat::gfx::Device* savedDevice = g_pDevice;
    std::unique_ptr<CPerson> archer, mark, third;

    void SetUp() override {
        TablesTest::SetUp();
        BuildItemCatalogue();
        g_Missiles.Clear();
        g_EffectInstances.Clear();
        MissileHitCalls().clear();
        g_MissileTestFrame = 0;
        g_MissileTestRecordAfterUse = -1.0f;
        SCountingEmitter::live = SCountingEmitter::updates = 0;
        // Logs each hit and, when g_MissileTestRecordAfterUse is set, rewrites the record's range
        // as an item use may, so a reflected missile can be seen carrying the changed record.
        g_pfnApplyMissileHit = [](CPerson& shooter, CItem* item, CPerson* target, SAttackInfo& record) {
            MissileHitCalls().push_back({&shooter, item, target, record, g_MissileTestFrame});
            if (g_MissileTestRecordAfterUse >= 0.0f)
                record.minimum = record.maximum = g_MissileTestRecordAfterUse;
            return 0;
        };
        g_pfnCreateMissileEmitter = [](const std::wstring&, float x, float y, float z, float pitch, float yaw,
                                       float roll, float, const std::wstring&) -> CGameObj* {
            // A new counting emitter at the requested place and rotation; its later destruction
            // shows in live.
            auto* e = new SCountingEmitter();
            e->SetPosition(x, y, z);
            e->SetRotation(pitch, yaw, roll);
            return e;
        };
        // Three persons on the x axis at 0, 10 and -10; the archer shoots at the mark 10 units
        // away.
        archer = MakePerson(0.0f);
        mark = MakePerson(10.0f);
        third = MakePerson(-10.0f);
    }

    void TearDown() override {
        // Missiles go first, before the persons they point at are destroyed.
        g_Missiles.Clear();
        archer.reset();
        mark.reset();
        third.reset();
        g_EffectInstances.Clear();
        g_pfnApplyMissileHit = savedApplyHit;
        g_pfnCreateMissileEmitter = savedCreateEmitter;
        g_FrameTime = savedFrameTime;
        g_pDevice = savedDevice;
        FreeItemCatalogue();
        TablesTest::TearDown();
    }

    static std::unique_ptr<CPerson> MakePerson(float x) {
        auto p = std::make_unique<CPerson>();
        p->kind = kObjPerson;
        p->size = 2.0f;
        p->SetPosition(x, 0.0f, 0.0f);
        return p;
    }

    // Each step counts a frame, sets the frame time and updates every missile once.
    static void Frames(int n, float frameTime) {
        for (int i = 0; i < n; ++i) {
            ++g_MissileTestFrame;
            g_FrameTime = frameTime;
            g_Missiles.UpdateAll();
        }
    }

    // A missile of the type from the archer at the mark, aimed at (1, 0, 0).
    CMissile& Launch(int32_t type, uint32_t itemType = 500, float delay = 0.0f) {
        // Starts at the origin aimed at (1, 0, 0), from archer to mark, with the attack range 10
        // to 20 that the hit record should carry.
        const int32_t i = g_Missiles.Add(delay, type, CataloguePrototype(itemType), archer.get(), mark.get(),
                                         {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        EXPECT_GE(i, 0);
        SAttackInfo record;
        record.minimum = 10.0f;
        record.maximum = 20.0f;
        g_Missiles.At(i).SetAttackInfo(record);
        return g_Missiles.At(i);
    }
};

TEST_F(MissileFlightTest, MotionRunsInFixedStepsAndKeepsTheFrameTime) {
    g_MissileDefs[kFlyType].speed = 10.0f;
    g_MissileDefs[kFlyType].acceleration = 10.0f;
    struct Case {
        float frameTime;
        std::vector<float> steps;
    };
    // 0.012 runs as 0.005, 0.005 and 0.002; 0.01 as two full steps and nothing more.
    const Case cases[] = {{0.012f, {0.005f, 0.005f, 0.002f}}, {0.01f, {0.005f, 0.005f}}, {0.003f, {0.003f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameTime);
        g_Missiles.Clear();
        const int32_t i = g_Missiles.Add(0.0f, kFlyType, CataloguePrototype(500), archer.get(), mark.get(),
                                         {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
        ASSERT_EQ(i, 0);
        // Speed 10 and acceleration 10, aimed at (0, 0, 10): each step first grows the velocity by
        // 1 + dt × 10, then moves by it; for 0.012 v runs 10.5, 11.025, 11.2455 and z 0.0525,
        // 0.1076, 0.1301.
        float v = 10.0f, z = 0.0f;
        for (float dt : c.steps) {
            v *= 1.0f + dt * 10.0f;
            z += v * dt;
        }
        g_FrameTime = c.frameTime;
        g_Missiles.UpdateAll();
        // The steps are taken inside UpdateAll; the global frame time must be back at the frame's
        // value afterwards.
        EXPECT_FLOAT_EQ(g_FrameTime, c.frameTime);
        const CMissile& m = g_Missiles.At(0);
        EXPECT_NEAR(m.position.z, z, 1e-5f);
        EXPECT_NEAR(m.velocity.z, v, 1e-4f);
        // distanceLeft counts down from the 10 units between start and aim.
        EXPECT_NEAR(m.distanceLeft, 10.0f - z, 1e-5f);
        EXPECT_EQ(m.hitState, 0);
    }
}

TEST_F(MissileFlightTest, AMissileWaitsOutItsDelay) {
    g_MissileDefs[kFlyType].speed = 1.0f;
    plat::gfx::RecordingDevice device;
    g_pDevice = &device;
    CMissile& m = Launch(kFlyType, 500, 0.5f);
    // Three frames of 0.125 make 0.375 of the 0.5 s delay: no motion, no sound and no draw call;
    // two more make 0.625, leaving at most 0.125 s of flight at speed 1.
    Frames(3, 0.125f);
    EXPECT_FLOAT_EQ(m.position.x, 0.0f);
    EXPECT_EQ(m.soundPlayed, 0);
    const uint64_t before = device.RawCallCount();
    g_Missiles.RenderAll();
    EXPECT_EQ(device.RawCallCount(), before); // not drawn while it waits
    Frames(2, 0.125f);
    EXPECT_GT(m.position.x, 0.0f);
    EXPECT_LT(m.position.x, 0.2f);
    EXPECT_EQ(m.soundPlayed, 1);
    g_Missiles.RenderAll();
    EXPECT_GT(device.RawCallCount(), before);
}

TEST_F(MissileFlightTest, HitEffectsStartOnArrivalAndTheUseFollowsAfterTheDelay) {
    struct Case {
        int32_t type;
        SVec3 at; // where the hit effects start
    };
    const Case cases[] = {
        {kFlyType, {10.0f, 0.0f, 0.0f}},     // at the target
        {kMissileMelee, {1.0f, 0.0f, 0.0f}}, // a blow: at the aim
        {18, {10.0f, 1.6f, 0.0f}},           // at the target's chest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        g_Missiles.Clear();
        g_EffectInstances.Clear();
        MissileHitCalls().clear();
        g_MissileTestFrame = 0;
        SMissileDef& def = g_MissileDefs[static_cast<size_t>(c.type)];
        // Speed 100 covers the 10 units in one 0.125 s frame; effects 1 and 3 start on arrival
        // while effect 2 of 0 starts nothing, and the use follows on the next frame.
        def.speed = 100.0f;
        def.hitEffect1 = 3;
        def.hitEffect2 = 0;
        def.hitEffect3 = 4;
        def.hitDelay = 0.25f;
        Launch(c.type);

        Frames(1, 0.125f);
        ASSERT_EQ(g_EffectInstances.Count(), 2);
        EXPECT_EQ(g_EffectInstances.At(0).templateId, 3);
        EXPECT_EQ(g_EffectInstances.At(1).templateId, 4);
        const SMatrix& at = g_EffectInstances.MatrixAt(0);
        EXPECT_NEAR(at._41, c.at.x, 1e-5f);
        EXPECT_NEAR(at._42, c.at.y, 1e-5f);
        EXPECT_NEAR(at._43, c.at.z, 1e-5f);
        EXPECT_TRUE(MissileHitCalls().empty());
        EXPECT_EQ(g_Missiles.Count(), 1);

        Frames(1, 0.125f);
        ASSERT_EQ(MissileHitCalls().size(), 1u);
        const SMissileHitCall& hit = MissileHitCalls()[0];
        EXPECT_EQ(hit.shooter, archer.get());
        EXPECT_EQ(hit.target, mark.get());
        EXPECT_EQ(hit.item, CataloguePrototype(500));
        // The hit carries the record as it was launched.
        EXPECT_FLOAT_EQ(hit.record.minimum, 10.0f);
        EXPECT_FLOAT_EQ(hit.record.maximum, 20.0f);
        EXPECT_EQ(g_Missiles.Count(), 0);
        EXPECT_EQ(g_EffectInstances.Count(), 2); // no further effects
    }
}

TEST_F(MissileFlightTest, ASplitHitStrikesTwiceAtHalfOneSecondApart) {
    // At speed 1000 the missile arrives in the first frame; item 296 splits the hit into two at
    // half the range, 5 to 10, four 0.25 s frames, one second, apart.
    g_MissileDefs[kFlyType].speed = 1000.0f;
    Launch(kFlyType, 296);
    Frames(8, 0.25f);
    ASSERT_EQ(MissileHitCalls().size(), 2u);
    for (const SMissileHitCall& hit : MissileHitCalls()) {
        EXPECT_FLOAT_EQ(hit.record.minimum, 5.0f);
        EXPECT_FLOAT_EQ(hit.record.maximum, 10.0f);
    }
    EXPECT_EQ(MissileHitCalls()[1].frame - MissileHitCalls()[0].frame, 4);
    EXPECT_EQ(g_Missiles.Count(), 0);
}

TEST_F(MissileFlightTest, AReflectedHitFliesBackToTheShooter) {
    g_MissileDefs[kFlyType].speed = 1000.0f;
    // The reflected type barely moves, so the missile flying back is still in the list after one
    // frame.
    g_MissileDefs[kMissileReflect].speed = 0.001f;
    g_MissileTestRecordAfterUse = 3.0f;
    Launch(kFlyType, 306);
    Frames(1, 0.05f);
    ASSERT_EQ(MissileHitCalls().size(), 1u);
    ASSERT_EQ(g_Missiles.Count(), 1);
    // The new missile swaps shooter and target, uses prototype 293 and starts from the old aim (1,
    // 0, 0), one unit from the archer at the origin.
    const CMissile& back = g_Missiles.At(0);
    EXPECT_EQ(back.type, kMissileReflect);
    EXPECT_EQ(back.shooter, mark.get());
    EXPECT_EQ(back.target, archer.get());
    EXPECT_EQ(back.item, CataloguePrototype(293));
    // From the old aim (1, 0, 0) to the archer, carrying the record as the use left it.
    EXPECT_FLOAT_EQ(back.aim.x, 0.0f);
    EXPECT_FLOAT_EQ(back.distanceTotal, 1.0f);
    EXPECT_FLOAT_EQ(back.attack.minimum, 3.0f);
    EXPECT_FLOAT_EQ(back.attack.maximum, 3.0f);
}

TEST_F(MissileFlightTest, APersonLeavingTakesTheMissilesAimedAtIt) {
    g_MissileDefs[kFlyType].speed = 100.0f;
    const SVec3 o{0.0f, 0.0f, 0.0f}, x{1.0f, 0.0f, 0.0f};
    g_Missiles.Add(0.0f, kFlyType, CataloguePrototype(500), archer.get(), mark.get(), o, x);
    g_Missiles.Add(0.0f, kFlyType, CataloguePrototype(500), mark.get(), archer.get(), o, x);
    g_Missiles.Add(0.0f, kFlyType, CataloguePrototype(500), third.get(), mark.get(), o, x);
    // Adding without a target is refused with -1.
    EXPECT_EQ(g_Missiles.Add(0.0f, kFlyType, CataloguePrototype(500), archer.get(), nullptr, o, x), -1);

    // Removing the mark takes the two missiles aimed at it and clears the shooter of the one it
    // fired at the archer.
    g_Missiles.RemoveForPerson(mark.get());
    ASSERT_EQ(g_Missiles.Count(), 1);
    EXPECT_EQ(g_Missiles.At(0).target, archer.get());
    // The missile it shot still flies, but no longer strikes in its name.
    EXPECT_EQ(g_Missiles.At(0).shooter, nullptr);
    // Without a shooter the remaining missile arrives and is removed without calling the hit hook.
    Frames(2, 0.1f);
    EXPECT_EQ(g_Missiles.Count(), 0);
    EXPECT_TRUE(MissileHitCalls().empty());

    // A person that is destroyed takes its missiles along.
    g_Missiles.Add(0.0f, kFlyType, CataloguePrototype(500), archer.get(), third.get(), o, x);
    // Destroying the third person removes the missile aimed at it, as RemoveForPerson did.
    third.reset();
    EXPECT_EQ(g_Missiles.Count(), 0);
}

TEST_F(MissileFlightTest, TheShotFromTheSkyFallsOntoTheTarget) {
    SMissileDef& def = g_MissileDefs[kMissileSkyFire];
    def.speed = 1.0f;
    def.hitEffect1 = 3;
    CMissile& m = Launch(kMissileSkyFire);
    // It starts above the target, whatever the given start and aim.
    EXPECT_FLOAT_EQ(m.aim.x, 10.0f);
    EXPECT_GT(m.position.y, 5.0f);
    EXPECT_NEAR(Length(m.aim - m.position), 20.0f * std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(m.distanceTotal, 20.0f * std::sqrt(2.0f) + 5.0f, 1e-3f);
    ASSERT_NE(m.attached, nullptr);
    EXPECT_EQ(SCountingEmitter::live, 1);

    // Up to 40 frames of 0.25 s; while it flies, the attached emitter must stay at the missile's
    // height.
    for (int i = 0; i < 40 && g_Missiles.Count() > 0; ++i) {
        Frames(1, 0.25f);
        if (g_Missiles.Count() > 0) {
            const CMissile& flying = g_Missiles.At(0);
            EXPECT_FLOAT_EQ(flying.attached->transform.position.y, flying.position.y);
        }
    }
    // It ends with one hit, the single effect from hitEffect1, and its emitter updated and then
    // destroyed.
    EXPECT_EQ(g_Missiles.Count(), 0);
    EXPECT_EQ(MissileHitCalls().size(), 1u);
    EXPECT_EQ(g_EffectInstances.Count(), 1);
    EXPECT_GT(SCountingEmitter::updates, 0);
    EXPECT_EQ(SCountingEmitter::live, 0);

    // A target far below: the shot falls past the floor first and ends without a hit.
    MissileHitCalls().clear();
    g_EffectInstances.Clear();
    mark->SetPosition(10.0f, -100.0f, 0.0f);
    Launch(kMissileSkyFire);
    Frames(1, 0.25f);
    EXPECT_EQ(g_Missiles.Count(), 0);
    EXPECT_TRUE(MissileHitCalls().empty());
    EXPECT_EQ(g_EffectInstances.Count(), 0);
    EXPECT_EQ(SCountingEmitter::live, 0);
}

TEST_F(MissileFlightTest, WithoutAWatcherTheHitIsTheShootersItemUse) {
    // The saved hook is put back, so the hit goes through the shooter's item use against the mark.
    g_pfnApplyMissileHit = savedApplyHit;
    g_ItemDefs[500].category = itemcat::kWeaponClassed;
    g_MissileDefs[kFlyType].speed = 1000.0f;
    // The mark starts at 50 of 50 hits so any damage shows; the hit must also start its damage
    // animation.
    mark->stats.maxHits = mark->stats.hits = 50;
    CMissile& m = Launch(kFlyType);
    m.attack.factor = 101.0f; // against the default defence of 100: the record's own range
    // The whole attack is put on damage kind 0.
    m.attack.kindPercent[0] = 100;
    Frames(1, 0.05f);
    EXPECT_EQ(g_Missiles.Count(), 0);
    EXPECT_LT(mark->stats.hits, 50);
    EXPECT_EQ(mark->animSet.currentType, kAnimDamage1);
}

} // namespace
