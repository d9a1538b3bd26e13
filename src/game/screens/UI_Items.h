// The drag cursor and the three picture sheets of the interface.
//
// CUI_Items draws the item being dragged under the mouse and keeps the angle hovered items spin by.
// CStatIcons (status-effect icons of 64 x 64 texels), CDialogIcons (fifty portraits) and CNumbers (the
// digits one to nine, zero and the point) each hold the material of their picture and one button whose
// source rectangle is moved to the wanted cell before it is drawn stretched into the target rectangle.
#pragma once

#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"
#include "game/ui/UI_Window.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CUI_Items : public CUI_Window {
public:
    CUI_Items();
    HRESULT Load();
    int Update() override;
    int Render() override;

    float angle = 0.0f; // degrees
};

// Where a dragged item of w x h cells is drawn: centred on the mouse, 17 design units per half cell.
SRectF DraggedItemRect(int cellsWide, int cellsHigh, int mouseX, int mouseY);

// The status effects a person's rules block counts down, in the order their icons are drawn.
inline constexpr int kStatusEffectCount = 23;
struct SStatusIcon {
    int column, row;
    int text; // game text of the tooltip; -1 none
};
// The icon of effect n (0..22); n = kStatusEffectCount is the dead icon.
const SStatusIcon& StatusIcon(int effect);
// The effects whose icons show for these counters (active while above 0), then kStatusEffectCount when
// the hit points are below 1.
std::vector<int> ActiveStatusIcons(const std::array<int16_t, kStatusEffectCount>& counters, int hitPoints);
class CPersonRules;
// The text of a person's status effect under its icon: the effect's game text formatted with its numbers
// (0, 6: the damage range its stored hit deals each turn; 7: the hit points it heals; 18-20: the shield's
// absorbing percent and the capacity left; 21, 22: the reflected hit's minimum, maximum and attack factor).
std::wstring StatusEffectText(const CPersonRules& person, int effect);
// The time line of a status tooltip: effect 3 says 514 / 515, the others 512 / 513, by whether one unit
// is left, formatted with the counter.
std::wstring StatusTimeLine(int effect, int counter);

class CStatIcons {
public:
    HRESULT Load();
    void Update() {}
    void DrawIcon(int column, int row, float left, float top, float right, float bottom);
    // Draws the active icons in rows; icon i at (x + fx (size + gap)(i mod perRow),
    // y + fy (size + gap)(i div perRow)).
    void DrawStatus(const std::array<int16_t, kStatusEffectCount>& counters, int hitPoints, float x, float y,
                    float size, float gap, int perRow, float fx, float fy);
    // The active effect whose icon, placed as DrawStatus places it, holds the mouse (design units); -1
    // when none.
    static int EffectUnderMouse(const std::array<int16_t, kStatusEffectCount>& counters, int hitPoints,
                                float x, float y, float size, float gap, int perRow, float fx, float fy);
    // The person's counters as DrawStatus and EffectUnderMouse take them.
    static std::array<int16_t, kStatusEffectCount> StatusCounters(const CPersonRules& person);
    // DrawStatus for a person's effects and hit points; nothing without a person.
    void DrawPersonStatus(const CPersonRules* person, float x, float y, float size, float gap, int perRow,
                          float fx, float fy);

    CMaterial material;
    CUI_Button button;
};

class CDialogIcons {
public:
    static constexpr int kPortraitCount = 50;
    static constexpr int kDeadHeroPortrait = 31;
    HRESULT Load();
    void DrawIcon(int portrait, float x, float y);
    // The texel rectangle of a portrait (left, top, right, bottom); numbers outside 0..49 give portrait 0.
    static SRectF PortraitRect(int portrait);

    CMaterial material;
    CUI_Button button;
};

class CNumbers {
public:
    HRESULT Load();
    void DrawNumber(int n, float x, float y, float digitWidth, float digitHeight);
    void DrawDecimal(float value, float x, float y, float digitWidth, float digitHeight);
    // Glyph g (0..10) of the sheet; digit d is glyph d - 1, zero glyph 9, the point glyph 10.
    static SRectF GlyphRect(int glyph);
    static int GlyphOfDigit(int digit);

    CMaterial material;
    CUI_Button button;

private:
    void DrawGlyph(int glyph, float left, float top, float right, float bottom);
};

// The tooltip of the person's status icon under the mouse, the icons placed as DrawPersonStatus places
// them: "{:h} ", the effect's text and its time line; empty when the mouse is over none.
std::wstring BuildStatusEffectsText(const CPersonRules* person, float x, float y, float size, float gap,
                                    int perRow, float fx, float fy);

extern CUI_Items g_UIItems;
extern CStatIcons g_StatIcons;
extern CDialogIcons g_DialogIcons;
extern CNumbers g_Numbers;
