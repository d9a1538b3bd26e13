/*
 * Draws value-over-maximum bars by cutting pieces out of one of two picture sheets through a
 * single button object, the cutter. Load reads the cutter's layout and sets up both sheet
 * materials, so it must run before any draw. Draw and DrawBattle only choose the sheet and hand
 * everything to DrawBar, which decides which frame and fill numbers are drawn on that sheet and
 * where the fill sits inside the frame. The two tables give each piece's rectangle on its sheet,
 * looked up by number.
 */
#include "game/ui/UI_ColorBar.h"

#include "engine/core/Html.h"

#include <algorithm>
#include <array>

CUI_ColorBar g_ColorBar;

namespace {
constexpr std::array<SBarPiece, 10> kNormalBarPieces = {{{2, 1, 239, 30},
                                                         {4, 31, 158, 69},
                                                         {5, 70, 96, 108},
                                                         {7, 110, 228, 125},
                                                         {98, 72, 237, 81},
                                                         {98, 84, 237, 93},
                                                         {98, 97, 237, 106},
                                                         {161, 33, 240, 42},
                                                         {161, 46, 240, 55},
                                                         {161, 58, 240, 67}}};
constexpr std::array<SBarPiece, 6> kBattleBarPieces = {{{1, 1, 187, 20},
                                                        {1, 43, 183, 58},
                                                        {1, 22, 120, 41},
                                                        {1, 60, 116, 75},
                                                        {123, 23, 238, 38},
                                                        {1, 77, 116, 92}}};
} // namespace

// A range-checked lookup: any number outside the table, such as -1 or 10, gives SBarPiece{} with
// all edges 0, so its width and height are 0.
SBarPiece CUI_ColorBar::NormalPiece(int piece) {
    return piece >= 0 && piece < static_cast<int>(kNormalBarPieces.size())
               ? kNormalBarPieces[static_cast<size_t>(piece)]
               : SBarPiece{};
}

SBarPiece CUI_ColorBar::BattlePiece(int piece) {
    return piece >= 0 && piece < static_cast<int>(kBattleBarPieces.size())
               ? kBattleBarPieces[static_cast<size_t>(piece)]
               : SBarPiece{};
}

HRESULT CUI_ColorBar::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"ColorBar.gui");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file ColorBar.gui!", hr);
        return hr;
    }
    cutter.CreateFromScript(script, L"BBar", L"", L"");
    SetupUIMaterial(normalSheet, L"_Bars2.tga");
    SetupUIMaterial(battleSheet, L"_Bars_Battle.tga");
    return 0;
}

void CUI_ColorBar::Draw(int frame, int fill, float x, float y, float value, float maximum) {
    DrawBar(normalSheet, false, frame, fill, x, y, value, maximum);
}

void CUI_ColorBar::DrawBattle(int frame, int fill, float x, float y, float value, float maximum) {
    DrawBar(battleSheet, true, frame, fill, x, y, value, maximum);
}

void CUI_ColorBar::DrawBar(CMaterial& sheet, bool battle, int frame, int fill, float x, float y, float value,
                           float maximum) {
    // Keeps value within 0..maximum; a negative maximum counts as 0 here, so value ends up 0.
    value = std::clamp(value, 0.0f, std::max(maximum, 0.0f));
    // A bar with neither value nor maximum is drawn full: 0 of 0 becomes 100 of 100, so the fill
    // spans its whole piece.
    if (value == 0.0f && maximum == 0.0f) {
        value = 100.0f;
        maximum = 100.0f;
    }
    bool frameDrawn = false, fillDrawn = false;
    float fillX = 0, fillY = 0;
    // Each sheet has its own set of numbers that count as frames and fills; any other number draws
    // nothing for that part. Battle fills sit 2 units right and down from the frame's corner; on
    // the normal sheet fill 3 sits at (9, 6) and fills 4..9 at (6, 5).
    if (battle) {
        frameDrawn = frame == 0 || frame == 2;
        fillDrawn = fill == 1 || fill == 3 || fill == 4 || fill == 5;
        fillX = fillY = 2;
    } else {
        frameDrawn = frame >= 0 && frame <= 2;
        if (fill == 3) {
            fillDrawn = true;
            fillX = 9;
            fillY = 6;
        } else if (fill >= 4 && fill <= 9) {
            fillDrawn = true;
            fillX = 6;
            fillY = 5;
        }
    }
    auto piece = [&](int n) { return battle ? BattlePiece(n) : NormalPiece(n); };

    BeginUIPictures(sheet);
    const auto texture = UITexture(sheet);
    if (frameDrawn) {
        const SBarPiece p = piece(frame);
        // The cutter's rectangle is set anew before each render, so the frame and the fill can
        // come from different pieces of the same sheet.
        cutter.SetStateRect(-1, p.left, p.top, p.right, p.bottom);
        cutter.RenderInRect(texture, x, y, x + p.Width(), y + p.Height(), 0xFFFFFFFFu);
    }
    // Only the fill's width is scaled: value 30 of maximum 120 with piece 4 (139 wide) draws it
    // 0.25 * 139 = 34.75 wide. A negative maximum fails this test, so no fill is drawn.
    if (fillDrawn && maximum > 0.0f) {
        const SBarPiece p = piece(fill);
        const float fx = x + fillX, fy = y + fillY;
        cutter.SetStateRect(-1, p.left, p.top, p.right, p.bottom);
        cutter.RenderInRect(texture, fx, fy, fx + value / maximum * p.Width(), fy + p.Height(), 0xFFFFFFFFu);
    }
    EndUIPictures();
}
