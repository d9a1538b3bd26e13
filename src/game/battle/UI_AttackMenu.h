// The battle's command menu: a vertical list of commands with one level of sub-menus, built anew for
// each hero at the start of its turn from its weapons, spells, potions, ammunition and situation. Every
// entry is backed by an item: one of the hero's own or a command prototype of the item catalogue (the
// virtual item types 483..513: formation, flee, defend, the groups and the attacks).
//
// The menu is not a window of the window stack: the battle calls Update once a battle frame and the
// window pass calls Render. It also owns the battle icon sheet.
#pragma once

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/Material.h"
#include "game/ui/UI_Button.h"
#include "platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CItem;
class CPerson;

// Command ids (item types of the catalogue's command prototypes).
inline constexpr int32_t kCmdFormation = 483;
inline constexpr int32_t kCmdGroupAmmo = 484;
inline constexpr int32_t kCmdFlee = 485;
inline constexpr int32_t kCmdDefend = 486;
inline constexpr int32_t kCmdGroupItems = 487;
inline constexpr int32_t kCmdGroupAttacks = 488;
inline constexpr int32_t kCmdGroupShooting = 489;
inline constexpr int32_t kCmdGroupMagic = 490;

// Entry states: only a usable entry can be taken.
inline constexpr int32_t kEntryUsable = 0, kEntryDisabled = 1, kEntryMarked = 2;

struct SAttackMenuItem {
    std::wstring name;        // shown text; "_" marks the next letter as the hotkey and is not shown
    std::wstring description; // why the entry is disabled or marked, or empty
    int32_t command = 0;      // backing item's type (0 for 700 and above)
    int32_t state = kEntryUsable;
    CItem* item = nullptr; // not owned
    std::unique_ptr<CFontTexture> text;
    std::vector<std::unique_ptr<SAttackMenuItem>> children;

    // Appends a child backed by the item and returns it; nothing (null) without an item. An empty name
    // takes the item's second name.
    SAttackMenuItem* AddChild(const std::wstring& name, CItem* item);
    // The letter after the first "_" (when it is not the last character), else the first letter; 0 for
    // an empty name.
    wchar_t Hotkey() const;
};

// True when the key name is the entry's hotkey, ignoring case. An empty name never matches.
bool MatchesHotkey(const std::wstring& entryName, const std::wstring& keyName);

// The battle icon sheet: a horizontal strip of 48 x 48 icons.
class CBattleIcons {
public:
    HRESULT Load();
    void SetIcon(int n);
    // Nothing for n = -1.
    void Draw(int n, float left, float top, float right, float bottom);

    CMaterial material;
    CUI_Button button;
};

class CUI_AttackMenu {
public:
    static constexpr float kEntryWidth = 227.0f;
    static constexpr float kEntryHeight = 36.0f;

    HRESULT Load(float x, float y);
    void Build(CPerson* hero);
    void Clear();
    // An item being destroyed backs no entry any more: a taken entry without its item is refused and
    // the menu built anew.
    void ForgetItem(const CItem* item);
    void Update();
    void Render();

    // No battle person is one of the arena-bound templates whose battles allow no attacks.
    bool AllowsAttacks() const;
    void AddMeleeAttacks(CPerson* hero);
    void AddRangedAttacks(CPerson* hero);
    void AddMagic(CPerson* hero);
    void AddItems(CPerson* hero);

    // The entry under a design-space point: top index and sub index (-1 when the point is on a top
    // entry). Nothing hit gives -1 and -1 and false.
    bool HitTest(float px, float py, int& top, int& sub) const;

    // ---- what the battle asks
    bool IsCommandChosen() const { return confirmed; }
    // -1 when nothing is selected or the menu is empty.
    int32_t GetSelectedCommand() const;
    CItem* GetSelectedItem() const;
    std::wstring GetSelectedDescription() const;
    // The selected sub entry when the sub-menu is open and one is selected, else the top entry; null
    // when nothing is selected.
    SAttackMenuItem* GetSelection() const;
    bool IsSelectionDisabled() const;
    bool IsSelectionMarked() const;

    // Lookups by command id over the whole tree (top entries first, each followed by its children).
    SAttackMenuItem* FindCommand(int32_t command) const;
    std::wstring GetCommandName(int32_t command) const;
    std::wstring GetCommandDescription(int32_t command) const;
    void SetCommandDescription(int32_t command, const std::wstring& text);
    bool IsCommandDisabled(int32_t command) const;
    bool IsCommandMarked(int32_t command) const;

    bool active = false;
    CMaterial material;
    CUI_Button pressedLook, releasedLook;
    CBattleIcons icons;
    float x = 300.0f, y = 10.0f;
    float entryWidth = kEntryWidth, entryHeight = kEntryHeight;
    SAttackMenuItem root;
    int selected = 0;
    int selectedSub = -1;
    bool subMenuOpen = false;
    bool confirmed = false;
    int extraCounter = 0;
    // The mouse position the menu last looked at (design space); a move since selects the entry under it.
    int lastMouseX = -1, lastMouseY = -1;
    // The world frame whose input the menu took.
    bool inputTaken = false;
    uint32_t inputFrame = 0;

private:
    void DrawEntry(const SAttackMenuItem& entry, CUI_Button& look, float left, float top);
    void MoveSelection(int step);
    // The "cost test": action points below the item's cost disable the entry with the cost text.
    static void ApplyCostTest(SAttackMenuItem& entry, const CPerson& hero);
};

extern CUI_AttackMenu g_AttackMenu;
