#include "DemoBattleUi.h"

#include "game/persons/GameTables.h"
#include "platform/Fs.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

struct SDemoCommand {
    int type;
    const wchar_t* name;        // the info panel's title
    const wchar_t* menuName;    // the command menu's entry; "_" marks its hotkey
    const wchar_t* description; // a format: the values the info panel passes for the command
    int16_t actionCost;
    int16_t manaCost;
};

// The demo offers what a fighter of the first levels sees: the groups, formation, defence, flight and
// the first attacks.
constexpr SDemoCommand kDemoCommands[] = {
    {483, L"Formation", L"_Formation", L"Change your place in the formation.", 2, 0},
    {484, L"Ammunition", L"A_mmunition", L"Choose the ammunition to shoot.", 0, 0},
    {485, L"Flee", L"F_lee", L"Try to leave the battle.", 0, 0},
    {486, L"Defend", L"_Defend", L"Damage taken is cut by %d%% until your next turn; %d action points back.",
     0, 0},
    {487, L"Items", L"_Items", L"Use a potion from your pack.", 0, 0},
    {488, L"Attacks", L"_Attacks", L"Strike an enemy in reach.", 0, 0},
    {489, L"Shooting", L"_Shooting", L"Shoot at an enemy.", 0, 0},
    {490, L"Magic", L"_Magic", L"Cast a spell.", 0, 0},
    {500, L"Strike", L"_Strike", L"A plain blow with your weapon.", 3, 0},
    {501, L"Heavy blow", L"_Heavy blow", L"A slow blow with all your weight behind it.", 4, 0},
    {502, L"Whirl", L"_Whirl", L"A sweeping blow.", 5, 0},
    {503, L"Thrust", L"_Thrust", L"A quick thrust at a gap in the armour.", 4, 0},
    {504, L"Shot", L"S_hot", L"One arrow.", 3, 0},
    {505, L"Double shot", L"D_ouble shot", L"Two arrows at once.", 5, 0},
    {506, L"Triple shot", L"T_riple shot", L"Three arrows at once.", 7, 0},
    {508, L"Stunning blow", L"St_unning blow", L"%d%% chance to stun for %d turns.", 4, 0},
    {509, L"Quick strike", L"_Quick strike", L"%d%% chance to strike twice (%d).", 3, 0},
    {510, L"Taunting blow", L"Ta_unting blow", L"The enemy is shaken for %d turns.", 4, 0},
    {511, L"Taunt", L"Tau_nt", L"Draw the enemies' attacks for a while.", 2, 0},
    {512, L"Divine strike", L"Di_vine strike", L"The blessing of the old gods guides your hand.", 5, 20},
    {513, L"Finishing blow", L"Fi_nishing blow", L"A blow for an enemy who can barely stand.", 6, 0},
};

} // namespace

void WriteDemoBattleUi(const std::filesystem::path& folder) {
    const std::wstring path = plat::fs::FromNative((folder / "all_items.items").string());
    if (!LoadItemTypes(path))
        throw std::runtime_error("cannot read " + (folder / "all_items.items").string());
    for (const SDemoCommand& c : kDemoCommands) {
        SItemDef& d = g_ItemDefs[static_cast<size_t>(c.type)];
        d.name = c.name;
        d.altName = c.menuName;
        d.menuText = c.menuName;
        d.description = c.description;
        d.actionCost = c.actionCost;
        d.manaCost = c.manaCost;
    }
    if (!SaveItemTypes(path))
        throw std::runtime_error("cannot write " + (folder / "all_items.items").string());
}
