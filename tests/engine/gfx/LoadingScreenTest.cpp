/*
 * Tests the loading screen: the progress and limit globals, the bar drawn from them over a
 * picture, the status-line mode of the plain picture, the hooks that let other modules move the
 * bar, and frame pacing. The progress functions keep the progress within the limit.
 * DrawLoadingScreen checks the done flag, the picture, the device and the clock to decide whether
 * a frame is due, then draws either a bottom bar with its mirror or a line of text. All of this
 * state is global and shared across tests, so the fixture resets each part of it in SetUp and
 * TearDown.
 */
#include "engine/gfx/LoadingScreen.h"

#include "GfxFixture.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Particle.h"
#include "platform/Text.h"

#include <climits>

using namespace gfxtest;

namespace {

class LoadingScreenTest : public GfxTest {
protected:
    // This is the done flag the screen reads through g_pLoadingDoneFlag; a non-zero value stops
    // all drawing.
    uint8_t done = 0;

    void SetUp() override {
        GfxTest::SetUp();
        g_LoadingProgress = 0;
        g_LoadingLimit = 100;
        g_LoadingPictureName.clear();
        g_LoadingBarTexture = -1;
        g_pLoadingDoneFlag = &done;
        g_pSprite.reset();
        g_pDebugFont.reset();
        // Every change is drawn unless a test paces the frames itself.
        g_LoadingFrameInterval = 0.0;
        g_pfnLoadingClock = nullptr;
        // Leaves the picture name empty, so no test starts with a picture.
        SetLoadingPicture(L"");
    }
    void TearDown() override {
        // Restores the default 60 Hz interval for the test suites that follow.
        g_LoadingFrameInterval = 1.0 / 60.0;
        g_pfnLoadingClock = nullptr;
        g_pfnDrawLoadingScreen = nullptr;
        g_pfnLoadingStatus = nullptr;
        g_pfnSetLoadingProgress = nullptr;
        g_pfnSetLoadingLimit = nullptr;
        g_pfnSetLoadingRange = nullptr;
        g_pfnStepLoadingProgress = nullptr;
        g_pLoadingDoneFlag = nullptr;
        g_LoadingPictureName.clear();
        g_LoadingBarTexture = -1;
        g_pSprite.reset();
        g_pDebugFont.reset();
        GfxTest::TearDown();
    }
    // A bar texture of 1024 x 64 texels and the sprite, as start-up leaves them.
    void ReadyBar() {
        Data("textures/bar.tga", MakeTga(1024, 64));
        // Loaded as a managed texture. DrawLoadingScreen reads this index, not the texture itself.
        g_LoadingBarTexture = g_ManagedTextures.Load(L"..\\data\\textures\\bar.tga", TextureLoadPlain);
        ASSERT_GE(g_LoadingBarTexture, 0);
        g_pSprite = std::make_unique<Sprite>(*dev);
        // The picture is set last so the bar starts from progress 0. The recording is then cleared
        // so the tests see only their own calls.
        SetLoadingPicture(L"Loading Les.jpg");
        dev->ClearRecording();
    }
    static float X(const DrawRecord& d, uint32_t v) { return d.VertexFloat(v, declusage::PositionT, 0, 0); }
    static float Y(const DrawRecord& d, uint32_t v) { return d.VertexFloat(v, declusage::PositionT, 0, 1); }
    static float U(const DrawRecord& d, uint32_t v) { return d.VertexFloat(v, declusage::TexCoord, 0, 0); }
    static float V(const DrawRecord& d, uint32_t v) { return d.VertexFloat(v, declusage::TexCoord, 0, 1); }
};

TEST(LoadingProgress, LimitIsStretchedByTheSinglePrecisionTwoPercent) {
    // Each case gives a count and its expected limit. A limit is one below count × 1.02 where that
    // product is whole, e.g. 100 → 101, 150 → 152 and 1,000,000 → 1,019,999. Counts of zero or
    // less give 1, and INT_MAX is kept.
    const struct {
        int32_t count, limit;
    } cases[] = {{50, 50}, {100, 101}, {150, 152}, {1000000, 1019999},
                 {1, 1},   {0, 1},     {-7, 1},    {INT_MAX, INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(LoadingLimitFor(c.count), c.limit) << c.count;
}

TEST(LoadingProgress, ProgressNeverPassesTheLimit) {
    SetLoadingRange(500, 100);
    EXPECT_EQ(g_LoadingProgress, 100);
    EXPECT_EQ(g_LoadingLimit, 101);
    SetLoadingProgress(200);
    EXPECT_EQ(g_LoadingProgress, 101);
    StepLoadingProgress();
    EXPECT_EQ(g_LoadingProgress, 101);
    SetLoadingLimit(50);
    EXPECT_EQ(g_LoadingLimit, 50);
    EXPECT_EQ(g_LoadingProgress, 101); // the limit alone does not pull the progress back
    SetLoadingRange(3, 0);
    EXPECT_EQ(g_LoadingProgress, 1);
    EXPECT_EQ(g_LoadingLimit, 1);
    SetLoadingProgress(0);
    StepLoadingProgress();
    EXPECT_EQ(g_LoadingProgress, 1);
    // Restored by hand because a plain TEST has no fixture to do it.
    g_LoadingProgress = 0;
    g_LoadingLimit = 100;
}

TEST(LoadingProgress, BarWidth) {
    // 50 × 1024 / 101 = 506.9, which truncates to 506 texels. Full progress gives the texture's
    // whole 1024.
    EXPECT_EQ(LoadingBarWidth(50, 101), 506);
    EXPECT_EQ(LoadingBarWidth(101, 101), 1024);
    EXPECT_EQ(LoadingBarWidth(0, 101), 0);
    EXPECT_EQ(LoadingBarWidth(1000000, 1019999), 1003);
    EXPECT_EQ(LoadingBarWidth(1019999, 1019999), 1024); // no overflow at the largest range
    EXPECT_EQ(LoadingBarWidth(INT_MAX, INT_MAX), 1024);
    // Negative progress gives no bar, not a negative width.
    EXPECT_EQ(LoadingBarWidth(-5, 101), 0);
}

TEST(LoadingProgress, PictureRestartsTheProgress) {
    g_LoadingProgress = 40;
    g_LoadingLimit = 101;
    SetLoadingPicture(L"Loading Les.jpg");
    EXPECT_EQ(g_LoadingPictureName, L"Loading Les.jpg");
    EXPECT_EQ(g_LoadingProgress, 0);
    EXPECT_EQ(g_LoadingLimit, 101);
    SetLoadingPicture(L"_LOADING.JPG");
    // The plain picture, whose name is matched regardless of case, sets the limit to
    // LoadingLimitFor(1000000).
    EXPECT_EQ(g_LoadingLimit, 1019999);
    SetLoadingPicture(L"");
    EXPECT_TRUE(g_LoadingPictureName.empty());
    // Restored by hand because this plain TEST has no fixture.
    g_LoadingProgress = 0;
    g_LoadingLimit = 100;
}

TEST_F(LoadingScreenTest, NothingIsDrawnWhileLoadingIsDoneOrWithoutPicture) {
    ReadyBar();
    g_LoadingProgress = 500;
    g_LoadingLimit = 101;
    done = 1;
    // The done flag is set, so there are no device calls and the progress stays above the limit.
    DrawLoadingScreen(L"x");
    g_pLoadingDoneFlag = nullptr; // no flag from the game counts as done
    DrawLoadingScreen(L"x");
    EXPECT_EQ(dev->RawCallCount(), 0u);
    EXPECT_EQ(g_LoadingProgress, 500);

    g_pLoadingDoneFlag = &done;
    done = 0;
    g_LoadingPictureName.clear();
    DrawLoadingScreen(L"x");
    EXPECT_EQ(dev->RawCallCount(), 0u);
    EXPECT_EQ(g_LoadingProgress, 101); // clamped before the picture is looked at

    g_LoadingPictureName = L"Loading Les.jpg";
    // A null global device also stops the draw.
    g_pDevice = nullptr;
    DrawLoadingScreen(L"x");
    // Restored at once so that TearDown and later tests see the test device.
    g_pDevice = dev.get();
    EXPECT_EQ(dev->RawCallCount(), 0u);
}

TEST_F(LoadingScreenTest, BarAtTheBottomAndMirroredAtTheTop) {
    ReadyBar();
    g_LoadingProgress = 50;
    g_LoadingLimit = 101;
    // Bar mode ignores the status text. It makes one scene, two quads and one present, and clears
    // nothing.
    DrawLoadingScreen(L"ignored in bar mode");
    ASSERT_EQ(dev->Draws().size(), 2u);
    EXPECT_EQ(dev->PresentCount(), 1);
    EXPECT_EQ(dev->CountCalls(Call::BeginScene), 1u);
    EXPECT_EQ(dev->CountCalls(Call::EndScene), 1u);
    EXPECT_EQ(dev->CountCalls(Call::Clear), 0u);
    const auto bar = IdOf(g_ManagedTextures.GetTexture(g_LoadingBarTexture));
    for (const auto& d : dev->Draws()) {
        EXPECT_TRUE(d.inScene);
        EXPECT_EQ(IdAt(d, 0), bar);
        EXPECT_EQ(d.state.Rs(RS::ZEnable), zb::False);
        EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 1u);
        ASSERT_EQ(d.VertexCount(), 4u);
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_EQ(d.VertexColor(v), 0xFFFFFFFFu);
        // Corners: top-left, top-right, bottom-left, bottom-right of the source rectangle.
        EXPECT_FLOAT_EQ(X(d, 0), -0.5f);
        // The width is 506 texels, from the 50-of-101 progress traced in BarWidth, less the
        // half-pixel shift: 506 − 0.5.
        EXPECT_FLOAT_EQ(X(d, 1), 505.5f);
        EXPECT_FLOAT_EQ(U(d, 1), 506.0f / 1024.0f);
        EXPECT_FLOAT_EQ(V(d, 0), 0.0f);
        // Only the top 46 of the 64 texel rows are used.
        EXPECT_FLOAT_EQ(V(d, 2), 46.0f / 64.0f);
    }
    const auto& bottom = dev->Draws()[0];
    // The bottom bar ends at the bottom of the 768-line back buffer: 768 − 46 = 722, less 0.5.
    EXPECT_FLOAT_EQ(Y(bottom, 0), 721.5f);
    EXPECT_FLOAT_EQ(Y(bottom, 2), 767.5f);
    const auto& top = dev->Draws()[1];
    // The top copy is flipped: its first row is at 46 and its last at 0, each less 0.5.
    EXPECT_FLOAT_EQ(Y(top, 0), 45.5f);
    EXPECT_FLOAT_EQ(Y(top, 2), -0.5f);
}

TEST_F(LoadingScreenTest, BarScalesToTheBackBufferAndToHalfSizeTextures) {
    ReadyBar();
    g_LoadingProgress = 50;
    g_LoadingLimit = 101;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    // Quality 2 halves the texture, so the source rectangle shrinks to 253 × 23 texels and sx and
    // sy double to cover the same screen area.
    g_ManagedTextures.quality = 2;
    DrawLoadingScreen(L"");
    ASSERT_EQ(dev->Draws().size(), 2u);
    const auto& bottom = dev->Draws()[0];
    const float sx = 800.0f / 1024.0f * 2.0f, sy = 600.0f / 768.0f * 2.0f;
    EXPECT_FLOAT_EQ(U(bottom, 1), 253.0f / 1024.0f);
    EXPECT_FLOAT_EQ(V(bottom, 2), 23.0f / 64.0f);
    EXPECT_FLOAT_EQ(X(bottom, 1), 253.0f * sx - 0.5f);
    // Vertical positions scale from 768 lines to 600.
    EXPECT_FLOAT_EQ(Y(bottom, 0), 722.0f * 600.0f / 768.0f - 0.5f);
    EXPECT_FLOAT_EQ(Y(bottom, 2), 722.0f * 600.0f / 768.0f + 23.0f * sy - 0.5f);
    const auto& top = dev->Draws()[1];
    EXPECT_FLOAT_EQ(Y(top, 0), 46.0f * 600.0f / 768.0f - 0.5f);
    // NEAR is used because 46 × 600 / 768 − 23 × sy need not cancel exactly in float.
    EXPECT_NEAR(Y(top, 2), -0.5f, 1e-4f);
}

TEST_F(LoadingScreenTest, MissingSpriteOrTextureStillPresentsTheFrame) {
    ReadyBar();
    g_LoadingProgress = 50;
    g_LoadingLimit = 101;
    // With no sprite, the frame still begins a scene, ends it and presents, but draws nothing.
    g_pSprite.reset();
    DrawLoadingScreen(L"");
    g_pSprite = std::make_unique<Sprite>(*dev);
    g_LoadingBarTexture = -1;
    g_LoadingProgress = 60; // a longer bar: a frame is due
    DrawLoadingScreen(L"");
    EXPECT_TRUE(dev->Draws().empty());
    EXPECT_EQ(dev->PresentCount(), 2);
    EXPECT_EQ(dev->CountCalls(Call::BeginScene), 2u);
    EXPECT_EQ(dev->CountCalls(Call::EndScene), 2u);
}

TEST_F(LoadingScreenTest, PlainPictureWritesTheStatusLineWithTheDebugFont) {
    ReadyBar();
    g_LoadingPictureName = L"_Loading.JPG";
    DrawLoadingScreen(L"abc"); // no debug font: nothing at all
    EXPECT_EQ(dev->RawCallCount(), 0u);

    g_pDebugFont = std::make_unique<CGlyphFont>(L"Arial", 8, 0);
    ASSERT_EQ(g_pDebugFont->InitDeviceObjects(dev.get()), S_OK);
    ASSERT_EQ(g_pDebugFont->RestoreDeviceObjects(), S_OK);
    dev->ClearRecording();
    DrawLoadingScreen(L"abc");
    EXPECT_EQ(dev->PresentCount(), 1);
    // The target is cleared once, to opaque black, before the text is drawn.
    ASSERT_EQ(dev->CountCalls(Call::Clear), 1u);
    for (const auto& c : dev->Calls())
        if (c.call == Call::Clear) {
            EXPECT_EQ(c.a, clear::Target);
            EXPECT_EQ(c.b, 0xFF000000u);
            EXPECT_EQ(c.d, 1u);
        }
    ASSERT_FALSE(dev->Draws().empty());
    const auto& d = dev->Draws().front();
    EXPECT_TRUE(d.inScene);
    EXPECT_EQ(IdAt(d, 0), IdOf(g_pDebugFont->GetTexture()));
    EXPECT_EQ(d.VertexColor(0), 0xFFFFFFFFu);
    float top = 1e9f;
    for (uint32_t v = 0; v < d.VertexCount(); ++v)
        top = std::min(top, Y(d, v));
    // The status text lies within the bottom 15 lines of the 768-line screen.
    EXPECT_GE(top, 768.0f - 15.0f);
}

TEST_F(LoadingScreenTest, HooksMoveTheBarAndDataOpensRedrawIt) {
    // Installs the g_pfn hooks that other modules call. The limit hook goes through
    // LoadingLimitFor, so 100 becomes 101.
    InstallLoadingScreenHooks();
    g_pfnSetLoadingProgress(0);
    g_pfnSetLoadingLimit(100);
    g_pfnStepLoadingProgress();
    EXPECT_EQ(g_LoadingProgress, 1);
    EXPECT_EQ(g_LoadingLimit, 101);
    g_pfnSetLoadingRange(7, 7);
    EXPECT_EQ(g_LoadingProgress, 7);

    ReadyBar();
    Data("some.txt", {'x'});
    // Opening a data file redraws the screen, which gives the first present.
    EXPECT_TRUE(OpenDataFile(g_DataRoot + L"some.txt", false) != nullptr);
    EXPECT_EQ(dev->PresentCount(), 1);
    g_pfnLoadingStatus(L"particle"); // the bar has not moved: nothing new to show
    EXPECT_EQ(dev->PresentCount(), 1);
    g_pfnStepLoadingProgress();
    g_pfnLoadingStatus(L"particle");
    EXPECT_EQ(dev->PresentCount(), 2);
    done = 1;
    // Once loading is done, opening a file presents nothing.
    EXPECT_TRUE(OpenDataFile(g_DataRoot + L"some.txt", false) != nullptr);
    EXPECT_EQ(dev->PresentCount(), 2);
}

// The time returned by the clock installed below. It is a plain global because that clock is a
// lambda with no captures.
double g_FakeLoadingClock = 0.0;

TEST_F(LoadingScreenTest, FramesArePacedAndDrawnOnlyWhenSomethingChanged) {
    // The real 60 Hz interval: a frame is due only 1/60 s, about 0.0167 s, after the last
    // presented frame.
    g_LoadingFrameInterval = 1.0 / 60.0;
    g_pfnLoadingClock = [] { return g_FakeLoadingClock; };
    g_FakeLoadingClock = 100.0;
    ReadyBar();
    g_pDebugFont = std::make_unique<CGlyphFont>(L"Arial", 8, 0);
    ASSERT_EQ(g_pDebugFont->InitDeviceObjects(dev.get()), S_OK);
    ASSERT_EQ(g_pDebugFont->RestoreDeviceObjects(), S_OK);
    dev->ClearRecording();

    // Bar mode: {seconds passed, progress, frames presented so far}.
    const struct {
        double later;
        int32_t progress;
        int presents;
    } bar[] = {{0.0, 1000, 1},   // the first frame over a picture is always drawn
               {0.0, 2000, 1},   // too soon after it
               {0.02, 2000, 2},  // a refresh later: the newest bar
               {0.05, 2000, 2},  // the bar has not moved
               {0.0, 2001, 2},   // still 409 texels wide, as 2000 of 5000 is
               {0.0, 3000, 3},   // longer, and a refresh after the last frame
               {0.001, 4000, 3}, // too soon
               {0.02, 4000, 4}};
    // With a limit of 5000, progress 1000 makes a bar 204 texels wide (1000 × 1024 / 5000 =
    // 204.8).
    g_LoadingLimit = 5000;
    for (const auto& step : bar) {
        g_FakeLoadingClock += step.later;
        g_LoadingProgress = step.progress;
        DrawLoadingScreen(L"");
        EXPECT_EQ(dev->PresentCount(), step.presents) << step.progress << " at " << g_FakeLoadingClock;
    }
    // A new picture shows its first frame at once, even with the bar where it was.
    SetLoadingPicture(L"Loading Les.jpg");
    DrawLoadingScreen(L"");
    EXPECT_EQ(dev->PresentCount(), 5);

    // Text-only mode: the newest status text, at most once a refresh.
    SetLoadingPicture(L"_loading.jpg");
    const struct {
        double later;
        const wchar_t* text;
        int presents;
    } status[] = {{0.0, L"a", 6}, {0.0, L"b", 6},   {0.001, L"c", 6}, {0.02, L"c", 7}, {0.02, L"c", 7},
                  {0.0, L"d", 8}, {0.001, L"e", 8}, {0.0, L"f", 8},   {0.01, L"f", 8}, {0.01, L"f", 9}};
    // Pacing counts from the last presented frame. "d" arrives 0.02 after the frame that showed
    // "c" and is drawn at once. "f" must wait through two steps of 0.01 to pass 1/60, and then the
    // newest text, "f", is shown.
    for (const auto& step : status) {
        g_FakeLoadingClock += step.later;
        DrawLoadingScreen(step.text);
        EXPECT_EQ(dev->PresentCount(), step.presents) << plat::WideToUtf8(step.text);
    }
}

} // namespace
