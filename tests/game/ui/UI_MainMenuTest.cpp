/*
 * These tests exercise the main menu screen, its credits roll, the logo timing and the game tape
 * line. The fixture writes the menu, base and message box layouts, loads g_MainMenu and puts the
 * game in GS_MAIN_MENU. Each Frame call runs g_MainMenu.Update before UpdateAllWindows, so one
 * call is one frame of input. The tests check which overlapping entry is highlighted, that entries
 * do nothing while another window is open, that a reload clears pressed buttons, and that disabled
 * entries ignore clicks. Credits are checked for their line cap, scroll speed and ways to end. The
 * tape line must list the open windows bottom to top.
 */
#include "game/ui/UI_MainMenu.h"

#include "UiFixture.h"
#include "engine/core/TextTable.h"
#include "game/shell/Game.h"
#include "game/shell/GameTape.h"
#include "game/ui/UI_Credits.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_OptionsMenu.h"

#include <cstdio>
#include <string>

using namespace uitest;

namespace {

// Other windows are hidden and the message box answer reset, because the menu waits while any of
// them shows. TakeGameStateChanged consumes the change flag raised by SetGameState.
class MainMenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // NewGame and Options overlap at (150..200, 100..120).
        Gui("MainMenu.gui", "Graphics1=menu.tga\nGraphics2=menu_hi.tga\nSizeOfOriginalImage=256,256\n"
                            "Button=MainMenuObr,0,0,S,S,S\n"
                            "Button=NewGame,100,100,I,H,P\nButton=Options,150,100,I,H,P\n"
                            "Button=Credits,100,200,I,H,P\nButton=Exit,100,300,I,H,P\n"
                            "Button=Continue,100,400,I,H,P\n"
                            "GfxRectangle=S,0,0,255,191,1,0\nGfxRectangle=I,0,200,99,219,1,0\n"
                            "GfxRectangle=H,100,200,199,219,1,0\nGfxRectangle=P,0,230,99,249,1,0\n");
        Gui("UIBase.gui",
            "SizeOfOriginalImage=256,256\nButton=BClose,0,0,C,C,C\nGfxRectangle=C,0,0,23,23,1,0\n");
        Gui("MessageBox.gui", "SizeOfOriginalImage=512,512\nButton=BDialog,0,0,D,D,D\n"
                              "Button=Button0,0,0,D,D,D\nButton=Button1,0,0,D,D,D\nButton=Button2,0,0,D,D,D\n"
                              "GfxRectangle=D,0,0,79,35,1,0\n");
        Picture("menu.tga", 256, 256);
        Picture("menu_hi.tga", 256, 256);
        ASSERT_EQ(g_MainMenu.Load(), 0);
        // The menu waits while these show; an earlier test of the process may have left one open.
        g_LoadSaveMenu.Hide(true);
        g_Options.Hide(true);
        g_MessageBox.result = kAnswerNone;
        SetGameState(GS_MAIN_MENU);
        TakeGameStateChanged();
    }
    void TearDown() override {
        g_LoadSaveMenu.Hide(true);
        g_Options.Hide(true);
        g_MessageBox.Hide(true);
        g_MessageBox.result = kAnswerNone;
        UiTest::TearDown();
    }
    // Order matters: the menu reads the click in its own Update, then the window stack handles it
    // in the same frame.
    void Frame(float x, float y, bool click) {
        MouseAt(x, y);
        Click(click);
        g_MainMenu.Update();
        UpdateAllWindows();
    }
};

// (175, 110) lies in both NewGame and Options. Only Options takes hover. Rendering draws the
// picture plus that one entry and sets the description to GameText(492).
TEST_F(MainMenuTest, OnlyTheFirstEntryInOrderIsHighlighted) {
    Frame(175, 110, false);
    EXPECT_EQ(g_MainMenu.options.state, kButtonHover);
    EXPECT_EQ(g_MainMenu.newGame.state, kButtonIdle);

    dev->ClearRecording();
    g_MainMenu.Render();
    EXPECT_EQ(g_MainMenu.description, GameText(492));
    EXPECT_EQ(Quads().size(), 2u); // the picture and the one highlighted entry
}

// While the Exit box is on top of g_WindowList, a click on New game is ignored. Key 0x31 answers
// No. The next menu frame reads the answer and resets it to kAnswerNone. Once the box is gone, New
// game works and sets g_PlayIntro.
TEST_F(MainMenuTest, EntriesActOnlyWhileNoWindowIsOpen) {
    Frame(120, 210, true);
    EXPECT_EQ(GetGameState(), GS_CREDITS);
    SetGameState(GS_MAIN_MENU);

    Frame(120, 310, true); // Exit asks first
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
    ASSERT_TRUE(g_MessageBox.IsVisible());
    EXPECT_EQ(g_MessageBox.mode, kModeYesNo);
    EXPECT_EQ(g_WindowList.back(), &g_MessageBox);

    Frame(120, 110, true); // New game under the open box: nothing happens
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);

    g_KeyState[0x31] = KEY_WENT_DOWN; // No
    Frame(0, 0, false);
    g_KeyState[0x31] = KEY_UP;
    EXPECT_FALSE(g_MessageBox.IsVisible());
    EXPECT_EQ(g_MessageBox.result, kAnswerNo);
    Frame(0, 0, false);
    EXPECT_EQ(g_MessageBox.result, kAnswerNone); // the No is dropped and the menu goes on

    g_PlayIntro = 0;
    Frame(120, 110, true);
    EXPECT_EQ(GetGameState(), GS_NEW_GAME);
    EXPECT_EQ(g_PlayIntro, 1);
    g_PlayIntro = 0;
}

// After Load runs again, every entry is idle, so the button still pressed from the last click does
// not start a new game. Render then sets no description.
TEST_F(MainMenuTest, ComingBackToTheMenuLeavesNoEntryPressed) {
    g_FrameTime = 0.0f; // a first frame that took no time must not count as a second click
    Frame(120, 110, true);
    ASSERT_EQ(GetGameState(), GS_NEW_GAME);
    ASSERT_EQ(g_MainMenu.newGame.state, kButtonPressed);

    SetGameState(GS_MAIN_MENU); // the game ends and the menu reads its layout again
    ASSERT_EQ(g_MainMenu.Load(), 0);
    Frame(0, 0, false);
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
    for (CUI_Button* b : {&g_MainMenu.newGame, &g_MainMenu.credits, &g_MainMenu.options, &g_MainMenu.exit,
                          &g_MainMenu.continueGame})
        EXPECT_EQ(b->state, kButtonIdle);
    g_MainMenu.Render();
    EXPECT_TRUE(g_MainMenu.description.empty()) << "no entry is drawn highlighted";
    g_PlayIntro = 0;
}

// Options is moved to x 600 so that a click there cannot fall through to New game.
TEST_F(MainMenuTest, DisabledEntriesTakeNoClick) {
    g_MainMenu.options.x = 600; // out of New game's way
    g_MainMenu.continueGame.disabled = true;
    g_MainMenu.options.disabled = true;
    Frame(120, 410, true); // Continue
    Frame(620, 110, true); // Options
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);
    EXPECT_FALSE(g_LoadSaveMenu.IsVisible());
    EXPECT_FALSE(g_Options.IsVisible());
    EXPECT_EQ(CountVisibleWindowsExcept(nullptr), 0);
}

// 130 lines are capped at kMaxLines, and a second Load does not append. Start sets offset 798.
// Half a second of Update lowers it to 782, which is 32 units per second. Escape ends the roll
// only once held, and a release of mouse button 1 ends it too; either way the state returns to
// GS_MAIN_MENU.
TEST_F(MainMenuTest, CreditsReadTheirLinesAndEndOnEscapeOrClick) {
    Gui("CreditsMenu.gui",
        "SizeOfOriginalImage=256,256\nButton=Background,0,0,B,B,B\nGfxRectangle=B,0,0,255,191,1,0\n");
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    dir.Write("data/AI/credits.txt", text);
    CUI_Credits credits;
    ASSERT_EQ(credits.Load(), 0);
    EXPECT_EQ(credits.lineCount, CUI_Credits::kMaxLines);
    ASSERT_EQ(credits.Load(), 0); // a second load starts again from nothing
    EXPECT_EQ(credits.lineCount, CUI_Credits::kMaxLines);

    credits.Start();
    EXPECT_TRUE(credits.IsRunning());
    EXPECT_FLOAT_EQ(credits.offset, 798);
    g_FrameTime = 0.5f;
    credits.Update();
    EXPECT_FLOAT_EQ(credits.offset, 782);
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);

    SetGameState(GS_CREDITS);
    g_KeyState[0x01] = KEY_WENT_DOWN; // Escape counts once held
    credits.Update();
    EXPECT_TRUE(credits.IsRunning());
    g_KeyState[0x01] = KEY_HELD;
    credits.Update();
    EXPECT_FALSE(credits.IsRunning());
    EXPECT_EQ(GetGameState(), GS_MAIN_MENU);

    credits.Start();
    g_KeyState[0x01] = KEY_UP;
    g_MouseReleased[1] = 1;
    credits.Update();
    g_MouseReleased[1] = 0;
    EXPECT_FALSE(credits.IsRunning());
    credits.ClearLines();
}

// Total time is the sum of 1 / speed over phases -1..5, which comes to 15 s with no key. A key
// sets fast only for phases from the key's phase up to 2. With the key at phase 0, the phases take
// 1, 0.75, 0.75, 0.5, 3, 3 and 1, which is 10 s.
TEST(LogoSequence, FifteenSecondsWithoutInputAndOnlyThePublisherShortened) {
    auto duration = [](int keyPhase) {
        double total = 0;
        for (int phase = -1; phase <= 5; ++phase) {
            const bool fast = keyPhase >= 0 && phase >= keyPhase && phase < 3;
            total += 1.0 / LogoPhaseSpeed(phase, fast);
        }
        return total;
    };
    EXPECT_NEAR(duration(-1), 15.0, 1e-4);
    // A key at the start of the publisher's picture: 0.75 + 0.75 + 0.5 there, the maker's part as ever.
    EXPECT_NEAR(duration(0), 1 + 0.75 + 0.75 + 0.5 + 3 + 3 + 1, 1e-4);
}

// The plain window is named "UI_Window" and the message box by its layout file. time prints with
// four decimals, quotes in the scene are escaped, and an absent hero is written as null.
TEST_F(MainMenuTest, TapeLineListsTheOpenWindowsBottomToTop) {
    CUI_Window plain;
    plain.Load();
    plain.Show(true);
    ASSERT_EQ(g_MessageBox.Open(L"?", L"caption", kModeOk), 0);
    g_MessageBox.Show(true);
    SGameTapeFrame frame;
    frame.frame = 7;
    frame.time = 0.14;
    frame.state = 2;
    frame.message = L"Game saved";
    frame.scene = L"ludia05 \"town\"";
    EXPECT_EQ(FormatGameTapeLine(frame),
              "{\"frame\":7,\"time\":0.1400,\"state\":2,\"windows\":[\"UI_Window\","
              "\"MessageBox.gui\"],\"message\":\"Game saved\",\"scene\":\"ludia05 \\\"town\\\"\","
              "\"hero\":null}");
    ResetWindowSystem(); // the test's own window leaves the stack before it goes
}

} // namespace
