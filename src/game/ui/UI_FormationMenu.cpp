/*
 * Runs the formation window: it loads its look from FormationMenu.gui, keeps a four-by-two grid of
 * party indexes in step with each person's formation column and row, lets the mouse pick a
 * portrait up and drop it on another place, and draws the grid with the held portrait following
 * the cursor. RebuildFormation reads the grid from the party, compacts it and writes it back. Each
 * drop swaps the held index with the cell's and writes the grid into the persons at once. OnOpen
 * can lift a person to place into the hand, and OnClose returns anything still held to the place
 * it came from.
 */
#include "game/ui/UI_FormationMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/Renderer.h"
#include "game/core/GameState.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Scene.h"

#include <algorithm>

CUI_FormationMenu g_FormationMenu;

namespace {

// Cell centres relative to the window's top-left corner; a cell reaches 41 units each way.
constexpr int kFormColumnX[CUI_FormationMenu::kColumns] = {61, 157, 251, 346};
constexpr int kFormRowY[CUI_FormationMenu::kRows] = {104, 201};
constexpr int kFormCellHalf = 41;

constexpr int kFormWidth = 409, kFormHeight = 307;

// Gives null for any index outside the party, the empty-cell -1 included, so grid entries can be
// passed in unchecked.
CPerson* FormPartyMember(int index) {
    if (index < 0 || index >= static_cast<int>(g_Party.size())) return nullptr;
    return g_Party[static_cast<size_t>(index)];
}

// Linear search by pointer, giving -1 when the person is not in g_Party.
int FormPartyIndexOf(const CPerson* p) {
    for (size_t i = 0; i < g_Party.size(); ++i)
        if (g_Party[i] == p) return static_cast<int>(i);
    return -1;
}

} // namespace

// All places start empty (-1) until Load rebuilds the grid from the party.
CUI_FormationMenu::CUI_FormationMenu() {
    typeName = L"UI_FormationMenu";
    layoutName = L"FormationMenu.gui";
    holdsWorld = true;
    for (auto& column : grid)
        column.fill(-1);
}

bool CUI_FormationMenu::TakesPart(const CPerson* p) {
    // Heroes have ids below 10; every other party member is a companion.
    return p && (p->objectId < 10 || p->IsPartyMember());
}

// Maps a template's battle icon id to a BHero picture slot. For example, 1 and 2 swap (giving 2
// and 1), 240 and 241 share the pictures of 4 and 3, 6..12 keep their own number, and any other
// non-negative id, such as 5, 13 or 100, falls back to picture 5. A negative id gives -1, and no
// portrait is drawn.
int CUI_FormationMenu::PortraitPicture(int portraitId) {
    if (portraitId < 0) return -1;
    switch (portraitId) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
    case 241:
        return 3;
    case 4:
    case 240:
        return 4;
    default:
        break;
    }
    if (portraitId >= 6 && portraitId <= 12) return portraitId;
    return 5;
}

// The base window loads first. If the script fails to open, the error is logged and hr returned
// before any button is created, and the grid is not rebuilt. Every successful Load ends by reading
// the grid from the party again.
HRESULT CUI_FormationMenu::Load(float px, float py) {
    CUI_Window::Load();
    CGuiScript script;
    const HRESULT hr = script.Open(L"FormationMenu.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file FormationMenu.gui!", hr, __FILE__, __LINE__);
        return hr;
    }
    dialog.CreateFromScript(script, L"BDialog", L"", L"");
    for (int i = 0; i < kPictures; ++i)
        pictures[static_cast<size_t>(i)].CreateFromScript(script, L"BHero" + std::to_wstring(i), L"", L"");
    SetupUIMaterialFromScript(material, script);
    // Only the dialog look is offset by the window position; portraits are placed at draw time
    // from x and y.
    dialog.x += px;
    dialog.y += py;
    SetRect(static_cast<int>(px), static_cast<int>(py), kFormWidth, kFormHeight, true);
    SetCloseButton(true, 390, 14);
    title.Release();
    // Without the 20-point font no title texture exists, and Render then skips the title.
    if (g_hFont20) title.CreateTextureFor2DText(GameText(30), g_hFont20.get(), 0xFFFF, 0xF000);
    RebuildFormation();
    return 0;
}

// ---- the grid ---------------------------------------------------------------------------------------

void CUI_FormationMenu::SyncWithParty(bool write) {
    // Writing only touches persons whose party index sits in an occupied cell; persons not in the
    // grid keep their stored column and row.
    if (write) {
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kRows; ++r)
                if (CPerson* p = FormPartyMember(grid[size_t(c)][size_t(r)])) {
                    p->formationColumn = c;
                    p->formationRow = r;
                }
        return;
    }
    // Reading takes two passes. First, each participant whose stored place is in range and still
    // free keeps it; when two claim the same place, the lower party index wins. Second, every
    // participant left over takes the first free place in column-major order, (0,0), (0,1), (1,0)
    // and so on, and that place is written into the person. With all eight places full, a leftover
    // person stays out of the grid with its stored values untouched.
    for (auto& column : grid)
        column.fill(-1);
    std::vector<bool> placed(g_Party.size(), false);
    for (size_t i = 0; i < g_Party.size(); ++i) {
        const CPerson* p = g_Party[i];
        if (!TakesPart(p)) continue;
        const int c = p->formationColumn, r = p->formationRow;
        if (c < 0 || c >= kColumns || r < 0 || r >= kRows || grid[size_t(c)][size_t(r)] >= 0) continue;
        grid[size_t(c)][size_t(r)] = static_cast<int>(i);
        placed[i] = true;
    }
    for (size_t i = 0; i < g_Party.size(); ++i) {
        CPerson* p = g_Party[i];
        if (placed[i] || !TakesPart(p)) continue;
        bool found = false;
        for (int c = 0; c < kColumns && !found; ++c)
            for (int r = 0; r < kRows && !found; ++r) {
                if (grid[size_t(c)][size_t(r)] >= 0) continue;
                grid[size_t(c)][size_t(r)] = static_cast<int>(i);
                p->formationColumn = c;
                p->formationRow = r;
                found = true;
            }
    }
}

// A row holding one or two portraits is moved to the middle columns, keeping their left-to-right
// order; for example, members at columns 0 and 3 end up at columns 1 and 2, and a single member at
// column 3 moves to column 1. Empty rows and rows of three or four are left as they are.
void CUI_FormationMenu::CenterRows() {
    for (int r = 0; r < kRows; ++r) {
        std::vector<int> members;
        for (int c = 0; c < kColumns; ++c)
            if (grid[size_t(c)][size_t(r)] >= 0) members.push_back(grid[size_t(c)][size_t(r)]);
        if (members.empty() || members.size() > 2) continue;
        for (int c = 0; c < kColumns; ++c)
            grid[size_t(c)][size_t(r)] = -1;
        grid[1][size_t(r)] = members[0];
        if (members.size() == 2) grid[2][size_t(r)] = members[1];
    }
}

// When the front row is empty, every column's back-row entry moves forward, so a lone back row
// becomes the front row before centring.
void CUI_FormationMenu::CompactRows() {
    if (CountInRow(0) == 0) {
        for (auto& column : grid) {
            column[0] = column[1];
            column[1] = -1;
        }
    }
    CenterRows();
}

void CUI_FormationMenu::RebuildFormation() {
    SyncWithParty(false);
    CompactRows();
    SyncWithParty(true);
    // The second read rebuilds the grid from the column and row just written. A portrait that was
    // in hand reappears at its stored place, because picking up never changes the person's fields,
    // so emptying the hand below loses nobody.
    SyncWithParty(false);
    inHand = -1;
}

int CUI_FormationMenu::CountInRow(int row) const {
    if (row < 0 || row >= kRows) return 0;
    int n = 0;
    for (const auto& column : grid)
        if (column[size_t(row)] >= 0) ++n;
    return n;
}

int CUI_FormationMenu::GetCell(int column, int row) const {
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return -1;
    return grid[size_t(column)][size_t(row)];
}

// n counts down over the occupied places of the row from column 0; for example, with a row filled
// at columns 1 and 2, n = 1 gives column 2's index.
int CUI_FormationMenu::GetNthInRow(int row, int n) const {
    if (row < 0 || row >= kRows || n < 0) return 0;
    for (const auto& column : grid) {
        if (column[size_t(row)] < 0) continue;
        if (n-- == 0) return column[size_t(row)];
    }
    return 0;
}

// Each cell is a half-open 82-unit square around its centre, and the columns lie 94 to 96 apart,
// so the squares never overlap. For example, with the window at (100, 50), column 0 row 0 spans x
// 120..201 and y 113..194; a point at (170, 160) gives place 0, and column 2 row 1 gives 2 + 4 × 1
// = 6.
int CUI_FormationMenu::PlaceAt(int px, int py) const {
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r) {
            const int cx = x + kFormColumnX[c], cy = y + kFormRowY[r];
            if (px >= cx - kFormCellHalf && px < cx + kFormCellHalf && py >= cy - kFormCellHalf &&
                py < cy + kFormCellHalf)
                return c + kColumns * r;
        }
    return -1;
}

// ---- input ------------------------------------------------------------------------------------------

void CUI_FormationMenu::DropOrPick(int place) {
    // Decodes place = column + 4 × row; for example, place 6 gives column 2, row 1.
    const int c = place % kColumns, r = place / kColumns;
    int& cell = grid[size_t(c)][size_t(r)];
    // Picking up an empty place puts -1 in the hand, which holds nothing. The source place is
    // recorded both for OnClose, which returns what is held, and for placing mode, where the
    // displaced person moves there.
    if (inHand < 0) {
        // With a person to place only its own place may be picked up.
        if (personToPlace && (cell < 0 || FormPartyMember(cell) != personToPlace)) return;
        inHand = cell;
        cell = -1;
        sourceColumn = c;
        sourceRow = r;
        return;
    }
    g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
    // The swap leaves the former occupant (or -1) in hand. Outside placing mode, dropping on an
    // occupied place therefore picks that portrait up at once. The persons are written before the
    // placing branch runs.
    std::swap(cell, inHand);
    SyncWithParty(true);
    if (!personToPlace) return;
    // Placing mode: the occupant that was displaced takes the placed person's former place, and one
    // drop ends the placing.
    if (CPerson* displaced = FormPartyMember(inHand)) {
        displaced->formationColumn = sourceColumn;
        displaced->formationRow = sourceRow;
        if (GetCell(sourceColumn, sourceRow) < 0) grid[size_t(sourceColumn)][size_t(sourceRow)] = inHand;
    }
    inHand = -1;
    Hide(true);
}

// Clicks reach the grid only when no other window covers the mouse. The tooltip names the person
// under the cursor unless that person is the one being held.
int CUI_FormationMenu::Update() {
    if (!loaded || !visible) return CUI_Window::Update();
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    const int place = PlaceAt(mx, my);
    if (place >= 0) {
        const int index = grid[size_t(place % kColumns)][size_t(place / kColumns)];
        if (index >= 0 && index != inHand)
            if (const CPerson* p = FormPartyMember(index)) SetTooltip(L"{:b}" + p->GetName(), 0);
        if (g_MouseWentDown[0] && !IsCoveredAtMouse(this)) {
            DropOrPick(place);
            // A drop in placing mode hides the window; the frame then ends here without the base
            // window's update.
            if (!visible) return 0;
        }
    }
    return CUI_Window::Update();
}

// The placing flag is used once. The person to place is taken out of its grid place into the hand,
// with that place as the source, so the first click drops it. A person missing from the party
// gives index -1, and nothing is lifted.
int CUI_FormationMenu::OnOpen() {
    if (placing && personToPlace) {
        placing = false;
        const int index = FormPartyIndexOf(personToPlace);
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kRows; ++r)
                if (index >= 0 && grid[size_t(c)][size_t(r)] == index) {
                    grid[size_t(c)][size_t(r)] = -1;
                    inHand = index;
                    sourceColumn = c;
                    sourceRow = r;
                }
    }
    cancelled = false;
    return 0;
}

// A held portrait goes back only when its source place is valid and still empty; otherwise it
// leaves the grid, while its person keeps the stored column and row. The grid is compacted here,
// but the persons are not rewritten until the next drop or rebuild.
int CUI_FormationMenu::OnClose() {
    const bool heldSomething = inHand >= 0;
    if (heldSomething) {
        if (GetCell(sourceColumn, sourceRow) < 0 && sourceColumn >= 0 && sourceRow >= 0)
            grid[size_t(sourceColumn)][size_t(sourceRow)] = inHand;
        inHand = -1;
    }
    CompactRows();
    personToPlace = nullptr;
    if (heldSomething) cancelled = true;
    return 0;
}

// Escape or cancel only records the cancellation; the returned true reports it as handled.
bool CUI_FormationMenu::OnCancel() {
    cancelled = true;
    return true;
}

// ---- drawing ----------------------------------------------------------------------------------------

int CUI_FormationMenu::Render() {
    // Alpha blending and alpha testing are switched on for the portraits and switched off again
    // before the base window draws.
    if (!loaded || !visible) return CUI_Window::Render();
    namespace gfx = plat::gfx;
    BeginUIPictures(material);
    if (g_pDevice) {
        g_pDevice->SetRenderState(gfx::RS::AlphaBlendEnable, 1);
        g_pDevice->SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
        g_pDevice->SetRenderState(gfx::RS::DestBlend, gfx::blend::InvSrcAlpha);
        g_pDevice->SetRenderState(gfx::RS::AlphaTestEnable, 1);
        g_pDevice->SetRenderState(gfx::RS::AlphaFunc, gfx::cmp::GreaterEqual);
        g_pDevice->SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    }
    const auto texture = UITexture(material);
    dialog.Render(texture, 0xFFFFFFFFu);
    // Each portrait is stretched over an 82-unit box from 40 units left of and above the centre to
    // 42 units right of and below it. Persons without a template, or whose icon maps to -1, are
    // skipped.
    const auto drawPortrait = [&](int index, float cx, float cy) {
        const CPerson* p = FormPartyMember(index);
        const SPersonDef* def = p ? p->GetTemplate() : nullptr;
        const int picture = def ? PortraitPicture(def->battleIcon) : -1;
        if (picture < 0) return;
        pictures[size_t(picture)].RenderInRect(texture, cx - 40.0f, cy - 40.0f, cx + 42.0f, cy + 42.0f,
                                               0xFFFFFFFFu);
    };
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r) {
            const int index = grid[size_t(c)][size_t(r)];
            // The held index is skipped, so a portrait is never drawn both in the grid and at the
            // cursor.
            if (index < 0 || index == inHand) continue;
            drawPortrait(index, static_cast<float>(x + kFormColumnX[c]),
                         static_cast<float>(y + kFormRowY[r]));
        }
    if (title.texture)
        title.Draw2D(static_cast<float>(x + width / 2), static_cast<float>(y + 23), kTextCentred,
                     0xFFFFFFFFu);
    // The held portrait is drawn last, at the mouse, with the picture material begun again after
    // the title's text draw.
    if (inHand >= 0) {
        int mx = 0, my = 0;
        GetMouseScreenPos(mx, my);
        BeginUIPictures(material);
        drawPortrait(inHand, static_cast<float>(mx), static_cast<float>(my));
    }
    if (g_pDevice) {
        g_pDevice->SetRenderState(gfx::RS::AlphaBlendEnable, 0);
        g_pDevice->SetRenderState(gfx::RS::AlphaTestEnable, 0);
    }
    EndUIPictures();
    return CUI_Window::Render();
}
