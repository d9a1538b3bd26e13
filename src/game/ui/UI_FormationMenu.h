// The formation window: the party members' portraits in two rows of four places (row 0 the front row).
// The player picks a portrait up and drops it on another place; every party member keeps its place as
// its formation column and row, by which the battle lines the heroes up.
//
// Grid entries are indexes into g_Party, -1 for an empty place. A party member takes part when its
// object id is below 10 or it is a companion.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Window.h"

#include <array>

class CPerson;

class CUI_FormationMenu : public CUI_Window {
public:
    static constexpr int kColumns = 4, kRows = 2, kPictures = 13;

    CUI_FormationMenu();

    HRESULT Load(float x, float y);
    int Update() override;
    int Render() override;
    int OnOpen() override;
    int OnClose() override;
    bool OnCancel() override;

    // Grid from the party, compacted, written back and read again; nothing in hand.
    void RebuildFormation();
    // write: every occupied place into its person's column and row; read: the grid from the persons.
    void SyncWithParty(bool write);
    void CompactRows();
    void CenterRows();
    int CountInRow(int row) const;
    // The party index at a place; -1 when empty or out of range.
    int GetCell(int column, int row) const;
    // The party index of the n-th occupied place of the row, by column; 0 when there is none.
    int GetNthInRow(int row, int n) const;
    // The place under a design-space point: column + 4 row, -1 for none.
    int PlaceAt(int px, int py) const;
    // The portrait picture (0..12, BHero n) for a template's formation portrait id; -1 draws nothing.
    static int PortraitPicture(int portraitId);
    static bool TakesPart(const CPerson* p);

    CMaterial material;
    CUI_Button dialog;
    std::array<CUI_Button, kPictures> pictures;
    CFontTexture title;
    std::array<std::array<int, kRows>, kColumns> grid; // grid[column][row]
    int inHand = -1;
    int sourceColumn = -1, sourceRow = -1;
    bool cancelled = false;
    CPerson* personToPlace = nullptr;
    bool placing = false;

private:
    void DropOrPick(int place);
};

extern CUI_FormationMenu g_FormationMenu;
