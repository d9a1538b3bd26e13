#include "DemoBattleUi.h"

#include "game/persons/AnimSet.h"
#include "game/persons/GameTables.h"
#include "game/persons/PersonTemplates.h"
#include "platform/Binary.h"
#include "platform/Fs.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

struct SDemoCommand {
    int type;
    const wchar_t* name;        // the info panel's title
    const wchar_t* menuName;    // the command menu's entry; "_" marks its hotkey
    const wchar_t* description; // a format: the values the info panel passes for the command
    int16_t actionCost;
    int16_t manaCost;
};

// Whom a command may be aimed at: the other side (attacks) or the own side (formation, flight, defence,
// taunt: they act on the hero himself, yet the battle asks for somebody to aim at).
constexpr int32_t kDemoAimAtOtherSide = 1 << 0;
constexpr int32_t kDemoAimAtOwnSide = 1 << 1;
// The attacks are weapon moves: the hero picks the enemy to strike.
constexpr uint8_t kDemoWeaponMove = 34;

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
    {500, L"Strike", L"_Strike", L"A plain blow with your weapon.", 1, 0},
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
        if (c.type >= 500) {
            d.category = kDemoWeaponMove;
            d.weaponClass = c.type >= 504 && c.type <= 506 ? 1 : 0;
            d.targetFlags = c.type == 511 ? kDemoAimAtOwnSide : kDemoAimAtOtherSide;
            d.actionDelay = 0.5f;
        } else if (c.type == 483 || c.type == 485 || c.type == 486) {
            d.targetFlags = kDemoAimAtOwnSide;
            d.actionDelay = 0.5f;
        }
    }
    if (!SaveItemTypes(path))
        throw std::runtime_error("cannot write " + (folder / "all_items.items").string());
}

void WriteDemoBattleFighters(const std::filesystem::path& folder) {
    const std::wstring path = plat::fs::FromNative((folder / "all_persons.persons").string());
    if (!LoadPersonTemplates(path))
        throw std::runtime_error("cannot read " + (folder / "all_persons.persons").string());
    // The tannery's bandits are a first fight: little stamina (12 hit points at the usual difficulty), so
    // one strike of the hero's short sword fells one. Their defences stay at the template's plain
    // 100: blows are divided by the defence, so a small one would multiply every blow past what the
    // command menu shows.
    SPersonDef& bandit = g_PersonDefs[4];
    bandit.attribute[3] = 1;
    if (!SavePersonTemplates(path))
        throw std::runtime_error("cannot write " + (folder / "all_persons.persons").string());

    // Every demo person wears the figure: its animation set gains the plain strike (the hero's and the
    // bandits' one combat move), the blow taken, the fall and the cheer after a won battle. The figure's
    // walk, its arms swinging, serves as the strike; a blow taken and the fall hold the standing pose for
    // a moment.
    const stdfs::path animPath = folder / "1Persons" / "demo" / "figure.obj_model_anim";
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(plat::fs::FromNative(animPath.string()), bytes))
        throw std::runtime_error("cannot read " + animPath.string());
    CAnimSet set;
    plat::BinaryReader reader(bytes);
    set.Serialize(reader);
    const auto slot = [&set](int type, const wchar_t* file, int frames, float frameTime) {
        SAnimSlot& s = set.slots[static_cast<size_t>(type)];
        s.sequenceFile = file;
        s.firstFrame = 0;
        s.endFrame = frames;
        s.frameTime = frameTime;
        s.holdFrame = -1;
        s.reach = 1.0f;
    };
    slot(kAnimAttack1, L"walk.anim", 16, 0.04f);
    slot(kAnimDamage1, L"stand.anim", 2, 0.2f);
    slot(kAnimDead, L"stand.anim", 2, 0.4f);
    slot(kAnimVictory, L"victory.anim", 8, 0.08f);
    SCombatMove strike;
    strike.key = 500;
    strike.weight = 100;
    strike.animation = kAnimAttack1;
    strike.hitFrame[0] = 8;
    // A full swing: six times the weapon's damage, so one strike of the short sword (12 to 30) fells a
    // bandit. The command menu shows the range with the move's share applied, so what it shows is what
    // the strike deals against no armour.
    strike.damagePercent[0] = 600;
    strike.sound = L"Sword_Swing";
    set.moves = {strike};
    if (!Succeeded(set.SaveFile(plat::fs::FromNative(animPath.string()))))
        throw std::runtime_error("cannot write " + animPath.string());
}
