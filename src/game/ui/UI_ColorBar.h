// Value-over-maximum bars (life, mana, experience, enemies) cut from two picture sheets: a frame piece
// drawn at its natural size and a fill piece squeezed to the fraction value / maximum. One global object
// serves every caller and keeps nothing between calls.
#pragma once

#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"

// A piece of a sheet in texels (edges as the layouts give them; width = right - left).
struct SBarPiece {
    float left = 0, top = 0, right = 0, bottom = 0;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
};

class CUI_ColorBar {
public:
    HRESULT Load();
    void Draw(int frame, int fill, float x, float y, float value, float maximum);
    void DrawBattle(int frame, int fill, float x, float y, float value, float maximum);

    // The pieces of the two sheets; any other number gives the empty rectangle.
    static SBarPiece NormalPiece(int piece);
    static SBarPiece BattlePiece(int piece);

    CMaterial normalSheet;
    CMaterial battleSheet;
    CUI_Button cutter;

private:
    void DrawBar(CMaterial& sheet, bool battle, int frame, int fill, float x, float y, float value,
                 float maximum);
};

extern CUI_ColorBar g_ColorBar;
