/*
 * Tests for CUI_Button: reading a button and its three looks from layout text through CGuiScript,
 * the idle, hover and pressed states with a timed hold, the cursor it asks for, its scaled hit
 * rectangle, and the quads it draws. ButtonTest checks lookups against one layout built in code.
 * ButtonStateTest builds a button by hand, and Frame drives one frame of mouse input followed by
 * one Update.
 */
#include "game/ui/UI_Button.h"

#include "UiFixture.h"
#include "game/shell/GameCore.h"
#include "platform/Text.h"

#include <string>

using namespace uitest;

namespace {

// Builds count GfxRectangle lines named line plus an index. They are used only to push a later
// name past the number of lines that gets searched.
std::wstring Repeat(const std::wstring& line, int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += line + std::to_wstring(i) + L",0,0,1,1,1,0\n";
    return text;
}

// One layout with every lookup case: "Twin" is both a GfxRectangle2 and a GfxRectangle; "Late2" stands
// after 100 other GfxRectangle2 lines (found among the GfxRectangle lines instead); "Lost" after 100
// other GfxRectangle lines; "BLate" after 100 other buttons.
std::wstring LookupLayout() {
    std::wstring text = L"SizeOfOriginalImage=256,128\n";
    text += L"Button=BPlay, 10, 20, Idle, Twin, Pressed\n";
    text += L"Button=BMissing,0,0,Idle,Nowhere,Pressed\n";
    text += L"Button=BLost,0,0,Lost,Lost,Lost\n";
    text += L"Button=BLate2,0,0,Late2,Late2,Late2\n";
    // Adds 96 fillers after BPlay, BMissing, BLost and BLate2, which makes 100 buttons, so BLate
    // on the next line is the 101st.
    for (int i = 0; i < 96; ++i)
        text += L"Button=Filler" + std::to_wstring(i) + L",0,0,Idle,Idle,Idle\n";
    text += L"Button=BLate,0,0,Idle,Idle,Idle\n";
    text += L"GfxRectangle2=Twin,3,4,40,0,79,19,2,0.5\n";
    // Twin plus 99 pads make 100 GfxRectangle2 lines, so Late2 is the 101st and is only found
    // among the GfxRectangle lines.
    text += Repeat(L"GfxRectangle2=Pad2_", 99);
    text += L"GfxRectangle2=Late2,0,0,9,9,9,9,1,0\n";
    // Spelled in lower case but matched by the "Idle" names of the buttons, since lookups ignore
    // case.
    text += L"GfxRectangle=idle,0,0,39,19,1,0\n";
    text += L"GfxRectangle=Twin,0,40,39,59,1,0\n";
    text += L"GfxRectangle=Pressed,80,0,119,19,3,0.25\n";
    text += L"GfxRectangle=Late2,1,2,11,12,1,0\n";
    // The lines idle, Twin, Pressed and Late2 plus 96 pads make 100, so Lost is the 101st
    // GfxRectangle line.
    text += Repeat(L"GfxRectangle=Pad_", 96);
    text += L"GfxRectangle=Lost,0,0,5,5,1,0\n";
    return text;
}

class ButtonTest : public UiTest {};

TEST_F(ButtonTest, LayoutLookups) {
    CGuiScript script;
    ASSERT_EQ(script.OpenText(L"Lookup.gui", LookupLayout()), 0);
    struct Case {
        const wchar_t* button;
        bool ok;
        float x, y;
        SGfxRect hover; // checked when ok
    };
    // Expected records follow the struct's order, not the line's. For example, Twin's line
    // "3,4,40,0,79,19,2,0.5" becomes {40,0,79,19, 39,19, 3,4, 0.5,2}, with the width 79-40=39, the
    // height 19-0=19, and the two trailing values stored swapped. Plain GfxRectangle lines have no
    // offsets, so those fields stay 0.
    const Case cases[] = {
        // Case-blind names; the GfxRectangle2 line wins over the GfxRectangle line of the same name.
        {L"bplay", true, 10, 20, {40, 0, 79, 19, 39, 19, 3, 4, 0.5f, 2}},
        // Past 100 GfxRectangle2 lines the GfxRectangle lines are searched.
        {L"BLate2", true, 0, 0, {1, 2, 11, 12, 10, 10, 0, 0, 0, 1}},
        {L"BMissing", false, 0, 0, {}},
        // The 101st GfxRectangle line and the 101st Button line are never read.
        {L"BLost", false, 0, 0, {}},
        {L"BLate", false, 0, 0, {}},
        {L"NoSuchButton", false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        CUI_Button b;
        // Sets a sentinel so a failed read can be seen to leave x untouched.
        b.x = -1;
        const HRESULT hr = b.CreateFromScript(script, c.button, L"", L"");
        EXPECT_EQ(Succeeded(hr), c.ok) << plat::WideToUtf8(c.button);
        if (!c.ok) {
            // Nothing of a failed reading is kept.
            EXPECT_EQ(b.x, -1) << plat::WideToUtf8(c.button);
            EXPECT_EQ(b.rects[1], SGfxRect{}) << plat::WideToUtf8(c.button);
            continue;
        }
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
        EXPECT_EQ(b.rects[1], c.hover) << plat::WideToUtf8(c.button);
        EXPECT_EQ(b.originalWidth, 256);
        EXPECT_EQ(b.originalHeight, 128);
    }
    CUI_Button play;
    // The lookup is case-blind, so "BPlay" finds the same line as "bplay" above.
    ASSERT_EQ(play.CreateFromScript(script, L"BPlay", L"", L""), 0);
    EXPECT_EQ(play.rects[0], (SGfxRect{0, 0, 39, 19, 39, 19, 0, 0, 0, 1}));
    EXPECT_EQ(play.rects[2], (SGfxRect{80, 0, 119, 19, 39, 19, 0, 0, 0.25f, 3}));
}

TEST_F(ButtonTest, NoButtonWithoutTheMeasuredPictureSize) {
    CGuiScript script;
    ASSERT_EQ(script.OpenText(L"NoSize.gui", L"Button=B,0,0,R,R,R\nGfxRectangle=R,0,0,9,9,1,0\n"), 0);
    CUI_Button b;
    // Without a SizeOfOriginalImage line the read fails with E_FAIL and writes no look.
    EXPECT_EQ(b.CreateFromScript(script, L"B", L"", L""), E_FAIL);
    EXPECT_EQ(b.rects[0], SGfxRect{});
}

// A button 40 x 20 units at (100, 100) with three distinct looks.
class ButtonStateTest : public ButtonTest {
protected:
    CUI_Button b;
    CGameCore* savedApp = nullptr;
    void SetUp() override {
        ButtonTest::SetUp();
        // Saves g_pApp so that TearDown restores whatever a test leaves in it.
        savedApp = g_pApp;
        b.x = 100;
        b.y = 100;
        // The three looks sit side by side in one strip, each 40 texels wide: x 0, 40 and 80.
        b.SetStateRectRecord(0, {0, 0, 39, 19, 39, 19, 0, 0, 0, 1});
        b.SetStateRectRecord(1, {40, 0, 79, 19, 39, 19, 0, 0, 0, 1});
        b.SetStateRectRecord(2, {80, 0, 119, 19, 39, 19, 0, 0, 0, 1});
    }
    void TearDown() override {
        g_pApp = savedApp;
        ButtonTest::TearDown();
    }
    // One frame: mouse over the button or not, a click or not.
    bool Frame(bool over, bool click) {
        if (over)
            MouseAt(120, 110);
        else
            MouseAt(300, 300);
        Click(click);
        return b.Update(0);
    }
};

TEST_F(ButtonStateTest, HoverPressHoldAndRelease) {
    struct Step {
        bool over, click;
        bool clicked;
        int state;
    };
    // 20 ms frames: the pressed look holds through 0.15 s, i.e. eight frames after the click, whatever
    // happens meanwhile.
    const Step steps[] = {
        {false, false, false, kButtonIdle},
        {true, false, false, kButtonHover},
        {true, true, true, kButtonPressed},
        {true, true, false, kButtonPressed},   // a second click is ignored
        {false, false, false, kButtonPressed}, // leaving does not cut the hold short
        {false, false, false, kButtonPressed},
        {false, false, false, kButtonPressed},
        {false, false, false, kButtonPressed},
        {false, false, false, kButtonPressed},
        {false, false, false, kButtonPressed},
        {false, false, false, kButtonPressed},
        {false, false, false, kButtonIdle}, // hold over, mouse gone
        {true, true, true, kButtonPressed}, // a release outside then a click inside acts again
    };
    // Cleared first, so the check after the loop shows that a click in these steps set it.
    g_bClickTaken = false;
    int i = 0;
    for (const Step& s : steps) {
        // The click lands on step 2. Steps 3 to 10 keep the pressed look, and step 11 is the first
        // idle one.
        EXPECT_EQ(Frame(s.over, s.click), s.clicked) << "step " << i;
        EXPECT_EQ(b.state, s.state) << "step " << i;
        ++i;
    }
    EXPECT_TRUE(g_bClickTaken);
}

TEST_F(ButtonStateTest, HoldLastsTheSameTimeAtAnyFrameRate) {
    // The hold is counted down by g_FrameTime, so only the number of frames changes with the rate.
    // The loop stops when pressHoldTime reaches zero, or after 1 s so it cannot run forever.
    for (float frameTime : {0.01f, 0.05f, 0.1f}) {
        g_FrameTime = frameTime;
        b.pressHoldTime = 0;
        b.state = kButtonIdle;
        ASSERT_TRUE(Frame(true, true));
        float held = 0;
        while (b.pressHoldTime > 0 && held < 1.0f) {
            Frame(true, false);
            held += frameTime;
        }
        // With the hold over and the mouse still on the button, the next frame shows hover.
        Frame(true, false);
        EXPECT_EQ(b.state, kButtonHover);
        EXPECT_NEAR(held, kButtonHoldTime, frameTime + 1e-4f) << frameTime;
    }
}

TEST_F(ButtonStateTest, DisabledButtonNeitherHoversNorClicks) {
    b.disabled = true;
    EXPECT_FALSE(Frame(true, true));
    EXPECT_EQ(b.state, kButtonIdle);
    EXPECT_FALSE(g_bClickTaken);
}

TEST_F(ButtonStateTest, FingerCursorOnlyForButtonsWithOwnLooks) {
    CGameCore app;
    struct Case {
        bool sameLooks, finger, keep;
        int cursor;
    };
    // Cursor 4 appears when the looks differ, or when they are the same but fingerCursor is set.
    // keepCursor leaves it at 0 in both cases.
    const Case cases[] = {{false, false, false, 4},
                          {true, false, false, 0},
                          {true, true, false, 4},
                          {false, false, true, 0},
                          {true, true, true, 0}};
    for (const Case& c : cases) {
        if (c.sameLooks) b.SetStateRect(-1, 0, 0, 39, 19);
        b.rects[1] = c.sameLooks ? b.rects[0] : SGfxRect{40, 0, 79, 19, 39, 19, 0, 0, 0, 1};
        b.rects[2] = c.sameLooks ? b.rects[0] : SGfxRect{80, 0, 119, 19, 39, 19, 0, 0, 0, 1};
        b.fingerCursor = c.finger;
        b.keepCursor = c.keep;
        // Reset before each frame, so a 0 afterwards means the button did not change the cursor.
        app.SetCursorType(0);
        Frame(true, false);
        EXPECT_EQ(app.cursorType, c.cursor) << c.sameLooks << c.finger << c.keep;
    }
}

TEST_F(ButtonStateTest, HitRectangleIsInclusiveAndScaled) {
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    // With margin 2, left is 100-2=98 and right is 100+39+2+1=142, since the right edge is
    // inclusive. Both are scaled from 1024 x 768 to 800 x 600, so 98 becomes 76.5625.
    const SRectF r = b.GetScreenRect(kButtonIdle, 2);
    EXPECT_FLOAT_EQ(r.left, 98 * 800 / 1024.0f);
    EXPECT_FLOAT_EQ(r.right, (100 + 39 + 2 + 1) * 800 / 1024.0f);
    EXPECT_FLOAT_EQ(r.top, 98 * 600 / 768.0f);
    EXPECT_FLOAT_EQ(r.bottom, (100 + 19 + 2 + 1) * 600 / 768.0f);
    // r.right is 142*800/1024=110.9375, which truncates to 110 and is still over the button. 111
    // lies past the edge.
    g_MouseX = static_cast<int32_t>(r.right);
    g_MouseY = static_cast<int32_t>(r.bottom);
    EXPECT_TRUE(b.IsMouseOver(2));
    g_MouseX += 1;
    EXPECT_FALSE(b.IsMouseOver(2));
}

TEST_F(ButtonStateTest, RenderDrawsTheCurrentLookAtItsPlace) {
    Picture("atlas.tga", 256, 128);
    CMaterial material;
    SetupUIMaterial(material, L"atlas.tga");
    const auto texture = UITexture(material);
    ASSERT_TRUE(texture);
    // Left moves from 100 to 105, and the width stays 40 (39+1), so right is 145.
    b.rects[1].offsetX = 5; // a GfxRectangle2 offset moves the picture, not the hit rectangle
    b.state = kButtonHover;
    dev->ClearRecording();
    b.Render(texture, 0xFFFFFFFFu);
    // A hidden button draws nothing, which is why exactly one quad is expected.
    b.hidden = true;
    b.Render(texture, 0xFFFFFFFFu);
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].left, 105);
    EXPECT_FLOAT_EQ(q[0].top, 100);
    EXPECT_FLOAT_EQ(q[0].right, 145);
    EXPECT_FLOAT_EQ(q[0].bottom, 120);
    // Texel edges are the inclusive rectangle plus one: 40..79 gives u 40/256 to 80/256, and 0..19
    // gives v1 20/128.
    EXPECT_FLOAT_EQ(q[0].u0, 40 / 256.0f);
    EXPECT_FLOAT_EQ(q[0].u1, 80 / 256.0f);
    EXPECT_FLOAT_EQ(q[0].v1, 20 / 128.0f);

    // Half-size textures: half the texels, drawn twice as large.
    g_TextureResolution = 1;
    b.hidden = false;
    b.state = kButtonIdle;
    dev->ClearRecording();
    b.Render(texture, 0xFFFFFFFFu);
    g_TextureResolution = 0;
    const std::vector<Quad> half = Quads();
    ASSERT_EQ(half.size(), 1u);
    EXPECT_FLOAT_EQ(half[0].u1, 20 / 256.0f);
    EXPECT_FLOAT_EQ(half[0].right - half[0].left, 40);
}

TEST_F(ButtonStateTest, RenderInRectStretchesTheLook) {
    Picture("atlas.tga", 256, 128);
    CMaterial material;
    SetupUIMaterial(material, L"atlas.tga");
    // This screen is twice 1024 x 768, so the layout rectangle (10,20)-(110,30) maps to
    // (20,40)-(220,60). The idle look still spans u up to 40/256.
    g_ScreenWidth = 2048;
    g_ScreenHeight = 1536;
    dev->ClearRecording();
    b.RenderInRect(UITexture(material), 10, 20, 110, 30, 0xFFFFFFFFu);
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].left, 20);
    EXPECT_FLOAT_EQ(q[0].top, 40);
    EXPECT_FLOAT_EQ(q[0].right, 220);
    EXPECT_FLOAT_EQ(q[0].bottom, 60);
    EXPECT_FLOAT_EQ(q[0].u1, 40 / 256.0f);
}

} // namespace
