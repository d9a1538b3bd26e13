// Recorded camera paths (the ".camera" reader and playback along the curve) and camera sequences (the
// "camera.sequences" reader and how a sequence picks, plays and holds its subsequences).
#include "game/world/CameraSequences.h"
#include "game/world/CameraPath.h"

#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "game/core/BattleStatus.h"
#include "game/core/Settings.h"
#include "game/world/Camera.h"
#include "gamesupport/GameReset.h"
#include "platform/Text.h"
#include "support/GameFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks each axis separately within the tolerance; the label names the point when one fails.
void ExpectCamPointNear(const SVec3& got, const SVec3& want, const char* what, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A straight path: eye point k at (k, 2, 0) + eyeShift, target point k at (k, 0, 0). Catmull-Rom over
// evenly spaced points on a line stays on it, so the played x is 1 + time x rate.
std::vector<uint8_t> StraightCamPath(int points, int32_t rate, int32_t version = 2) {
    std::vector<SVec3> eye, target;
    for (int k = 0; k < points; ++k) {
        eye.emplace_back(float(k), 2.0f, 0.0f);
        target.emplace_back(float(k), 0.0f, 0.0f);
    }
    // The version defaults to 2, which the loader accepts; the tests pass version 1 to get the
    // obsolete-file error.
    return EncodeCameraPath(version, rate, eye, target);
}

class CameraPathTest : public testsupport::GameFolderTest {
protected:
    // The slot table and g_FrameTime are globals that tests change, so both are cleared or
    // restored around each test.
    void SetUp() override {
        GameFolderTest::SetUp();
        savedFrameTime = g_FrameTime;
        ClearCameraPaths();
    }
    void TearDown() override {
        ClearCameraPaths();
        g_FrameTime = savedFrameTime;
        GameFolderTest::TearDown();
    }
    float savedFrameTime = 0.0f;
};

TEST_F(CameraPathTest, LoadsAPathAndAppendsItsFirstPoint) {
    dir.Write("data/Camera/move03.camera", StraightCamPath(5, 12));
    CCameraPath& path = g_CameraPaths[2];
    path.scale = SVec3(2, 2, 2);
    EXPECT_EQ(path.Load(L"move03"), S_OK);
    EXPECT_EQ(path.pathName, L"move03");
    EXPECT_EQ(path.fileVersion, 2);
    EXPECT_EQ(path.pointCount, 5);
    EXPECT_EQ(path.rate, 12.0f);
    // Five points are stored as six: the loader appends a copy of point 0, so index 5 equals (0,
    // 2, 0) while pointCount stays 5. The scale set before Load survives both Load and Clear.
    ASSERT_EQ(path.eyePoints.size(), 6u);
    ExpectCamPointNear(path.eyePoints[4], SVec3(4, 2, 0), "last eye point");
    ExpectCamPointNear(path.eyePoints[5], SVec3(0, 2, 0), "appended eye point");
    ExpectCamPointNear(path.targetPoints[5], SVec3(0, 0, 0), "appended target point");
    path.Clear();
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(path.pointCount, 0);
    EXPECT_TRUE(path.pathName.empty());
    EXPECT_EQ(path.scale.x, 2.0f); // the transform outlives a clear
}

TEST_F(CameraPathTest, StartUpLoadsTheFourteenNamedSlotsAndMissingFilesLeaveThemEmpty) {
    dir.Write("data/Camera/move01.camera", StraightCamPath(4, 10));
    dir.Write("data/Camera/move12.camera", StraightCamPath(4, 10));
    dir.Write("data/Camera/round02.camera", StraightCamPath(4, 10));
    dir.Write("data/Camera/move13.camera", StraightCamPath(4, 10)); // not a start-up name
    // Only the three start-up names present are loaded: move01 in slot 0, move12 in slot 11 and
    // round02 in slot 13. move13 is not a start-up name, and a name past the last slot comes back
    // empty.
    EXPECT_EQ(LoadStartupCameraPaths(), 3);
    for (int slot = 0; slot < kCameraPathSlots; ++slot)
        EXPECT_EQ(g_CameraPaths[size_t(slot)].IsEmpty(), slot != 0 && slot != 11 && slot != 13) << slot;
    EXPECT_EQ(g_CameraPaths[13].pathName, L"round02");
    EXPECT_EQ(StartupCameraPathName(12), L"round01");
    EXPECT_EQ(StartupCameraPathName(14), L"");
}

TEST_F(CameraPathTest, RefusesObsoleteDamagedAndTooShortFilesLeavingTheSlotEmpty) {
    // cut drops the file's last 5 bytes; huge and negative overwrite the same four header bytes,
    // one with a large value and one with the top byte's high bit set, and both must read as
    // damaged.
    std::vector<uint8_t> cut = StraightCamPath(6, 10);
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> huge = StraightCamPath(3, 10);
    huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0x0F;
    std::vector<uint8_t> negative = StraightCamPath(3, 10);
    negative[7] = 0x80;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"old", StraightCamPath(6, 10, 1), L"Camera path file: >old.camera< is obsolete"},
        {"cut", cut, L"Camera path file: >cut.camera< is damaged"},
        {"huge", huge, L"Camera path file: >huge.camera< is damaged"},
        {"negative", negative, L"Camera path file: >negative.camera< is damaged"},
        {"short", StraightCamPath(2, 10), L"Camera path file: >short.camera< holds fewer than three points"},
        {"empty", {}, nullptr}, // an empty file reads as a missing one
    };
    for (const Case& c : cases) {
        dir.Write("data/Camera/" + std::string(c.name) + ".camera", c.bytes);
        CCameraPath& path = g_CameraPaths[3];
        // Each case first loads a good path into the same slot, so the check proves a failing Load
        // empties the slot rather than finding it already empty.
        dir.Write("data/Camera/good.camera", StraightCamPath(4, 10));
        ASSERT_EQ(path.Load(L"good"), S_OK);
        EXPECT_EQ(path.Load(plat::Utf8ToWide(c.name)), E_FAIL) << c.name;
        EXPECT_TRUE(path.IsEmpty()) << c.name;
        EXPECT_EQ(path.pointCount, 0) << c.name;
        if (!c.message) continue;
        ASSERT_FALSE(g_Html.recentErrors.empty());
        EXPECT_NE(g_Html.recentErrors.back().find(c.message), std::wstring::npos) << c.name;
    }
    EXPECT_EQ(g_CameraPaths[4].Load(L"nothing"), E_FAIL);
    EXPECT_TRUE(g_CameraPaths[4].IsEmpty());
}

TEST_F(CameraPathTest, PlaysAtItsRateAndHoldsThreePointsBeforeTheEnd) {
    CCameraPath path;
    std::wstring why;
    // With 10 points at 8 a second the path starts at point 1 and stays there while the frame time
    // is 0. At 0.0625 s a frame each frame advances 0.5 points, so frame 13 reaches x = 7.5. Frame
    // 14 totals 0.875 s, ends the path, reports false and sits on point 7.
    ASSERT_TRUE(path.ReadFrom(StraightCamPath(10, 8), why));
    SVec3 eye, target;
    g_FrameTime = 0.0f; // a paused world keeps the path where it is
    EXPECT_TRUE(path.Evaluate(eye, target));
    ExpectCamPointNear(eye, SVec3(1, 2, 0), "start");
    g_FrameTime = 0.0625f;
    // At 8 points a second the path covers segments 0..6 in 0.875 s, then holds point 7.
    for (int frame = 1; frame < 14; ++frame) {
        EXPECT_TRUE(path.Evaluate(eye, target)) << frame;
        ExpectCamPointNear(target, SVec3(1.0f + 0.5f * float(frame), 0, 0), "target on the way");
    }
    EXPECT_FALSE(path.Evaluate(eye, target));
    ExpectCamPointNear(eye, SVec3(7, 2, 0), "end");
    ExpectCamPointNear(target, SVec3(7, 0, 0), "end target");
    EXPECT_FALSE(path.Evaluate(eye, target));
    ExpectCamPointNear(eye, SVec3(7, 2, 0), "still at the end");

    // No forward rate never gets anywhere: it ends instead of holding the camera for ever.
    path.time = 0.0f;
    path.rate = 0.0f;
    EXPECT_FALSE(path.Evaluate(eye, target));
    CCameraPath empty;
    eye = target = SVec3(5, 5, 5);
    EXPECT_FALSE(empty.Evaluate(eye, target));
    ExpectCamPointNear(eye, SVec3(0, 0, 0), "empty eye");
    ExpectCamPointNear(target, SVec3(0, 0, 0), "empty target");
}

TEST_F(CameraPathTest, CurvesThroughUnevenPointsAndTransformsThePlayedPoints) {
    // Four points: only segment 0, from point 1 to point 2; at its middle the Catmull-Rom value is
    // (-p0 + 9 p1 + 9 p2 - p3) / 16.
    const std::vector<SVec3> eye = {{0, 0, 0}, {1, 0, 0}, {2, 4, 0}, {3, 0, 0}};
    CCameraPath path;
    std::wstring why;
    // Rate 2 at 0.25 s gives half a segment. The eye y is (-0 + 9 x 0 + 9 x 4 - 0) / 16 = 2.25 and
    // x is (0 + 9 + 18 - 3) / 16 = 1.5.
    ASSERT_TRUE(path.ReadFrom(EncodeCameraPath(2, 2, eye, eye), why));
    g_FrameTime = 0.25f;
    SVec3 e, t;
    ASSERT_TRUE(path.Evaluate(e, t));
    ExpectCamPointNear(e, SVec3(1.5f, 36.0f / 16.0f, 0), "mid-segment");

    // Scale first, then the turn: (1, 2, 0) doubled is (2, 4, 0); yaw 90 turns it about the vertical.
    path.scale = SVec3(2, 2, 2);
    path.turnYaw = 90.0f;
    SVec3 p(1, 2, 0), q(0, 1, 1);
    path.ApplyTransform(p, q);
    EXPECT_NEAR(p.y, 4.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(p.z), 2.0f, 1e-4f);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(q.x), 2.0f, 1e-4f);
    EXPECT_NEAR(q.z, 0.0f, 1e-4f);
    EXPECT_LT(p.z * q.x, 0.0f); // +x and +z turn the same way round
}

// ---- sequences ------------------------------------------------------------------------------------

class CameraSequenceTest : public CameraPathTest {
protected:
    // The sequence table, play state, camera, battle state, battle-animation switch and the four
    // adjustments are reset so no earlier test leaks in.
    void SetUp() override {
        CameraPathTest::SetUp();
        ResetCameraSequenceTable();
        ResetCameraSequence();
        g_Camera = CCamera();
        g_pBattleStatus->state = 0;
        g_TurnBattleAnimsOff = false;
        g_SequenceHeight = g_SequenceZoom = g_SequenceYaw = g_SequenceElevation = 0.0f;
        g_FrameTime = 0.125f;
        // Slot 5: 5 points, 8 a second: at a frame of 0.125 s it plays one frame and ends on the second.
        std::wstring why;
        // Every enabled subsequence points at slot 5. At 8 points a second and 0.125 s a frame,
        // each path takes two updates: one plays, the next ends it.
        ASSERT_TRUE(g_CameraPaths[5].ReadFrom(StraightCamPath(5, 8), why));
    }
    void TearDown() override {
        ResetCameraSequenceTable();
        // The camera, the sequence's play state and the adjustments a test set.
        testsupport::ResetSceneView();
        g_TurnBattleAnimsOff = false;
        CameraPathTest::TearDown();
    }
    static SCameraSubsequence& Sub(int seq, int sub) {
        return g_CameraSequences[size_t(seq)].subsequences[size_t(sub)];
    }
    // Points the subsequence at slot 5 with rate 8 and an optional hold, so each played path lasts
    // two frames.
    static void Enable(int seq, int sub, float hold = 0.0f) {
        SCameraSubsequence& s = Sub(seq, sub);
        s.enabled = true;
        s.pathSlot = 5;
        s.rate = 8.0f;
        s.holdTime = hold;
    }
    // Updates until the sequence reports finished; the subsequence played in each frame.
    static std::vector<int> PlayToTheEnd(int limit) {
        // Records the subsequence before each update, so the vector's length is the number of
        // frames played; stops at the limit so a repeating sequence still returns.
        std::vector<int> played;
        for (int i = 0; i < limit && !IsCameraSequenceFinished(); ++i) {
            played.push_back(g_CameraSequences[size_t(g_CurrentSequence)].currentSubsequence);
            UpdateCameraSequence(SVec3(0, 0, 0));
        }
        return played;
    }
};

TEST_F(CameraSequenceTest, FileRoundTripsAndOlderVersionsLoadFewerSequences) {
    Sub(1, 0).enabled = true;
    Sub(1, 0).pathSlot = 12;
    Sub(1, 0).rate = 6.5f;
    Sub(1, 0).scale = SVec3(1, 2, 3);
    Sub(1, 0).turnYaw = 45.0f;
    Sub(1, 0).placeOffset = SVec3(0, 1, 0);
    Sub(1, 0).targetShift = SVec3(0, 0, -2);
    Sub(1, 0).fixedTarget = true;
    Sub(1, 0).holdTime = 1.5f;
    Sub(1, 0).heightMode = 3;
    Sub(1, 0).eyeFromTarget = 1;
    Sub(2, 9).enabled = true;
    Sub(8, 4).pathSlot = 13;
    Sub(9, 0).enabled = true; // not in the file
    plat::BinaryWriter w;
    EncodeCameraSequences(w);
    // The file is a 4-byte header plus 8 sequence records, each 4 bytes plus 10 subsequences of 70
    // bytes. Sequence 9 is not among them, so its enabled flag does not survive the round trip.
    EXPECT_EQ(w.Size(), 4u + 8 * (4 + 10 * 70));
    const auto saved = std::make_unique<std::array<SCameraSequence, kCameraSequenceCount>>(g_CameraSequences);

    ResetCameraSequenceTable();
    dir.Write("data/Camera/camera.sequences", w.Buffer());
    ASSERT_TRUE(LoadCameraSequences(L"camera.sequences"));
    plat::BinaryWriter again;
    EncodeCameraSequences(again);
    // Encoding the reloaded table gives the same bytes, which shows that every written field was
    // read back.
    EXPECT_EQ(again.Buffer(), w.Buffer());
    EXPECT_EQ(Sub(1, 0).eyeFromTarget, 1);
    EXPECT_EQ(Sub(1, 0).heightMode, 3);
    EXPECT_TRUE(Sub(1, 0).fixedTarget);
    EXPECT_TRUE(Sub(2, 9).enabled);
    EXPECT_FALSE(Sub(9, 0).enabled);

    // Version 3 stops before sequence 2; sequence records of version 7 have no eyeFromTarget.
    ResetCameraSequenceTable();
    // Cuts off the last sequence record and writes version 3 into the header; the checks show
    // which sequences such a file still fills.
    std::vector<uint8_t> v3(w.Buffer().begin(), w.Buffer().end() - (4 + 10 * 70));
    v3[0] = 3;
    std::wstring why;
    ASSERT_TRUE(DecodeCameraSequences(v3, why));
    EXPECT_TRUE(Sub(1, 0).enabled);
    EXPECT_EQ(Sub(8, 4).pathSlot, 13);
    EXPECT_FALSE(Sub(2, 9).enabled);

    ResetCameraSequenceTable();
    plat::BinaryWriter v7;
    // Builds a file by hand: header version 3, then 7 sequence records marked version 7. Each
    // holds 10 copies of subsequence (1, 0) with its last 4 bytes dropped, so eyeFromTarget falls
    // back to 0 while heightMode and holdTime load.
    v7.I32(3);
    for (int seq = 0; seq < 7; ++seq) {
        v7.I32(7);
        for (int sub = 0; sub < 10; ++sub) {
            plat::BinaryWriter one;
            (*saved)[1].subsequences[0].Serialize(one);
            v7.WriteBytes(one.Buffer().data(), one.Size() - 4);
        }
    }
    ASSERT_TRUE(DecodeCameraSequences(v7.Buffer(), why));
    EXPECT_EQ(Sub(8, 9).heightMode, 3);
    EXPECT_EQ(Sub(8, 9).eyeFromTarget, 0);
    EXPECT_EQ(Sub(8, 9).holdTime, 1.5f);
}

TEST_F(CameraSequenceTest, DamagedOrMissingFilesChangeNothing) {
    Sub(4, 1).enabled = true;
    plat::BinaryWriter w;
    EncodeCameraSequences(w);
    ResetCameraSequenceTable();
    Sub(6, 6).holdTime = 9.0f;
    std::vector<uint8_t> cut = w.Buffer();
    // A truncated file and a missing one both fail without touching the table: the hold of 9 set
    // after the reset survives. A version-2 file holding only its header loads successfully and
    // also changes nothing.
    cut.resize(cut.size() - 10);
    dir.Write("data/Camera/cut.sequences", cut);
    EXPECT_FALSE(LoadCameraSequences(L"cut.sequences"));
    EXPECT_FALSE(LoadCameraSequences(L"none.sequences"));
    EXPECT_FALSE(Sub(4, 1).enabled); // nothing half-loaded
    EXPECT_EQ(Sub(6, 6).holdTime, 9.0f);
    dir.Write("data/Camera/old.sequences", std::vector<uint8_t>{2, 0, 0, 0});
    EXPECT_TRUE(LoadCameraSequences(L"old.sequences")); // version 2 holds no sequence
    EXPECT_EQ(Sub(6, 6).holdTime, 9.0f);
}

TEST_F(CameraSequenceTest, AllOncePlaysTheEnabledSubsequencesInOrderWaitingOutEachHold) {
    // With subsequences 0, 2 and 5 enabled, each path takes 2 frames; the 0.2 s hold on
    // subsequence 2 takes 2 more (0.125, then 0.25 >= 0.2), giving 0, 0, 2, 2, 2, 2, 5, 5. After
    // the end, currentSubsequence stays at the last one.
    Enable(kSeqDamage, 0);
    Enable(kSeqDamage, 2, 0.2f);
    Enable(kSeqDamage, 5);
    g_Camera.mode = CAM_PLAYER;
    StartCameraSequence(kSeqDamage, kSeqPlayAllOnce, 7);
    EXPECT_EQ(g_Camera.mode, CAM_SCRIPTED);
    EXPECT_EQ(GetCurrentCameraSequence(), kSeqDamage);
    // Each path plays a frame and ends on the next, which moves on; subsequence 2 holds 0.2 s first.
    EXPECT_EQ(PlayToTheEnd(40), (std::vector<int>{0, 0, 2, 2, 2, 2, 5, 5}));
    EXPECT_TRUE(IsCameraSequenceFinished());
    EXPECT_EQ(g_CameraSequences[kSeqDamage].currentSubsequence, 5);

    // Forced once plays the named subsequence only; a map-mode camera keeps its mode.
    g_Camera.mode = CAM_MAP;
    // Forced once plays only subsequence 2, hold included: four frames. A camera in map mode is
    // not switched to scripted.
    StartCameraSequence(kSeqDamage, kSeqPlayForcedOnce, 2);
    EXPECT_EQ(g_Camera.mode, CAM_MAP);
    EXPECT_FALSE(IsCameraSequenceFinished());
    EXPECT_EQ(PlayToTheEnd(40), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(CameraSequenceTest, RandomOncePicksAnEnabledSubsequenceAndRepeatNeverFinishes) {
    // With nothing enabled, a random start leaves the preset subsequence 6 in place; once 3 and 8
    // are enabled, every pick is one of them.
    g_CameraSequences[kSeqDead].currentSubsequence = 6;
    StartCameraSequence(kSeqDead, kSeqPlayRandomOnce, 0);
    EXPECT_EQ(g_CameraSequences[kSeqDead].currentSubsequence, 6); // none enabled: unchanged
    Enable(kSeqDead, 3);
    Enable(kSeqDead, 8);
    for (int i = 0; i < 20; ++i) {
        StartCameraSequence(kSeqDead, kSeqPlayRandomOnce, 0);
        const int picked = g_CameraSequences[kSeqDead].currentSubsequence;
        EXPECT_TRUE(picked == 3 || picked == 8) << picked;
    }
    EXPECT_EQ(PlayToTheEnd(40).size(), 2u);

    StartCameraSequence(kSeqDead, kSeqPlayRepeat, 3);
    // Repeat never finishes within 40 frames; the path time stays below 0.25 s because it is
    // rewound at each end, where 40 frames would otherwise add 5 s.
    EXPECT_EQ(PlayToTheEnd(40).size(), 40u);
    EXPECT_FALSE(IsCameraSequenceFinished());
    EXPECT_LT(g_CameraPaths[5].time, 0.25f);                       // rewound at each end
    // An index of kCameraSequenceCount or -1 stops whatever runs, and an update then does nothing.
    StartCameraSequence(kCameraSequenceCount, kSeqPlayAllOnce, 0); // names no sequence: none runs
    EXPECT_EQ(GetCurrentCameraSequence(), -1);
    StartCameraSequence(kSeqDead, kSeqPlayRepeat, 3);
    StartCameraSequence(-1, kSeqPlayAllOnce, 0);
    EXPECT_EQ(GetCurrentCameraSequence(), -1);
    UpdateCameraSequence(SVec3(0, 0, 0)); // nothing runs: nothing happens
    ResetCameraSequence();
    // After the reset the play mode reads kSeqPlayRepeat, the same mode the debug text shows
    // before any start.
    EXPECT_EQ(g_SequencePlayMode, kSeqPlayRepeat);
}

TEST_F(CameraSequenceTest, SelectionRepeatsItsSecondShotAndASecondStartDoesNotRewindIt) {
    Enable(kSeqSelection, 0);
    Enable(kSeqSelection, 1);
    g_SequenceZoom = 3.0f;
    // The selection sequence clears the zoom, turns all-once into repeat and starts at subsequence
    // 1 whatever index is passed.
    StartCameraSequence(kSeqSelection, kSeqPlayAllOnce, 4);
    EXPECT_EQ(g_SequenceZoom, 0.0f);
    EXPECT_EQ(g_SequencePlayMode, kSeqPlayRepeat);
    EXPECT_EQ(g_CameraSequences[kSeqSelection].currentSubsequence, 1);
    UpdateCameraSequence(SVec3(0, 0, 0));
    const float time = g_CameraPaths[5].time;
    EXPECT_GT(time, 0.0f);
    // A second non-forced start keeps the path time it had reached; a forced start rewinds the
    // path to 0 and takes the passed subsequence.
    StartCameraSequence(kSeqSelection, kSeqPlayAllOnce, 0);
    EXPECT_EQ(g_CameraPaths[5].time, time);
    StartCameraSequence(kSeqSelection, kSeqPlayForcedOnce, 0); // forced: a real restart
    EXPECT_EQ(g_CameraPaths[5].time, 0.0f);
    EXPECT_EQ(g_CameraSequences[kSeqSelection].currentSubsequence, 0);
}

TEST_F(CameraSequenceTest, PlacesTheCameraAroundTheAnchorWithOffsetsAndHeightModes) {
    // Eye points 2 above the target points; the anchor at (10, 0, 20).
    struct Case {
        int heightMode;
        bool fixedTarget, eyeFromTarget;
        SVec3 eye, target;
    };
    // With height mode 0, eye = anchor + path eye + offset = c + (2, 3, 3), and target = anchor +
    // path target + offset + shift = c + (2, 1, 2). The other modes add to the y of both points or
    // of the target only; fixedTarget keeps the target at x 0; eyeFromTarget levels the eye with
    // the target, hence the looser eye tolerance.
    const SVec3 c(10, 0, 20);
    // Frame 1 plays point 2: eye (2, 2, 0), target (2, 0, 0); offset (0, 1, 3); shift (0, 0, -1); P = 2.
    const Case cases[] = {
        {0, false, false, c + SVec3(2, 3, 3), c + SVec3(2, 1, 2)},
        {1, false, false, c + SVec3(2, 3.8f, 3), c + SVec3(2, 1.8f, 2)},
        {2, false, false, c + SVec3(2, 3, 3), c + SVec3(2, 1.8f, 2)},
        {3, false, false, c + SVec3(2, 4.9f, 3), c + SVec3(2, 2.9f, 2)},
        {4, false, false, c + SVec3(2, 3, 3), c + SVec3(2, 2.9f, 2)},
        {5, false, false, c + SVec3(2, 4.8f, 3), c + SVec3(2, 2.8f, 2)},
        {6, true, false, c + SVec3(2, 3, 3), c + SVec3(0, 2.8f, 2)},
        {7, false, true, c + SVec3(2, 1, 3), c + SVec3(2, 1, 2)}, // level: lifted to 0.1 degrees
    };
    g_SequenceHeight = 2.0f;
    for (const Case& k : cases) {
        Enable(kSeqEnterBattle, 0);
        SCameraSubsequence& s = Sub(kSeqEnterBattle, 0);
        s.placeOffset = SVec3(0, 1, 3);
        s.targetShift = SVec3(0, 0, -1);
        s.heightMode = k.heightMode;
        s.fixedTarget = k.fixedTarget;
        s.eyeFromTarget = k.eyeFromTarget ? 1 : 0;
        // Each case re-enables and restarts the sequence, so frame 1 of the path is played again
        // from the start.
        StartCameraSequence(kSeqEnterBattle, kSeqPlayAllOnce, 0);
        UpdateCameraSequence(c);
        const std::string what = "height mode " + std::to_string(k.heightMode);
        ExpectCamPointNear(g_Camera.target, k.target, what.c_str());
        ExpectCamPointNear(g_Camera.eye, k.eye, what.c_str(), k.eyeFromTarget ? 0.01f : 1e-3f);
    }

    // The battle's adjustments: zoom backs the eye off along its line, never beyond 24.
    g_SequenceZoom = 100.0f;
    Sub(kSeqEnterBattle, 0).eyeFromTarget = 0;
    Sub(kSeqEnterBattle, 0).heightMode = 0;
    StartCameraSequence(kSeqEnterBattle, kSeqPlayAllOnce, 0);
    // The zoom is set again after the start because the start resets it. Even at 100 the eye ends
    // exactly 24 from the target.
    g_SequenceZoom = 100.0f;
    UpdateCameraSequence(c);
    EXPECT_NEAR(Length(g_Camera.eye - g_Camera.target), 24.0f, 1e-3f);
}

TEST_F(CameraSequenceTest, WithBattleAnimationsOffNothingStartsAndABattleFinishesAtOnce) {
    Enable(kSeqMagic, 0);
    g_TurnBattleAnimsOff = true;
    // With battle animations off an ordinary start does nothing and the camera stays in player
    // mode; a script start runs regardless.
    StartCameraSequence(kSeqMagic, kSeqPlayAllOnce, 0);
    EXPECT_EQ(GetCurrentCameraSequence(), -1);
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    StartCameraSequenceFromScript(kSeqMagic, kSeqPlayAllOnce, 0); // scripts start it all the same
    EXPECT_EQ(GetCurrentCameraSequence(), kSeqMagic);
    // While the battle state is 1 an update finishes the sequence at once: it clears the yaw
    // adjustment and leaves the path at time 0.
    g_pBattleStatus->state = 1;
    g_SequenceYaw = 30.0f;
    UpdateCameraSequence(SVec3(0, 0, 0));
    EXPECT_TRUE(IsCameraSequenceFinished());
    EXPECT_EQ(g_SequenceYaw, 0.0f);
    EXPECT_EQ(g_CameraPaths[5].time, 0.0f); // the path did not play
    g_pBattleStatus->state = 0;
}

TEST_F(CameraSequenceTest, DebugTextNamesTheRunningSequence) {
    Enable(kSeqYourParty, 2, 0.5f);
    // The text is compared exactly, so spacing and colons matter. Before any start it shows the
    // undefined sequence, REPEAT and a hold of 0; a forced start of subsequence 2 shows its 0.5 s
    // hold.
    EXPECT_EQ(GetCameraSequenceText(),
              L"Camera Sequence: Undefined\nCamera Play: REPEAT\n"
              L"Actual Subsequence: undefined\nCamera Is Finish 0, Time To Hold: 0.0000");
    StartCameraSequence(kSeqYourParty, kSeqPlayForcedOnce, 2);
    EXPECT_EQ(GetCameraSequenceText(), L"Camera Sequence: Your Party\nCamera Play: FORCED SEQ ONCE\n"
                                       L"Actual Subsequence 2\nCamera Is Finish 0, Time To Hold: 0.5000");
}

} // namespace
