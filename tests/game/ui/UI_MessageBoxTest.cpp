/*
 * Drives a CUI_MessageBox through the UI test fixture. Each test writes the layout files and
 * pictures the box loads, then opens it in a mode. It feeds keys through g_KeyState or a click
 * through the mouse helpers, runs the window stack and reads result and visibility. Answer bundles
 * that sequence so one table can check each mode's keys and buttons. The remaining tests cover the
 * close button, key consumption, dragging, discarding an answer and a missing layout.
 */
#include "game/ui/UI_MessageBox.h"

#include "UiFixture.h"

#include <cstdio>

using namespace uitest;

namespace {

class MessageBoxTest : public UiTest {
protected:
    CUI_MessageBox box;
    void SetUp() override {
        UiTest::SetUp();
        // UIBase.gui gives the close button with its 24-pixel cells. MessageBox.gui gives the
        // background and three answer buttons, each drawn from an 80 by 36 cell of the same sheet.
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C1,C2\nGfxRectangle=C0,0,0,23,23,1,0\n"
                          "GfxRectangle=C1,24,0,47,23,1,0\nGfxRectangle=C2,48,0,71,23,1,0\n");
        Gui("MessageBox.gui", "Graphics1=ui_msgbox.tga\nSizeOfOriginalImage=512,512\n"
                              "Button=BDialog,0,0,D,D,D\nButton=Button0,0,0,A0,A1,A2\n"
                              "Button=Button1,0,0,A0,A1,A2\nButton=Button2,0,0,A0,A1,A2\n"
                              "GfxRectangle=D,0,0,322,238,1,0\nGfxRectangle=A0,0,250,79,285,1,0\n"
                              "GfxRectangle=A1,80,250,159,285,1,0\nGfxRectangle=A2,160,250,239,285,1,0\n");
        Picture("ui_base.tga", 256, 256);
        Picture("ui_msgbox.tga", 512, 512);
        // The mouse rests at (1000,750), right of the box, which opens at x=100 with a 322-wide
        // background, so no pass starts over a button.
        MouseAt(1000, 750);
    }
    // Opens the box in a mode and runs one pass of the window stack with the given input.
    int Answer(int mode, int key, uint8_t keyState, int clickButton = -1) {
        ClearInput();
        MouseAt(1000, 750);
        EXPECT_EQ(box.Open(L"text", L"caption", mode), 0);
        box.Show(true);
        // A negative key or button leaves that input out. The click lands 5 pixels inside the
        // chosen button's top-left corner.
        if (key >= 0) g_KeyState[key] = keyState;
        if (clickButton >= 0) {
            const CUI_Button& b = box.buttons[static_cast<size_t>(clickButton)];
            MouseAt(b.x + 5, b.y + 5);
            Click(true);
        }
        UpdateAllWindows();
        return box.result;
    }
};

TEST_F(MessageBoxTest, AnswersByModeKeyAndButton) {
    constexpr uint8_t R = KEY_RELEASED, D = KEY_WENT_DOWN;
    struct Case {
        int mode, key;
        uint8_t state;
        int button, answer;
    };
    // Keys answer only in the state listed: 0x15 answers on release and 0x31 as it goes down, so
    // the other state of either leaves the box open.
    const Case cases[] = {
        {kModeOk, 0x01, R, -1, kAnswerOk},
        {kModeOk, 0x18, R, -1, kAnswerOk},
        {kModeOk, 0x2E, R, -1, kAnswerNone},
        {kModeOkCancel, 0x01, R, -1, kAnswerCancel},
        {kModeOkCancel, 0x2E, R, -1, kAnswerCancel},
        {kModeOkCancel, -1, 0, 0, kAnswerOk},
        {kModeAbortRetryIgnore, 0x01, R, -1, kAnswerAbort},
        {kModeAbortRetryIgnore, 0x13, R, -1, kAnswerRetry},
        {kModeAbortRetryIgnore, -1, 0, 2, kAnswerIgnore},
        {kModeYesNoCancel, 0x15, R, -1, kAnswerYes},
        {kModeYesNoCancel, -1, 0, 2, kAnswerCancel},
        {kModeYesNo, 0x01, R, -1, kAnswerNo},
        {kModeYesNo, 0x15, R, -1, kAnswerYes},
        {kModeYesNo, 0x15, D, -1, kAnswerNone},
        {kModeYesNo, 0x31, D, -1, kAnswerNo},
        {kModeYesNo, 0x31, R, -1, kAnswerNone},
        {kModeYesNo, -1, 0, 1, kAnswerNo},
        {kModeRetryCancel, 0x13, R, -1, kAnswerRetry},
        {kModeRetryCancel, -1, 0, 1, kAnswerCancel},
        {9, 0x01, R, -1, kAnswerCancel}, // only the frame's Escape
    };
    for (const Case& c : cases) {
        const int answer = Answer(c.mode, c.key, c.state, c.button);
        EXPECT_EQ(answer, c.answer) << "mode " << c.mode << " key " << c.key << " button " << c.button;
        // The box hides exactly when it answered, so each kAnswerNone case also checks that it
        // stays open.
        EXPECT_EQ(box.IsVisible(), c.answer == kAnswerNone) << "mode " << c.mode << " key " << c.key;
    }
}

TEST_F(MessageBoxTest, CloseButtonAnswersCancelInEveryMode) {
    for (int mode : {kModeOk, kModeYesNo, kModeRetryCancel}) {
        ClearInput();
        ASSERT_EQ(box.Open(L"text", L"caption", mode), 0);
        box.CenterOnScreen();
        box.Show(true);
        // Works out to (box.x+295, box.y+5), 5 pixels into where the 24-pixel close button sits;
        // centring first puts the box where that point is meant to be.
        MouseAt(static_cast<float>(box.x + 300 - 10 + 5), static_cast<float>(box.y + 8 - 8 + 5));
        Click(true);
        UpdateAllWindows();
        EXPECT_EQ(box.result, kAnswerCancel) << mode;
        EXPECT_FALSE(box.IsVisible());
        EXPECT_EQ(g_MouseReleased[0], 0); // the click that closed it goes no further
    }
}

TEST_F(MessageBoxTest, EscapeThatAnswersIsNotSeenBelow) {
    CUI_Window below;
    below.Load();
    below.SetRect(0, 0, 100, 100, false);
    below.SetCloseButton(true, 100, 0);
    below.Show(true);
    // The window below reacts to Escape through its own frame, so its staying visible shows the
    // box's answer consumed the key.
    EXPECT_EQ(Answer(kModeOk, 0x01, KEY_RELEASED), kAnswerOk);
    EXPECT_TRUE(below.IsVisible());
    ResetWindowSystem(); // the test's own window leaves the stack before it goes
}

TEST_F(MessageBoxTest, DraggingMovesTheButtonsAndOpeningPutsTheBoxBack) {
    ASSERT_EQ(box.Open(L"text", L"caption", kModeYesNo), 0);
    box.Show(true);
    EXPECT_EQ(box.x, 100);
    EXPECT_EQ(box.buttons[1].x, 266);
    // Only the first pass sees the press. The second, with the mouse moved by (+50,+30) and no
    // release, carries the box, buttons and background by the same amount: x 100 to 150, button
    // 266 to 316.
    MouseAt(150, 110);
    g_MouseWentDown[0] = 1;
    UpdateAllWindows();
    g_MouseWentDown[0] = 0;
    MouseAt(200, 140);
    UpdateAllWindows();
    EXPECT_EQ(box.x, 150);
    EXPECT_EQ(box.y, 130);
    EXPECT_EQ(box.buttons[1].x, 316);
    EXPECT_EQ(box.background.y, 130);
    // An answer set before reopening checks that Open clears it and puts the box back at x=100,
    // with Ok mode's first button at 218.
    box.result = kAnswerYes;
    ASSERT_EQ(box.Open(L"again", L"caption", kModeOk), 0);
    EXPECT_EQ(box.x, 100);
    EXPECT_EQ(box.buttons[0].x, 218);
    EXPECT_EQ(box.result, kAnswerNone);
}

TEST_F(MessageBoxTest, AnInformationalBoxForgetsItsAnswerWhenItCloses) {
    ASSERT_EQ(box.Open(L"text", L"caption", kModeOk), 0);
    // Key 0x18 answers Ok in Ok mode, as the table shows; with discarding on, that answer is
    // cleared as the box closes.
    box.DiscardResultOnClose();
    box.Show(true);
    g_KeyState[0x18] = KEY_RELEASED;
    UpdateAllWindows();
    EXPECT_FALSE(box.IsVisible());
    EXPECT_EQ(box.result, kAnswerNone);
}

TEST_F(MessageBoxTest, MissingLayoutFails) {
    // Without its layout file, Open reports failure as a negative value.
    std::remove((dir.Path() + "/data/gui/MessageBox.gui").c_str());
    EXPECT_LT(box.Open(L"text", L"caption", kModeOk), 0);
}

} // namespace
