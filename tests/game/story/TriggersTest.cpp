// Trigger areas and their runtime: the shape tests, the occupancy walk, the list stream (written, read,
// damaged), firing scripts on the trigger thread and the trigger save section.
#include "game/story/Triggers.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/ScriptFunctions.h"
#include "game/world/Camera.h"
#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "game/world/GameObj.h"
#include "game/world/SaveSections.h"
#include "game/world/Scene.h"
#include "game/world/WorldFixture.h"
#include "platform/Binary.h"
#include "platform/Text.h"
#include "support/GameFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const SVec3 kNoSegment(1000.0f, 1000.0f, 1000.0f);

TEST(TriggerShapes, PointsInsideAndOutside) {
    CTriggerList list;
    list.AddCircle(L"s", L"circle", 1, 1, 0, 0, 0, 4, L"");               // reach sqrt(8) = 2.83
    list.AddBox(L"s", L"box", 2, 1, 2, 3, 4, -2, -3, -4, L"");            // corners swapped
    list.AddCylinder(L"s", L"cylinder", 3, 1, 0, 1, 0, 2, 3, L"");        // y 1..4, radius 2
    list.AddTriangle(L"s", L"tri", 4, 1, 0, 0, 10, 0, 0, -10, 0, 5, L""); // inward winding
    list.AddTriangle(L"s", L"backwards", 5, 1, 0, 0, 0, -10, 10, 0, 0, 5, L"");
    struct Case {
        int index;
        float x, y, z;
        bool inside;
    };
    const Case cases[] = {
        {0, 2.82f, 0, 0, true}, {0, 2.84f, 0, 0, false}, {0, 2.01f, 0, 2.01f, false}, {0, 0, 500, 0, true},
        {1, 2, 3, 4, true},     {1, -2, -3, -4, true},   {1, 2.01f, 0, 0, false},     {1, 0, 0, 0, true},
        {2, 1.99f, 2, 0, true}, {2, 0, 4, 0, true},      {2, 0, 4.01f, 0, false},     {2, 0, 0.99f, 0, false},
        {3, 1, 1, -1, true},    {3, 0, 0, 0, true},      {3, 6, 1, -6, false},        {3, 1, 5.5f, -1, false},
        {3, 1, 1, 1, false},    {4, 1, 1, -1, false},    {4, 0.1f, 1, -0.1f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list[size_t(c.index)].Contains(c.x, c.y, c.z, kNoSegment, kNoSegment), c.inside)
            << list[size_t(c.index)].name << " at " << c.x << ", " << c.y << ", " << c.z;
}

TEST(TriggerShapes, FenceIsHitByTheCameraSegmentOnly) {
    CTriggerList list;
    STrigger& fence = list.AddFence(L"s", L"fence", 1, 1, 0, 0, L"", 0);
    fence.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
    // The point is not used; the segment through the quads decides.
    EXPECT_TRUE(fence.Contains(99, 99, 99, SVec3(5, 1, -5), SVec3(5, 1, 5)));
    EXPECT_TRUE(fence.Contains(0, 0, 0, SVec3(5, 1, 5), SVec3(15, 1, 5)));  // second quad
    EXPECT_FALSE(fence.Contains(5, 0, 0, SVec3(5, 3, -5), SVec3(5, 3, 5))); // above the 2-unit fence
    EXPECT_FALSE(fence.Contains(5, 0, 0, SVec3(5, 1, 1), SVec3(5, 1, 5)));  // does not reach it
    fence.points.resize(1);
    EXPECT_FALSE(fence.Contains(5, 0, 0, SVec3(5, 1, -5), SVec3(5, 1, 5)));
}

TEST(TriggerHitTest, FiresOnEntryAndAnOccupiedTriggerHoldsBackTheOnesAfterIt) {
    CTriggerList list;
    list.AddCircle(L"s", L"A", 1, 1, 0, 0, 0, 4, L"");   // reach 2.83 around 0
    list.AddCircle(L"s", L"B", 2, 1, 3, 0, 0, 4, L"");   // reach 2.83 around 3
    list.AddCircle(L"s", L"off", 3, 2, 8, 0, 0, 4, L""); // enabled 2: never tested
    const auto hit = [&](int32_t key, float x) { return list.HitTest(key, x, 0, 0, kNoSegment, kNoSegment); };
    EXPECT_EQ(hit(0, 1.5f), 0); // in both: the first fires
    EXPECT_EQ(list[0].occupant, 0);
    EXPECT_EQ(hit(0, 1.5f), -1); // staying inside is silent
    EXPECT_EQ(hit(0, 4.0f), -1); // left A: A is re-armed, but B is not tested in this frame
    EXPECT_EQ(list[0].occupied, 0);
    EXPECT_EQ(list[0].occupant, -1);
    EXPECT_EQ(hit(0, 4.0f), 1);  // the next frame B fires
    EXPECT_EQ(hit(7, 8.0f), -1); // B is occupied by 0: another key leaving it does not re-arm it
    EXPECT_EQ(list[1].occupied, 1);
    EXPECT_EQ(hit(0, 8.0f), -1);
    EXPECT_EQ(list[1].occupied, 0);
    EXPECT_EQ(hit(0, 8.0f), -1); // "off" is never tested
}

TEST(TriggerListLookups, IdsNamesAndValues) {
    CTriggerList& list = g_TriggerList;
    list.Clear();
    EXPECT_EQ(list.NextFreeId(), 1);
    list.AddCircle(L"s", L"WELL", 5, 0, 1, 2, 3, 4, L"");
    list.AddCircle(L"s", L"gate", 9, 1, 0, 0, 0, 4, L"");
    list.AddCircle(L"s", L"second five", 5, 1, 0, 0, 0, 4, L"");
    EXPECT_EQ(GetTriggerIdByName(L"well"), 5);
    EXPECT_EQ(GetTriggerIdByName(L"nothing"), 0);
    EXPECT_EQ(list.SetEnabled(5, 1), 1); // was 0
    EXPECT_EQ(list.SetEnabled(5, 1), 0);
    EXPECT_EQ(list.SetEnabled(77, 1), 0);
    EXPECT_EQ(list.SetInteger(5, 3), 0);
    EXPECT_EQ(list.SetInteger(5, 4), 3);
    EXPECT_EQ(list[2].value, 0); // the first record with the id only
    SVec3 at;
    ASSERT_TRUE(GetTriggerPosition(5, at));
    EXPECT_EQ(at.y, 2.0f);
    EXPECT_FALSE(GetTriggerPosition(6, at));
    EXPECT_EQ(list.NextFreeId(), 10);
    list.ChangeId(9, 5); // 5 is taken: nothing changes
    EXPECT_EQ(list[1].id, 9);
    list.RemoveAllWithId(5);
    EXPECT_EQ(list.Size(), 1u);
    list.Clear();
}

// ---- the stream ----

CTriggerList SampleList() {
    CTriggerList list;
    STrigger& c =
        list.AddCircle(L"ludia05 town", L"well", 102, 1, -6, 0, -6, 4, L"func Event(id, a, b, c) { }");
    c.value = 7;
    c.flag = 1;
    list.AddTriangle(L"ludia05 town", L"corner", 103, 0, 0, 0, 10, 0, 0, -10, -1, 5, L"");
    STrigger& f = list.AddFence(L"tannery", L"fence", 201, 1, 2, 3, L"x", 9);
    f.points = {{1, 2, 3}, {4, 5, 6}};
    return list;
}

void ExpectSameTriggers(const CTriggerList& a, const CTriggerList& b) {
    ASSERT_EQ(a.Size(), b.Size());
    for (size_t i = 0; i < a.Size(); ++i) {
        const STrigger& x = a[i];
        const STrigger& y = b[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.enabled, y.enabled);
        EXPECT_EQ(x.a.x, y.a.x);
        EXPECT_EQ(x.a.y, y.a.y);
        EXPECT_EQ(x.a.z, y.a.z);
        EXPECT_EQ(x.b.x, y.b.x);
        EXPECT_EQ(x.b.y, y.b.y);
        EXPECT_EQ(x.b.z, y.b.z);
        EXPECT_EQ(x.cx, y.cx);
        EXPECT_EQ(x.cz, y.cz);
        EXPECT_EQ(x.radiusSquared, y.radiusSquared);
        EXPECT_EQ(x.flag, y.flag);
        EXPECT_EQ(x.value, y.value);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.script, y.script);
        EXPECT_EQ(x.location, y.location);
        ASSERT_EQ(x.points.size(), y.points.size());
        for (size_t k = 0; k < x.points.size(); ++k)
            EXPECT_EQ(x.points[k].z, y.points[k].z);
    }
}

TEST(TriggerStream, RoundTripAppendsAndReadsVersionOne) {
    const CTriggerList sample = SampleList();
    plat::BinaryWriter w;
    sample.Serialize(w);
    CTriggerList read;
    read.Add(L"kept", 0, 1, 1);
    plat::BinaryReader r(w.Buffer());
    read.Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    ASSERT_EQ(read.Size(), 4u); // the reader appends
    read.items.erase(read.items.begin());
    ExpectSameTriggers(sample, read);

    // Version 1 has no point lists.
    plat::BinaryWriter v1;
    v1.I32(1);
    v1.I32(1);
    v1.String(L"s");
    for (int i = 0; i < 2; ++i)
        v1.I32(4);
    v1.String(L"n");
    v1.String(L"loc");
    for (int i = 0; i < 11; ++i)
        v1.I32(0);
    v1.U8(5);
    CTriggerList old;
    plat::BinaryReader r1(v1.Buffer());
    old.Serialize(r1);
    ASSERT_EQ(old.Size(), 1u);
    EXPECT_TRUE(r1.AtEnd());
    EXPECT_EQ(old[0].flag, 1); // any non-zero byte reads as 1
    EXPECT_EQ(old[0].occupant, -1);
    EXPECT_TRUE(old[0].points.empty());
}

TEST(TriggerStream, DamagedStreamsAreRefusedWhole) {
    plat::BinaryWriter w;
    SampleList().Serialize(w);
    const std::vector<uint8_t> good = w.Buffer();
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n) {
        CTriggerList list;
        list.Add(L"kept", 0, 1, 1);
        plat::BinaryReader r(good.data(), n);
        EXPECT_THROW(list.Serialize(r), plat::ReadError) << n;
        EXPECT_EQ(list.Size(), 1u) << n;
    }
    const auto patched = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const std::vector<std::vector<uint8_t>> crafted = {
        patched(0, 3),                         // unknown version
        patched(4, -1),                        // negative count
        patched(4, 0x7FFFFFFF),                // more records than bytes
        patched(good.size() - 28, 0x40000000), // a fence point count beyond the data
    };
    for (const auto& b : crafted) {
        CTriggerList list;
        plat::BinaryReader r(b);
        EXPECT_THROW(list.Serialize(r), plat::ReadError);
        EXPECT_EQ(list.Size(), 0u);
    }
}

// ---- files and the runtime ----

class TriggerRuntime : public testsupport::GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        ClearScriptImportsHeaderCache();
        dir.Write("data/AI/AI_Imports.h", BuildScriptImportsHeader());
        g_GlobalFlags.Clear();
        g_TriggerList.Clear();
        g_Triggers = CTriggers();
        g_CurrentSceneName = L"ludia05 town";
        worldtest::ResetSceneView();
        g_TriggersOff = 0;
        hero = new CPerson();
        hero->objectId = 0;
        g_AllPersons.push_back(hero);
    }
    void TearDown() override {
        std::erase(g_AllPersons, hero);
        delete hero;
        g_TriggerList.Clear();
        g_Triggers = CTriggers();
        g_CurrentSceneName.clear();
        worldtest::ResetSceneView(); // a camera flight moved it
        g_ScriptVM.Shutdown();
        g_GlobalFlags.Clear();
        ClearScriptImportsHeaderCache();
        GameFolderTest::TearDown();
    }
    // Moves the hero and runs one frame of the runtime and the scripts.
    void Frame(float x, float z) {
        hero->transform.position = SVec3(x, 0, z);
        g_Triggers.Update();
        g_ScriptVM.Run(200);
    }
    int32_t Fired(const wchar_t* name) const { return g_GlobalFlags.GetInt(L"t", name); }

    CPerson* hero = nullptr;
};

const wchar_t* const kCountingScript =
    L"func Event(id, a, b, c) { var n; n = GetFlagInteger(\"t\", \"count\"); SetFlagInteger(\"t\", "
    L"\"count\", n + 1); "
    L"SetFlagInteger(\"t\", \"id\", id); SetFlagInteger(\"t\", \"b\", b); }\r\n";

TEST_F(TriggerRuntime, ScriptFiresOnceOnEntryAndItsThreadIsUnloadedWhenItEnds) {
    g_TriggerList.AddCircle(L"LUDIA05 TOWN", L"well", 102, 1, -6, 0, -6, 4, kCountingScript);
    g_TriggerList.AddCircle(L"elsewhere", L"far", 103, 1, -6, 0, -6, 4, kCountingScript);
    Frame(20, 20); // the arrival frame, outside every trigger
    ASSERT_EQ(g_Triggers.active.Size(), 1u);
    for (int i = 0; i < 3; ++i)
        Frame(-6, -5);
    EXPECT_EQ(Fired(L"count"), 1);
    EXPECT_EQ(Fired(L"id"), 102);
    EXPECT_EQ(g_Triggers.runningTrigger, 102);
    Frame(-6, -5);
    EXPECT_EQ(g_Triggers.triggerThread, -1); // ended: unloaded
    Frame(20, 20);
    Frame(-6, -6);
    Frame(-6, -6);
    EXPECT_EQ(Fired(L"count"), 2);
}

TEST_F(TriggerRuntime, ArrivingInsideATriggerDoesNotFireItUntilTheHeroLeavesAndReturns) {
    g_TriggerList.AddCircle(L"ludia05 town", L"well", 102, 1, 0, 0, 0, 4, kCountingScript);
    Frame(0, 0);
    Frame(0, 0);
    EXPECT_EQ(Fired(L"count"), 0);
    Frame(10, 0);
    Frame(0, 0);
    EXPECT_EQ(Fired(L"count"), 1);
}

TEST_F(TriggerRuntime, NoTriggerFiresWhileTriggersAreOffOrTheCameraIsNotFollowing) {
    g_TriggerList.AddCircle(L"ludia05 town", L"well", 102, 1, 0, 0, 0, 4, kCountingScript);
    Frame(10, 0);
    g_TriggersOff = 1;
    Frame(0, 0);
    g_TriggersOff = 0;
    Frame(10, 0);
    g_Camera.mode = CAM_SCRIPTED;
    Frame(0, 0);
    EXPECT_EQ(Fired(L"count"), 0);
    g_Camera.mode = CAM_PLAYER;
    Frame(0, 0);
    EXPECT_EQ(Fired(L"count"), 1);
}

TEST_F(TriggerRuntime, ANewTriggerReplacesARunningOneAndForeignThreadsAreNeverUnloaded) {
    // Both scripts loop, so A still runs when B fires.
    g_TriggerList.AddCircle(L"ludia05 town", L"A", 1, 1, 0, 0, 0, 4,
                            L"func Event(id, a, b, c) { while (true) { } }\r\n");
    g_TriggerList.AddCircle(L"ludia05 town", L"B", 2, 1, 20, 0, 0, 4,
                            L"func Event(id, a, b, c) { while (true) { } }\r\n");
    Frame(10, 0);
    Frame(0, 0);
    const int32_t first = g_Triggers.triggerThread;
    ASSERT_GE(first, 0);
    Frame(10, 0);
    Frame(20, 0);
    EXPECT_GE(g_Triggers.triggerThread, 0);
    EXPECT_EQ(g_Triggers.runningTrigger, 2);
    // A was unloaded before B was loaded, so B took its slot again.
    EXPECT_EQ(g_Triggers.triggerThread, first);
    EXPECT_EQ(g_ScriptVM.Vm().RunningCount() >= 1, true);

    // A load unloads every thread; another script then takes the trigger thread's slot.
    const int32_t stale = g_Triggers.triggerThread;
    g_ScriptVM.UnloadAll();
    const int32_t other = g_ScriptVM.CompileStringAndLoad(
        GetScriptImportsHeader() + L"func Main() { while (true) { } }\r\n", 16, 4096);
    ASSERT_EQ(other, stale);
    Frame(40, 0);
    EXPECT_EQ(g_Triggers.triggerThread, -1);
    Frame(0, 0); // fires A again: must not unload the other script
    EXPECT_TRUE(g_ScriptVM.Vm().Thread(other).loaded);
    EXPECT_NE(g_Triggers.triggerThread, other);
}

TEST_F(TriggerRuntime, ScriptFunctionsReachBothListsAndAScriptThatDoesNotCompileIsReported) {
    g_TriggerList.AddCircle(L"ludia05 town", L"here", 1, 0, 0, 0, 0, 4, L"");
    g_TriggerList.AddCircle(L"tannery", L"there", 2, 1, 0, 0, 0, 4, L"");
    g_TriggerList[1].value = 5;
    g_TriggerList.AddCircle(L"ludia05 town", L"broken", 3, 1, 50, 0, 0, 4, L"func Event( {");
    g_Triggers.ResetForLocation();
    const int32_t t = g_ScriptVM.CompileStringAndLoad(
        GetScriptImportsHeader() +
            L"func F() { TriggerEnable(1); return TriggerGetInteger(2); }\r\n"
            L"func G() { return TriggerSetInteger(2, 9); }\r\n"
            L"func H() { TriggerActivateOnEnter(2, 4); return TriggerGetIDByName(\"THERE\"); }\r\n",
        16, 4096);
    ASSERT_GE(t, 0);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 0); // not in this location
    EXPECT_EQ(g_TriggerList[0].enabled, 1);
    EXPECT_EQ(g_Triggers.active[0].enabled, 1);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"G"), 1);
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 0);
    EXPECT_EQ(g_TriggerList[1].value, 9);
    ASSERT_EQ(g_ScriptVM.CallFunction(t, L"H"), 1);
    EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 2);
    EXPECT_EQ(g_TriggerList[1].activateOnEnter, 4);

    g_Html.enabled = true;
    EXPECT_FALSE(g_Triggers.RunTriggerScript(3, 0, 0, 0));
    EXPECT_EQ(g_Triggers.triggerThread, -1);
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Cannot Set Event! "), std::wstring::npos);
    EXPECT_FALSE(g_Triggers.RunTriggerScript(1, 0, 0, 0)); // no script text
    EXPECT_FALSE(g_Triggers.RunTriggerScript(99, 0, 0, 0));
}

TEST_F(TriggerRuntime, AClickableObjectRunsItsTriggerOncePerHover) {
    g_TriggerList.AddCircle(L"elsewhere", L"sign", 102, 1, 0, 0, 0, 4, kCountingScript);
    CGameObj sign, other;
    sign.triggerId = 102;
    other.triggerId = 102;
    const auto hover = [&](CGameObj* object, bool click) {
        g_MouseReleased[0] = click ? 1 : 0;
        g_Triggers.UpdateClickable(object);
        g_ScriptVM.Run(200);
    };
    hover(&sign, false);
    EXPECT_EQ(sign.hovered, 1);
    EXPECT_EQ(Fired(L"count"), 0);
    hover(&sign, true);
    EXPECT_EQ(g_MouseReleased[0], 0); // the click is taken
    hover(&sign, true);
    EXPECT_EQ(g_MouseReleased[0], 1); // not taken: the object already had its click
    EXPECT_EQ(Fired(L"count"), 1);
    hover(&other, true); // moving straight onto another object keeps the latch
    EXPECT_EQ(sign.hovered, 0);
    EXPECT_EQ(Fired(L"count"), 1);
    hover(nullptr, false);
    EXPECT_EQ(other.hovered, 0);
    EXPECT_EQ(g_TriggerHoverObject, nullptr);
    hover(&sign, true);
    EXPECT_EQ(Fired(L"count"), 2);
    // A scene entry comes after the unload that destroyed the hovered object: the pointer is dropped and
    // nothing is written through it.
    g_Triggers.OnEnterScene();
    EXPECT_EQ(g_TriggerHoverObject, nullptr);
    EXPECT_EQ(g_TriggerClickLatch, 0);
    g_MouseReleased[0] = 0;
}

// The flight plays shot 1 of the flight sequence: a six-point path in slot 12 along x at 8 points a
// second (eye 3 up and 4 back from the target), raised by 1, with a hold of 0.2 s at its end.
void InstallFlightShot() {
    ResetCameraSequenceTable();
    ResetCameraSequence();
    std::vector<SVec3> eye, target;
    for (int k = 0; k < 6; ++k) {
        eye.emplace_back(float(k), 3.0f, 4.0f);
        target.emplace_back(float(k), 0.0f, 0.0f);
    }
    std::wstring why;
    ASSERT_TRUE(g_CameraPaths[12].ReadFrom(EncodeCameraPath(2, 30, eye, target), why));
    SCameraSubsequence& shot = g_CameraSequences[kSeqMagic].subsequences[1];
    shot.enabled = true;
    shot.pathSlot = 12;
    shot.rate = 8.0f;
    shot.placeOffset = SVec3(0.0f, 1.0f, 0.0f);
    shot.holdTime = 0.2f;
}

void ExpectFlightPointNear(const SVec3& got, const SVec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
}

TEST_F(TriggerRuntime, CameraFlightPlaysItsShotAroundTheTriggerAndHoldsTriggersUntilItEnds) {
    InstallFlightShot();
    g_TriggerList.AddCircle(L"ludia05 town", L"well", 102, 1, 20, 0, 0, 4, kCountingScript);
    Frame(10, 0);
    g_Triggers.CameraToTrigger(1, 999); // no such trigger: nothing
    EXPECT_FALSE(g_Triggers.UpdateCameraTarget());
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    g_Triggers.CameraToTrigger(1, 102);
    g_Triggers.SetAfterScript(L"after");
    dir.Write("data/AI/after.dlg", "func StartDialog(a, b) { }\r\n");
    g_Dialogs = CDialogs();
    EXPECT_EQ(g_Camera.mode, CAM_SCRIPTED);
    EXPECT_EQ(GetCurrentCameraSequence(), kSeqMagic);
    const float frameTime = g_FrameTime;
    g_FrameTime = 0.125f;
    Frame(20, 0); // no trigger fires during the flight
    // Frame 1: one point along the path, placed around the trigger's point.
    EXPECT_TRUE(g_Triggers.UpdateCameraTarget());
    ExpectFlightPointNear(g_Camera.eye, SVec3(22, 4, 4));
    ExpectFlightPointNear(g_Camera.target, SVec3(22, 1, 0));
    EXPECT_TRUE(g_Triggers.UpdateCameraTarget());
    ExpectFlightPointNear(g_Camera.target, SVec3(23, 1, 0));
    // Frame 3 reaches the end of the path (point 3) and starts the hold; frame 5 has waited it out.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(g_Triggers.UpdateCameraTarget());
        EXPECT_EQ(g_Triggers.flightRunning, 1) << "frame " << i + 3;
        ExpectFlightPointNear(g_Camera.eye, SVec3(23, 4, 4));
    }
    EXPECT_FALSE(g_Dialogs.IsRunning());
    EXPECT_TRUE(g_Triggers.UpdateCameraTarget());
    EXPECT_EQ(g_Triggers.flightRunning, 0);
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    EXPECT_TRUE(g_Triggers.afterScript.empty());
    EXPECT_TRUE(g_Dialogs.IsRunning()); // the after-script starts on the frame the flight ends
    g_Dialogs = CDialogs();
    ExpectFlightPointNear(g_Camera.target,
                          SVec3(23, 1, 0)); // a finished flight leaves the camera where it was
    EXPECT_FALSE(g_Triggers.UpdateCameraTarget());
    g_FrameTime = frameTime;
    EXPECT_EQ(Fired(L"count"), 0);
    Frame(10, 0);
    Frame(20, 0);
    EXPECT_EQ(Fired(L"count"), 1);
    ResetCameraSequenceTable();
    g_CameraPaths[12].Clear();
}

TEST_F(TriggerRuntime, CameraFlightToAPersonWithAShotWithoutAPathEndsAtOnce) {
    InstallFlightShot();
    CPerson smith;
    smith.objectId = 7;
    smith.transform.position = SVec3(5, 0, 5);
    g_AllPersons.push_back(&smith);
    g_Triggers.CameraToPerson(1, 8); // nobody: nothing
    EXPECT_EQ(g_Triggers.flightRunning, 0);
    g_Triggers.CameraToPerson(1, 7);
    ExpectFlightPointNear(g_Triggers.cameraTarget, SVec3(5, 0, 5));
    EXPECT_EQ(g_Triggers.flightRunning, 1);
    g_Triggers.OnEnterScene(); // entering a scene ends a flight
    EXPECT_EQ(g_Triggers.flightRunning, 0);
    // Shot 4 names no path (slot 0 is empty here): the camera is not held.
    g_Triggers.CameraToPerson(4, 7);
    EXPECT_TRUE(g_Triggers.UpdateCameraTarget());
    EXPECT_EQ(g_Triggers.flightRunning, 0);
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    std::erase(g_AllPersons, &smith);
    ResetCameraSequenceTable();
    g_CameraPaths[12].Clear();
}

TEST_F(TriggerRuntime, NewGameReadsTheListFileAndAMissingFileLeavesNoTriggers) {
    g_TriggerList.AddCircle(L"ludia05 town", L"old game", 5, 1, 0, 0, 0, 4, L"");
    EXPECT_FALSE(g_Triggers.NewGame());
    EXPECT_EQ(g_TriggerList.Size(), 0u);
    EXPECT_EQ(g_Triggers.active.Size(), 0u);

    plat::BinaryWriter w;
    SampleList().Serialize(w);
    dir.Write("data/1Scenes/newgame_triggers.dat", w.Buffer());
    g_Triggers.triggerThread = 3;
    EXPECT_TRUE(g_Triggers.NewGame());
    ExpectSameTriggers(g_TriggerList, SampleList());
    EXPECT_EQ(g_Triggers.active.Size(), 2u);
    EXPECT_EQ(g_Triggers.triggerThread, -1);

    // A damaged file is logged and leaves no half-read list.
    std::vector<uint8_t> cut = w.Buffer();
    cut.resize(cut.size() - 3);
    dir.Write("data/1Scenes/newgame_triggers.dat", cut);
    EXPECT_FALSE(g_Triggers.NewGame());
    EXPECT_EQ(g_TriggerList.Size(), 0u);
}

TEST_F(TriggerRuntime, SaveSectionCommitsOnlyAWholeLoad) {
    g_TriggerList = SampleList();
    plat::BinaryWriter w;
    TriggerSaveSection().Write(w);
    const std::vector<uint8_t> saved = w.Buffer();

    g_TriggerList.Clear();
    g_TriggerList.AddCircle(L"ludia05 town", L"live", 1, 1, 0, 0, 0, 4, L"");
    g_Triggers.ResetForLocation();
    g_Triggers.active[0].occupied = 1;
    {
        plat::BinaryReader r(saved);
        TriggerSaveSection().Read(r, kSaveFileVersion);
        EXPECT_EQ(g_TriggerList[0].name, L"live"); // staged only
        TriggerSaveSection().Discard();
        EXPECT_EQ(g_TriggerList.Size(), 1u);
    }
    {
        std::vector<uint8_t> cut(saved.begin(), saved.end() - 1);
        plat::BinaryReader r(cut);
        EXPECT_THROW(TriggerSaveSection().Read(r, kSaveFileVersion), plat::ReadError);
        TriggerSaveSection().Discard();
        EXPECT_EQ(g_TriggerList[0].name, L"live");
    }
    g_Triggers.triggerThread = 2;
    plat::BinaryReader r(saved);
    TriggerSaveSection().Read(r, kSaveFileVersion);
    EXPECT_TRUE(r.AtEnd());
    TriggerSaveSection().Commit();
    ExpectSameTriggers(g_TriggerList, SampleList());
    ASSERT_EQ(g_Triggers.active.Size(), 2u); // rebuilt for the scene, nothing occupied
    EXPECT_EQ(g_Triggers.active[0].occupied, 0);
    EXPECT_EQ(g_Triggers.triggerThread, -1);
}

} // namespace
