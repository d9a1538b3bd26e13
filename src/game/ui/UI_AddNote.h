// The add-note window: a small draggable window with a note box and OK, Delete and Cancel, in which the
// player writes or removes a note pinned to a place of the local map. The window does not act on the
// note: it records which button ended the editing, and its owner (the world map's note markers) reads
// the result, carries it out, hides the window and clears the result.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_EditBox.h"
#include "game/ui/UI_Window.h"

class CUI_AddNote : public CUI_Window {
public:
    // The results; -1 while the player types.
    static constexpr int kNoResult = -1;
    static constexpr int kResultOk = 9;
    static constexpr int kResultDelete = 10;
    static constexpr int kResultCancel = 11;
    static constexpr int kResultEscape = 3;
    static constexpr int kWidth = 323, kHeight = 244;
    // The note box's corner from the window's.
    static constexpr int kNoteBoxOffset = 41;

    CUI_AddNote();

    // Placed at (0, 0) and hidden; the owner positions the window when it opens it.
    HRESULT Load();
    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    int OnMove(int dx, int dy) override;

    int GetResult() const { return result; }
    void ClearResult() { result = kNoResult; }

    CMaterial material;
    CUI_Button background, ok, cancel, remove;
    CFontTexture title;
    CUI_EditBox noteBox;
    int result = kNoResult;

private:
    void PlaceNoteBox();
};

extern CUI_AddNote g_AddNote;
