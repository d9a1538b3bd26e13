/*
 * Tests the display-mode filter and the window sizes it leads to, frame-time clamping under game
 * speed, game-state requests, and the pre-filter that sorts window messages into the key queue or
 * on to dispatch. Further tests cover shadowed debug text drawn on a recording device,
 * window-message names and the interval timer, the data-folder paths and two small helpers. Tests
 * that change globals such as g_GameSpeed, the mouse position or the key queue set them back
 * before returning, because other tests in the process read the same globals.
 */
#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/shell/Game.h"
#include "game/world/WorldFixture.h"
#include "platform/Text.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace gfx = plat::gfx;
using gfx::DisplayMode;
using gfx::Format;

// The 16-bit list adds nothing, and a 32-bit mode is dropped when its width is below 800 or its
// height below 600 (640 x 480, 800 x 599 and 799 x 1200). For a repeated size, only the first
// listed mode is kept, whatever its refresh rate: 800 x 600 at 60 and 1024 x 768 at 85.
TEST(DisplayModes, OnlyLargeThirtyTwoBitModesEachSizeOnce) {
    const std::vector<DisplayMode> modes16 = {{800, 600, 60, Format::R5G6B5},
                                              {1024, 768, 60, Format::R5G6B5}};
    const std::vector<DisplayMode> modes32 = {
        {640, 480, 60, Format::X8R8G8B8},   {800, 600, 60, Format::X8R8G8B8},
        {800, 600, 75, Format::X8R8G8B8},   {1024, 768, 85, Format::X8R8G8B8},
        {1024, 768, 60, Format::X8R8G8B8},  {800, 599, 60, Format::X8R8G8B8},
        {1920, 1080, 60, Format::X8R8G8B8}, {1600, 900, 60, Format::X8R8G8B8},
        {799, 1200, 60, Format::X8R8G8B8},  {1152, 864, 60, Format::X8R8G8B8},
    };
    std::vector<DisplayMode> out;
    // Filled by the call with the index in out of each standard size, or -1 when it is absent.
    std::array<int, 6> standard{};
    FilterDisplayModes(modes16, modes32, out, standard);
    const std::vector<DisplayMode> expected = {
        {800, 600, 60, Format::X8R8G8B8},   {1024, 768, 85, Format::X8R8G8B8},
        {1920, 1080, 60, Format::X8R8G8B8}, {1600, 900, 60, Format::X8R8G8B8},
        {1152, 864, 60, Format::X8R8G8B8},
    };
    EXPECT_EQ(out, expected);
    // Slot 0 is 800 x 600 at index 0, slot 1 is 1024 x 768 at index 1, slot 4 is 1152 x 864 at
    // index 4 and slot 5 is 1600 x 900 at index 3.
    EXPECT_EQ(standard, (std::array<int, 6>{0, 1, -1, -1, 4, 3}));
}

// A display that reports only its desktop mode still offers the standard sizes that fit on it, and the
// window takes the chosen mode's size or 1024 x 768 by default.
TEST(DisplayModes, StandardSizesThatFitTheDesktopAreOfferedAndSizeTheWindow) {
    struct Case {
        DisplayMode desktop;
        std::vector<std::pair<uint32_t, uint32_t>> listed; // after filtering, in order
        int defaultW, defaultH;
    };
    // The standard sizes are added only if they fit the desktop, and never twice: a 1280 x 1024
    // desktop gains four, a 1000 x 700 one gains only 800 x 600. The default window is 1024 x 768
    // when that fits, else the desktop size.
    const Case cases[] = {
        {{1280, 1024, 60, Format::X8R8G8B8},
         {{1280, 1024}, {800, 600}, {1024, 768}, {1280, 768}, {1152, 864}},
         1024,
         768},
        {{1024, 768, 0, Format::X8R8G8B8}, {{1024, 768}, {800, 600}}, 1024, 768},
        {{16000, 12000, 60, Format::X8R8G8B8},
         {{16000, 12000}, {800, 600}, {1024, 768}, {1280, 768}, {1280, 1024}, {1152, 864}, {1600, 900}},
         1024,
         768},
        {{1000, 700, 60, Format::X8R8G8B8}, {{1000, 700}, {800, 600}}, 1000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop.width);
        // The desktop mode goes first, so it is index 0 after filtering.
        std::vector<DisplayMode> modes32 = {c.desktop};
        AddStandardWindowSizes(c.desktop, modes32);
        std::vector<DisplayMode> out;
        std::array<int, 6> standard{};
        FilterDisplayModes({}, modes32, out, standard);
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (const DisplayMode& m : out)
            sizes.emplace_back(m.width, m.height);
        EXPECT_EQ(sizes, c.listed);
        int w = 0, h = 0;
        // An index of -1 means no mode was chosen.
        WindowSizeForMode(out, -1, c.desktop, w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.defaultW, c.defaultH));
        WindowSizeForMode(out, 0, c.desktop, w, h);
        EXPECT_EQ(std::make_pair(uint32_t(w), uint32_t(h)), c.listed[0]);
        WindowSizeForMode(out, static_cast<int>(out.size()), c.desktop, w, h); // beyond the list: windowed
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.defaultW, c.defaultH));
    }
}

// The elapsed time is clamped to 0.1 before the speed multiplies it: 0.35 at x4 gives 0.1 x 4 =
// 0.4, while 0.05 at x4 gives 0.2. The raw frame time keeps the unclamped value.
TEST(FrameTime, ClampThenSpeedFactor) {
    struct Case {
        double elapsed;
        float speed;
        float frame, raw;
    } cases[] = {{0.35, 1.0f, 0.1f, 0.35f},
                 {0.35, 4.0f, 0.4f, 0.35f},
                 {0.016, 1.0f, 0.016f, 0.016f},
                 {0.05, 4.0f, 0.2f, 0.05f},
                 {0.0, 1.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        g_GameSpeed = c.speed;
        ApplyFrameTime(c.elapsed);
        EXPECT_FLOAT_EQ(g_FrameTime, c.frame) << c.elapsed << " x" << c.speed;
        EXPECT_FLOAT_EQ(g_RawFrameTime, c.raw);
        EXPECT_FLOAT_EQ(g_ClockFrameTime, c.frame);
    }
    g_GameSpeed = 1.0f;
}

// SetGameState raises a flag that TakeGameStateChanged returns and clears, so a change is seen by
// one reader only.
TEST(GameStates, RequestsSetTheChangedFlagOnce) {
    SetGameState(GS_MAIN_MENU);
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
    EXPECT_TRUE(TakeGameStateChanged());
    EXPECT_FALSE(TakeGameStateChanged());
    SetGameState(GS_MAIN_MENU); // the same state again still counts as a change
    EXPECT_TRUE(TakeGameStateChanged());
    // The return state set first survives the SetGameState that follows.
    SetReturnState(GS_WORLD);
    SetGameState(GS_WORLD_MAP);
    EXPECT_EQ(GetReturnState(), GS_WORLD);
    SetSceneToLoad(L"ludia05 town");
    EXPECT_EQ(g_strSceneToLoad, L"ludia05 town");
    // Clears the pending flag so that the next test starts without one.
    TakeGameStateChanged();
    worldtest::ResetGameState();
}

// PreFilterMessage returns true when the message goes on to normal dispatch, and sets g_LogoSkip
// for input that skips the logos.
TEST(PreFilter, RoutesKeysCharactersAndClicks) {
    // The mouse at (10, 10) lies inside the 800 x 600 back buffer.
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    g_MouseX = 10;
    g_MouseY = 10;
    g_KeyQueue.clear();
    g_LogoSkip = 0;
    using plat::MessageType;
    auto msg = [](MessageType t, uint32_t vk = 0, char32_t ch = 0) {
        plat::Message m;
        m.type = t;
        m.virtualKey = vk;
        m.character = ch;
        return m;
    };
    struct Case {
        plat::Message message;
        bool dispatched;
        bool logoSkip;
    } cases[] = {
        {msg(MessageType::KeyDown, 37), false, true},    // arrow: queued, swallowed
        {msg(MessageType::KeyDown, 65), true, true},     // other keys go on to become characters
        {msg(MessageType::KeyDown, 46), true, true},     // Delete: queued as a key, and goes on
        {msg(MessageType::KeyUp, 65), false, false},     // key-ups are swallowed
        {msg(MessageType::Char, 0, U'x'), false, false}, // characters: queued, swallowed
        {msg(MessageType::Char, 0, U'.'), false, false}, // a typed "." is not the Delete key
        {msg(MessageType::MouseWheel), false, false},    // the wheel is read from the device
        {msg(MessageType::LButtonDown), true, true},     // clicks go on
        {msg(MessageType::SysKeyDown, 18), true, false}, // Alt alone skips nothing
        {msg(MessageType::SysKeyUp, 18), true, false},   // and its release goes on like any other message
        {msg(MessageType::RButtonDown), true, true},     {msg(MessageType::Close), true, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that only that message's effect is checked.
        g_LogoSkip = 0;
        EXPECT_EQ(PreFilterMessage(c.message), c.dispatched) << static_cast<int>(c.message.type);
        EXPECT_EQ(g_LogoSkip != 0, c.logoSkip) << static_cast<int>(c.message.type);
    }
    // Keys are queued with the kKeyQueueKey flag and characters as bare code points, so a typed
    // "." stays apart from Delete (46).
    EXPECT_EQ(g_KeyQueue, (std::vector<uint32_t>{kKeyQueueKey | 37, kKeyQueueKey | 46, U'x', U'.'}));

    // Outside the back buffer the mouse's messages go on to the window, but keys and characters are
    // taken as inside: typing does not depend on where the pointer is.
    g_KeyQueue.clear();
    // Past the 800-pixel width, so the mouse is outside the back buffer.
    g_MouseX = 802;
    EXPECT_TRUE(PreFilterMessage(msg(MessageType::MouseWheel)));
    EXPECT_FALSE(PreFilterMessage(msg(MessageType::Char, 0, U'y')));
    EXPECT_FALSE(PreFilterMessage(msg(MessageType::KeyDown, 37)));
    EXPECT_FALSE(PreFilterMessage(msg(MessageType::KeyUp, 65)));
    EXPECT_EQ(g_KeyQueue, (std::vector<uint32_t>{U'y', kKeyQueueKey | 37}));
    g_MouseX = 0;
    g_KeyQueue.clear(); // a later test's window would read these as typed
    g_LogoSkip = 0;
}

TEST(Globals, ShadowedTextIsBlackOnePixelDownRightThenWhite) {
    gfx::RecordingDevice device;
    // The font must be initialised and restored on the device before anything can be drawn with
    // it.
    g_pDebugFont = std::make_unique<CGlyphFont>(L"Arial", 10, 0);
    ASSERT_EQ(g_pDebugFont->InitDeviceObjects(&device), S_OK);
    ASSERT_EQ(g_pDebugFont->RestoreDeviceObjects(), S_OK);
    // The formatted string is drawn twice: first black, shifted one pixel right and one pixel
    // down, then white at the given point.
    DrawTextShadowedFormat(40, 30, L"%d:%s", 12, L"ab");
    const auto& draws = device.Draws();
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(draws[0].VertexCount(), draws[1].VertexCount());
    ASSERT_GT(draws[0].VertexCount(), 0u);
    for (uint32_t v = 0; v < draws[0].VertexCount(); ++v) {
        EXPECT_EQ(draws[0].VertexColor(v), 0xFF000000u);
        EXPECT_EQ(draws[1].VertexColor(v), 0xFFFFFFFFu);
        for (uint32_t axis : {0u, 1u})
            EXPECT_FLOAT_EQ(draws[0].VertexFloat(v, gfx::declusage::PositionT, 0, axis),
                            draws[1].VertexFloat(v, gfx::declusage::PositionT, 0, axis) + 1.0f);
    }
    // Five characters were drawn: "12:ab" (two triangles each).
    EXPECT_EQ(draws[1].primitiveCount, 10u);
    // With no font, the call draws nothing, so the device still holds the first two draws.
    g_pDebugFont.reset();
    DrawTextShadowed(0, 0, L"no font: nothing"); // no crash, no draw
    EXPECT_EQ(device.Draws().size(), 2u);
}

TEST(Globals, MessageNamesAndTheSecondsSinceTheLastCall) {
    // Known numbers map to their names, spelled exactly as stored, trailing space included.
    // Unknown numbers give lowercase hex without a prefix or padding: 0x1234 gives "1234" and
    // 0xC0DE gives "c0de".
    const std::pair<uint32_t, const wchar_t*> cases[] = {{0x0001, L"WM_CREATE"},
                                                         {0x000F, L"WM_PAINT"},
                                                         {0x0046, L"WM_WINDOWPOSCHANGING "},
                                                         {0x0232, L"WM_EXITSIZEMOVE"},
                                                         {0x0104, L"WM_SYSKEYDOWN"},
                                                         {0x1234, L"1234"},
                                                         {0, L"0"},
                                                         {0xC0DE, L"c0de"}};
    for (auto [number, name] : cases)
        EXPECT_EQ(GetMessageName(number), name) << number;
    int named = 0;
    // Exactly 38 numbers below 0x400 have a WM_ name, so adding or dropping a name changes this
    // count.
    for (uint32_t m = 0; m < 0x400; ++m)
        named += GetMessageName(m).starts_with(L"WM_");
    EXPECT_EQ(named, 38);

    // The first call in the process gives 0, but another test may have called before this one: the
    // measurement starts at a call of its own.
    const float first = GetSecondsSinceLastCall();
    EXPECT_GE(first, 0.0f);
    // With a fixed frame time, the timer need not follow the wall clock, so the sleep and its
    // lower bound apply only when it is 0.
    const double fixed = g_Game.timer.FixedFrameTime();
    if (fixed == 0.0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const float seconds = GetSecondsSinceLastCall();
    if (fixed == 0.0) {
        // At least 25 ms of a 30 ms sleep, with a wide upper bound for a slow machine.
        EXPECT_GE(seconds, 0.025f);
        EXPECT_LT(seconds, 5.0f);
    } else {
        EXPECT_GE(seconds, 0.0f);
    }
}

// Each data folder must end in a backslash.
TEST(Globals, DataFoldersEndInABackslash) {
    for (const std::wstring* s :
         {&g_strDataDir, &g_strSavesDir, &g_strStreamDir, &g_strAIDir, &g_strPersonsDir, &g_strScenesDir,
          &g_strGuiDir, &g_strTexturesDir, &g_strSoundsDir, &g_strSpeechDir, &g_strMusicDir,
          &g_strParticlesDir, &g_strEffectsDir, &g_strObjectsDir, &g_strGrabDir, &g_strCameraDir,
          &g_strMoviesDir})
        EXPECT_EQ(s->back(), L'\\') << plat::WideToUtf8(*s);
    EXPECT_EQ(IntToString(-5), L"-5");
    // Only "g" or "G" keeps the log; a trailing space, a leading dash or an empty line does not.
    EXPECT_TRUE(CommandLineKeepsLog(L"g"));
    EXPECT_TRUE(CommandLineKeepsLog(L"G"));
    EXPECT_FALSE(CommandLineKeepsLog(L"G "));
    EXPECT_FALSE(CommandLineKeepsLog(L"-G"));
    EXPECT_FALSE(CommandLineKeepsLog(L""));
}

} // namespace
