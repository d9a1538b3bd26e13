// The quest window with the demo's layout: its pages, the hit test of the list at several back-buffer
// sizes, choosing a quest and the scrolling text pane.
#include "game/ui/UI_QuestMenu.h"
#include "game/core/GameState.h"

#include "UiFixture.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Effects.h"
#include "game/story/Quests.h"
#include "game/ui/UI_InGameMenu.h"
#include "platform/font/Font.h"
#include "support/DemoFiles.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace uitest;

namespace {

plat::font::FontPtr QuestTestFont(int height) {
    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = height;
    return plat::font::CreateFont(d);
}

class QuestMenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        const std::string layout = testsupport::ReadDemoSource("gui/QuestMenu.gui");
        ASSERT_FALSE(layout.empty());
        Gui("QuestMenu.gui", layout);
        Gui("UIBase.gui", "Graphics1=ui_base.tga\nSizeOfOriginalImage=256,256\n"
                          "Button=BClose,0,0,C0,C0,C0\nGfxRectangle=C0,0,0,23,23,1,0\n");
        Picture("ui_quests.tga", 1024, 512);
        Picture("ui_base.tga", 256, 256);
        g_hFont20 = QuestTestFont(20);
        g_hFont25 = QuestTestFont(25);
        g_hFont20Bold = QuestTestFont(20);
        g_Quests.Clear();
        // Three in progress (2 the latest), one finished, one never started.
        ASSERT_TRUE(g_Quests.ParseText(L"1,0,-,\"First\",\"one\";\n2,0,-,\"Second\",\"two\";\n"
                                       L"3,0,-,\"Third\",\"three\";\n4,0,-,\"Done\",\"four\";\n"
                                       L"5,0,-,\"Hidden\",\"five\";"));
        for (int id : {1, 3, 4, 2})
            g_Quests.SetInProgress(id);
        g_Quests.SetFinished(4);
    }
    void TearDown() override {
        g_QuestMenu.listTexture.Release();
        g_QuestMenu.textTexture.Release();
        g_QuestMenu.title.Release();
        g_QuestMenu.inProgressPage.caption.reset();
        g_QuestMenu.finishedPage.caption.reset();
        g_QuestMenu.entries.clear();
        g_Quests.Clear();
        g_hFont20.reset();
        g_hFont25.reset();
        g_hFont20Bold.reset();
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        UiTest::TearDown();
    }
    static std::vector<int32_t> ListedIds() {
        std::vector<int32_t> ids;
        for (const SQuestListEntry& e : g_QuestMenu.entries)
            ids.push_back(e.id);
        return ids;
    }
};

TEST_F(QuestMenuTest, PagesListTheStartedQuestsLatestFirst) {
    ASSERT_EQ(g_QuestMenu.Load(182, 167), 0);
    // The layout's places are from the window's corner, moved there once.
    EXPECT_EQ(g_QuestMenu.background.x, 182.0f);
    EXPECT_EQ(g_QuestMenu.finishedPage.y, 167.0f + 390.0f);
    g_InGameMenu.newQuestFlag = true;
    g_QuestMenu.Show(true);
    EXPECT_FALSE(g_InGameMenu.newQuestFlag);
    EXPECT_EQ(ListedIds(), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(g_QuestMenu.text, L"two");

    // The finished page: a click on its button, the list follows at the next drawing.
    const CUI_Button& finished = g_QuestMenu.finishedPage;
    MouseAt(finished.x + 5, finished.y + 5);
    Click(true);
    UpdateAllWindows();
    g_QuestMenu.Render();
    EXPECT_EQ(ListedIds(), std::vector<int32_t>{4});
    EXPECT_EQ(g_QuestMenu.text, L"four");

    // With nothing on a page the text pane is empty.
    g_Quests.Clear();
    g_QuestMenu.Show(true);
    EXPECT_TRUE(g_QuestMenu.entries.empty());
    EXPECT_TRUE(g_QuestMenu.text.empty());
    EXPECT_TRUE(CUI_QuestMenu::IsNormalQuest(17));
    EXPECT_FALSE(CUI_QuestMenu::IsNormalQuest(18));
}

TEST_F(QuestMenuTest, ListHitTestAndChoosingAtEveryBackBufferSize) {
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1024, 768}, Size{2048, 1536}, Size{800, 600}, Size{1920, 1080}}) {
        g_ScreenWidth = size.width;
        g_ScreenHeight = size.height;
        ASSERT_EQ(g_QuestMenu.Load(182, 167), 0);
        g_QuestMenu.Show(true);
        ASSERT_EQ(g_QuestMenu.entries.size(), 3u);
        // Rows are 20 texture pixels high: in design units 20 x 768 / height.
        const float row = 20.0f * 768.0f / float(size.height);
        const float left = float(g_QuestMenu.listOriginX) + 10.0f, top = float(g_QuestMenu.listOriginY);
        for (int r = 0; r < 3; ++r) {
            MouseAt(left, top + row * (float(r) + 0.5f));
            EXPECT_EQ(g_QuestMenu.HitTestList(), g_QuestMenu.entries[size_t(r)].id)
                << size.width << " row " << r;
        }
        // Below the last row, and beyond the pane's right edge (242 design units wide at any size).
        MouseAt(left, top + row * 3.5f);
        EXPECT_EQ(g_QuestMenu.HitTestList(), -1) << size.width;
        MouseAt(float(g_QuestMenu.listOriginX) + 246.0f, top + row * 0.5f);
        EXPECT_EQ(g_QuestMenu.HitTestList(), -1) << size.width;
        MouseAt(float(g_QuestMenu.listOriginX) - 2.0f, top + row * 0.5f);
        EXPECT_EQ(g_QuestMenu.HitTestList(), -1) << size.width;

        // The left button going down on the third row shows that quest's text.
        MouseAt(left, top + row * 2.5f);
        g_MouseWentDown[0] = 1;
        UpdateAllWindows();
        g_MouseWentDown[0] = 0;
        EXPECT_EQ(g_QuestMenu.text, L"one") << size.width;
        g_QuestMenu.Hide(true);
    }
}

TEST_F(QuestMenuTest, ALongTextScrollsAndAShortOneDoesNot) {
    std::wstring longText;
    for (int i = 0; i < 60; ++i)
        longText += L"The well behind the elder's house has run dry and nobody knows why. ";
    g_Quests.AddOrUpdate(2, 0, kQuestInProgress, L"Second", longText);
    ASSERT_EQ(g_QuestMenu.Load(182, 167), 0);
    g_QuestMenu.Show(true);
    MouseAt(900, 700);
    g_QuestMenu.Render();
    EXPECT_GT(g_QuestMenu.textScroll.range, 0.0f);

    // The down arrow moves the text by a step, not past its end.
    const CUI_Button& down = g_QuestMenu.textDown;
    for (int i = 0; i < 50; ++i) {
        MouseAt(down.x + 3, down.y + 3);
        Click(true);
        g_FrameTime = 1.0f;
        UpdateAllWindows();
        Click(false);
        UpdateAllWindows();
        g_QuestMenu.Render();
    }
    EXPECT_GT(g_QuestMenu.textScroll.position, 0.0f);
    EXPECT_FLOAT_EQ(g_QuestMenu.textScroll.position, g_QuestMenu.textScroll.range);

    // Another quest's text starts at the top; a short one has nothing to scroll.
    g_Quests.AddOrUpdate(3, 0, kQuestInProgress, L"Third", L"short");
    MouseAt(float(g_QuestMenu.listOriginX) + 10, float(g_QuestMenu.listOriginY) + 25);
    g_MouseWentDown[0] = 1;
    UpdateAllWindows();
    g_MouseWentDown[0] = 0;
    EXPECT_EQ(g_QuestMenu.text, L"short");
    MouseAt(900, 700);
    g_QuestMenu.Render();
    EXPECT_EQ(g_QuestMenu.textScroll.position, 0.0f);
    EXPECT_EQ(g_QuestMenu.textScroll.range, 0.0f);
}

} // namespace
