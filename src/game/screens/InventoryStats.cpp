// The inventory's statistics page: the current hero's values as label/value lines with colour bars,
// a tooltip for each line, and "+" lines that spend the hero's free attribute points.
#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/PersonStats.h"
#include "game/persons/Rules.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_Items.h"
#include "game/ui/UI_Button.h"
#include "game/ui/UI_ColorBar.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStatPlusFirst = 0;      // lines 0-4: "+" beside attributes 0-4
constexpr int kStatAttributeFirst = 5; // lines 5-9
// Lines hold screen-independent text and positions in statLines; the index decides tooltip, colour
// and bar handling.
constexpr int kStatFreePoints = 10;
constexpr int kStatHits = 11, kStatMana = 12, kStatLevel = 13, kStatExperience = 14;
constexpr int kStatAttackFirst = 15, kStatDamage = 18, kStatWalk = 20, kStatNote = 21, kStatUnused22 = 22;
constexpr int kStatFood = 23, kStatDrink = 24, kStatProfessionHead = 25, kStatProfessionFirst = 26;
constexpr int kStatDefenceHead = 33, kStatDefenceFirst = 34;
// Food or drink below this value changes that line's tooltip, label colour and bar fill, and turns
// the first three attribute values yellow.
constexpr int kStatHungryBelow = 40;
// The hero's status icons under the left column: 32-unit icons, 2 apart, five to a row.
constexpr int kStatStatusX = 35, kStatStatusY = 430, kStatStatusPerRow = 5;
constexpr float kStatStatusSize = 32.0f, kStatStatusGap = 2.0f;

// The tooltip's game text of each line (-1 none); food, drink and experience are chosen in code.
int StatsTooltipText(int line, const SPersonStats& s) {
    if (line >= kStatPlusFirst && line < kStatPlusFirst + 5) return 320 + line;
    if (line >= kStatAttributeFirst && line < kStatAttributeFirst + 5)
        return 320 + line - kStatAttributeFirst;
    if (line >= kStatAttackFirst && line < kStatAttackFirst + 3) return 306 + line - kStatAttackFirst;
    if (line >= kStatProfessionFirst && line < kStatProfessionFirst + kProfessionCount)
        return 333 + line - kStatProfessionFirst;
    switch (line) {
    case kStatFreePoints:
        return 325;
    case kStatHits:
        return 326;
    case kStatMana:
        return 327;
    case kStatLevel:
        return 355;
    case kStatDamage:
        return 330;
    case kStatWalk:
        return 329;
    case kStatNote:
        return 360;
    case kStatUnused22:
        return 361;
    case kStatFood:
        return s.food < kStatHungryBelow ? 351 : 352;
    case kStatDrink:
        return s.drink < kStatHungryBelow ? 353 : 354;
    case kStatProfessionHead:
        return 332;
    case kStatDefenceHead:
        return 340;
    default:
        return -1;
    }
}

// Converts a pixel measure to 1024-wide design units: 100 pixels on a 1280-wide screen gives 80. A
// zero or negative width counts as 1024.
float StatsPixelsToDesign(float pixels) {
    return pixels * 1024.0f / float(g_ScreenWidth > 0 ? g_ScreenWidth : 1024);
}

// Forces alpha to 255 and leaves the colour channels as they are.
uint32_t StatsOpaque(uint32_t colour) {
    return colour | 0xFF000000u;
}

// Every channel, alpha included, less 17 (not below 0).
uint32_t StatsDimmed(uint32_t colour) {
    // Example: 0xFF101020 becomes 0xEE00000F.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int c = int((colour >> shift) & 0xFFu) - 17;
        out |= uint32_t(std::max(c, 0)) << shift;
    }
    return out;
}

// Alpha and red toward 255, green and blue toward 0, by the factor u (0..1).
uint32_t StatsPulsed(uint32_t colour, float u) {
    // u = 0 leaves the colour unchanged and u = 1 gives 0xFFFF0000. Channel values are truncated,
    // not rounded.
    auto channel = [&](int shift, float target) {
        const float c = float((colour >> shift) & 0xFFu);
        const int v = int(c + (target - c) * u);
        return uint32_t(std::clamp(v, 0, 255)) << shift;
    };
    return channel(24, 255.0f) | channel(16, 255.0f) | channel(8, 0.0f) | channel(0, 0.0f);
}

std::wstring StatsDefenceText(int value) {
    // 144 is shown as "  --": 150 gives "+ 6" and 140 gives "- 4".
    const int shown = value - 144;
    if (shown == 0) return L"  --";
    if (shown > 0) return plat::Format(L"+ %d", shown);
    return plat::Format(L"- %d", -shown);
}

} // namespace

// Position fields are reset here and set again only by PlaceStatLine. A texture is rebuilt only
// when its text changed or it has none, so calling this every refresh with the same text costs
// nothing.
void CUI_Inventory::SetStatLine(int line, int labelText, const std::wstring& value) {
    if (line < 0 || line >= kStatLineCount) return;
    SStatLine& l = statLines[size_t(line)];
    l.valueX = 0.0f;
    l.valueOffset = -1;
    std::wstring label = GameText(labelText);
    if (line == kStatLevel && hero) label = plat::Format(label, hero->GetName());
    // A label may end in " {mNNN}": the value then starts NNN units right of the label's start.
    if (label.size() >= 7 && label.compare(label.size() - 6, 2, L"{m") == 0) {
        // The three characters before the closing character. For " {m120}", the offset is 120 and
        // seven characters are cut. A non-digit leaves the label whole and the offset at -1.
        const std::wstring digits = label.substr(label.size() - 4, 3);
        int offset = 0;
        bool number = true;
        for (wchar_t c : digits) {
            if (c < L'0' || c > L'9')
                number = false;
            else
                offset = offset * 10 + int(c - L'0');
        }
        if (number) {
            l.valueOffset = offset;
            label.resize(label.size() - 7);
        }
    }
    // The level line uses the larger font.
    const plat::font::Font* font = (line == kStatLevel ? g_hFont22 : g_hFont18).get();
    if (label != l.label || !l.labelTexture.texture) {
        l.label = label;
        l.labelTexture.Release();
        if (font && !label.empty()) l.labelTexture.CreateTextureFor2DText(label, font, 4095, 61440);
    }
    if (value != l.value || !l.valueTexture.texture) {
        l.value = value;
        l.valueTexture.Release();
        if (font && !value.empty()) l.valueTexture.CreateTextureFor2DText(value, font, 4095, 61440);
    }
    // Widths are kept in design units so layout does not depend on the screen size.
    l.labelWidth = StatsPixelsToDesign(l.labelTexture.textWidth);
    l.valueWidth = StatsPixelsToDesign(l.valueTexture.textWidth);
}

void CUI_Inventory::PlaceStatLine(int line, float px, float py) {
    if (line < 0 || line >= kStatLineCount) return;
    SStatLine& l = statLines[size_t(line)];
    l.visible = true;
    l.y = py;
    l.labelX = px;
    // Level and experience are centred on px over the combined width of label and value.
    if (line == kStatLevel || line == kStatExperience) l.labelX = px - (l.labelWidth + l.valueWidth) / 2.0f;
    if (line >= kStatPlusFirst && line < kStatPlusFirst + 5)
        l.labelX = statLines[size_t(kStatAttributeFirst + line)].valueX + 25.0f;
    l.valueX = l.labelX + (l.valueOffset >= 0 ? float(l.valueOffset) : l.labelWidth);
}

// Rebuilds every line's text from the current hero, then lays the page out again. Without a hero
// it does nothing and returns E_FAIL.
HRESULT CUI_Inventory::RefreshStatistics() {
    if (!hero) return E_FAIL;
    CPerson& h = *hero;
    SPersonStats& s = h.stats;
    for (int i = 0; i < 5; ++i) {
        SetStatLine(kStatPlusFirst + i, 387, L" ");
        SetStatLine(kStatAttributeFirst + i, 370 + i, plat::Format(L"%d", s.attributeTotal[i]));
    }
    SetStatLine(kStatFreePoints, 386, plat::Format(L"%d", s.freePoints));
    SetStatLine(kStatHits, 375, plat::Format(L"%d / %d", s.hits, s.maxHits));
    SetStatLine(kStatMana, 376, plat::Format(L"%d / %d", s.mana, s.maxMana));
    SetStatLine(kStatLevel, 382, plat::Format(L"%d", h.Level()));
    SetStatLine(kStatExperience, 383, plat::Format(L"%.1f%%", double(h.ExperienceProgress())));
    for (int i = 0; i < 3; ++i)
        SetStatLine(kStatAttackFirst + i, 367 + i, plat::Format(L"%d", int(s.AttackFactor(i))));
    SAttackInfo attack;
    h.GetAttackInfo(h.equipment[kMainHandSlot], attack);
    if (!h.equipment[kMainHandSlot]) {
        // Bare hands: the same record the attack itself would use.
        attack.minimum = attack.maximum = 2.0f;
    }
    SetStatLine(kStatDamage, 380, plat::Format(GameText(381), int(attack.minimum), int(attack.maximum)));
    // Walk speed times 10, truncated: 1.25 gives 12.
    SetStatLine(kStatWalk, 577, plat::Format(L"%i", int(h.WalkSpeed() * 10.0f)));
    SetStatLine(kStatNote, 390, L"");
    SetStatLine(kStatUnused22, 389, L"");
    SetStatLine(kStatFood, 384, plat::Format(L"%d%%", s.food));
    SetStatLine(kStatDrink, 385, plat::Format(L"%d%%", s.drink));
    SetStatLine(kStatProfessionHead, 210, L"  ");
    for (int p = 0; p < 7; ++p) {
        // The profession's name, and its level title: the text that many numbers past the name.
        const int nameId = ProfessionTextId(p);
        SetStatLine(kStatProfessionFirst + p, nameId, GameText(nameId + h.ProfessionLevel(p)));
    }
    SetStatLine(kStatDefenceHead, 359, L"  ");
    int defences[7] = {};
    int kinds[7] = {0, 1, 2, 3, 4, 5, 6};
    h.GetDefences(defences);
    // Defence values are sorted high to low with their kinds carried along. Each line's label (140
    // + kind) and its tooltip (341 + kind, through defenceKinds) stay with the value shown.
    SortDescendingWithIndex(defences, kinds);
    for (int i = 0; i < 7; ++i)
        SetStatLine(kStatDefenceFirst + i, 140 + kinds[i], StatsDefenceText(defences[i]));
    std::copy(kinds, kinds + 7, defenceKinds.begin());
    // The row height comes from the first attribute label. An empty texture keeps the previous
    // height.
    if (statLines[size_t(kStatAttributeFirst)].labelTexture.textHeight > 0.0f)
        statLineHeight = StatsPixelsToDesign(statLines[size_t(kStatAttributeFirst)].labelTexture.textHeight);
    LayoutStatistics();
    return 0;
}

// Every line is hidden first; any line not placed stays hidden and is neither drawn nor
// hit-tested.
void CUI_Inventory::LayoutStatistics() {
    for (SStatLine& l : statLines)
        l.visible = false;
    if (!hero) return;
    const float h = statLineHeight, fx = float(x), fy = float(y);
    PlaceStatLine(kStatLevel, fx + 201, fy + 120);
    PlaceStatLine(kStatExperience, fx + 201, fy + 155);
    // The left column stacks hits, mana, the attack rows the hero's professions allow, then food,
    // drink and walk speed, each one row height lower.
    float row = fy + 211;
    const float left = fx + 36;
    PlaceStatLine(kStatHits, left, row);
    row += h;
    PlaceStatLine(kStatMana, left, row);
    row += h;
    const bool attackShown[4] = {hero->ProfessionLevel(1) > 0, hero->ProfessionLevel(3) > 0,
                                 hero->ProfessionLevel(0) > 0,
                                 hero->ProfessionLevel(1) > 0 || hero->ProfessionLevel(3) > 0};
    for (int i = 0; i < 4; ++i) {
        if (!attackShown[i]) continue;
        PlaceStatLine(kStatAttackFirst + i, left, row);
        row += h;
    }
    for (int line : {kStatFood, kStatDrink, kStatWalk}) {
        PlaceStatLine(line, left, row);
        row += h;
    }
    // The note line sits on a fixed row 11, however many rows are above it.
    PlaceStatLine(kStatNote, left, fy + 211 + 11 * h);
    int withLevel = 0;
    for (int p = 0; p < 7; ++p)
        if (hero->ProfessionLevel(p) > 0) ++withLevel;
    // Professions are stacked so the last one ends one row above fy + 570. With two professions,
    // the head is at 570 - 3h and the professions at 570 - 2h and 570 - h.
    row = fy + 570 - float(1 + withLevel) * h;
    PlaceStatLine(kStatProfessionHead, left, row);
    for (int p = 0; p < 7; ++p) {
        if (hero->ProfessionLevel(p) <= 0) continue;
        row += h;
        PlaceStatLine(kStatProfessionFirst + p, left, row);
    }
    const float right = fx + 246;
    for (int i = 0; i < 5; ++i)
        PlaceStatLine(kStatAttributeFirst + i, right, fy + 211 + float(i) * h);
    // Free points and the "+" lines appear only while points remain. They are placed after the
    // attributes they depend on.
    if (hero->stats.freePoints > 0) {
        PlaceStatLine(kStatFreePoints, right, fy + 211 + 5 * h);
        for (int i = 0; i < 5; ++i)
            PlaceStatLine(kStatPlusFirst + i, right, fy + 211 + float(i) * h);
    }
    PlaceStatLine(kStatDefenceHead, right, fy + 211 + 6 * h);
    for (int i = 0; i < 7; ++i)
        PlaceStatLine(kStatDefenceFirst + i, right, fy + 211 + float(7 + i) * h);
}

// The hit area runs from the label start to the value end, strictly inside the row, with the
// bottom 2 units trimmed. Lower indices are tested first, so a "+" line wins over the attribute it
// overlaps.
int CUI_Inventory::StatLineAt(float px, float py) const {
    for (int i = 0; i < kStatLineCount; ++i) {
        const SStatLine& l = statLines[size_t(i)];
        if (!l.visible) continue;
        if (px >= l.labelX && px <= l.valueX + l.valueWidth && py > l.y && py < l.y + statLineHeight - 2.0f)
            return i;
    }
    return -1;
}

void CUI_Inventory::UpdateStatisticsPage() {
    if (!statisticsPage || !hero) return;
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const int line = StatLineAt(float(mx), float(my));
    previousStatLine = hoveredStatLine;
    hoveredStatLine = line;
    // The select sound plays only when the mouse moves onto a different line, not when it leaves
    // all lines.
    if (line >= 0 && line != previousStatLine) g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
    if (line >= 0) UpdateStatLineUnderMouse(line);
    // The status icon under the mouse explains itself.
    const std::wstring status =
        BuildStatusEffectsText(hero, float(x + kStatStatusX), float(y + kStatStatusY), kStatStatusSize,
                               kStatStatusGap, kStatStatusPerRow, 1, 1);
    if (!status.empty()) SetTooltip(status, 0);
}

void CUI_Inventory::UpdateStatLineUnderMouse(int line) {
    const bool plus = line >= kStatPlusFirst && line < kStatPlusFirst + 5;
    if (plus && g_pApplication) g_pApplication->SetCursorType(4);
    if (line == kStatExperience) {
        SetTooltip(GameText(357) + GameText(358), 0);
    } else if (line >= kStatDefenceFirst && line < kStatDefenceFirst + 7) {
        SetTooltipById(341 + defenceKinds[size_t(line - kStatDefenceFirst)], 0);
    } else {
        const int text = StatsTooltipText(line, hero->stats);
        if (text >= 0) SetTooltipById(text, 0);
    }
    SPersonStats& s = hero->stats;
    // A release spends one point. The missing hits and mana are kept: hits 30 of 50 with a new
    // maximum of 55 become 35 of 55. The release is cleared so the same click is not spent twice,
    // and the page is refreshed.
    if (plus && g_MouseReleased[0] && s.freePoints > 0) {
        const int missingHits = s.maxHits - s.hits, missingMana = s.maxMana - s.mana;
        ++s.attributeBonus[line - kStatPlusFirst];
        g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        --s.freePoints;
        hero->RecomputeStats();
        s.hits = hero->ComputeMaxHits() - missingHits;
        s.mana = hero->ComputeMaxMana() - missingMana;
        g_MouseReleased[0] = 0;
        RefreshStatistics();
    }
}

void CUI_Inventory::StatLineColours(int line, uint32_t& label, uint32_t& value) const {
    // Base colours come from the text colour table with alpha forced; the hovered line is dimmed.
    label = StatsOpaque(g_TextColors[0]);
    value = StatsOpaque(g_TextColors[1]);
    const bool hovered = line == hoveredStatLine;
    if (hovered) {
        label = StatsDimmed(label);
        value = StatsDimmed(value);
    }
    if (!hero) return;
    const SPersonStats& s = hero->stats;
    const bool hungry = s.food < kStatHungryBelow || s.drink < kStatHungryBelow;
    if (hungry && line >= kStatAttributeFirst && line < kStatAttributeFirst + 3)
        value = hovered ? 0xFFFFFF88u : 0xFFFFFF22u;
    if ((line == kStatFood && s.food < kStatHungryBelow) ||
        (line == kStatDrink && s.drink < kStatHungryBelow))
        label = 0xFFFF2222u;
}

void CUI_Inventory::RenderStatisticsPage() {
    // statPulse advances and wraps into [0, 2) every frame, even while the page is hidden.
    statPulse += g_FrameTime;
    while (statPulse >= 2.0f)
        statPulse -= 2.0f;
    if (!statisticsPage || !hero) return;
    // A triangle wave: it rises from 0 to 1 and back over two units of frame time.
    const float u = statPulse < 1.0f ? statPulse : 2.0f - statPulse;
    const SPersonStats& s = hero->stats;
    const bool free = s.freePoints > 0;
    for (int i = 0; i < kStatLineCount; ++i) {
        SStatLine& l = statLines[size_t(i)];
        if (!l.visible) continue;
        uint32_t label = 0, value = 0;
        StatLineColours(i, label, value);
        // While points remain, the "+" lines and the free-points label pulse. The free-points
        // value and the attribute whose "+" line is hovered pulse too.
        if (free && ((i >= kStatPlusFirst && i < kStatPlusFirst + 5) || i == kStatFreePoints)) {
            label = StatsPulsed(label, u);
            if (i == kStatFreePoints) value = StatsPulsed(value, u);
        }
        if (free && i >= kStatAttributeFirst && i < kStatAttributeFirst + 5 &&
            hoveredStatLine == i - kStatAttributeFirst + kStatPlusFirst) {
            label = StatsPulsed(label, u);
            value = StatsPulsed(value, u);
        }
        const int foodFill = s.food >= kStatHungryBelow ? 7 : 8;
        const int drinkFill = s.drink >= kStatHungryBelow ? 7 : 8;
        switch (i) {
        case kStatHits:
            // Bars are drawn before the text so the text lies on top. Their x positions are
            // offsets from the value position.
            g_ColorBar.Draw(1, 6, l.valueX - 72, l.y - 1, float(s.hits), float(s.maxHits));
            break;
        case kStatMana:
            g_ColorBar.Draw(-1, 4, l.valueX - 72, l.y - 1, float(s.mana), float(s.maxMana));
            break;
        case kStatExperience:
            g_ColorBar.Draw(0, 3, float(x + 88), float(y + 151), hero->ExperienceProgress(), 100.0f);
            break;
        case kStatFood:
            g_ColorBar.Draw(2, foodFill, l.valueX - 42, l.y - 1, float(s.food), 100.0f);
            break;
        case kStatDrink:
            g_ColorBar.Draw(-1, drinkFill, l.valueX - 42, l.y - 1, float(s.drink), 100.0f);
            break;
        default:
            break;
        }
        const bool centred = i == kStatHits || i == kStatMana || i == kStatFood || i == kStatDrink;
        if (l.labelTexture.texture) l.labelTexture.Draw2D(l.labelX, l.y, kTextAtTopLeft, label);
        if (l.valueTexture.texture)
            l.valueTexture.Draw2D(l.valueX, l.y, centred ? kTextCentredAtTop : kTextAtTopLeft, value);
    }
    g_StatIcons.DrawPersonStatus(hero, float(x + kStatStatusX), float(y + kStatStatusY), kStatStatusSize,
                                 kStatStatusGap, kStatStatusPerRow, 1, 1);
}

// ---- preview page -----------------------------------------------------------------------------------

void CUI_Inventory::UpdatePreviewPage() {
    // Dropping a dragged item on the picture equips it. Whatever it replaced is picked up onto the
    // drag, and the statistics refresh. A failed equip leaves the drag as it was.
    if (!previewPage || !hero) return;
    CUI_Button& picture = PreviewPicture();
    picture.Update(0);
    if (!picture.IsMouseOver(0)) return;
    if (g_pApplication) g_pApplication->SetCursorType(3);
    if (!g_MouseReleased[0] || !g_ItemDrag.dragging || !g_ItemDrag.item) return;
    bool equipped = false;
    CItem* back = EquipByCategory(g_ItemDrag.item, equipped);
    if (!equipped) return;
    EndItemDrag();
    if (back) BeginItemDrag(back, nullptr);
    RefreshStatistics();
}

// A turn starts only on the frame the button goes down over the picture, and ends when the button
// is up. Without a turn, the angle keeps rising by 10 per unit of frame time.
void CUI_Inventory::TurnPreview(bool overPicture) {
    if (!g_MouseButton[0]) previewTurning = false;
    if (g_MouseButton[0] && !previewTurning && g_MouseWentDown[0] && overPicture) {
        previewTurning = true;
        previewTurnStartX = g_MouseX;
        previewTurnStartAngle = previewAngle;
    }
    if (g_MouseButton[0] && previewTurning) {
        if (g_pApplication) g_pApplication->SetCursorType(3);
        // The drag is clamped to 150 pixels either way, which turns the model by up to 157.07964
        // from where the drag began.
        const int offset = std::clamp(previewTurnStartX - g_MouseX, -150, 150);
        previewAngle = previewTurnStartAngle + float(offset) / 150.0f * 157.07964f;
    } else {
        previewAngle += g_FrameTime * 10.0f;
    }
}

void CUI_Inventory::RenderPreviewPage() {
    // Turning runs before the page check, so the angle changes even while the page is hidden.
    TurnPreview(PreviewPicture().IsMouseOver(0));
    if (!previewPage || !hero) return;
    // Both passes, as the scene draws a person: the opaque materials, then the blended ones (a model
    // textured with alpha draws nothing in the first).
    hero->DrawBody(0.86f, -0.77f, -4.31f, 0.0f, previewAngle, 0.0f, 0);
    hero->DrawBody(0.86f, -0.77f, -4.31f, 0.0f, previewAngle, 0.0f, 1);
}
