// Animation sets: the file in every version, the type names and the controller's timing.
#include "TablesFixture.h"

#include "engine/core/Mover.h"
#include "engine/gfx/ManagedAnims.h"
#include "game/persons/AnimSet.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

using personstest::TablesTest;

// Serializes a whole set into a byte vector, so tests compare two sets through their stored form
// instead of field by field.
std::vector<uint8_t> SetBytes(const CAnimSet& s) {
    plat::BinaryWriter w;
    s.Serialize(w);
    return w.Buffer();
}

// Fills every slot with values derived from its type index t, so each slot can be recognized after
// the file reorders them. For example, t = 13 gets frames 130..138, hold frame 132 and frame time
// 0.18. Only the sleep slot hides hand items.
CAnimSet Sample() {
    CAnimSet s;
    for (int t = 0; t < kAnimTypeCount; ++t) {
        SAnimSlot& slot = s.slots[static_cast<size_t>(t)];
        slot.sequenceFile = AnimTypeName(t) + L".anim";
        slot.firstFrame = t * 10;
        slot.endFrame = t * 10 + 8;
        slot.frameTime = 0.05f + 0.01f * t;
        slot.holdFrame = static_cast<int16_t>(t * 10 + 2);
        slot.holdTime = 0.5f;
        slot.offset[1] = 0.25f * t;
        slot.yaw = 10.0f * t;
        slot.trailStart = 1, slot.trailEnd = 5, slot.trailParameter = 3;
        slot.reach = 1.5f;
        slot.hideHandItems = t == kAnimSleep;
        slot.offHandAngles[0] = 45.0f, slot.mainHandAngles[2] = -30.0f;
        slot.ammoStart = 2, slot.ammoEnd = 4;
    }
    SCombatMove strike;
    strike.key = 500;
    strike.animation = kAnimAttack2;
    strike.hitFrame[0] = 10, strike.damagePercent[0] = 60;
    strike.hitFrame[1] = 14, strike.damagePercent[1] = 40;
    strike.sound = L"Sword_Swing";
    // The second move is default-constructed, so the list has two entries; the version-23 case
    // below relies on that count.
    s.moves = {strike, SCombatMove()};
    s.mainHandBone = 4, s.offHandBone = 3, s.headBone = 2;
    s.sizeFactor = 1.2f, s.shadowSize = 2.0f, s.handItemSize = 0.8f;
    s.headAxis = 2, s.headYawOffset = 90;
    s.headWaitMin = 1, s.headWaitMax = 2, s.headYawMin = -10, s.headYawMax = 10, s.headLookRadius = 4;
    s.modelRotation[1] = 180.0f;
    s.handRotation[0] = 5.0f, s.handScale[2] = 2.0f, s.handOffset[1] = 0.1f;
    return s;
}

// Stand, type 0, is stored thirteenth, after types 1..12. Reading the slots one by one with the
// version-30 layout and collecting their sequence names recovers the stored order, because Sample
// names each slot after its type.
TEST_F(TablesTest, AnimSetRoundTripsWithStandThirteenth) {
    const CAnimSet original = Sample();
    ASSERT_TRUE(Succeeded(original.SaveFile(Data(L"figure.obj_model_anim"))));
    const std::vector<uint8_t> bytes = ReadData("figure.obj_model_anim");
    plat::BinaryReader r(bytes);
    // SaveFile writes 30 as the leading 32-bit version.
    EXPECT_EQ(r.I32(), 30);
    std::vector<std::wstring> order;
    for (int i = 0; i < kAnimTypeCount; ++i) {
        SAnimSlot slot;
        slot.Serialize(r, 30);
        order.push_back(slot.sequenceFile);
    }
    EXPECT_EQ(order[0], L"Attack1.anim");
    EXPECT_EQ(order[12], L"Stand.anim");
    EXPECT_EQ(order[13], L"Walk.anim");

    CAnimSet read;
    ASSERT_TRUE(Succeeded(read.LoadFile(Data(L"figure.obj_model_anim"))));
    // Equal re-serialized bytes show that every slot, move and set parameter survived the save and
    // load.
    EXPECT_EQ(SetBytes(read), SetBytes(original));
    // Returns the index of the move with that key, or -1 when no move has it.
    EXPECT_EQ(read.FindCombatMove(500), 0);
    EXPECT_EQ(read.FindCombatMove(777), -1);
}

// Version-dependent parts of the file, written the way each version laid them out.
plat::BinaryWriter OldSetFile(int32_t version, int hitsPerMove) {
    const CAnimSet s = Sample();
    plat::BinaryWriter w;
    w.I32(version);
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 13, 14, 15, 16, 17, 18}) {
        plat::BinaryWriter slot;
        s.slots[static_cast<size_t>(type)].Serialize(slot);
        std::vector<uint8_t> b = slot.Buffer();
        // Below version 30 each slot is 6 bytes shorter: the 16-bit hold frame and the 4-byte
        // float hold time.
        if (version < 30) b.resize(b.size() - 6); // no hold frame and hold time
        w.WriteBytes(b.data(), b.size());
    }
    // From version 25 the moves are a counted list, here with one record. It holds key 505, a
    // 16-bit 70, a 32-bit extra value only in version 27, the animation, then the hit count and
    // that many frame/damage pairs (i, 10·(i+1)). From version 29 a sound name follows.
    if (version >= 25) {
        w.I32(1);
        w.I16(505);
        w.I16(70);
        if (version == 27) w.I32(12345);
        w.I16(kAnimAttack3);
        w.I16(static_cast<int16_t>(hitsPerMove));
        for (int i = 0; i < hitsPerMove; ++i) {
            w.I16(static_cast<int16_t>(i));
            w.I16(static_cast<int16_t>(10 * (i + 1)));
        }
        if (version >= 29) w.String(L"Swing");
    } else {
        // Before version 25 there are four counted lists of 16-bit values list·100+i. The
        // version-24 branch of the test checks how the loader turns these into moves.
        for (int list = 0; list < 4; ++list) {
            w.I32(hitsPerMove);
            for (int i = 0; i < hitsPerMove; ++i)
                w.I16(static_cast<int16_t>(list * 100 + i));
        }
    }
    // Serializes the sample again only to take its tail, which holds the parameters shared by
    // every version.
    plat::BinaryWriter params;
    Sample().Serialize(params);
    // The parameters are the last 100 bytes of any version's file.
    w.WriteBytes(params.Buffer().data() + params.Size() - 100, 100);
    return w;
}

TEST_F(TablesTest, ModelAnimSetWritesTheCachedSequenceFiles) {
    // g_ManagedAnims is global and shared across tests, so it is cleared before and after use.
    g_ManagedAnims.Clear();
    CAnimSet set = Sample();
    for (SAnimSlot& slot : set.slots)
        slot.cacheSlot = -1;
    set.slots[kAnimWalk].cacheSlot = g_ManagedAnims.FindOrAdd(Data(L"Figures\\Hero\\Walk2.anim"));
    set.slots[kAnimRun].cacheSlot = g_ManagedAnims.FindOrAdd(L"Run.anim"); // a path without a folder
    ASSERT_TRUE(Succeeded(SaveModelAnimSet(set, Data(L"hero.v1.mesh"))));
    // Saving rewrites each sequence name from its cached path, keeping only the file name without
    // the folder.
    EXPECT_EQ(set.slots[kAnimWalk].sequenceFile, L"Walk2.anim");
    EXPECT_EQ(set.slots[kAnimRun].sequenceFile, L"Run.anim");
    EXPECT_EQ(set.slots[kAnimStand].sequenceFile, L""); // no cached sequence: the old name goes

    g_ManagedAnims.Clear();
    CAnimSet read;
    LoadModelAnimSet(read, Data(L"hero.v1.mesh"));
    EXPECT_EQ(SetBytes(read), SetBytes(set));
    // On load the stored file name is registered again under the data folder, so the cached path
    // becomes Data(L"Walk2.anim").
    EXPECT_EQ(g_ManagedAnims.GetPath(read.slots[kAnimWalk].cacheSlot), Data(L"Walk2.anim"));
    EXPECT_EQ(read.slots[kAnimStand].cacheSlot, -1);
    g_ManagedAnims.Clear();
}

TEST_F(TablesTest, OlderAnimSetVersions) {
    // Seven hits per move is more than the five hit entries a move holds.
    for (int32_t version : {24, 25, 27, 28, 29}) {
        WriteData("old.obj_model_anim", OldSetFile(version, 7));
        CAnimSet s;
        ASSERT_TRUE(Succeeded(s.LoadFile(Data(L"old.obj_model_anim")))) << version;
        // 138 is Walk's 13·10+8 from Sample, read through every older slot layout.
        EXPECT_EQ(s.slots[kAnimWalk].endFrame, 138) << version;
        // Slots from files older than version 30 read the missing hold fields as zero.
        EXPECT_EQ(s.slots[kAnimWalk].holdFrame, 0) << version; // no hold before version 30
        EXPECT_FLOAT_EQ(s.slots[kAnimStand].holdTime, 0.0f);
        // Head bone and hand offset come from the trailing 100 bytes, so they show that the parser
        // reached the end in step with the version's layout.
        EXPECT_EQ(s.headBone, 2) << version;
        EXPECT_FLOAT_EQ(s.handOffset[1], 0.1f) << version;
        if (version == 24) {
            ASSERT_EQ(s.moves.size(), 3u);
            EXPECT_EQ(s.moves[2].key, 502);
            EXPECT_EQ(s.moves[2].animation, kAnimAttack3);
            EXPECT_EQ(s.moves[2].hitFrame[4], 204); // values past the fifth are dropped
            EXPECT_EQ(s.moves[2].damagePercent[4], 100);
        } else {
            ASSERT_EQ(s.moves.size(), 1u) << version;
            EXPECT_EQ(s.moves[0].key, 505);
            EXPECT_EQ(s.moves[0].animation, kAnimAttack3);
            EXPECT_EQ(s.moves[0].hitFrame[4], 4);
            EXPECT_EQ(s.moves[0].damagePercent[4], 50);
            // Only versions 29 and later store the sound, so older ones leave it empty.
            EXPECT_EQ(s.moves[0].sound, version >= 29 ? L"Swing" : L"");
        }
    }
    // Below 24 nothing after the version is read.
    plat::BinaryWriter v23;
    // A file holding only version 23 still loads successfully.
    v23.I32(23);
    WriteData("old.obj_model_anim", v23);
    CAnimSet kept = Sample();
    ASSERT_TRUE(Succeeded(kept.LoadFile(Data(L"old.obj_model_anim"))));
    // The moves are untouched: Sample's two entries remain.
    EXPECT_EQ(kept.moves.size(), 2u);
    EXPECT_EQ(kept.slots[kAnimWalk].endFrame, 0); // the load's reset
    // The reset clears the timings but keeps the sequence names.
    EXPECT_EQ(kept.slots[kAnimWalk].sequenceFile, L"Walk.anim");
}

TEST_F(TablesTest, MissingOrDamagedAnimSetLeavesTheSlotsReset) {
    CAnimSet s = Sample();
    // A missing file fails, but the slots are still reset: end frame 0 and cache slot -1.
    EXPECT_TRUE(Failed(s.LoadFile(Data(L"none.obj_model_anim"))));
    EXPECT_EQ(s.slots[kAnimRun].endFrame, 0);
    EXPECT_EQ(s.slots[kAnimRun].cacheSlot, -1);
    ASSERT_TRUE(Succeeded(Sample().SaveFile(Data(L"cut.obj_model_anim"))));
    std::vector<uint8_t> bytes = ReadData("cut.obj_model_anim");
    // Cutting 40 bytes makes the read fail partway through.
    bytes.resize(bytes.size() - 40);
    dir.Write("data/cut.obj_model_anim", bytes);
    CAnimSet cut = Sample();
    EXPECT_TRUE(Failed(cut.LoadFile(Data(L"cut.obj_model_anim"))));
    EXPECT_EQ(cut.slots[kAnimRun].endFrame, 0);
    // A failed read resets the slots but leaves the set-wide parameters, such as size factor 1.2,
    // as they were.
    EXPECT_FLOAT_EQ(cut.sizeFactor, 1.2f);
}

TEST(AnimTypes, NamesNumbersAndStoredForms) {
    struct Case {
        std::wstring name;
        int32_t type;
    };
    // Lookup ignores case. Damage2 and Victory share 10, and Special0 and Sleep share 15. "None"
    // and unknown names give -1.
    const Case cases[] = {{L"stand", 0},  {L"DAMAGE2", 10}, {L"Victory", 10}, {L"Special0", 15},
                          {L"Sleep", 15}, {L"Talk", 18},    {L"None", -1},    {L"Jump", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(AnimTypeByName(c.name), c.type) << plat::WideToUtf8(c.name);
    EXPECT_EQ(AnimTypeName(10), L"Victory");
    // 19 is the name-only "None" entry. The list holds 20 names, but AnimTypeFromFile rejects 19.
    EXPECT_EQ(AnimTypeName(19), L"None");
    EXPECT_EQ(AnimTypeFromFile(19), -1);
    std::vector<std::wstring> names;
    ListAnimTypeNames(names);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[15], L"Special0");
    EXPECT_EQ(names[19], L"None");

    // Both stored forms round-trip -1 and 0..18, while values above 18 read back as 0. The 99
    // starting values show that the reader overwrites the target.
    for (int32_t type : {-1, 0, 15, 18, 25}) {
        plat::BinaryWriter w;
        SerializeAnimTypeByName(w, type);
        SerializeAnimTypeNumber(w, type);
        plat::BinaryReader r(w.Buffer());
        int32_t byName = 99, byNumber = 99;
        SerializeAnimTypeByName(r, byName);
        SerializeAnimTypeNumber(r, byNumber);
        EXPECT_EQ(byName, type > 18 ? 0 : type) << type;
        EXPECT_EQ(byNumber, type > 18 ? 0 : type) << type;
    }
}

// Each of the five keys gets two counted hits, 50 % and 75 %. The third entry, with hit frame -1,
// is skipped even though its damage is 1000.
TEST(AnimCombatMoves, HitsScaleTheDamageRange) {
    CAnimSet s;
    for (int key : {500, 505, 506, 508, 509}) {
        SCombatMove m;
        m.key = static_cast<int16_t>(key);
        m.hitFrame[0] = 3, m.damagePercent[0] = 50;
        m.hitFrame[1] = 6, m.damagePercent[1] = 75;
        m.hitFrame[2] = -1, m.damagePercent[2] = 1000; // no hit: not counted
        s.moves.push_back(m);
    }
    struct Case {
        int key, low, high;
    };
    // 10 and 21 scaled by 125 %: 12 and 26.
    const Case cases[] = {{500, 12, 26}, {505, 24, 52}, {506, 36, 78},
                          {508, 4, 8},   {509, 6, 13},  {777, 10, 21}};
    for (const Case& c : cases) {
        int low = 10, high = 21;
        s.ApplyCombatMove(c.key, low, high);
        EXPECT_EQ(low, c.low) << c.key;
        EXPECT_EQ(high, c.high) << c.key;
    }
}

// ---- the controller

class AnimController : public ::testing::Test {
protected:
    CAnimSet s;
    // Advance reads the global g_FrameTime, so each test restores it in TearDown.
    float savedFrameTime = g_FrameTime;
    void SetUp() override {
        for (SAnimSlot& slot : s.slots) {
            slot.firstFrame = 10;
            slot.endFrame = 20;
            slot.frameTime = 0.02f;
            // Every slot plays frames 10..19, because the end frame 20 is the wrap point, at 0.02
            // s each.
            slot.holdFrame = -5; // never reached
        }
    }
    void TearDown() override { g_FrameTime = savedFrameTime; }
    // Sets the elapsed time and advances at speed 1. It returns Advance's fraction of the current
    // frame.
    float Step(float seconds) {
        g_FrameTime = seconds;
        return s.Advance(1.0f);
    }
};

TEST_F(AnimController, FramesAdvanceByTheFrameTime) {
    s.SetAnimation(kAnimWalk, false);
    EXPECT_EQ(s.frame, 10);
    // 0.07 s / 0.02 s = 3.5 frames, so the frame goes from 10 to 13, and the 0.01 s left over is
    // half a frame, 0.5.
    EXPECT_NEAR(Step(0.07f), 0.5f, 1e-3f);
    EXPECT_EQ(s.frame, 13);
    EXPECT_EQ(s.previousFrame, 12);
    EXPECT_FALSE(s.finished);
    // Setting the type that plays keeps frame and time; loops wrap to the first frame.
    s.SetAnimation(kAnimWalk, false);
    EXPECT_EQ(s.frame, 13);
    EXPECT_NEAR(s.time, 0.01f, 1e-4f);
    // 0.01 + 0.14 = 0.15 s, or 7 frames: 13 + 7 = 20, which is the end frame, so the loop wraps to
    // 10.
    Step(0.14f);
    EXPECT_EQ(s.frame, 10);
    EXPECT_TRUE(s.finished); // set on the last frame of the pass, kept until the next switch
    // Half speed takes twice as long.
    s.SetAnimation(kAnimRun, false);
    g_FrameTime = 0.05f;
    // Speed 0.5 scales 0.05 s to 0.025 s, which is one 0.02 s frame, giving frame 11.
    s.Advance(0.5f);
    EXPECT_EQ(s.frame, 11);
}

TEST_F(AnimController, HoldFrameStaysLonger) {
    s.slots[kAnimStand].holdFrame = 12;
    s.slots[kAnimStand].holdTime = 1.0f;
    s.SetAnimation(kAnimStand, false);
    // 0.05 s reaches frame 12 with 0.01 s left, and frame 12 now lasts 0.02 + 1.0 = 1.02 s.
    Step(0.05f); // frame 12 reached, its hold begins
    EXPECT_EQ(s.frame, 12);
    Step(0.9f);
    EXPECT_EQ(s.frame, 12);
    // 0.01 + 0.9 + 0.1 = 1.01 s, still under 1.02, so the frame holds. The next 0.02 s passes it.
    Step(0.1f); // 1.0 s more than a plain frame's 0.02 s
    EXPECT_EQ(s.frame, 12);
    Step(0.02f);
    EXPECT_EQ(s.frame, 13);
}

TEST_F(AnimController, DeadStopsOnItsLastFrameAndDamageReportsItsEnd) {
    s.SetAnimation(kAnimDead, false);
    // IsDying holds while the dead animation plays and turns false once it finishes.
    EXPECT_TRUE(s.IsDying());
    // 0.5 s would be 25 frames, but the dead animation stops on frame 19 instead of looping.
    Step(0.5f);
    EXPECT_EQ(s.frame, 19);
    EXPECT_TRUE(s.finished);
    EXPECT_FALSE(s.IsDying());

    s.SetAnimation(kAnimDamage1, false);
    EXPECT_FALSE(s.finished);
    // 0.19 s is 9.5 frames: 10 + 9 = 19, the last frame.
    Step(0.19f); // frames 11..19: the last frame sets finished
    EXPECT_EQ(s.frame, 19);
    EXPECT_TRUE(s.finished);
    s.finished = false;
    Step(0.02f); // wrapping to the first frame sets it again
    EXPECT_EQ(s.frame, 10);
    EXPECT_TRUE(s.finished);
}

TEST_F(AnimController, HeldFramesStillSlotsAndNothingPlaying) {
    s.SetAnimation(kAnimTalk, false);
    Step(0.05f);
    // Since Talk is already playing, only the held frame changes, and the frame and time stay as
    // they were.
    s.SetAnimationAtFrame(kAnimTalk, 17);
    EXPECT_EQ(s.frame, 12); // the same type: only the held frame moves
    EXPECT_NEAR(s.time, 0.01f, 1e-4f);
    Step(0.5f);
    // Playback stops at the held frame 17 even though 0.5 s would pass the end frame.
    EXPECT_EQ(s.frame, 17);
    // A different type jumps straight to the given frame.
    s.SetAnimationAtFrame(kAnimReady, 15);
    EXPECT_EQ(s.currentType, kAnimReady);
    EXPECT_EQ(s.frame, 15);
    // Type 25 is out of range and is ignored.
    s.SetAnimationAtFrame(25, 3);
    EXPECT_EQ(s.currentType, kAnimReady);

    // With a zero frame time, Advance returns 0, marks the animation finished and leaves it on its
    // first frame.
    s.slots[kAnimSleep].frameTime = 0.0f;
    s.SetAnimation(kAnimSleep, false);
    EXPECT_EQ(Step(0.5f), 0.0f);
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.frame, 10);

    // A new set plays nothing (type -1). It advances nowhere, ignores types -1 and 19, reports no
    // attach window and uses an identity transform.
    CAnimSet idle;
    EXPECT_EQ(idle.currentType, -1);
    g_FrameTime = 1.0f;
    EXPECT_EQ(idle.Advance(1.0f), 0.0f);
    EXPECT_EQ(idle.frame, 0);
    idle.SetAnimation(-1, false);
    idle.SetAnimation(19, false);
    EXPECT_EQ(idle.currentType, -1);
    EXPECT_FALSE(idle.InAttachWindow());
    EXPECT_TRUE(MatrixIsIdentity(idle.GetSlotTransform()));
}

TEST_F(AnimController, DamagedTimingsCannotStallTheFrame) {
    // A near-zero frame time and a hugely negative hold time must still leave the frame inside
    // 10..19.
    s.slots[kAnimWalk].frameTime = 1e-30f;
    s.SetAnimation(kAnimWalk, false);
    Step(0.1f);
    EXPECT_GE(s.frame, 10);
    EXPECT_LT(s.frame, 20);
    s.slots[kAnimRun].holdFrame = 11;
    s.slots[kAnimRun].holdTime = -1e30f;
    s.SetAnimation(kAnimRun, false);
    Step(0.1f);
    EXPECT_LT(s.frame, 20);
}

TEST_F(AnimController, AttachWindowAndSlotTransform) {
    s.slots[kAnimAttack1].ammoStart = 12;
    s.slots[kAnimAttack1].ammoEnd = 14;
    s.slots[kAnimAttack1].yaw = 90.0f;
    s.slots[kAnimAttack1].offset[0] = 2.0f;
    s.SetAnimation(kAnimAttack1, false);
    EXPECT_FALSE(s.InAttachWindow());
    // 0.05 s reaches frame 12, which lies inside the 12..14 ammo window.
    Step(0.05f);
    EXPECT_TRUE(s.InAttachWindow());
    // A 90° yaw turns (1,0,0) into (0,0,-1), and the x offset of 2 then moves it to (2,0,-1).
    const SVec3 p = TransformCoord(SVec3{1.0f, 0.0f, 0.0f}, s.GetSlotTransform());
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, -1.0f, 1e-5f);
}

TEST_F(AnimController, StateRecordsNewAndOld) {
    s.SetAnimation(kAnimVictory, false);
    s.heldFrame = 14;
    s.time = 0.01f;
    s.storedFrameTime = 0.02f;
    s.finished = true;
    plat::BinaryWriter w;
    s.SerializeState(w);
    CAnimSet read;
    plat::BinaryReader r(w.Buffer());
    read.SerializeState(r);
    EXPECT_EQ(read.currentType, kAnimVictory);
    EXPECT_EQ(read.heldFrame, 14);
    // Victory was just set, so its first frame, 10, is what the state carries.
    EXPECT_EQ(read.frame, 10);
    EXPECT_FLOAT_EQ(read.time, 0.01f);
    EXPECT_TRUE(read.finished);

    // Old state records start with a version, the current type and a byte. Each slot then has a
    // byte (version 2 and later), its frame, a 32-bit value, and a further 32-bit value from
    // version 4.
    for (int32_t stateVersion : {1, 2, 4}) {
        plat::BinaryWriter old;
        old.I32(stateVersion);
        old.I32(kAnimRun);
        old.U8(1);
        for (int t = 0; t < kAnimTypeCount; ++t) {
            if (stateVersion > 1) old.U8(0);
            old.I32(100 + t);
            old.I32(0);
            if (stateVersion > 3) old.I32(0);
        }
        CAnimSet o = s;
        plat::BinaryReader rr(old.Buffer());
        o.SerializeStateOld(rr);
        // Reaching the end shows that the reader consumed every slot for each layout.
        EXPECT_TRUE(rr.AtEnd()) << stateVersion;
        EXPECT_EQ(o.currentType, kAnimRun);
        // The frame is taken from the current type's slot entry, 100 + kAnimRun.
        EXPECT_EQ(o.frame, 100 + kAnimRun);
        EXPECT_EQ(o.heldFrame, -1);
        // Old records carry no stored frame time, so the value copied from s stays.
        EXPECT_FLOAT_EQ(o.storedFrameTime, 0.02f);
    }
}

} // namespace
