/*
 * Draws the item being dragged under the mouse and three picture sheets: status-effect icons with
 * their tooltips, dialog portraits and digit glyphs. Each sheet loads its layout through
 * LoadPictureSheet into a material and one button. DrawSheetCell then points that button's source
 * rectangle at the wanted texel cell and stretches it into the target rectangle, so the one button
 * is shared by every cell and rewritten before each draw. Status drawing and the status hit test
 * both place icons from ActiveStatusIcons with the same formula, so the tooltip always matches the
 * drawn icon.
 */
#include "game/screens/UI_Items.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "game/core/Settings.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/Rules.h"
#include "game/screens/ItemGrid.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

CUI_Items g_UIItems;
CStatIcons g_StatIcons;
CDialogIcons g_DialogIcons;
CNumbers g_Numbers;

namespace {

// The colour every sheet cell is drawn with, all four channels at full.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Opens a sheet's layout, reads its one button and, when named, its picture.
HRESULT LoadPictureSheet(const wchar_t* layout, const wchar_t* buttonName, CMaterial& material,
                         CUI_Button& button) {
    CGuiScript script;
    const HRESULT hr = script.Open(layout);
    // On failure the button and material are left as they were, and the caller's Load returns this
    // result unchanged.
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot open object script file " + std::wstring(layout) + L"!", hr);
        return hr;
    }
    button.CreateFromScript(script, buttonName, L"", L"");
    SetupUIMaterialFromScript(material, script);
    return 0;
}

// Each call brackets one cell with its own picture begin and end, and rewrites the button's source
// rectangle first, because the button only holds the last cell drawn.
void DrawSheetCell(CMaterial& material, CUI_Button& button, const SRectF& cell, float left, float top,
                   float right, float bottom) {
    BeginUIPictures(material);
    button.SetStateRect(-1, cell.left, cell.top, cell.right, cell.bottom);
    button.RenderInRect(UITexture(material), left, top, right, bottom, kOpaqueWhite);
    EndUIPictures();
}

// Effects 0..22 in drawing order, then the dead icon.
constexpr std::array<SStatusIcon, kStatusEffectCount + 1> kStatusIcons = {{
    {0, 0, 391}, {2, 0, 392}, {1, 3, 393}, {3, 5, 394}, {0, 5, 395}, {1, 0, 396}, {7, 6, 397}, {0, 3, 398},
    {0, 2, 399}, {5, 2, 400}, {1, 2, 401}, {0, 4, 402}, {6, 1, 403}, {7, 0, 404}, {1, 4, 405}, {1, 1, 406},
    {6, 2, 407}, {6, 4, 408}, {6, 5, 503}, {6, 6, 504}, {5, 1, 505}, {5, 3, 506}, {5, 4, 507}, {4, 6, -1},
}};

} // namespace

// ---- drag cursor -----------------------------------------------------------------------------------

CUI_Items::CUI_Items() {
    typeName = L"CUI_Items";
    updateWhenHidden = true;
    stayOnTop = true;
}

HRESULT CUI_Items::Load() {
    const HRESULT hr = CUI_Window::Load();
    // Repeated after CUI_Window::Load so these two flags end as set here, whatever that load
    // assigns.
    updateWhenHidden = true;
    stayOnTop = true;
    return hr;
}

int CUI_Items::Update() {
    // Spins 160 degrees per second of frame time; one subtraction wraps it, e.g. 359 + 0.05 x 160
    // = 367 becomes 7.
    angle += g_FrameTime * 160.0f;
    if (angle > 360.0f) angle -= 360.0f;
    return CUI_Window::Update();
}

int CUI_Items::Render() {
    // Draws nothing unless a drag is in progress and has an item.
    if (!g_ItemDrag.dragging || !g_ItemDrag.item) return 0;
    const CItem& item = *g_ItemDrag.item;
    int w = 1, h = 1;
    GetSizeClassCells(GetItemSizeClass(item.TypeIndex()), w, h);
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const SRectF r = DraggedItemRect(w, h, mx, my);
    // The spin angle is passed along so the dragged item turns, and the item's count is drawn with
    // it.
    item.DrawIcon(r.left, r.top, r.right, r.bottom, 0, 1.0f, angle, 2, item.count);
    return 0;
}

SRectF DraggedItemRect(int cellsWide, int cellsHigh, int mouseX, int mouseY) {
    // For example, a 2 x 3 item with the mouse at (100, 100) gives (66, 49, 134, 151).
    const float hw = 17.0f * static_cast<float>(cellsWide), hh = 17.0f * static_cast<float>(cellsHigh);
    const float mx = static_cast<float>(mouseX), my = static_cast<float>(mouseY);
    return {mx - hw, my - hh, mx + hw, my + hh};
}

// ---- status icons ----------------------------------------------------------------------------------

const SStatusIcon& StatusIcon(int effect) {
    // Out-of-range numbers are clamped: a negative one gives effect 0's icon, and anything above
    // 22 gives the dead icon.
    return kStatusIcons[static_cast<size_t>(std::clamp(effect, 0, kStatusEffectCount))];
}

std::vector<int> ActiveStatusIcons(const std::array<int16_t, kStatusEffectCount>& counters, int hitPoints) {
    // Effects come in ascending order and the dead entry always comes last. Slot i in DrawStatus
    // and EffectUnderMouse is therefore the i-th entry here.
    std::vector<int> icons;
    for (int i = 0; i < kStatusEffectCount; ++i)
        if (counters[static_cast<size_t>(i)] > 0) icons.push_back(i);
    if (hitPoints < 1) icons.push_back(kStatusEffectCount);
    return icons;
}

std::wstring StatusEffectText(const CPersonRules& person, int effect) {
    const SStatusIcon& icon = StatusIcon(effect);
    // The dead icon, whose text is -1, has no tooltip text.
    if (icon.text < 0) return std::wstring();
    const std::wstring format = GameText(icon.text);
    const SPersonSkills& skills = person.stats.skills;
    switch (effect) {
    case 0:
    case 6: {
        // The range the stored hit deals at each of the person's turns, as the turn start computes it.
        person.ComputeDamage(effect == 0 ? skills.r2 : skills.r3, &person);
        // The range is read from g_LastDamageLow and g_LastDamageHigh right after ComputeDamage
        // runs; effect 0 uses the r2 block and effect 6 the r3 block.
        return plat::Format(format.c_str(), static_cast<int>(g_LastDamageLow),
                            static_cast<int>(g_LastDamageHigh));
    }
    case 7:
        return plat::Format(format.c_str(), person.PercentOfMaxHits());
    case 18:
    case 19:
    case 20:
        // Effects 18, 19 and 20 read item types 330, 331 and 332: that type's maxValue is the
        // first number and the person's remaining shield capacity the second.
        return plat::Format(format.c_str(), static_cast<int>(ItemDef(330 + effect - 18).maxValue),
                            static_cast<int>(skills.shieldCapacity));
    case 21:
    case 22:
        // lround rounds halves away from zero, so a minimum of 2.5 shows as 3.
        return plat::Format(format.c_str(), static_cast<int>(std::lround(skills.r1.minimum)),
                            static_cast<int>(std::lround(skills.r1.maximum)),
                            static_cast<int>(std::lround(skills.r1.factor)));
    default:
        // Every other effect shows its text without numbers.
        return format;
    }
}

std::wstring StatusTimeLine(int effect, int counter) {
    // A counter of exactly 1 picks the single-unit text; any other counter, 0 included, picks the
    // other one.
    int text = counter == 1 ? 512 : 513;
    if (effect == 3) text = counter == 1 ? 514 : 515;
    return plat::Format(GameText(text).c_str(), counter);
}

HRESULT CStatIcons::Load() {
    return LoadPictureSheet(L"StatIcons.gui", L"BIconbg", material, button);
}

void CStatIcons::DrawIcon(int column, int row, float left, float top, float right, float bottom) {
    // Cells lie on a 64-texel grid and span 63 texels, e.g. column 2, row 3 gives (128, 192, 191,
    // 255).
    const float c = static_cast<float>(column) * 64.0f, r = static_cast<float>(row) * 64.0f;
    DrawSheetCell(material, button, {c, r, c + 63.0f, r + 63.0f}, left, top, right, bottom);
}

void CStatIcons::DrawStatus(const std::array<int16_t, kStatusEffectCount>& counters, int hitPoints, float x,
                            float y, float size, float gap, int perRow, float fx, float fy) {
    // A perRow below 1 becomes 1, which also keeps the modulo and division below from dividing by
    // zero.
    if (perRow < 1) perRow = 1;
    const std::vector<int> icons = ActiveStatusIcons(counters, hitPoints);
    for (size_t i = 0; i < icons.size(); ++i) {
        const SStatusIcon& icon = StatusIcon(icons[i]);
        // The fx and fy signs set the growth direction. With size 32, gap 4, perRow 3 and fx = fy
        // = 1, icon 4 sits at (x + 36, y + 36).
        const float left = x + fx * (size + gap) * static_cast<float>(static_cast<int>(i) % perRow);
        const float top = y + fy * (size + gap) * static_cast<float>(static_cast<int>(i) / perRow);
        DrawIcon(icon.column, icon.row, left, top, left + size, top + size);
    }
}

int CStatIcons::EffectUnderMouse(const std::array<int16_t, kStatusEffectCount>& counters, int hitPoints,
                                 float x, float y, float size, float gap, int perRow, float fx, float fy) {
    if (perRow < 1) perRow = 1;
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const std::vector<int> icons = ActiveStatusIcons(counters, hitPoints);
    for (size_t i = 0; i < icons.size(); ++i) {
        // Because the dead icon is always last, stopping here ends the scan. This placement must
        // stay identical to DrawStatus.
        if (icons[i] == kStatusEffectCount) break; // the dead icon has no tooltip
        const float left = x + fx * (size + gap) * static_cast<float>(static_cast<int>(i) % perRow);
        const float top = y + fy * (size + gap) * static_cast<float>(static_cast<int>(i) / perRow);
        const float px = static_cast<float>(mx), py = static_cast<float>(my);
        // Bounds are half-open, so with gap 0 a point on a shared edge belongs to one icon only.
        if (px >= left && px < left + size && py >= top && py < top + size) return icons[i];
    }
    return -1;
}

std::array<int16_t, kStatusEffectCount> CStatIcons::StatusCounters(const CPersonRules& person) {
    std::array<int16_t, kStatusEffectCount> counters{};
    for (int i = 0; i < kStatusEffectCount; ++i)
        counters[static_cast<size_t>(i)] = person.stats.skills.timers[i];
    return counters;
}

void CStatIcons::DrawPersonStatus(const CPersonRules* person, float x, float y, float size, float gap,
                                  int perRow, float fx, float fy) {
    if (!person) return;
    // The hit points decide whether the dead icon is appended after the effects.
    DrawStatus(StatusCounters(*person), person->stats.hits, x, y, size, gap, perRow, fx, fy);
}

std::wstring BuildStatusEffectsText(const CPersonRules* person, float x, float y, float size, float gap,
                                    int perRow, float fx, float fy) {
    if (!person) return std::wstring();
    const auto counters = CStatIcons::StatusCounters(*person);
    const int effect =
        CStatIcons::EffectUnderMouse(counters, person->stats.hits, x, y, size, gap, perRow, fx, fy);
    if (effect < 0) return std::wstring();
    // The counter index is valid because EffectUnderMouse never returns the dead icon's number.
    return L"{:h} " + StatusEffectText(*person, effect) + L" " +
           StatusTimeLine(effect, counters[static_cast<size_t>(effect)]);
}

// ---- portraits -------------------------------------------------------------------------------------

SRectF CDialogIcons::PortraitRect(int n) {
    if (n < 0 || n >= kPortraitCount) n = 0;
    static constexpr float kBottoms[2][4] = {{121, 243, 367, 490}, {121, 243, 368, 490}};
    static constexpr float kFirstColumns[8] = {2, 3, 4, 4, 98, 98, 99, 99};
    static constexpr float kColumns[8] = {199, 303, 404, 508, 611, 712, 813, 912};
    static constexpr float kLastRow[10] = {4, 99, 199, 303, 404, 508, 611, 712, 813, 912};
    float left = 0, bottom = 0;
    // Portraits 0-7 sit in the first columns, 8-39 in eight columns of four, and 40-49 in one last
    // row at bottom 616. For example, 13 uses column (13 - 8) / 4 = 1, giving (303, 124, 393,
    // 243), and 42 gives (199, 497, 289, 616).
    if (n < 8) {
        left = kFirstColumns[n];
        bottom = kBottoms[n < 4 ? 0 : 1][n % 4];
    } else if (n < 40) {
        left = kColumns[(n - 8) / 4];
        bottom = kBottoms[1][n % 4];
    } else {
        left = kLastRow[n - 40];
        bottom = 616;
    }
    return {left, bottom - 119.0f, left + 90.0f, bottom};
}

HRESULT CDialogIcons::Load() {
    const HRESULT hr = LoadPictureSheet(L"DialogIcons.gui", L"BIcon", material, button);
    if (Failed(hr)) return hr;
    const SRectF r = PortraitRect(0);
    button.SetStateRect(-1, r.left, r.top, r.right, r.bottom);
    button.x += 100.0f;
    button.y += 100.0f;
    return 0;
}

void CDialogIcons::DrawIcon(int portrait, float x, float y) {
    // The source cell is 90 x 119 texels but the target is 90 x 115, so the portrait is squeezed
    // slightly in height.
    DrawSheetCell(material, button, PortraitRect(portrait), x, y, x + 90.0f, y + 115.0f);
}

// ---- digits ----------------------------------------------------------------------------------------

SRectF CNumbers::GlyphRect(int glyph) {
    // Glyphs sit 11 texels apart, each 7 wide and 14 high from row 16; glyph 10, the point, spans
    // x 110 to 117.
    const float left = 11.0f * static_cast<float>(glyph);
    return {left, 16.0f, left + 7.0f, 30.0f};
}

int CNumbers::GlyphOfDigit(int digit) {
    // Zero is glyph 9 and any other digit d is glyph d - 1, so 5 gives 4.
    return digit == 0 ? 9 : digit - 1;
}

HRESULT CNumbers::Load() {
    return LoadPictureSheet(L"Numbers.gui", L"BNumbers", material, button);
}

void CNumbers::DrawGlyph(int glyph, float left, float top, float right, float bottom) {
    DrawSheetCell(material, button, GlyphRect(glyph), left, top, right, bottom);
}

void CNumbers::DrawNumber(int n, float x, float y, float w, float h) {
    // The sheet is drawn texel for texel whatever the texture quality.
    const int savedQuality = g_TextureResolution;
    g_TextureResolution = 0;
    const std::wstring digits = plat::Format(L"%d", n);
    float left = x;
    for (wchar_t c : digits) {
        // Only digits have glyphs, so a negative number is drawn without its sign.
        if (c < L'0' || c > L'9') continue;
        // Each glyph is drawn 3 units taller than the height passed in.
        DrawGlyph(GlyphOfDigit(c - L'0'), left, y, left + w, y + h + 3.0f);
        left += w;
    }
    g_TextureResolution = savedQuality;
}

void CNumbers::DrawDecimal(float value, float x, float y, float w, float h) {
    const int savedQuality = g_TextureResolution;
    g_TextureResolution = 0;
    // Two decimals: 3.14159 becomes "3.14", drawn as 3, point, 1, 4. The point advances 4 units
    // less than a digit does.
    const std::wstring text = plat::Format(L"%2.2f", static_cast<double>(value));
    float left = x;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            DrawGlyph(GlyphOfDigit(c - L'0'), left, y, left + w, y + h + 3.0f);
            left += w;
        } else if (c == L'.' || c == L',') {
            DrawGlyph(10, left, y, left + w, y + h + 3.0f);
            left += w - 4.0f;
        }
    }
    g_TextureResolution = savedQuality;
}
