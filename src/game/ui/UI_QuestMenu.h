// The quest window: two pages (quests in progress, finished quests); the left pane lists the titles of
// the page, a click on a title shows the quest's text in the right pane. Both panes scroll.
#pragma once

#include "engine/core/TextLayout.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_EditBox.h"
#include "game/ui/UI_Window.h"

#include <optional>
#include <string>
#include <vector>

struct SQuestListEntry {
    std::wstring title;
    SRectI rect; // row of the list texture, in its pixels
    int32_t id = 0;
};

class CUI_QuestMenu : public CUI_Window {
public:
    static constexpr int kRowHeight = 20;

    CUI_QuestMenu();

    // Reads "QuestMenu.gui" and places the window at (x, y). 0 or the reader's result.
    HRESULT Load(int x, int y);
    int Update() override;
    int Render() override;
    int OnOpen() override;

    void RebuildList();
    // The quest id of the list row under the mouse, -1.
    int HitTestList() const;
    static bool IsNormalQuest(int32_t id);

    std::vector<SQuestListEntry> entries;
    CMaterial material;
    CUI_Button background;
    CUI_Button listUp, listDown, listThumb;
    CUI_Button textUp, textDown, textThumb;
    CUI_Button inProgressPage, finishedPage;
    CFontTexture listTexture, textTexture, title;
    int listOriginX = 0, listOriginY = 0, textOriginX = 0, textOriginY = 0;
    CUI_ScrollBar listScroll, textScroll;
    std::wstring text;
    bool inProgressPageShown = true;
    bool builtPageInProgress = false; // the page of the last build
    int lastHovered = -1;
    // The sizes of the two textures in back-buffer pixels.
    int paneWidth = 0, paneHeight = 0;

private:
    // The panes are drawn into their textures again only when what they show changes.
    struct SDrawnText {
        std::wstring text;
        int scroll = 0;
    };
    struct SDrawnList {
        int hovered = -1;
        int scroll = 0;
    };
    void RenderTextPane();
    void RenderListPane(int hovered);
    std::optional<SDrawnText> drawnText_;
    std::optional<SDrawnList> drawnList_;
    CTextLayout textLayout_;
};

extern CUI_QuestMenu g_QuestMenu;
