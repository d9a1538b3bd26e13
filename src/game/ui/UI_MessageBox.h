// The one message box of the game: a draggable window with a caption, a wrapped message and one to three
// answer buttons in six modes (OK; OK, Cancel; Abort, Retry, Ignore; Yes, No, Cancel; Yes, No; Retry,
// Cancel). It is not modal: the code that opens it polls `result` every frame while the box is visible
// and holds back its own input meanwhile. Answers: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes,
// 7 No; -1 while unanswered.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "game/ui/UI_Window.h"

#include <array>

inline constexpr int kAnswerNone = -1, kAnswerOk = 1, kAnswerCancel = 2, kAnswerAbort = 3, kAnswerRetry = 4,
                     kAnswerIgnore = 5, kAnswerYes = 6, kAnswerNo = 7;
inline constexpr int kModeOk = 0, kModeOkCancel = 1, kModeAbortRetryIgnore = 2, kModeYesNoCancel = 3,
                     kModeYesNo = 4, kModeRetryCancel = 5;

class CUI_MessageBox : public CUI_Window {
public:
    CUI_MessageBox();
    // Sets the box up for one question; the caller shows it. 0 or the layout reader's result.
    int Open(const std::wstring& text, const std::wstring& caption, int mode);
    void DiscardResultOnClose() { informational = true; }

    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    bool OnCancel() override;
    int OnMove(int dx, int dy) override;

    // How many answer buttons a mode shows (0 outside 0..5).
    static int ButtonCount(int mode);

    CUI_Button background;
    std::array<CUI_Button, 3> buttons;
    CFontTexture caption;
    CFontTexture message;
    int mode = kModeOk;
    CMaterial material;
    int result = kAnswerNone;
    bool informational = false;
};

extern CUI_MessageBox g_MessageBox;
