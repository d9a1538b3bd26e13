/*
 * Exercises the window stack that every window joins on load: showing and hiding, stay-on-top
 * ordering, the hit test under the mouse, Escape and close-button handling, click blocking,
 * clamped placement, title dragging, item drag and drop, and destruction while shown. TestWindow
 * appends each hook call, tagged with its name, to g_Calls. Tests can then compare the order in
 * which UpdateAllWindows and RenderAllWindows reached each window. The fixture writes a shared
 * UIBase.gui with three close-button rectangles plus its picture, and clears g_Calls before each
 * test. Each test loads windows through LoadAt, shows them, places the mouse, runs a pass and then
 * checks Stack() and Calls().
 */
#include "game/ui/UI_Window.h"

#include "UiFixture.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Shared by every TestWindow, so one vector holds the interleaved order across windows; SetUp
// clears it so a test sees only its own calls.
std::vector<std::string> g_Calls; // hook calls of the test windows, in order

class TestWindow : public CUI_Window {
public:
    explicit TestWindow(std::string n) : name(std::move(n)) {}
    // Places the window even when Load fails, and hands back Load's result so a test can see the
    // failure with the rectangle already set.
    HRESULT LoadAt(int x, int y, int w, int h) {
        const HRESULT hr = CUI_Window::Load();
        SetRect(x, y, w, h, false);
        return hr;
    }
    // Logged before the base Update runs, so the order of these entries is the order the pass
    // visits windows; the button is polled first so a click that reaches it shows as "click
    // <name>".
    int Update() override {
        g_Calls.push_back("update " + name);
        if (button.Update(0)) g_Calls.push_back("click " + name);
        return CUI_Window::Update();
    }
    int Render() override {
        g_Calls.push_back("render " + name);
        return CUI_Window::Render();
    }
    int OnOpen() override {
        g_Calls.push_back("open " + name);
        return 0;
    }
    int OnClose() override {
        g_Calls.push_back("close " + name);
        return 0;
    }
    // The returned flag decides whether Escape or the close button may close the window, so the
    // Escape table can make the top window refuse.
    bool OnCancel() override {
        g_Calls.push_back("cancel " + name);
        return allowCancel;
    }
    // The logged deltas are relative to the old position; the placement test starts at (0, 0), so
    // they equal the new coordinates.
    int OnMove(int dx, int dy) override {
        g_Calls.push_back("move " + name + " " + std::to_string(dx) + "," + std::to_string(dy));
        return 0;
    }
    std::string name;
    bool allowCancel = true;
    CUI_Button button; // a plain button of the window, zero size unless a test places it
};

// A window with a place for items (it takes every drop) or one that can take its items back.
class ItemWindow : public TestWindow {
public:
    using TestWindow::TestWindow;
    // Logs the item held by the drag at the moment of the drop, then accepts or refuses by
    // acceptDrops.
    bool OnItemDrop() override {
        dropped.push_back(g_ItemDrag.item);
        return acceptDrops;
    }
    // Always takes the item back, so a refused drop can be seen landing in returned.
    bool OnItemReturned(CItem* item) override {
        returned.push_back(item);
        return true;
    }
    bool acceptDrops = true;
    std::vector<CItem*> dropped, returned;
};

// Gives a distinct non-null pointer per n (FakeItem(2) is 0x2000); these tests only compare the
// pointers, never reach through them.
CItem* FakeItem(int n) {
    return reinterpret_cast<CItem*>(static_cast<uintptr_t>(0x1000 * n));
}

class WindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_Calls.clear();
        // The three rectangles sit 24 pixels apart, so the hover state's left edge is 24, which
        // the first test reads back from closeButton.rects[1].
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,CloseIdle,CloseHover,ClosePressed\n"
                          "GfxRectangle=CloseIdle,0,0,23,23,1,0\nGfxRectangle=CloseHover,24,0,47,23,1,0\n"
                          "GfxRectangle=ClosePressed,48,0,71,23,1,0\n");
        Picture("ui_base.tga", 256, 256);
    }
    // rfind at position 0 is a starts-with test; matches keep their order in g_Calls.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : g_Calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // Index 0 is the bottom of the stack: Show appends to the end, and drawing goes from the front
    // of this vector to its back.
    static std::vector<CUI_Window*> Stack() { return g_WindowList; }
};

TEST_F(WindowTest, LoadJoinsTheStackOnceAndLeavesTheWindowHidden) {
    TestWindow a("a");
    a.visible = true;
    ASSERT_EQ(a.LoadAt(10, 20, 100, 50), 0);
    // A second load must not add the window again, so the stack still holds one entry; Load also
    // clears the visible flag that was set beforehand.
    ASSERT_EQ(a.LoadAt(10, 20, 100, 50), 0);
    EXPECT_EQ(Stack(), std::vector<CUI_Window*>{&a});
    EXPECT_TRUE(a.loaded);
    EXPECT_FALSE(a.visible);
    EXPECT_EQ(a.closeButton.rects[1].left, 24); // the close button came from the shared layout
    EXPECT_TRUE(UITexture(g_UIBaseMaterial));
    a.Unregister();
    EXPECT_FALSE(a.IsRegistered());
    a.Unregister(); // not in the stack: nothing happens
    EXPECT_TRUE(Stack().empty());
}

TEST_F(WindowTest, WithoutTheSharedLayoutAWindowJoinsTheStackUnloaded) {
    // Without the shared layout Load fails (negative result), yet the window is still registered;
    // the passes then skip it because loaded stays false.
    std::remove((dir.Path() + "/data/gui/UIBase.gui").c_str());
    TestWindow a("a");
    EXPECT_LT(a.LoadAt(0, 0, 10, 10), 0);
    EXPECT_TRUE(a.IsRegistered());
    EXPECT_FALSE(a.loaded);
    a.Show(true);
    UpdateAllWindows();
    RenderAllWindows();
    EXPECT_TRUE(Calls("update").empty()); // a window never loaded is neither updated nor drawn
    EXPECT_TRUE(Calls("render").empty());
}

TEST_F(WindowTest, ShowRaisesHideDoesNot) {
    TestWindow a("a"), b("b"), c("c");
    a.LoadAt(0, 0, 10, 10);
    b.LoadAt(0, 0, 10, 10);
    c.LoadAt(0, 0, 10, 10);
    a.Show(true);
    // Each Show(true) calls OnOpen even when the window is already visible, and moves it to the
    // top: a goes from the bottom to the end, leaving b, c, a.
    a.Show(true); // already visible: raised and opened again
    EXPECT_EQ(Calls("open"), (std::vector<std::string>{"open a", "open a"}));
    EXPECT_EQ(Stack(), (std::vector<CUI_Window*>{&b, &c, &a}));
    b.Hide(false); // shows without OnOpen and without raising
    EXPECT_TRUE(b.visible);
    EXPECT_EQ(Stack(), (std::vector<CUI_Window*>{&b, &c, &a}));
    EXPECT_EQ(Calls("open").size(), 2u);
    b.Show(false); // hides without OnClose
    a.Hide(true);
    EXPECT_EQ(Calls("close"), (std::vector<std::string>{"close a"}));
    EXPECT_EQ(CountVisibleWindowsExcept(nullptr), 0);
}

TEST_F(WindowTest, StayOnTopWindowsRiseBeforeEveryPassInTheirOrder) {
    TestWindow a("a"), b("b"), c("c"), d("d");
    for (TestWindow* w : {&a, &b, &c, &d}) {
        w->LoadAt(0, 0, 10, 10);
        w->Show(true);
    }
    a.stayOnTop = true;
    c.stayOnTop = true;
    g_Calls.clear();
    // Before the pass, the stay-on-top windows move above the others and keep their relative order
    // (a before c), giving b, d, a, c.
    UpdateAllWindows();
    EXPECT_EQ(Stack(), (std::vector<CUI_Window*>{&b, &d, &a, &c}));
    // Updates run top first, drawing bottom first.
    EXPECT_EQ(Calls("update"), (std::vector<std::string>{"update c", "update a", "update d", "update b"}));
    RenderAllWindows();
    EXPECT_EQ(Calls("render"), (std::vector<std::string>{"render b", "render d", "render a", "render c"}));
}

TEST_F(WindowTest, TheWindowUnderTheMouseIsTheTopMostContainingIt) {
    TestWindow low("low"), high("high"), hidden("hidden");
    low.LoadAt(100, 100, 200, 200);
    high.LoadAt(250, 250, 100, 100);
    hidden.LoadAt(0, 0, 1024, 768);
    low.Show(true);
    high.Show(true);
    struct Case {
        float x, y;
        CUI_Window* expected;
    };
    // low spans 100 to 300 and high spans 250 to 350 on each axis; left and top edges count as
    // inside, right and bottom edges do not, so (300, 120) and (350, 300) hit nothing. The
    // full-screen window is never shown and takes no part.
    const Case cases[] = {{120, 120, &low},    {260, 260, &high}, {299, 299, &high}, {350, 300, nullptr},
                          {300, 120, nullptr}, {100, 100, &low},  {50, 50, nullptr}};
    for (const Case& c : cases) {
        MouseAt(c.x, c.y);
        EXPECT_EQ(GetTopWindowUnderMouse(), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(low.IsUnderMouse(), c.expected == &low);
    }
}

TEST_F(WindowTest, EscapeClosesTheTopWindowWithACloseButtonThatAgrees) {
    struct Case {
        bool topHasCloseButton, topClosable, topAgrees;
        bool topClosed, lowClosed;
    };
    // The pressed Escape (KEY_RELEASED) is used up and becomes KEY_UP whenever a window closes,
    // and also when the top window refuses; a window without a close button or not closable passes
    // the key to the one below.
    const Case cases[] = {
        {true, true, true, true, false},   // the top window takes it
        {true, true, false, false, false}, // refused, but the key is used up
        {false, true, true, false, true},  // no close button: the window below takes it
        {true, false, true, false, true},  // not closable: the window below takes it
    };
    for (const Case& c : cases) {
        // The windows are locals of the loop body, so the stack is reset before each case and
        // again after it, before they are destroyed.
        ResetWindowSystem();
        TestWindow low("low"), top("top");
        low.LoadAt(0, 0, 100, 100);
        top.LoadAt(0, 0, 100, 100);
        low.SetCloseButton(true, 100, 0);
        top.SetCloseButton(c.topHasCloseButton, 100, 0);
        top.closable = c.topClosable;
        top.allowCancel = c.topAgrees;
        low.Show(true);
        top.Show(true);
        MouseAt(900, 700);
        g_KeyState[0x01] = KEY_RELEASED;
        UpdateAllWindows();
        EXPECT_EQ(!top.visible, c.topClosed) << c.topHasCloseButton << c.topClosable << c.topAgrees;
        EXPECT_EQ(!low.visible, c.lowClosed) << c.topHasCloseButton << c.topClosable << c.topAgrees;
        EXPECT_EQ(g_KeyState[0x01], c.topClosed || c.lowClosed || !c.topAgrees ? KEY_UP : KEY_RELEASED);
        ResetWindowSystem();
    }
}

TEST_F(WindowTest, CloseButtonClosesItsWindowAndHidesTheClick) {
    TestWindow a("a");
    a.LoadAt(200, 200, 100, 100);
    // The button's left edge is x + 100 - 10 = 290 and it is 24 pixels wide, so the mouse at (300,
    // 210) is on it.
    a.SetCloseButton(true, 100, 10); // at (290, 202), 24 x 24
    a.Show(true);
    MouseAt(300, 210);
    Click(true);
    UpdateAllWindows();
    EXPECT_FALSE(a.visible);
    EXPECT_EQ(Calls("cancel"), std::vector<std::string>{"cancel a"});
    EXPECT_EQ(g_MouseReleased[0], 0); // nothing later in the frame sees the click
}

TEST_F(WindowTest, AClickOnAnUpperWindowDoesNotActOnTheWindowBelow) {
    TestWindow low("low"), high("high");
    low.LoadAt(100, 100, 200, 200);
    // high spans 150 to 450 and 80 to 380, so low's close button at (290, 102) and its 19 x 19
    // button at (200, 200) both lie under it.
    high.LoadAt(150, 80, 300, 300);    // covers the lower window's close button and part of its button
    low.SetCloseButton(true, 200, 10); // at (290, 102)
    low.button.x = 200;
    low.button.y = 200;
    low.button.SetStateRect(-1, 0, 0, 19, 19);
    low.button.rects[0].width = low.button.rects[0].height = 19;
    low.Show(true);
    high.Show(true);
    for (auto [x, y] : {std::pair{300.0f, 110.0f}, std::pair{210.0f, 210.0f}}) {
        g_Calls.clear();
        MouseAt(x, y);
        Click(true);
        UpdateAllWindows();
        EXPECT_TRUE(low.visible) << x;
        EXPECT_TRUE(Calls("click").empty()) << x;
        // high has no close button and takes nothing, so the release stays set, yet neither of
        // low's controls saw it.
        EXPECT_EQ(g_MouseReleased[0], 1) << x; // the click is still there for the world
    }
    // The same click where the lower window is uncovered reaches its button.
    g_Calls.clear();
    high.Hide(true);
    MouseAt(210, 210);
    Click(true);
    UpdateAllWindows();
    EXPECT_EQ(Calls("click"), std::vector<std::string>{"click low"});
}

TEST_F(WindowTest, PlacementKeepsTheWindowOnScreen) {
    TestWindow a("a");
    a.LoadAt(0, 0, 1100, 100);
    g_Calls.clear();
    a.SetPositionClamped(50, 700);
    // The window is 1100 wide on a 1024 screen; clamping the right edge gives 1024 - 1100 = -76,
    // overriding the left clamp. The bottom clamp gives 768 - 100 = 668.
    EXPECT_EQ(a.x, -76); // wider than the screen: the right edge wins
    EXPECT_EQ(a.y, 668);
    EXPECT_EQ(Calls("move"), std::vector<std::string>{"move a -76,668"});
    a.SetRect(0, 0, 200, 100, false);
    a.SetPositionClamped(-30, -5);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    // Centering a 200 x 100 window gives (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334; the
    // title strip is 24 high from the top.
    a.CenterOnScreen();
    EXPECT_EQ(a.x, 412);
    EXPECT_EQ(a.y, 334);
    EXPECT_EQ(a.titleStrip.bottom, 334 + 24);
}

TEST_F(WindowTest, DraggingTheTitleStripMovesTheWindow) {
    TestWindow a("a");
    a.LoadAt(100, 100, 200, 200);
    a.draggable = true;
    a.Show(true);
    // A press at y 110 lies in the title strip (100 to 124); moving to (170, 90) is a shift of
    // (+20, -10), so the window moves to (120, 80).
    MouseAt(150, 110);
    g_MouseWentDown[0] = 1;
    UpdateAllWindows();
    g_MouseWentDown[0] = 0;
    MouseAt(170, 90);
    UpdateAllWindows();
    EXPECT_EQ(a.x, 120);
    EXPECT_EQ(a.y, 80);
    Click(true);
    UpdateAllWindows();
    Click(false);
    MouseAt(500, 500);
    UpdateAllWindows();
    EXPECT_EQ(a.x, 120); // the release ended the drag
}

TEST_F(WindowTest, ADroppedItemGoesToTheUpperWindowOnly) {
    ItemWindow low("low"), high("high");
    low.LoadAt(0, 0, 400, 400);
    high.LoadAt(100, 100, 100, 100);
    low.Show(true);
    high.Show(true);
    MouseAt(150, 150);
    ASSERT_TRUE(BeginItemDrag(FakeItem(1), &low));
    Click(true);
    // A drag that began in this pass is not dropped in it, on no window.
    g_ItemDrag.justStarted = true;
    low.Update();
    high.Update();
    EXPECT_TRUE(high.dropped.empty());
    UpdateAllWindows();
    EXPECT_EQ(high.dropped, std::vector<CItem*>{FakeItem(1)});
    EXPECT_TRUE(low.dropped.empty());
    EXPECT_FALSE(g_ItemDrag.dragging);
    EXPECT_EQ(g_ItemDrag.item, nullptr);
}

TEST_F(WindowTest, AnItemDroppedWhereNobodyTakesItIsNeverLost) {
    ItemWindow source("source");
    TestWindow plain("plain"); // no place for items
    source.LoadAt(0, 0, 100, 100);
    plain.LoadAt(500, 500, 100, 100);
    source.Show(true);
    plain.Show(true);
    MouseAt(550, 550);
    ASSERT_TRUE(BeginItemDrag(FakeItem(2), &source));
    // The mouse is over plain, which has no place for items, so the refused drop goes back through
    // the source's OnItemReturned and the drag ends.
    g_ItemDrag.justStarted = false;
    Click(true);
    UpdateAllWindows();
    EXPECT_EQ(source.returned, std::vector<CItem*>{FakeItem(2)}); // back where it came from
    EXPECT_FALSE(g_ItemDrag.dragging);

    // Without a window to go back to it stays on the cursor.
    ASSERT_TRUE(BeginItemDrag(FakeItem(3), nullptr));
    g_ItemDrag.justStarted = false;
    UpdateAllWindows();
    EXPECT_TRUE(g_ItemDrag.dragging);
    EXPECT_EQ(g_ItemDrag.item, FakeItem(3));
}

TEST_F(WindowTest, ASourceMayRefuseADrag) {
    class Refusing : public TestWindow {
    public:
        using TestWindow::TestWindow;
        bool CanDragItemFrom() override { return false; }
    } w("w");
    // A refusing source makes BeginItemDrag fail and not start dragging, but the item and source
    // stay stored until EndItemDrag clears them.
    EXPECT_FALSE(BeginItemDrag(FakeItem(4), &w));
    EXPECT_FALSE(g_ItemDrag.dragging);
    EXPECT_EQ(g_ItemDrag.item, FakeItem(4)); // item and source stay stored
    EndItemDrag();
    EXPECT_EQ(g_ItemDrag.source, nullptr);
}

TEST_F(WindowTest, AWindowDestroyedWhileShownLeavesTheStackAndTheItemDrag) {
    ItemWindow low("low"), high("high");
    auto gone = std::make_unique<ItemWindow>("gone");
    low.LoadAt(0, 0, 400, 400);
    gone->LoadAt(100, 100, 100, 100);
    high.LoadAt(600, 600, 100, 100);
    for (TestWindow* w : {static_cast<TestWindow*>(&low), static_cast<TestWindow*>(gone.get()),
                          static_cast<TestWindow*>(&high)})
        w->Show(true);
    MouseAt(150, 150);
    ASSERT_EQ(GetTopWindowUnderMouse(), gone.get());
    ASSERT_TRUE(BeginItemDrag(FakeItem(5), gone.get()));
    g_ItemDrag.justStarted = false;

    // Destroying a shown window removes it from the stack and clears it as the drag source; the
    // held item stays in the drag.
    gone.reset();
    ASSERT_EQ(Stack(), (std::vector<CUI_Window*>{&low, &high})); // the others keep their order
    EXPECT_EQ(g_ItemDrag.source, nullptr);
    EXPECT_TRUE(g_ItemDrag.dragging); // the item stays on the cursor
    EXPECT_EQ(g_ItemDrag.item, FakeItem(5));

    // The passes go on with the windows that are left: the one below now lies under the mouse and
    // takes the drop.
    EXPECT_EQ(GetTopWindowUnderMouse(), &low);
    g_Calls.clear();
    Click(true);
    UpdateAllWindows();
    RenderAllWindows();
    EXPECT_EQ(Calls("update"), (std::vector<std::string>{"update high", "update low"}));
    EXPECT_EQ(Calls("render"), (std::vector<std::string>{"render low", "render high"}));
    EXPECT_EQ(low.dropped, std::vector<CItem*>{FakeItem(5)});
    EXPECT_FALSE(g_ItemDrag.dragging);
}

TEST_F(WindowTest, RenderDrawsTheCloseButtonAtItsOffset) {
    TestWindow a("a");
    a.LoadAt(200, 200, 100, 100);
    a.SetCloseButton(true, 100, 10);
    a.Show(true);
    // Clearing the recording first means the one quad left is the close button; the window draws
    // nothing else. Its edges are 290 to 314 (24 wide), and it is drawn with point magnification.
    dev->ClearRecording();
    RenderAllWindows();
    const std::vector<Quad> q = Quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].left, 290);
    EXPECT_FLOAT_EQ(q[0].top, 202);
    EXPECT_FLOAT_EQ(q[0].right, 314);
    const auto& state = dev->Draws().back().state;
    EXPECT_EQ(state.Ss(0, plat::gfx::SS::MagFilter), plat::gfx::filter::Point);
}

} // namespace
