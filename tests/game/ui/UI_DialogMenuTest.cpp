// The dialog window: answers by number key, Space, Escape and click; the running keys of choices across
// two groups; the full line table; the chosen number while hidden.
#include "game/ui/UI_DialogMenu.h"
#include "game/core/GameState.h"

#include "UiFixture.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/script/ScriptHost.h"
#include "game/story/Dialogs.h"
#include "game/story/ScriptFunctions.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

using namespace uitest;

namespace {

constexpr int kKeyEscape = 0x01, kKeySpace = 0x39, kKey0 = 0x0B, kKey1 = 0x02, kKey2 = 0x03, kKey4 = 0x05,
              kPad1 = 0x4F;

class DialogMenuTest : public UiTest {
protected:
    CUI_DialogMenu menu;
    int32_t thread = -1;
    std::wstring savedContinue;

    void SetUp() override {
        UiTest::SetUp();
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        thread = g_ScriptVM.CompileStringAndLoad(L"func F() { return 1; }", 16, 4096);
        ASSERT_GE(thread, 0);
        savedContinue = g_GameTexts[0][491];
        g_GameTexts[0][491] = L"Continue";
        g_DialogLineValue = -1;
        menu.Show(true);
    }
    void TearDown() override {
        g_GameTexts[0][491] = savedContinue;
        g_ScriptVM.Shutdown();
        UiTest::TearDown();
    }
    bool Blocked() const { return g_ScriptVM.Vm().Thread(thread).blocked != 0; }
    // One frame of the window with a key released.
    void Press(int key) {
        ClearInput();
        MouseAt(1000, 760);
        if (key >= 0) g_KeyState[key] = KEY_RELEASED;
        menu.Update();
    }
    int ChoiceLines() const { return menu.CountChoices(); }
    // The layouts a loaded window reads.
    void WriteLayouts() const {
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Gui("DialogMenu.gui", "Graphics1=ui_dialog.tga\nSizeOfOriginalImage=1024,512\n"
                              "Button=BDialog,0,0,D,D,D\nButton=BScrollBar,646,109,T,T,T\n"
                              "Button=BTrade,30,380,B,B,B\nButton=BHire,140,380,B,B,B\n"
                              "Button=BUpperArrow,644,92,A,A,A\nButton=BLowerArrow,644,321,A,A,A\n"
                              "Button=BScrollButton,646,109,S,S,S\nGfxRectangle=D,0,0,677,435,1,0\n"
                              "GfxRectangle=T,690,0,703,210,1,0\nGfxRectangle=B,20,440,119,469,1,0\n"
                              "GfxRectangle=A,330,440,347,455,1,0\nGfxRectangle=S,400,440,413,459,1,0\n");
        Picture("ui_base.tga", 256, 256);
        Picture("ui_dialog.tga", 1024, 512);
    }
    static plat::font::FontPtr DialogFontOf(int height) {
        plat::font::FontDesc desc;
        desc.face = L"DejaVu Sans";
        desc.height = height;
        return plat::font::CreateFont(desc);
    }
};

TEST_F(DialogMenuTest, NumberKeysTakeTheNthAnswerOfTheGroupOnShowAcrossTwoGroups) {
    menu.AddText(-1, L"First question");
    menu.AddChoice(-1, 10, L"a");
    menu.AddChoice(-1, 20, L"b");
    menu.AddChoice(-1, 30, L"c");
    // The separator line comes before the first answer of a group.
    ASSERT_EQ(menu.lineCount, 5);
    EXPECT_TRUE(menu.lines[1].layout.text.empty());
    EXPECT_EQ(menu.choicesInGroup, 3);
    menu.WaitForChoice(kDialogEventId, thread);
    EXPECT_TRUE(Blocked());

    Press(kKey4); // no fourth answer: nothing happens
    EXPECT_TRUE(menu.waiting);
    Press(kKeyEscape); // several answers: Escape does not choose
    EXPECT_TRUE(menu.waiting);
    EXPECT_FALSE(menu.escapeFlag);
    Press(kKey2);
    EXPECT_FALSE(menu.waiting);
    EXPECT_FALSE(Blocked());
    EXPECT_EQ(menu.GetChoice(), 20);
    // The answers are gone and an empty line follows the text.
    EXPECT_EQ(ChoiceLines(), 0);
    EXPECT_EQ(menu.lineCount, 3);

    // A second group without a clear: running keys 3 and 4, but key 1 still takes the group's first.
    menu.AddText(-1, L"Second question");
    menu.AddChoice(-1, 7, L"x");
    menu.AddChoice(-1, 8, L"y");
    EXPECT_EQ(menu.lines[size_t(menu.lineCount - 2)].key, 3);
    menu.WaitForChoice(kDialogEventId, thread);
    Press(kPad1);
    EXPECT_FALSE(menu.waiting);
    EXPECT_EQ(menu.GetChoice(), 7);

    // After a clear the running keys start at 0 again.
    menu.Clear();
    menu.AddChoice(-1, 5, L"only");
    EXPECT_EQ(menu.lines[size_t(menu.lineCount - 1)].key, 0);
}

TEST_F(DialogMenuTest, ASingleContinueAnswerIsTakenByEveryWay) {
    struct Case {
        const char* name;
        int key;
        bool click;
    };
    const Case cases[] = {{"space", kKeySpace, false},
                          {"key 1", kKey1, false},
                          {"key 0", kKey0, false},
                          {"escape", kKeyEscape, false},
                          {"click", -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu.Clear();
        menu.chosen = 99;
        menu.AddText(-1, L"Hello");
        menu.WaitForKey(kDialogEventId, thread);
        ASSERT_TRUE(menu.waiting);
        ASSERT_TRUE(Blocked());
        const SDialogLine& last = menu.lines[size_t(menu.lineCount - 1)];
        ASSERT_TRUE(last.isChoice);
        // The continue answer sits at the bottom of the pane.
        EXPECT_EQ(last.bottom, CUI_DialogMenu::PaneHeightPixels());
        if (c.click) {
            ClearInput();
            MouseAt(float(menu.paneX + 5), 0);
            g_MouseY = (menu.paneY * g_ScreenHeight / 768) + last.bottom - int(menu.scrollBar.position);
            Click(true);
            menu.Update();
        } else {
            Press(c.key);
        }
        EXPECT_FALSE(menu.waiting);
        EXPECT_FALSE(Blocked());
        EXPECT_EQ(menu.GetChoice(), -1);
        EXPECT_EQ(ChoiceLines(), 0);
    }
}

TEST_F(DialogMenuTest, EscapeBeforeTheWaitAnswersTheNextSingleChoiceAtOnce) {
    Press(kKeyEscape); // no wait yet: the flag is kept
    EXPECT_TRUE(menu.escapeFlag);
    menu.AddChoice(-1, 4, L"one");
    menu.WaitForChoice(kDialogEventId, thread);
    Press(-1);
    EXPECT_FALSE(menu.waiting);
    EXPECT_EQ(menu.GetChoice(), 4);
}

TEST_F(DialogMenuTest, TheFullTableRefusesTheNextLineAndTheChoiceIsHiddenWithTheWindow) {
    for (int i = 0; i < CUI_DialogMenu::kMaxLines; ++i)
        menu.AddText(-1, L"line");
    ASSERT_EQ(menu.lineCount, CUI_DialogMenu::kMaxLines);
    const float scroll = menu.scrollBar.position;
    menu.AddText(-1, L"one too many");
    menu.AddChoice(-1, 1, L"and a choice");
    EXPECT_EQ(menu.lineCount, CUI_DialogMenu::kMaxLines);
    EXPECT_EQ(menu.scrollBar.position, scroll);
    const auto& errors = g_Html.recentErrors;
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::wstring& e) {
        return e.find(L"Not enough free dialog lines") != std::wstring::npos;
    }));

    menu.Clear();
    menu.AddChoice(-1, 3, L"x");
    menu.WaitForChoice(kDialogEventId, thread);
    Press(kKey1);
    EXPECT_EQ(menu.GetChoice(), 3);
    menu.Show(false);
    EXPECT_EQ(menu.GetChoice(), -1);
}

// The loaded window on the recording device: the newest line scrolls into view, the wheel scrolls by
// one pane, the frame and the text pane are drawn where the window stands, and a continue answer
// follows a long text.
TEST_F(DialogMenuTest, LoadedWindowScrollsToTheNewestLineAndDrawsItsPane) {
    WriteLayouts();
    const plat::font::FontPtr saved = g_hFont20Bold;
    g_hFont20Bold = DialogFontOf(20);
    ASSERT_TRUE(g_hFont20Bold);

    CUI_DialogMenu window;
    ASSERT_EQ(window.Load(CUI_DialogMenu::kX, CUI_DialogMenu::kY), 0);
    window.Show(true);
    EXPECT_EQ(window.paneX, CUI_DialogMenu::kX + 160);
    for (int i = 0; i < 30; ++i)
        window.AddText(-1, L"Line number " + std::to_wstring(i) + L" of a long conversation.");
    const SDialogLine& newest = window.lines[29];
    ASSERT_GT(newest.bottom, newest.top);
    EXPECT_EQ(newest.top, window.lines[28].bottom);
    ASSERT_GT(window.scrollBar.range, 0.0f);
    EXPECT_EQ(window.scrollBar.position, window.scrollBar.range);
    // The newest line lies inside the pane at that scroll position.
    EXPECT_LE(newest.bottom - int(window.scrollBar.position), CUI_DialogMenu::PaneHeightPixels());

    ClearInput();
    MouseAt(1000, 760);
    g_MouseWheel = 120;
    window.Update();
    g_MouseWheel = 0;
    EXPECT_EQ(window.scrollBar.position,
              std::max(0.0f, window.scrollBar.range - float(CUI_DialogMenu::PaneHeightPixels())));

    dev->ClearRecording();
    window.Render();
    const std::vector<Quad> quads = Quads();
    const auto at = [&](float left, float top) {
        return std::any_of(quads.begin(), quads.end(), [&](const Quad& q) {
            return std::abs(q.left - left) < 1.0f && std::abs(q.top - top) < 1.0f;
        });
    };
    EXPECT_TRUE(at(CUI_DialogMenu::kX, CUI_DialogMenu::kY));            // the frame
    EXPECT_TRUE(at(CUI_DialogMenu::kX + 160, CUI_DialogMenu::kY + 93)); // the text pane

    // A continue answer under a text longer than the pane stays below the text's last line, in view.
    window.WaitForKey(kDialogEventId, thread);
    const SDialogLine& answer = window.lines[size_t(window.lineCount - 1)];
    ASSERT_TRUE(answer.isChoice);
    EXPECT_GE(answer.top, newest.bottom);
    EXPECT_GE(answer.top - int(window.scrollBar.position), 0);
    EXPECT_LE(answer.bottom - int(window.scrollBar.position), CUI_DialogMenu::PaneHeightPixels());
    g_hFont20Bold = saved;
}

// A resize during a conversation loads the window again with new fonts: the lines on show, laid out
// again, stand as lines added at the new size would (plain, with a speaker's label, and the continue
// answer back at the pane's bottom), and the waiting script still takes its answer.
TEST_F(DialogMenuTest, LinesLaidOutAgainAfterAResizeStandAsLinesAddedAtTheNewSize) {
    WriteLayouts();
    const plat::font::FontPtr saved = g_hFont20Bold;
    const int savedWidth = g_ScreenWidth, savedHeight = g_ScreenHeight;
    const std::wstring plain = L"The water of our well has turned bitter, and nobody in the town knows why.";
    const std::wstring spoken =
        L"Look at it for me, and you will not go unrewarded; the old road leads there.";
    const auto addLines = [&](CUI_DialogMenu& window) {
        window.AddText(-1, plain);
        window.AddText(10, spoken); // no such person: laid out after a blank label
    };

    g_ScreenWidth = 1024, g_ScreenHeight = 768;
    g_hFont20Bold = DialogFontOf(20);
    CUI_DialogMenu talking;
    ASSERT_EQ(talking.Load(CUI_DialogMenu::kX, CUI_DialogMenu::kY), 0);
    talking.Show(true);
    addLines(talking);
    talking.WaitForKey(kDialogEventId, thread);
    ASSERT_TRUE(Blocked());

    g_ScreenWidth = 800, g_ScreenHeight = 600;
    g_hFont20Bold = DialogFontOf(15);
    ASSERT_EQ(talking.Load(CUI_DialogMenu::kX, CUI_DialogMenu::kY), 0);
    talking.LayOutAgain();
    talking.Show(true);

    CUI_DialogMenu fresh;
    ASSERT_EQ(fresh.Load(CUI_DialogMenu::kX, CUI_DialogMenu::kY), 0);
    addLines(fresh);
    fresh.AddChoice(-1, -1, L"Continue");
    ASSERT_EQ(talking.lineCount, fresh.lineCount);
    for (int i = 0; i < fresh.lineCount; ++i) {
        SCOPED_TRACE(i);
        const SDialogLine &a = talking.lines[size_t(i)], &b = fresh.lines[size_t(i)];
        EXPECT_EQ(a.layout.lines, b.layout.lines);
        EXPECT_EQ(a.layout.lineHeight, b.layout.lineHeight);
        EXPECT_EQ(a.layout.label, b.layout.label);
        EXPECT_EQ(a.right, CUI_DialogMenu::PaneWidthPixels() - 4);
        EXPECT_EQ(a.bottom - a.top, b.bottom - b.top);
        if (i + 1 < fresh.lineCount) {
            EXPECT_EQ(a.top, b.top);
        }
    }
    const SDialogLine& answer = talking.lines[size_t(talking.lineCount - 1)];
    EXPECT_EQ(answer.bottom, CUI_DialogMenu::PaneHeightPixels());
    EXPECT_EQ(talking.scrollBar.range, fresh.scrollBar.range);

    ClearInput();
    g_KeyState[kKey1] = KEY_RELEASED;
    talking.Update();
    EXPECT_FALSE(talking.waiting);
    EXPECT_FALSE(Blocked());
    g_hFont20Bold = saved;
    g_ScreenWidth = savedWidth, g_ScreenHeight = savedHeight;
    ResetWindowSystem(); // the test's own windows leave the stack before they go
}

} // namespace
