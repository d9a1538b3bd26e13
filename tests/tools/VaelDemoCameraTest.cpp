// The demo's camera data as vael-demo writes it: the start-up loads all fourteen paths and the
// sequences, the round paths circle their anchor and every battle moment and flight shot plays to its
// end.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "game/world/Camera.h"
#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::TempDir;

TEST(VaelDemoCamera, PathsAndSequencesLoadAndEverySequencePlaysToItsEnd) {
    TempDir out;
    out.Mkdir("bin");
    ASSERT_EQ(testsupport::RunVaelDemo({"--loose", out.Path()}), 0);
    testsupport::ScopedCwd cwd(out.Path() + "/bin");
    g_Html.enabled = false;

    ClearCameraPaths();
    ResetCameraSequenceTable();
    EXPECT_EQ(LoadStartupCameraPaths(), kStartupCameraPaths);
    ASSERT_TRUE(LoadCameraSequences(L"camera.sequences"));
    for (int slot = 0; slot < kStartupCameraPaths; ++slot) {
        const CCameraPath& path = g_CameraPaths[size_t(slot)];
        EXPECT_EQ(path.fileVersion, 2) << slot;
        EXPECT_EQ(path.rate, 10.0f) << slot;
        EXPECT_GE(path.pointCount, 4) << slot;
    }
    for (const SVec3& p : g_CameraPaths[12].eyePoints) {
        EXPECT_NEAR(std::hypot(p.x, p.z), 12.0f, 1e-3f);
        EXPECT_EQ(p.y, 5.0f);
    }

    const float frameTime = g_FrameTime;
    g_FrameTime = 0.1f;
    const SVec3 anchor(10, 0, -20);
    for (const int32_t id : {kSeqEnterBattle, kSeqMagic, kSeqDamage, kSeqDead, kSeqYourParty}) {
        StartCameraSequenceFromScript(id, kSeqPlayAllOnce, 0);
        int frames = 0;
        for (; frames < 200 && !IsCameraSequenceFinished(); ++frames)
            UpdateCameraSequence(anchor);
        EXPECT_TRUE(IsCameraSequenceFinished()) << id;
        EXPECT_GT(frames, 5) << id; // it played a path, not an empty shot
        EXPECT_NEAR(Length(g_Camera.target - (anchor + SVec3(0, 1, 0))), 0.0f, 1e-3f) << id;
    }
    // The selection repeats its shot for as long as it runs.
    StartCameraSequenceFromScript(kSeqSelection, kSeqPlayAllOnce, 0);
    for (int frame = 0; frame < 100; ++frame)
        UpdateCameraSequence(anchor);
    EXPECT_FALSE(IsCameraSequenceFinished());
    g_FrameTime = frameTime;
    ResetCameraSequence();
    ResetCameraSequenceTable();
    ClearCameraPaths();
    g_Camera = CCamera();
}

} // namespace
