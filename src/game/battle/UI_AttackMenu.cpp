/*
 * Builds and runs a hero's battle command menu. Build fills a tree under root, where top entries
 * are commands or groups and groups hold entries. The entries come from the hero's moves,
 * shooting, ammunition, spells and items, and each is set usable, marked or disabled with a reason
 * text. Update turns the mouse, hotkeys and arrows into a selected top entry plus an optional
 * sub-entry, and sets confirmed for one pass when a usable entry is chosen. The queries read the
 * selection or search the tree by command, and Render draws the top column with the open group's
 * column beside it.
 */
#include "game/battle/UI_AttackMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleInfoPanel.h"
#include "game/core/GameState.h"
#include "game/core/KeyBindings.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_Items.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_InGameOptions.h"
#include "platform/Text.h"

#include <algorithm>
#include <cwctype>

// The single menu that Build, Update and Render run on, and that the battle's Reset clears.
CUI_AttackMenu g_AttackMenu;

namespace {

// Key codes the menu reads (the game's scan-code numbering).
constexpr uint8_t kAtkKeyEscape = 0x01;
constexpr uint8_t kAtkKeyReturn = 0x1C;
constexpr uint8_t kAtkKeySpace = 0x39;
constexpr uint8_t kAtkKeyUp = 0xC8;
constexpr uint8_t kAtkKeyDown = 0xD0;
constexpr uint8_t kAtkKeyLeft = 0xCB;
constexpr uint8_t kAtkKeyRight = 0xCD;

// Entry text colours by state.
constexpr uint32_t kAtkEntryColors[3] = {0xFFDDDD88u, 0xFFFF4400u, 0xFFFFFF44u};

// Game texts of the reasons an entry cannot be taken.
constexpr int kAtkTextNoPoints = 542;
constexpr int kAtkTextNoMana = 543;
constexpr int kAtkTextNotFront = 541;
constexpr int kAtkTextNoWeapon = 540;
constexpr int kAtkTextNoAmmo = 587;
constexpr int kAtkTextActiveAmmo = 502;
constexpr int kAtkTextNoTarget = 544;
constexpr int kAtkTextFullHits = 545;
constexpr int kAtkTextFullMana = 546;
constexpr int kAtkTextSpellLock = 547;
constexpr int kAtkTextSummonActive = 588;

// Templates of battles in which nobody attacks (the arena-bound encounters of the story).
constexpr int32_t kAtkNoAttackTemplates[] = {24, 126, 622, 623, 624, 625, 626, 627, 628, 647, 649};

// True only while the key is in the went-down state.
bool AtkWentDown(uint8_t key) {
    return g_KeyState[key] == KEY_WENT_DOWN;
}

bool AtkIsSummoning(uint32_t type) {
    // The types AddMagic checks against an already active summoning.
    return (type >= 285 && type <= 288) || type == 295 || (type >= 336 && type <= 339);
}

// "name" of an item type used as a format with a count.
std::wstring AtkCountedName(uint32_t type, int count) {
    return plat::Format(ItemDef(type).name, count);
}

// The shown text of a name: every "_" taken out.
std::wstring AtkShownText(const std::wstring& name) {
    std::wstring out;
    // Takes out every '_' anywhere in the name, so "De_fend" shows as "Defend" while Hotkey still
    // finds the letter after the mark.
    for (wchar_t c : name)
        if (c != L'_') out += c;
    return out;
}

void AtkAddPrototype(SAttackMenuItem& parent, int32_t type) {
    // The empty name makes AddChild take the prototype's alternate name. A null prototype adds
    // nothing.
    parent.AddChild(L"", CataloguePrototype(static_cast<uint32_t>(type)));
}

} // namespace

// ---- entries -----------------------------------------------------------------------------------------

SAttackMenuItem* SAttackMenuItem::AddChild(const std::wstring& childName, CItem* backing) {
    // A null backing adds nothing and returns null, which the callers test before using the entry.
    if (!backing) return nullptr;
    auto child = std::make_unique<SAttackMenuItem>();
    child->name = childName.empty() ? backing->GetAltName() : childName;
    // Only item types below 700 carry a command number; every other type gets 0.
    child->command = backing->type < 700 ? static_cast<int32_t>(backing->type) : 0;
    // Each entry starts usable. The builders' tests can only lower that state afterwards.
    child->state = kEntryUsable;
    child->item = backing;
    child->text = std::make_unique<CFontTexture>();
    if (g_hFont20)
        child->text->CreateTextureFor2DText(AtkShownText(child->name), g_hFont20.get(), 0xFFFF, 0xF000);
    children.push_back(std::move(child));
    return children.back().get();
}

wchar_t SAttackMenuItem::Hotkey() const {
    // The letter after the first '_' is the hotkey. Without a mark, or with the mark as the last
    // character, the first letter is used. For example, "De_fend" gives 'f', and both "Flee" and
    // "Flee_" give 'F'.
    if (name.empty()) return 0;
    const size_t mark = name.find(L'_');
    if (mark != std::wstring::npos && mark + 1 < name.size()) return name[mark + 1];
    return name[0];
}

bool MatchesHotkey(const std::wstring& entryName, const std::wstring& keyName) {
    // Reuses Hotkey through a throwaway entry. A match needs a one-character key name and ignores
    // case, so 'f' and 'F' agree.
    SAttackMenuItem probe;
    probe.name = entryName;
    const wchar_t key = probe.Hotkey();
    if (key == 0 || keyName.size() != 1) return false;
    return std::towlower(static_cast<wint_t>(key)) == std::towlower(static_cast<wint_t>(keyName[0]));
}

// ---- battle icons ------------------------------------------------------------------------------------

HRESULT CBattleIcons::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"BattleIcons.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file BattleIcons.gui!", hr, __FILE__, __LINE__);
        return hr;
    }
    button.CreateFromScript(script, L"BItem", L"", L"");
    SetupUIMaterialFromScript(material, script);
    button.x += 100.0f;
    return 0;
}

void CBattleIcons::SetIcon(int n) {
    // The icons sit side by side in a strip 48 wide each. Icon n spans 48n to 48n+48 across and 1
    // to 49 down, so n=2 covers 96 to 144.
    const float left = 48.0f * static_cast<float>(n);
    button.SetStateRect(-1, left, 1.0f, left + 48.0f, 49.0f);
}

void CBattleIcons::Draw(int n, float left, float top, float right, float bottom) {
    // -1 means no icon and draws nothing.
    if (n == -1) return;
    BeginUIPictures(material);
    SetIcon(n);
    if (g_pDevice) g_pDevice->SetRenderState(plat::gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    button.RenderInRect(UITexture(material), left, top, right, bottom, 0xFFFFFFFFu);
    EndUIPictures();
}

// ---- loading and building ------------------------------------------------------------------------

HRESULT CUI_AttackMenu::Load(float px, float py) {
    icons.Load();
    CGuiScript script;
    const HRESULT hr = script.Open(L"MenuButton.gui");
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file MenuButton.gui!", hr, __FILE__, __LINE__);
        return hr;
    }
    pressedLook.CreateFromScript(script, L"PressedButton", L"", L"");
    releasedLook.CreateFromScript(script, L"ReleasedButton", L"", L"");
    SetupUIMaterialFromScript(material, script);
    x = px;
    y = py;
    entryWidth = kEntryWidth;
    entryHeight = kEntryHeight;
    return 0;
}

void CUI_AttackMenu::Clear() {
    // Selects the first top entry with no sub-entry, closes the group, clears the confirmation and
    // frees every entry.
    extraCounter = 0;
    subMenuOpen = false;
    selected = 0;
    selectedSub = -1;
    confirmed = false;
    root.children.clear();
}

// Entries keep raw item pointers. This nulls each one that points at the item that is going away,
// searching the two levels Build makes, so the queries and DrawEntry stop reaching it.
void CUI_AttackMenu::ForgetItem(const CItem* gone) {
    if (!gone) return;
    for (const auto& top : root.children) {
        if (top->item == gone) top->item = nullptr;
        for (const auto& sub : top->children)
            if (sub->item == gone) sub->item = nullptr;
    }
}

// One person of a listed template anywhere in the battle, on either side, removes the melee,
// shooting and magic groups.
bool CUI_AttackMenu::AllowsAttacks() const {
    for (const CPerson* p : g_Battle.battlePersons) {
        if (!p) continue;
        for (int32_t t : kAtkNoAttackTemplates)
            if (p->templateIndex == t) return false;
    }
    return true;
}

void CUI_AttackMenu::ApplyCostTest(SAttackMenuItem& entry, const CPerson& hero) {
    // Can only lower an entry to disabled, never raise it. The reason text replaces any earlier
    // one.
    if (hero.stats.actionPoints < hero.ActionPointCost(entry.item)) {
        entry.state = kEntryDisabled;
        entry.description = GameText(kAtkTextNoPoints);
    }
}

// Top entries appear, and are searched for hotkeys, in the order they are added: attacks or
// shooting with ammunition, magic, items, formation, defend, then flee.
void CUI_AttackMenu::Build(CPerson* hero) {
    Clear();
    if (!hero) return;
    // Run-away-only battles offer just defend and flee, with none of the tests below.
    if (g_Battle.runawayOnly) {
        AtkAddPrototype(root, kCmdDefend);
        AtkAddPrototype(root, kCmdFlee);
        return;
    }
    if (AllowsAttacks()) {
        AddMeleeAttacks(hero);
        AddRangedAttacks(hero);
        AddMagic(hero);
    }
    AddItems(hero);
    // Formation is the only plain command that gets the action-point test.
    if (SAttackMenuItem* formation = root.AddChild(L"", CataloguePrototype(kCmdFormation)))
        ApplyCostTest(*formation, *hero);
    AtkAddPrototype(root, kCmdDefend);
    // A no-escape battle has no flee entry.
    if (!g_Battle.noEscape) AtkAddPrototype(root, kCmdFlee);
}

void CUI_AttackMenu::AddMeleeAttacks(CPerson* hero) {
    // Melee and shooting exclude each other: a hero that can shoot gets only the groups from
    // AddRangedAttacks.
    if (!hero || hero->CanShoot()) return;
    std::vector<int32_t> ids;
    // Persons with appearState 2, or with an objectId above 2 other than 753, take their attacks
    // from their animation set. Everyone else gets them from professions and level.
    const bool ownMoves = hero->appearState == 2 || (hero->objectId > 2 && hero->objectId != 753);
    if (ownMoves) {
        // A set often holds several weighted moves of one key; the menu offers each key once.
        for (const SCombatMove& move : hero->animSet.moves)
            if (move.weight > 0 && std::find(ids.begin(), ids.end(), move.key) == ids.end())
                ids.push_back(move.key);
    } else if (hero->ProfessionLevel(1) != 0 || hero->ProfessionLevel(4) != 0 ||
               hero->ProfessionLevel(3) != 0) {
        ids.push_back(500);
        const int level = hero->Level();
        // Each pair adds its attack once the level is above the first number. A level 6 hero
        // therefore gets 500, 509, 501 and 508.
        constexpr std::pair<int, int32_t> kLevelAttacks[] = {{1, 509}, {3, 501},  {5, 508},  {7, 511},
                                                             {9, 503}, {11, 502}, {13, 510}, {15, 513}};
        for (const auto& [above, id] : kLevelAttacks)
            if (level > above) ids.push_back(id);
        if (hero->objectId == 0 && g_GlobalFlags.GetInt(L"divine", L"attack") != 0) ids.push_back(512);
    }
    // With no attack id, no attack group is added.
    if (ids.empty()) return;
    SAttackMenuItem* group = root.AddChild(L"", CataloguePrototype(kCmdGroupAttacks));
    if (!group) return;
    for (int32_t id : ids) {
        SAttackMenuItem* e = group->AddChild(L"", CataloguePrototype(static_cast<uint32_t>(id)));
        if (!e) continue;
        // 512 is tested against its own mana cost and skips the front-row and weapon tests.
        if (id == 512) {
            if (hero->stats.mana < ItemDef(512).manaCost) {
                e->description = GameText(kAtkTextNoMana);
                e->state = kEntryDisabled;
            } else {
                ApplyCostTest(*e, *hero);
            }
        } else if (hero->formationRow != 0) {
            e->description = GameText(kAtkTextNotFront);
            e->state = kEntryDisabled;
        } else if (hero->appearState != 2 && !hero->equipment[kMainHandSlot]) {
            e->description = GameText(kAtkTextNoWeapon);
            e->state = kEntryDisabled;
        } else {
            ApplyCostTest(*e, *hero);
        }
    }
}

void CUI_AttackMenu::AddRangedAttacks(CPerson* hero) {
    if (!hero || !hero->CanShoot()) return;
    if (SAttackMenuItem* group = root.AddChild(L"", CataloguePrototype(kCmdGroupShooting))) {
        const int ammo = hero->GetAmmoCount();
        // Entry id needs id-503 rounds: 504 needs 1, 505 needs 2 and 506 needs 3. The ammunition
        // reason is added after a cost reason instead of replacing it.
        for (int32_t id = 504; id <= 506; ++id) {
            SAttackMenuItem* e = group->AddChild(L"", CataloguePrototype(static_cast<uint32_t>(id)));
            if (!e) continue;
            ApplyCostTest(*e, *hero);
            if (ammo < id - 503) {
                e->description = e->description.empty() ? GameText(kAtkTextNoAmmo)
                                                        : e->description + L", " + GameText(kAtkTextNoAmmo);
                e->state = kEntryDisabled;
            }
        }
    }
    SAttackMenuItem* ammoGroup = nullptr;
    // The ammunition group is created at the first type the hero holds, so a hero holding none
    // gets no empty group.
    for (uint32_t type = 588; type <= 596; ++type) {
        const int count = hero->inventory.CountOfType(type);
        if (count <= 0) continue;
        if (!ammoGroup) ammoGroup = root.AddChild(L"", CataloguePrototype(kCmdGroupAmmo));
        // If the group cannot be made, no further type is tried.
        if (!ammoGroup) return;
        SAttackMenuItem* e = ammoGroup->AddChild(AtkCountedName(type, count), hero->inventory.FindType(type));
        if (!e) continue;
        ApplyCostTest(*e, *hero);
        // The ammunition type in use is marked, which replaces any state and reason the cost test
        // set just above.
        if (static_cast<int32_t>(type) == hero->GetAmmoType()) {
            e->state = kEntryMarked;
            e->description = GameText(kAtkTextActiveAmmo);
        }
    }
}

void CUI_AttackMenu::AddMagic(CPerson* hero) {
    if (!hero || hero->ProfessionLevel(0) == 0) return;
    // Consumables are listed in this order, not by type number.
    constexpr uint32_t kConsumables[] = {440, 442, 441, 443};
    std::vector<uint32_t> held;
    for (uint32_t type : kConsumables)
        if (hero->inventory.CountOfType(type) > 0) held.push_back(type);
    std::vector<CItem*> crystals;
    hero->GetSocketedCrystals(-1, crystals);
    // The magic group appears only when the hero holds one of these consumables or has a socketed
    // crystal.
    if (held.empty() && crystals.empty()) return;
    SAttackMenuItem* group = root.AddChild(L"", CataloguePrototype(kCmdGroupMagic));
    if (!group) return;
    // The tests every spell shares; true when one failed.
    const auto spellTests = [&](SAttackMenuItem& e) {
        const bool costFailed = hero->stats.actionPoints < hero->ActionPointCost(e.item);
        if (costFailed) e.description = GameText(kAtkTextNoPoints);
        const bool manaFailed = hero->stats.mana < hero->ActionRange(e.item);
        if (manaFailed) e.description = GameText(kAtkTextNoMana);
        // Each failing test overwrites the description, so when several fail the last reason
        // shows. A locked hero shows the lock text even when it also lacks points.
        const bool locked = hero->stats.skills.timers[1] != 0;
        if (locked) e.description = GameText(kAtkTextSpellLock);
        return costFailed || manaFailed || locked;
    };
    for (uint32_t type : held) {
        SAttackMenuItem* e = group->AddChild(AtkCountedName(type, hero->inventory.CountOfType(type)),
                                             hero->inventory.FindType(type));
        if (!e) continue;
        e->state = spellTests(*e) ? kEntryDisabled : kEntryUsable;
    }
    for (CItem* crystal : crystals) {
        SAttackMenuItem* e = group->AddChild(crystal ? crystal->GetName() : L"", crystal);
        if (!e) continue;
        // BuildTargetList fills g_Battle.targets for this crystal, and the state chosen below
        // reads that list, so the call has to come first.
        g_Battle.BuildTargetList(crystal, hero);
        bool failed = spellTests(*e);
        if (AtkIsSummoning(crystal->type) &&
            g_Battle.IsSummonActive(static_cast<int32_t>(crystal->type), false)) {
            e->description = GameText(kAtkTextSummonActive);
            failed = true;
        }
        if (failed) {
            e->state = kEntryDisabled;
        } else if (g_Battle.targets.empty()) {
            e->state = kEntryMarked;
            e->description = GameText(kAtkTextNoTarget);
        } else {
            e->state = kEntryUsable;
        }
    }
}

void CUI_AttackMenu::AddItems(CPerson* hero) {
    // appearState 2 persons get no item group.
    if (!hero || hero->appearState == 2) return;
    SAttackMenuItem* group = nullptr;
    for (uint32_t type = 7; type <= 14; ++type) {
        const int count = hero->inventory.CountOfType(type);
        if (count <= 0) continue;
        if (!group) group = root.AddChild(L"", CataloguePrototype(kCmdGroupItems));
        if (!group) return;
        SAttackMenuItem* e = group->AddChild(AtkCountedName(type, count), hero->inventory.FindType(type));
        if (!e) continue;
        ApplyCostTest(*e, *hero);
        // Types 7 to 10 are tested against hits and types 11 and up against mana. A hero already
        // full gets the entry marked, replacing any cost result.
        if (type <= 10 && hero->stats.hits >= hero->stats.maxHits) {
            e->state = kEntryMarked;
            e->description = GameText(kAtkTextFullHits);
        } else if (type >= 11 && hero->stats.mana >= hero->stats.maxMana) {
            e->state = kEntryMarked;
            e->description = GameText(kAtkTextFullMana);
        }
    }
}

// ---- queries ------------------------------------------------------------------------------------------

SAttackMenuItem* CUI_AttackMenu::GetSelection() const {
    // Out-of-range selected gives null. An open group with no sub-entry selected yields the top
    // entry.
    if (selected < 0 || selected >= static_cast<int>(root.children.size())) return nullptr;
    SAttackMenuItem* top = root.children[static_cast<size_t>(selected)].get();
    if (subMenuOpen && selectedSub >= 0 && selectedSub < static_cast<int>(top->children.size()))
        return top->children[static_cast<size_t>(selectedSub)].get();
    return top;
}

int32_t CUI_AttackMenu::GetSelectedCommand() const {
    const SAttackMenuItem* e = GetSelection();
    return e ? e->command : -1;
}

CItem* CUI_AttackMenu::GetSelectedItem() const {
    const SAttackMenuItem* e = GetSelection();
    return e ? e->item : nullptr;
}

std::wstring CUI_AttackMenu::GetSelectedDescription() const {
    const SAttackMenuItem* e = GetSelection();
    return e ? e->description : std::wstring();
}

bool CUI_AttackMenu::IsSelectionDisabled() const {
    const SAttackMenuItem* e = GetSelection();
    return e && e->state > kEntryUsable;
}

bool CUI_AttackMenu::IsSelectionMarked() const {
    const SAttackMenuItem* e = GetSelection();
    return e && e->state == kEntryMarked;
}

// Searches in menu order, each top entry before its children. The first entry with the command
// wins.
SAttackMenuItem* CUI_AttackMenu::FindCommand(int32_t command) const {
    for (const auto& top : root.children) {
        if (top->command == command) return top.get();
        for (const auto& sub : top->children)
            if (sub->command == command) return sub.get();
    }
    return nullptr;
}

std::wstring CUI_AttackMenu::GetCommandName(int32_t command) const {
    const SAttackMenuItem* e = FindCommand(command);
    return e ? e->name : std::wstring();
}

std::wstring CUI_AttackMenu::GetCommandDescription(int32_t command) const {
    const SAttackMenuItem* e = FindCommand(command);
    return e ? e->description : std::wstring();
}

void CUI_AttackMenu::SetCommandDescription(int32_t command, const std::wstring& text) {
    if (SAttackMenuItem* e = FindCommand(command)) e->description = text;
}

bool CUI_AttackMenu::IsCommandDisabled(int32_t command) const {
    const SAttackMenuItem* e = FindCommand(command);
    return e && e->state > kEntryUsable;
}

bool CUI_AttackMenu::IsCommandMarked(int32_t command) const {
    const SAttackMenuItem* e = FindCommand(command);
    return e && e->state == kEntryMarked;
}

// ---- input --------------------------------------------------------------------------------------------

bool CUI_AttackMenu::HitTest(float px, float py, int& top, int& sub) const {
    // Later matches overwrite earlier ones, so a point over the open sub-column wins over the top
    // column. Sub-entry j of top entry i sits one entry width to the right, at row i+j.
    top = -1;
    sub = -1;
    const auto inside = [&](float left, float upper) {
        return px >= left && px < left + entryWidth && py >= upper && py < upper + entryHeight;
    };
    for (int i = 0; i < static_cast<int>(root.children.size()); ++i) {
        if (inside(x, y + entryHeight * static_cast<float>(i))) {
            top = i;
            sub = -1;
        }
    }
    if (subMenuOpen && selected >= 0 && selected < static_cast<int>(root.children.size())) {
        const auto& children = root.children[static_cast<size_t>(selected)]->children;
        for (int j = 0; j < static_cast<int>(children.size()); ++j) {
            if (inside(x + entryWidth, y + entryHeight * static_cast<float>(selected + j))) {
                top = selected;
                sub = j;
            }
        }
    }
    return top >= 0;
}

// Wraps both ways: with 4 entries, step -1 from 0 gives ((-1)%4+4)%4 = 3. With nothing selected,
// stepping down lands on the first entry and stepping up on the last.
void CUI_AttackMenu::MoveSelection(int step) {
    const int topCount = static_cast<int>(root.children.size());
    if (topCount == 0) return;
    if (subMenuOpen && selected >= 0 && selected < topCount) {
        const int n = static_cast<int>(root.children[static_cast<size_t>(selected)]->children.size());
        if (n == 0) return;
        if (selectedSub < 0) selectedSub = step > 0 ? -1 : 0;
        selectedSub = ((selectedSub + step) % n + n) % n;
        return;
    }
    if (selected < 0) selected = step > 0 ? -1 : 0;
    selected = ((selected + step) % topCount + topCount) % topCount;
}

void CUI_AttackMenu::Update() {
    // A window that stops the world (the in-game options, the options, load/save) takes the keys and the
    // mouse; the menu behind it waits.
    if (!active || IsWorldStoppingWindowShown()) return;
    // Both the battle frame and the interface pass ask for the menu's input; a key that went down is
    // handled once, or the arrows would move the selection two entries a frame.
    if (inputTaken && inputFrame == g_WorldFrameCounter) return;
    inputTaken = true;
    inputFrame = g_WorldFrameCounter;
    // confirmed lasts one pass: it is cleared here and only set again below.
    confirmed = false;
    int mx = 0, my = 0;
    GetMouseScreenPos(mx, my);
    bool pressReturn = false;

    const bool clicked = g_MouseReleased[0] != 0;
    // The mouse changes the selection only when it moves or clicks, so a still pointer does not
    // undo moves made by arrows or hotkeys.
    if (mx != lastMouseX || my != lastMouseY || clicked) {
        lastMouseX = mx;
        lastMouseY = my;
        int top = -1, sub = -1;
        HitTest(static_cast<float>(mx), static_cast<float>(my), top, sub);
        // A point outside every entry sets selected to -1. The sound plays only when the new
        // selection is an entry.
        if (top != selected || sub != selectedSub) {
            if (top >= 0) g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
            selected = top;
            selectedSub = sub;
        }
        if (clicked && top >= 0) {
            // The click is taken out of the mouse state so later readers of it do not handle it
            // again.
            g_MouseReleased[0] = 0;
            g_MouseWentDown[0] = 0;
            pressReturn = true;
        }
    }

    // Escape acts when it is released. Setting it back to up keeps it from being read as released
    // again.
    if ((selectedSub >= 0 || subMenuOpen) && g_KeyState[kAtkKeyEscape] == KEY_RELEASED) {
        g_KeyState[kAtkKeyEscape] = KEY_UP;
        subMenuOpen = false;
        selectedSub = -1;
    }

    const uint8_t key = GetFirstPressedKey();
    if (key != kUnboundKey) {
        const std::wstring keyName = GetKeyName(key);
        // While no sub-entry is selected, hotkeys search the top entries and skip disabled ones. A
        // match acts as Return, which opens its group or confirms it.
        if (!subMenuOpen || selectedSub < 0) {
            for (int i = 0; i < static_cast<int>(root.children.size()); ++i) {
                const SAttackMenuItem& e = *root.children[static_cast<size_t>(i)];
                if (e.state == kEntryDisabled || !MatchesHotkey(e.name, keyName)) continue;
                selected = i;
                // The key is set back to up so nothing else reads the same press.
                g_KeyState[key] = KEY_UP;
                subMenuOpen = false;
                selectedSub = -1;
                pressReturn = true;
                break;
            }
        } else if (selected >= 0 && selected < static_cast<int>(root.children.size())) {
            const auto& children = root.children[static_cast<size_t>(selected)]->children;
            const int n = static_cast<int>(children.size());
            // Inside a group the search starts after the current sub-entry and wraps. Pressing the
            // same letter again steps through entries sharing it. It only selects and does not
            // skip disabled entries.
            for (int k = 1; k <= n; ++k) {
                const int j = (selectedSub + k) % n;
                if (!MatchesHotkey(children[static_cast<size_t>(j)]->name, keyName)) continue;
                selectedSub = j;
                g_KeyState[key] = KEY_UP;
                break;
            }
        }
    }

    if (AtkWentDown(kAtkKeyUp)) {
        g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
        MoveSelection(-1);
    }
    if (AtkWentDown(kAtkKeyDown)) {
        g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
        MoveSelection(1);
    }
    if (AtkWentDown(kAtkKeySpace) || AtkWentDown(kAtkKeyReturn)) pressReturn = true;

    SAttackMenuItem* top = (selected >= 0 && selected < static_cast<int>(root.children.size()))
                               ? root.children[static_cast<size_t>(selected)].get()
                               : nullptr;
    // Return on a closed group opens it at its first sub-entry. On a plain entry or inside an open
    // group, it confirms only when the top entry is not disabled and the chosen entry is usable.
    if (pressReturn) {
        if (!top) return;
        if (top->children.empty() || subMenuOpen) {
            const SAttackMenuItem* chosen = GetSelection();
            if (top->state != kEntryDisabled && chosen && chosen->state == kEntryUsable) confirmed = true;
        } else if (top->state != kEntryDisabled) {
            subMenuOpen = true;
            selectedSub = 0;
            g_Audio.PlaySampleUnpositioned(kSoundMenuPress, false);
        }
        // Left and Right are not read in a pass where Return acted.
        return;
    }
    if (AtkWentDown(kAtkKeyRight) && top && !top->children.empty() && top->state != kEntryDisabled) {
        g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
        subMenuOpen = true;
        selectedSub = 0;
    }
    if (AtkWentDown(kAtkKeyLeft) && subMenuOpen) {
        g_Audio.PlaySampleUnpositioned(kSoundMenuSelect, false);
        subMenuOpen = false;
        selectedSub = -1;
    }
}

// ---- drawing ------------------------------------------------------------------------------------------

void CUI_AttackMenu::DrawEntry(const SAttackMenuItem& entry, CUI_Button& look, float left, float top) {
    BeginUIPictures(material);
    look.RenderInRect(UITexture(material), left, top, left + entryWidth, top + entryHeight, 0xFFFFFFFFu);
    EndUIPictures();
    // The text starts to the right of the 32-wide icon box. Its colour comes from the state,
    // clamped to the three colours.
    if (entry.text && entry.text->texture)
        entry.text->Draw2D(left + 36.0f + 4.0f, top + 9.0f, kTextAtTopLeft,
                           kAtkEntryColors[std::clamp(entry.state, 0, 2)]);
    // Only entries backed by an item of type below 700 draw an icon.
    if (entry.item && entry.item->type < 700) {
        const SItemDef& def = ItemDef(entry.item->type);
        g_StatIcons.DrawIcon(def.iconColumn, def.iconRow, left + 2.0f, top + 2.0f, left + 34.0f, top + 34.0f);
    }
}

void CUI_AttackMenu::Render() {
    // While the flee question is up, nothing is drawn, not even the info panel. Otherwise the info
    // panel draws even when the menu is inactive.
    if (g_Battle.state == BATTLE_ASKFLEE) return;
    g_BattleInfoPanel.Render();
    if (!active) return;
    const int topCount = static_cast<int>(root.children.size());
    const bool showSub = subMenuOpen && selected >= 0 && selected < topCount;
    // Every entry is first drawn released. The selected top entry and sub-entry are then drawn
    // again, pressed, over them.
    for (int i = 0; i < topCount; ++i)
        DrawEntry(*root.children[static_cast<size_t>(i)], releasedLook, x,
                  y + entryHeight * static_cast<float>(i));
    if (showSub) {
        const auto& children = root.children[static_cast<size_t>(selected)]->children;
        for (int j = 0; j < static_cast<int>(children.size()); ++j)
            DrawEntry(*children[static_cast<size_t>(j)], releasedLook, x + entryWidth,
                      y + entryHeight * static_cast<float>(selected + j));
    }
    if (selected >= 0 && selected < topCount) {
        DrawEntry(*root.children[static_cast<size_t>(selected)], pressedLook, x,
                  y + entryHeight * static_cast<float>(selected));
        const auto& children = root.children[static_cast<size_t>(selected)]->children;
        if (showSub && selectedSub >= 0 && selectedSub < static_cast<int>(children.size()))
            DrawEntry(*children[static_cast<size_t>(selectedSub)], pressedLook, x + entryWidth,
                      y + entryHeight * static_cast<float>(selected + selectedSub));
    }
}
