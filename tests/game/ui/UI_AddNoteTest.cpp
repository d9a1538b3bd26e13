// The add-note window with the demo's layout: the result codes its buttons and Escape leave for the
// owner, the close button, and the note box following the window when it is dragged.
#include "game/ui/UI_AddNote.h"
#include "UiFixture.h"
#include "support/DemoFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace uitest;

namespace {

class AddNoteTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Picture("ui_base.tga", 256, 256);
        const std::string layout = testsupport::ReadDemoSource("gui/AddNote.gui");
        ASSERT_FALSE(layout.empty());
        Gui("AddNote.gui", layout);
        Picture("ui_addnote.tga", 512, 512);
        ASSERT_EQ(g_AddNote.Load(), 0);
    }
    void TearDown() override {
        g_AddNote.Hide(true);
        g_AddNote.ClearResult();
        UiTest::TearDown();
    }
    // The owner opens the window where it wants it, with the result cleared.
    static void Open(int x, int y) {
        g_AddNote.SetPositionClamped(x, y);
        g_AddNote.ClearResult();
        g_AddNote.Show(true);
    }
    static void ClickOn(const CUI_Button& b) {
        MouseAt(b.x + 4, b.y + 4);
        Click(true);
        g_AddNote.Update();
        Click(false);
    }
};

TEST_F(AddNoteTest, LoadsHiddenAtTheCornerWithItsButtons) {
    EXPECT_FALSE(g_AddNote.IsVisible());
    EXPECT_TRUE(g_AddNote.draggable);
    EXPECT_EQ(g_AddNote.x, 0);
    EXPECT_EQ(g_AddNote.y, 0);
    EXPECT_EQ(g_AddNote.width, 323);
    EXPECT_EQ(g_AddNote.height, 244);
    EXPECT_EQ(g_AddNote.GetResult(), CUI_AddNote::kNoResult);
    bool enabled = false;
    int dx = 0, dy = 0;
    g_AddNote.GetCloseButton(enabled, dx, dy);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(dx, 300);
    EXPECT_EQ(dy, 16);
    // The demo layout's places; the note box at (41, 41), 244 x 118 at 1024 x 768.
    EXPECT_EQ(g_AddNote.ok.x, 20.0f);
    EXPECT_EQ(g_AddNote.remove.x, 117.0f);
    EXPECT_EQ(g_AddNote.cancel.x, 214.0f);
    EXPECT_EQ(g_AddNote.noteBox.left, 41.0f);
    EXPECT_EQ(g_AddNote.noteBox.top, 41.0f);
    EXPECT_EQ(g_AddNote.noteBox.right, 41.0f + 244.0f);
    EXPECT_EQ(g_AddNote.noteBox.bottom, 41.0f + 118.0f);
}

TEST_F(AddNoteTest, MissingLayoutFailsTheLoad) {
    std::filesystem::remove(dir.Path() + "/data/gui/AddNote.gui");
    CUI_AddNote window;
    EXPECT_TRUE(Failed(window.Load()));
    EXPECT_FALSE(window.IsVisible());
    window.Unregister();
}

TEST_F(AddNoteTest, ButtonsAndEscapeLeaveAResultAndTheWindowOpen) {
    Open(300, 200);
    ASSERT_TRUE(g_AddNote.noteBox.hidden == false);
    g_AddNote.Update();
    EXPECT_EQ(g_AddNote.GetResult(), CUI_AddNote::kNoResult) << "nothing pressed";

    // Each press replaces the result the owner has not taken yet.
    struct Case {
        const CUI_Button* button;
        int result;
    };
    const Case cases[] = {{&g_AddNote.ok, CUI_AddNote::kResultOk},
                          {&g_AddNote.remove, CUI_AddNote::kResultDelete},
                          {&g_AddNote.cancel, CUI_AddNote::kResultCancel},
                          {&g_AddNote.ok, CUI_AddNote::kResultOk}};
    for (const Case& c : cases) {
        ClickOn(*c.button);
        EXPECT_EQ(g_AddNote.GetResult(), c.result);
        EXPECT_TRUE(g_AddNote.IsVisible()) << "the owner hides the window, not the button";
    }

    // Escape: result 3, taken from the key state, and the base update does not close the window.
    MouseAt(700, 700);
    g_KeyState[0x01] = KEY_RELEASED;
    g_AddNote.Update();
    EXPECT_EQ(g_AddNote.GetResult(), CUI_AddNote::kResultEscape);
    EXPECT_EQ(g_KeyState[0x01], KEY_UP);
    EXPECT_TRUE(g_AddNote.IsVisible());

    g_AddNote.ClearResult();
    EXPECT_EQ(g_AddNote.GetResult(), CUI_AddNote::kNoResult);
}

TEST_F(AddNoteTest, CloseButtonClosesWithoutAResultAndHidesTheNoteBox) {
    Open(300, 200);
    g_AddNote.noteBox.focused = true;
    g_AddNote.noteBox.SetMaxLength(32);
    MouseAt(300 + 300 + 4, 200 + 16 + 4);
    Click(true);
    g_AddNote.Update();
    Click(false);
    EXPECT_FALSE(g_AddNote.IsVisible());
    EXPECT_EQ(g_AddNote.GetResult(), CUI_AddNote::kNoResult);
    EXPECT_TRUE(g_AddNote.noteBox.hidden);
    EXPECT_FALSE(g_AddNote.noteBox.focused);
    EXPECT_EQ(g_AddNote.noteBox.maxLength, -1);
    // Opening again shows the box.
    g_AddNote.Show(true);
    EXPECT_FALSE(g_AddNote.noteBox.hidden);
}

TEST_F(AddNoteTest, DraggingTheTitleStripMovesTheButtonsAndTheNoteBox) {
    Open(300, 200);
    const float okX = g_AddNote.ok.x, okY = g_AddNote.ok.y;
    MouseAt(400, 210); // on the title strip, clear of the buttons and the close button
    g_MouseWentDown[0] = 1;
    g_AddNote.Update();
    g_MouseWentDown[0] = 0;
    MouseAt(450, 250);
    g_AddNote.Update();
    EXPECT_EQ(g_AddNote.x, 350);
    EXPECT_EQ(g_AddNote.y, 240);
    EXPECT_EQ(g_AddNote.ok.x, okX + 50);
    EXPECT_EQ(g_AddNote.ok.y, okY + 40);
    EXPECT_EQ(g_AddNote.noteBox.left, 350.0f + 41.0f);
    EXPECT_EQ(g_AddNote.noteBox.top, 240.0f + 41.0f);
    EXPECT_EQ(g_AddNote.noteBox.right - g_AddNote.noteBox.left, 244.0f);

    // The frame is drawn where the window now is.
    dev->ClearRecording();
    g_AddNote.Render();
    const std::vector<Quad> quads = Quads();
    ASSERT_FALSE(quads.empty());
    EXPECT_FLOAT_EQ(quads[0].left, 350.0f);
    EXPECT_FLOAT_EQ(quads[0].top, 240.0f);
}

} // namespace
