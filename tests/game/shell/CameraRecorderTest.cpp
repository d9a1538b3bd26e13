// The camera recorder: keys, resampling, playback with grabbing, the folder and the status line.
#include "game/shell/CameraRecorder.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "platform/Fs.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

// Holds the view that the recorder reads through GetView and writes through SetView. It logs each
// eye set, so a test can count how many frames playback applied.
class FakeCamera : public ICameraRecorderCamera {
public:
    SVec3 eye, target;
    std::vector<SVec3> eyesSet;
    void GetView(SVec3& e, SVec3& t) const override {
        e = eye;
        t = target;
    }
    void SetView(const SVec3& e, const SVec3& t) override {
        eye = e;
        target = t;
        eyesSet.push_back(e);
    }
};

class Recorder : public ::testing::Test {
protected:
    CCameraRecorder rec;
    FakeCamera camera;

    // Each test starts with no keys held, the cursor at 0,0 inside an 800 x 600 screen and a frame
    // time of 0.5. So each Update while recording moves record time on by 0.5.
    void SetUp() override {
        rec.camera = &camera;
        std::fill(std::begin(g_KeyState), std::end(g_KeyState), uint8_t{0});
        g_MouseX = g_MouseY = 0;
        g_ScreenWidth = 800;
        g_ScreenHeight = 600;
        g_FrameTime = 0.5f;
    }
    void TearDown() override {
        std::fill(std::begin(g_KeyState), std::end(g_KeyState), uint8_t{0});
        g_Html = CHtml(); // a grab writes to the log
    }
    // Adds a key at the given time with eye (x,0,0) and target (x+1,0,0).
    void Key(float time, float x) { rec.keys.push_back({x, 0, 0, x + 1, 0, 0, time}); }
    // Holds the key and runs one Update, so the recorder sees it on that frame.
    void Press(int code) {
        g_KeyState[code] = KEY_HELD;
        rec.Update();
    }
};

TEST_F(Recorder, NothingToPlayOrGrabWithoutKeys) {
    rec.Play();
    rec.Grab();
    rec.AdvancePlayback();
    EXPECT_FALSE(rec.playing || rec.grabbing);
    // With no keys, none of the three calls starts anything, no frames are built and the
    // new-folder flag stays set.
    EXPECT_TRUE(rec.newFolderPending);
    EXPECT_TRUE(rec.frames.empty());
}

TEST_F(Recorder, ResamplesAtFifteenFramesASecond) {
    Key(0.0f, 0.0f);
    Key(0.5f, 5.0f);
    Key(1.0f, 10.0f);
    rec.Play();
    // Keys at 0, 0.5 and 1.0 lie on x = 10t, so frame i at time i/15 has eyeX 10i/15. The test
    // expects nine such frames.
    ASSERT_EQ(rec.frames.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(rec.frames[i].time, i / 15.0f, 1e-5f);
        EXPECT_NEAR(rec.frames[i].eyeX, 10.0f * i / 15.0f, 1e-4f); // linear between the keys
        EXPECT_NEAR(rec.frames[i].targetX, rec.frames[i].eyeX + 1.0f, 1e-4f);
    }
    EXPECT_EQ(rec.measuredRate, 9.0f);
}

TEST_F(Recorder, RecordingRestartCutsAndPlaybackRestartsItsSegment) {
    camera.eye = {1, 2, 3};
    Press(0x2E); // C starts recording
    EXPECT_TRUE(rec.recording);
    rec.Update();
    rec.Update();
    Press(0x4F); // numpad 1 stops
    EXPECT_FALSE(rec.recording);
    camera.eye = {7, 0, 0};
    Press(0x2E);
    rec.Update();
    rec.Update();
    // Two keys come from the first run. Then a key at time 0 marks the cut, holding the camera's
    // new eye of 7. After it, record time goes on at 1.0 and 1.5 instead of starting over.
    ASSERT_EQ(rec.keys.size(), 5u);
    EXPECT_EQ(rec.keys[0].time, 0.0f);
    EXPECT_EQ(rec.keys[1].time, 0.5f);
    EXPECT_EQ(rec.keys[2].time, 0.0f); // the cut, at the camera's view of the restart
    EXPECT_EQ(rec.keys[2].eyeX, 7.0f);
    EXPECT_EQ(rec.keys[3].time, 1.0f); // record time runs on
    EXPECT_EQ(rec.keys[4].time, 1.5f);
    rec.Play();
    bool restarted = false;
    // Playback must show the cut as a later frame back at time 0 with eye 7.
    for (size_t i = 1; i < rec.frames.size(); ++i)
        if (rec.frames[i].time == 0.0f && rec.frames[i].eyeX == 7.0f) restarted = true;
    EXPECT_TRUE(restarted);
}

TEST_F(Recorder, GWithoutControlDoesNothingAndRecordsNoKey) {
    rec.recording = true;
    // Without Control, the press of 0x22 is consumed: its key state is cleared and neither a key
    // nor a grab follows.
    Press(0x22);
    EXPECT_EQ(g_KeyState[0x22], 0);
    EXPECT_TRUE(rec.keys.empty());
    EXPECT_FALSE(rec.grabbing);
    // Keys act only while the cursor is inside the back buffer.
    g_MouseX = 900;
    g_KeyState[0x1F] = KEY_HELD;
    rec.Update();
    EXPECT_TRUE(rec.recording);
    EXPECT_EQ(rec.keys.size(), 1u);
}

TEST_F(Recorder, GrabWritesNumberedFramesAndResetKeepsNumbers) {
    TempDir dir;
    ScopedCwd cwd(dir.Path());
    plat::gfx::RecordingDevice device;
    g_pDevice = &device;
    Key(0.0f, 0.0f);
    Key(0.2f, 1.0f);
    // Keys at 0 and 0.2 resample to one frame, so one AdvancePlayback writes it and the next ends
    // playback.
    g_KeyState[0x1D] = KEY_HELD; // Control
    Press(0x22);
    ASSERT_TRUE(rec.grabbing);
    ASSERT_FALSE(rec.folderPath.empty());
    EXPECT_TRUE(plat::fs::IsDirectory(rec.folderPath));
    EXPECT_FALSE(rec.newFolderPending);
    const size_t frames = rec.frames.size();
    ASSERT_EQ(frames, 1u);
    rec.AdvancePlayback();
    // While grabbing, each step sets the frame time to a fixed 1/15.
    EXPECT_FLOAT_EQ(g_FrameTime, 1.0f / 15.0f);
    EXPECT_EQ(camera.eyesSet.size(), 1u);
    EXPECT_TRUE(plat::fs::IsFile(rec.folderPath + L"\\_000cam00000.bmp"));
    EXPECT_NE(rec.GetStatusLine().find(L"Grab. FPS 1.0 [1/1/0.07] 000cam00001]"), std::wstring::npos);
    rec.AdvancePlayback(); // frames used up
    EXPECT_FALSE(rec.playing || rec.grabbing);
    // Reset removes the keys and the written frame but keeps grabFrame at 1, so later grabs
    // continue the numbering. That leaves the folder empty for RemoveFolderIfEmpty to delete.
    rec.Reset();
    EXPECT_TRUE(rec.keys.empty());
    EXPECT_FALSE(plat::fs::IsFile(rec.folderPath + L"\\_000cam00000.bmp"));
    EXPECT_EQ(rec.grabFrame, 1);
    rec.RemoveFolderIfEmpty();
    EXPECT_FALSE(plat::fs::IsDirectory(rec.folderPath));
    g_pDevice = nullptr;
}

TEST_F(Recorder, StatusLines) {
    rec.folderName = L"_x";
    EXPECT_EQ(rec.GetStatusLine(), L"(NUM1)Record (P)Play (^G)Grab (N)New (D)New dir (S)Stop 0.00 Dir _x");
    rec.recording = true;
    rec.recordTime = 1.25f;
    rec.keys.resize(3);
    EXPECT_EQ(rec.GetStatusLine(), L"Rec.  Time 1.25 Frms. 3");
}

TEST(CameraFolder, NamedByUtcDayFirst) {
    EXPECT_EQ(CameraFolderName(1149775509), L"_08_06_2006_14_05_09");
}

TEST(CameraFolder, WithoutAFolderFilesStayInTheCurrentFolder) {
    CCameraRecorder rec;
    rec.take = 2;
    rec.grabFrame = 12;
    // The take is written with three digits and the frame with five. A set folderPath is joined on
    // with a backslash.
    EXPECT_EQ(rec.GrabFilePath(), L"_002cam00012.bmp");
    rec.folderPath = L"_d";
    EXPECT_EQ(rec.GrabFilePath(), L"_d\\_002cam00012.bmp");
}

} // namespace
