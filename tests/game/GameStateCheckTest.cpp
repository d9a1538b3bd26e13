// The after-each-test check of the game's global state (gamesupport/GameStateCheck.h): what a test leaves
// otherwise than the program started with is one failure naming each difference, and is put back.
#include "gamesupport/GameStateCheck.h"

#include "game/battle/Battle.h"
#include "game/core/GameState.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/SaveGame.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The failures the check reports, caught instead of failing this test.
void RunCheck(testing::TestPartResultArray& results) {
    testing::ScopedFakeTestPartResultReporter catcher(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    testsupport::CheckGameStateAsAtStart();
}

TEST(GameStateCheck, NamesWhatATestLeftAndPutsItBack) {
    g_Battle.state = BATTLE_FORMATION;
    g_Battle.heroes.push_back(nullptr);
    SetGameState(GS_WORLD);
    g_Camera.mode = CAM_MAP;
    g_DialogMenu.visible = true;
    g_WindowList.push_back(&g_DialogMenu);
    g_SceneSlots[3].name = L"ludia05 town";

    testing::TestPartResultArray results;
    RunCheck(results);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed());
    const std::string message = results.GetTestPartResult(0).message();
    for (const char* expected :
         {"battle state 16, expected 0", "battle list heroes 1 entry, expected 0", "game state 1, expected 0",
          "camera mode 5, expected 3", "open window g_DialogMenu true, expected false",
          "window stack 1 entry (CUI_DialogMenu), expected 0",
          "scene slots 1 entry (\"ludia05 town\"), expected 0", "look at g_Battle (game/battle/Battle.h)"})
        EXPECT_NE(message.find(expected), std::string::npos) << expected << "\nin:\n" << message;
    // Nothing else differed.
    EXPECT_EQ(message.find("camera eye "), std::string::npos) << message;

    EXPECT_EQ(g_Battle.state, BATTLE_NONE);
    EXPECT_TRUE(g_Battle.heroes.empty());
    EXPECT_EQ(GetGameState(), GS_NONE);
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    EXPECT_FALSE(g_DialogMenu.visible);
    EXPECT_TRUE(g_WindowList.empty());
    EXPECT_TRUE(g_SceneSlots[3].name.empty());
    // Once put back, the next check finds nothing.
    testing::TestPartResultArray again;
    RunCheck(again);
    EXPECT_EQ(again.size(), 0);
}

// What a frame of the game reads as left over from the one before: a state change not yet taken (the
// next world frame would run its entry work), a view marked changed (it would hold back an autosave), an
// autosave asked for, the console left open or with a line half typed.
TEST(GameStateCheck, NamesWhatTheNextFrameWouldTakeOver) {
    SetGameState(GetGameState());
    g_Game.viewChanged = 1;
    g_AutosavePending = 1;
    g_Console.visible = true;
    g_Console.inputLength = 3;

    testing::TestPartResultArray results;
    RunCheck(results);
    ASSERT_EQ(results.size(), 1);
    const std::string message = results.GetTestPartResult(0).message();
    for (const char* expected : {"world entry waiting true, expected false", "view changed 1, expected 0",
                                 "autosave request 1, expected 0", "console shown true, expected false",
                                 "console input 3, expected 0"})
        EXPECT_NE(message.find(expected), std::string::npos) << expected << "\nin:\n" << message;
    // The state itself did not change, only its change waits to be taken.
    EXPECT_EQ(message.find("game state "), std::string::npos) << message;

    EXPECT_FALSE(TakeGameStateChanged());
    EXPECT_EQ(g_Game.viewChanged, 0);
    EXPECT_EQ(g_AutosavePending, 0);
    EXPECT_FALSE(g_Console.visible);
    EXPECT_EQ(g_Console.inputLength, 0);
    testing::TestPartResultArray again;
    RunCheck(again);
    EXPECT_EQ(again.size(), 0);
}

} // namespace
