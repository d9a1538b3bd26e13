// The dialog window: the lines of a conversation and the numbered answers a dialog script offers. The
// conversation manager shows it when a dialog starts and hides it when it ends. A script that waits for
// an answer is blocked in the script machine and released by this window when the player chooses, by
// number key, Space, Escape (with a single answer) or a click on the answer.
#pragma once

#include "engine/core/TextLayout.h"
#include "engine/gfx/FontTexture.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UI_EditBox.h"
#include "game/ui/UI_Window.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CPerson;

struct SDialogLine {
    CTextLayout layout;
    std::wstring choiceText;                      // a choice's plain text (for the journal)
    int left = 0, top = 0, right = 0, bottom = 0; // in the pane's text texture, back-buffer pixels
    bool isChoice = false;
    int32_t number = -1; // a text line's speaker id; a choice's answer number
    int32_t key = 0;     // a choice's running key since the last clear
    int32_t person = -1; // a choice's person id
    int32_t tag = -1;    // the journal tag current when the line was added
};

class CUI_DialogMenu : public CUI_Window {
public:
    static constexpr int kMaxLines = 512;
    // The window's place and size as the game sets it.
    static constexpr int kX = 170, kY = 80, kWidth = 678, kHeight = 436;
    // The text pane, relative to the window, in design units.
    static constexpr int kPaneX = 160, kPaneY = 93, kPaneWidth = 480, kPaneHeight = 250;

    CUI_DialogMenu();

    // Reads "DialogMenu.gui" and places the window at (x, y); 0 or the layout reader's result.
    HRESULT Load(int x, int y);

    void AddText(int32_t speaker, const std::wstring& text);
    void AddChoice(int32_t person, int32_t number, const std::wstring& text);
    // Blocks the script thread until a choice is made.
    void WaitForChoice(int32_t waitValue, int32_t thread);
    // Adds a "continue" answer (number -1) and waits for it.
    void WaitForKey(int32_t waitValue, int32_t thread);
    // Answers with the choice whose running key is `key`: removes the trailing choices, appends an empty
    // line and releases the waiting thread.
    void Choose(int32_t key);
    int CountChoices() const;
    // The line under the mouse (not clipped to the pane), or -1.
    int GetLineUnderMouse() const;
    void Clear();
    // The number of the last chosen answer while the window is visible, else -1.
    int32_t GetChoice() const;
    // The portrait of the newest speaking line's person, else the player's; 0 without either.
    int GetSpeakerIcon() const;
    bool IsWaitingFor(int32_t thread) const { return waiting && scriptThread == thread; }
    // Lays the lines on show out again in the current font and pane size, after a resize has made both
    // anew: the conversation goes on with its text and answers where the new size puts them.
    void LayOutAgain();

    int Update() override;
    int Render() override;
    int OnOpen() override;

    // Pane size in back-buffer pixels.
    static int PaneWidthPixels();
    static int PaneHeightPixels();

    float contentHeight = 0.0f;
    CUI_ScrollBar scrollBar;
    CUI_Button background, trade, hire, scrollPicture, upArrow, downArrow, thumb;
    CMaterial material;
    // At most kMaxLines; only the first lineCount are in use (the rest are earlier lines' leftovers).
    std::vector<SDialogLine> lines;
    int lineCount = 0;
    int paneX = 0, paneY = 0;
    float loadX = 0.0f, loadY = 0.0f;
    int32_t currentSpeaker = -1; // id of the person found for the latest line with a speaker
    CDialogIcons dialogIcons;
    int choicesInGroup = 0;
    bool escapeFlag = false;
    CFontTexture textTexture;
    bool waiting = false;
    int32_t chosen = -1;
    int32_t nextKey = 0;
    int32_t scriptThread = -1;
    // Changes with every change of the lines; the pane texture remembers what it was drawn from.
    uint64_t textVersion = 0;
    uint64_t renderedVersion = ~uint64_t(0);
    int renderedScroll = -1, renderedUnder = -2;

private:
    // The line at lineCount, emptied (the caller checks kMaxLines).
    SDialogLine& NewLine();
    // Places the newest line below the previous one and scrolls it into view.
    void PlaceNewLine(SDialogLine& line);
    // Sets the scroll range for the content height and scrolls to its end.
    void ScrollToNewest();
    // While a script waits on a single "continue" answer, that answer stands at the pane's bottom.
    void PlaceContinueAtBottom();
    void Answer(int32_t key);
};

extern CUI_DialogMenu g_DialogMenu;
