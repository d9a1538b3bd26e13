/*
 * Runs the in-game HUD. Load builds a fixed array of buttons from InGameMenu.gui, each buttons[i]
 * taken by the name kButtonNames[i], and takes the cargo pictures from JournalMenu.gui. Each
 * frame, Update renumbers the party and refreshes the health and mana bars from member stats. It
 * then handles the party bar's press-and-drag, the inventory keys, the four indicator buttons and
 * the six menu buttons, whose clicks it records in menuClicked_ for UpdateMenuActions to act on.
 * Render draws the same pieces and rebuilds its text textures only when their value or font
 * changes. In local-map camera mode both methods do only local-map work.
 */
#include "game/ui/UI_InGameMenu.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/KeyBindings.h"
#include "game/core/WorldEntry.h"
#include "game/persons/Person.h"
#include "game/persons/PersonTemplates.h"
#include "game/screens/UI_Inventory.h"
#include "game/story/Quests.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_CampMenu.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_LocalMap.h"
#include "game/ui/UI_QuestMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

CUI_InGameMenu g_InGameMenu;

// The entry order fixes each button's index: Load creates buttons[i] from entry i, so this list
// must stay in step with the k index constants, and its first six entries are the menu buttons.
const std::array<const wchar_t*, CUI_InGameMenu::kButtonCount> CUI_InGameMenu::kButtonNames = {
    L"Attack",     L"Magic",      L"Journal",    L"Kingdom",     L"Quests",      L"Camp",
    L"BHero",      L"BDeadHero",  L"BHeroes1",   L"BHeroes26",   L"BCargo",      L"BHeroLife",
    L"BHeroMana",  L"BCargoLife", L"BHeroLife1", L"BHeroMana1",  L"BHeroLife2",  L"BHeroMana2",
    L"BHeroLife3", L"BHeroMana3", L"BHeroLife4", L"BHeroMana4",  L"BHeroLife5",  L"BHeroMana5",
    L"BHeroLife6", L"BHeroMana6", L"BPHero",     L"BPCargo",     L"BPHeroes1",   L"BPHeroes2",
    L"BPHeroes3",  L"BPHeroes4",  L"BPHeroes5",  L"BPHeroes6",   L"BClock",      L"BMap",
    L"BCompas",    L"BMoon",      L"BSun",       L"BNewStatsUp", L"BNewQuestUp", L"BNewLocationUp",
    L"BNewHintUp", L"BLowFood",   L"BGUI0",      L"BGUI1",       L"BGUI2",
};

// Maps bar number n to a button index. UpdateBars uses bars 0 and 1 for the first party member,
// bars 2n+1 and 2n+2 for member n from 1 to 6, and resets bar 2 to empty.
const std::array<int, CUI_InGameMenu::kBarCount> kInGameMenuBars = {
    CUI_InGameMenu::kBHeroLife,  CUI_InGameMenu::kBHeroMana,  CUI_InGameMenu::kBCargoLife,
    CUI_InGameMenu::kBHeroLife1, CUI_InGameMenu::kBHeroMana1, CUI_InGameMenu::kBHeroLife2,
    CUI_InGameMenu::kBHeroMana2, CUI_InGameMenu::kBHeroLife3, CUI_InGameMenu::kBHeroMana3,
    CUI_InGameMenu::kBHeroLife4, CUI_InGameMenu::kBHeroMana4, CUI_InGameMenu::kBHeroLife5,
    CUI_InGameMenu::kBHeroMana5, CUI_InGameMenu::kBHeroLife6, CUI_InGameMenu::kBHeroMana6,
};

namespace {

// The game texts of the six menu buttons' labels, in button order.
constexpr std::array<int, CUI_InGameMenu::kMenuButtons> kHudLabelTexts = {30, 34, 32, 33, 29, 35};
// The scene in which the new-location indicator stays dark.
constexpr const wchar_t* kHudPrisonScene = L"interier01 vazenie";
constexpr uint32_t kHudWhite = 0xFFFFFFFFu;
// The low-food icon's box at each of the first seven portraits.
constexpr std::array<SRectF, 7> kHudLowFoodBoxes = {{
    {20, 630, 52, 662},
    {260, 690, 284, 714},
    {350, 690, 374, 714},
    {436, 690, 460, 714},
    {525, 690, 549, 714},
    {612, 690, 636, 714},
    {696, 690, 720, 714},
}};

// The party in order: the member of slot 0, then slot 1 and so on.
std::vector<CPerson*> HudPartyMembers() {
    std::vector<CPerson*> party;
    // Empty slots are skipped, so later members move up and a result index is not always the
    // member's slot number.
    for (int slot = 0; slot < CUI_InGameMenu::kPartySlots; ++slot)
        if (CPerson* p = FindPartyMemberBySlot(slot)) party.push_back(p);
    return party;
}

bool HudBattleRunning() {
    // States 2 through 18 inclusive count as a battle here; OpenInventory and OpenStatistics test
    // the same range inline.
    return g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18;
}

bool HudInPrisonScene() {
    // The scene name is compared without regard to case.
    return plat::EqualsNoCase(g_pWorldEntry->currentScene, kHudPrisonScene);
}

} // namespace

CUI_InGameMenu::CUI_InGameMenu() = default;

// ---- loading ---------------------------------------------------------------------------------------

HRESULT CUI_InGameMenu::Load() {
    CGuiScript script;
    const HRESULT hr = script.Open(L"InGameMenu.gui");
    // On failure the menu stays unloaded, so Update and Render return at once and IsMouseOverHud
    // reports false.
    if (Failed(hr)) {
        g_Html.Error(L"Cannot open object script file InGameMenu.gui!", hr, "UI_InGameMenu", __LINE__);
        return hr;
    }
    for (int i = 0; i < kButtonCount; ++i) {
        // The menu buttons and the indicators sound; the pictures are silent.
        const bool sounding = i < kMenuButtons || (i >= kBNewStatsUp && i <= kBNewHintUp);
        buttons[size_t(i)].CreateFromScript(script, kButtonNames[size_t(i)],
                                            sounding ? kSoundMenuSelect : L"",
                                            sounding ? kSoundMenuPress : L"");
    }
    buttons[kBMap].keepCursor = true;
    buttons[kBCompas].keepCursor = true;
    // Each bar's idle rectangle is stored as its full length. SetBar always scales from this
    // stored rectangle, so repeated updates do not shrink an already shortened bar.
    for (int n = 0; n < kBarCount; ++n) {
        const SRectF r = buttons[size_t(kInGameMenuBars[size_t(n)])].GetStateRect(kButtonIdle);
        barRects[size_t(n)] = r;
        barKnown[size_t(n)] = true;
    }
    SetupUIMaterialFromScript(material, script);
    MakeLabels();
    CGuiScript journal;
    // JournalMenu.gui is optional. If it cannot be opened, cargoMaterial is left as it is, and
    // Render draws a cargo picture only when UITexture(cargoMaterial) yields a texture.
    if (Succeeded(journal.Open(L"JournalMenu.gui"))) {
        SetupUIMaterialFromScript(cargoMaterial, journal);
        const wchar_t* names[3] = {L"BEmptyCar", L"BHalfCar", L"BFullCar"};
        for (size_t i = 0; i < 3; ++i)
            cargoPictures[i].CreateFromScript(journal, names[i], L"", L"");
    }
    // An hour of -1 and an unbuilt gold text force Render to build both textures on its first
    // frame.
    clockHour = -1;
    goldBuilt = false;
    compassMesh = g_CompassMesh;
    loaded = true;
    UpdateBars();
    return 0;
}

// ---- bars ------------------------------------------------------------------------------------------

void CUI_InGameMenu::SetBar(int n, int32_t value, int32_t maximum) {
    // Bar numbers out of range, or with no recorded rectangle, are ignored.
    if (n < 0 || n >= kBarCount || !barKnown[size_t(n)]) return;
    const SRectF& r = barRects[size_t(n)];
    value = std::max(value, 0);
    // A maximum of 0 (a person without mana) shows an empty bar.
    const float fraction =
        maximum > 0 ? static_cast<float>(std::min(value, maximum)) / static_cast<float>(maximum) : 0.0f;
    buttons[size_t(kInGameMenuBars[size_t(n)])].SetStateRect(
        -1, r.left, r.top, r.left + fraction * (r.right - r.left), r.bottom);
}

void CUI_InGameMenu::UpdateBars() {
    // Every bar is first emptied, at 0 of 100, so a bar whose member has left does not keep its
    // old length.
    for (int n = 0; n < kBarCount; ++n)
        SetBar(n, 0, 100);
    const std::vector<CPerson*> party = HudPartyMembers();
    for (size_t i = 0; i < party.size() && i < 7; ++i) {
        // Member 0 uses bars 0 and 1; member i uses bars 2i+1 and 2i+2. For example, i = 2 gives
        // bars 5 and 6, which are kBHeroLife2 and kBHeroMana2.
        const int n = i == 0 ? 0 : int(2 * i + 1);
        const SPersonStats& s = party[i]->stats;
        SetBar(n, s.hits, s.maxHits);
        // A member with no hits shows an empty mana bar, whatever mana is stored.
        SetBar(n + 1, s.hits > 0 ? s.mana : 0, s.maxMana);
    }
}

// ---- notices ---------------------------------------------------------------------------------------

void CUI_InGameMenu::NotifyNewQuest() {
    g_Quests.ShowHint(L"_hint_newquest", 1);
    newQuestFlag = true;
}

void CUI_InGameMenu::NotifyMapChanged() {
    // Lights the new-location indicator without showing a hint.
    newLocationFlag = true;
}

void CUI_InGameMenu::NotifyNewPoints() {
    g_Quests.ShowHint(L"_hint_newpoints", 1);
    newPointsFlag = true;
}

void CUI_InGameMenu::NotifyNewLocation() {
    g_Quests.ShowHint(L"_hint_newlocation", 1);
    // Sets hintsFlag, which lights the hint indicator, not newLocationFlag.
    hintsFlag = true;
}

void CUI_InGameMenu::ClearIndicators() {
    // hintsFlag is not cleared here.
    newPointsFlag = newQuestFlag = newLocationFlag = false;
}

void CUI_InGameMenu::WriteIndicators(plat::BinaryWriter& ar) const {
    // Writes three bytes in a fixed order: points, quest, location. ReadIndicators reads them in
    // the same order, and hintsFlag is not saved.
    ar.U8(newPointsFlag ? 1 : 0);
    ar.U8(newQuestFlag ? 1 : 0);
    ar.U8(newLocationFlag ? 1 : 0);
}

void CUI_InGameMenu::ReadIndicators(plat::BinaryReader& ar) {
    // All three bytes are read before any flag is assigned, so a read that fails by exception
    // leaves the flags unchanged.
    const bool points = ar.U8() != 0, quest = ar.U8() != 0, location = ar.U8() != 0;
    newPointsFlag = points;
    newQuestFlag = quest;
    newLocationFlag = location;
}

// ---- the mouse test ---------------------------------------------------------------------------------

bool CUI_InGameMenu::HitTestPanels(float x, float y) {
    // Screen rectangles given as left, top, right, bottom. A point is inside when left <= x <
    // right and top <= y < bottom; for example, (500, 50) falls in the first panel.
    static constexpr float kHudPanels[5][4] = {{462, 0, 568, 105},
                                               {850, 0, 1024, 105},
                                               {0, 520, 256, 768},
                                               {256, 660, 820, 768},
                                               {820, 520, 1024, 768}};
    for (const auto& r : kHudPanels)
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) return true;
    return false;
}

bool CUI_InGameMenu::IsMouseOverHud() {
    const CUI_InGameMenu& hud = g_InGameMenu;
    if (!hud.loaded) return false;
    const auto over = [&](int b) { return hud.buttons[size_t(b)].IsMouseOver(0.0f); };
    // An indicator counts only while it is lit. The stats indicator is lit only while some member
    // has free points.
    if (hud.hintsFlag && over(kBNewHintUp)) return true;
    if (hud.newLocationFlag && over(kBNewLocationUp)) return true;
    if (hud.newQuestFlag && over(kBNewQuestUp)) return true;
    if (over(kBNewStatsUp)) {
        std::vector<CPersonRules*> rules;
        for (CPerson* p : HudPartyMembers())
            rules.push_back(p);
        if (FirstPartyMemberWithFreePoints(rules)) return true;
    }
    for (int b : {int(kBGUI0), int(kBGUI1), int(kBGUI2), int(kBCompas), int(kBClock)})
        if (over(b)) return true;
    for (int b = 0; b < kMenuButtons; ++b)
        if (over(b)) return true;
    return false;
}

// ---- window actions ----------------------------------------------------------------------------------

void CUI_InGameMenu::ToggleWindow(CUI_Window* window) {
    // A window that is null or not loaded is ignored. All other windows close before the toggle.
    if (!window || !window->loaded) return;
    CloseOtherWindows(window);
    window->Show(!window->IsVisible());
}

void CUI_InGameMenu::OpenInventory(int slot, bool byKey) {
    CPerson* member = FindPartyMemberBySlot(slot);
    if (!member || g_DialogMenu.IsVisible() || g_Camera.mode == CAM_MAP) return;
    // A mouse-opened inventory refuses while an item is on the cursor. By key it goes ahead and
    // detaches a dragged item instead.
    if (!byKey && (g_Inventory.cursorItem || g_InventoryCursorItem)) return;
    if (g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18 && !g_Inventory.trading) return;
    // By key the dragged item leaves every member's lists first (it stays on the mouse).
    const auto detachDragged = [] {
        if (!g_ItemDrag.dragging || !g_ItemDrag.item) return;
        CPerson* shown = g_Inventory.GetHero();
        for (CPerson* p : g_Party) {
            g_Inventory.SetHero(p);
            g_Inventory.DetachDragged(g_ItemDrag.item);
        }
        if (shown) g_Inventory.SetHero(shown);
    };
    // Asking again for the member already shown toggles the inventory off. By mouse it hides; by
    // key it detaches the dragged item and cancels.
    if (g_Inventory.IsVisible() && g_Inventory.GetHero() == member && !g_Inventory.trading) {
        if (!byKey) {
            g_Inventory.Hide(true);
            return;
        }
        detachDragged();
        g_Inventory.OnCancel();
        return;
    }
    // The opening sound plays only when the inventory was hidden, not when it switches from one
    // member to another.
    if (!g_Inventory.IsVisible()) g_Audio.PlaySampleUnpositioned(L"Inventory_Opened", false);
    CloseOtherWindows(nullptr);
    if (byKey) {
        // While trading, a key press clears the cursor item instead of detaching a dragged item.
        if (g_Inventory.trading)
            g_Inventory.cursorItem = nullptr;
        else
            detachDragged();
    }
    g_Inventory.SetHero(member);
    g_Inventory.Show(true);
}

void CUI_InGameMenu::OpenStatistics(int slot) {
    // Uses the same guards as a mouse-opened inventory, but closes no other windows and plays no
    // sound.
    CPerson* member = FindPartyMemberBySlot(slot);
    if (!member || g_DialogMenu.IsVisible() || g_Camera.mode == CAM_MAP) return;
    if (g_Inventory.cursorItem || g_InventoryCursorItem) return;
    if (g_pBattleStatus->state >= 2 && g_pBattleStatus->state <= 18 && !g_Inventory.trading) return;
    g_Inventory.SetHero(member);
    g_Inventory.Show(true);
    g_Inventory.statisticsPage = true;
}

void CUI_InGameMenu::OpenQuestMenu() {
    CloseOtherWindows(nullptr);
    if (g_QuestMenu.loaded) g_QuestMenu.Show(true);
}

void CUI_InGameMenu::OpenWorldMap() {
    // The map cannot be opened in the prison scene.
    if (HudInPrisonScene()) return;
    CloseOtherWindows(nullptr);
    // The current state is recorded as the return state before switching to GS_WORLD_MAP.
    SetReturnState(GetGameState());
    SetGameState(GS_WORLD_MAP);
    newLocationFlag = false;
    // Opened from here the map only shows: no travel.
    g_GlobalMap.travelPermitted = false;
}

// ---- update ------------------------------------------------------------------------------------------

void CUI_InGameMenu::UpdateIndicators(bool& stop) {
    // stop is cleared first. Nothing happens during any battle state or while any window is
    // visible.
    stop = false;
    if (g_pBattleStatus->state != 0 || CountVisibleWindowsExcept(nullptr) != 0) return;
    std::vector<CPersonRules*> rules;
    for (CPerson* p : HudPartyMembers())
        rules.push_back(p);
    CPersonRules* withPoints = FirstPartyMemberWithFreePoints(rules);
    // A button's Update returns true on a click, and Acknowledge then consumes that click.
    const auto pressed = [&](int b) {
        CUI_Button& button = buttons[size_t(b)];
        if (!button.Update(0.0f)) return false;
        button.Acknowledge();
        return true;
    };
    if (withPoints) {
        // The tooltip fills game text 410 with the custom name of the first member with free
        // points. A click opens that member's statistics.
        if (buttons[kBNewStatsUp].IsMouseOver(0.0f)) {
            const CPerson* member = static_cast<CPerson*>(withPoints);
            SetTooltip(plat::Format(GameText(410), member->customName), 0);
        }
        if (pressed(kBNewStatsUp)) OpenStatistics(withPoints->partySlot);
    }
    if (newQuestFlag) {
        if (buttons[kBNewQuestUp].IsMouseOver(0.0f)) SetTooltip(GameText(411), 0);
        // Opening the quest menu or the world map sets stop, so Update returns before the menu
        // buttons see this frame's click.
        if (pressed(kBNewQuestUp)) {
            OpenQuestMenu();
            stop = true;
            return;
        }
    }
    if (newLocationFlag) {
        if (buttons[kBNewLocationUp].IsMouseOver(0.0f)) SetTooltip(GameText(412), 0);
        if (pressed(kBNewLocationUp)) {
            OpenWorldMap();
            stop = true;
            return;
        }
    }
    if (hintsFlag) {
        if (buttons[kBNewHintUp].IsMouseOver(0.0f)) SetTooltip(GameText(412), 0);
        if (pressed(kBNewHintUp)) {
            g_Quests.ShowNextHint();
            stop = true;
        }
    }
}

void CUI_InGameMenu::UpdateMenuActions() {
    // Nothing acts while the mouse is two or more pixels past the screen's right or bottom edge.
    if (g_MouseX >= g_ScreenWidth + 2 || g_MouseY >= g_ScreenHeight + 2) return;
    if (g_pBattleStatus->state != 0 || g_DialogMenu.IsVisible() || g_AddNote.IsVisible() ||
        g_Inventory.IsVisible())
        return;
    const bool keysAllowed = !g_LoadSaveMenu.IsVisible();
    // A menu button acts on the click its Update recorded this frame in menuClicked_, or on its
    // bound key. Keys are ignored while the load/save window shows.
    const auto acts = [&](int b, bool (*key)()) {
        CUI_Button& button = buttons[size_t(b)];
        const bool byButton = menuClicked_[size_t(b)];
        const bool byKey = keysAllowed && key();
        if (byButton || byKey) {
            button.Acknowledge();
            return true;
        }
        return false;
    };
    // acts runs first, so the click or key is consumed even when the formation menu is not loaded.
    if (acts(kAttack, IsOpenFormationsPressed) && g_FormationMenu.loaded) {
        ToggleWindow(&g_FormationMenu);
        // The formation is rebuilt only when the toggle left the menu visible.
        if (g_FormationMenu.IsVisible()) g_FormationMenu.RebuildFormation();
    }
    if (acts(kJournal, IsOpenJournalPressed)) ToggleWindow(&g_JournalMenu);
    if (acts(kQuests, IsOpenLocalMapPressed)) {
        CloseOtherWindows(&g_QuestMenu);
        // The same local-map call that Update makes in map mode, after every window except the
        // quest menu has been closed.
        g_Camera.CheckPrisonScene();
    }
    if (acts(kMagic, IsOpenQuestsPressed)) ToggleWindow(&g_QuestMenu);
    if (acts(kKingdom, IsOpenWorldMapPressed)) OpenWorldMap();
    if (acts(kCamp, IsOpenCampPressed)) ToggleWindow(&g_Camp);
}

void CUI_InGameMenu::UpdatePartyBar() {
    const int i = g_Inventory.HitTestPartyBar();
    CPerson* member = i >= 0 ? FindPartyMemberBySlot(i) : nullptr;
    // Hovering a member sets cursor type 4 and a bold name tooltip, and clears every other slot's
    // openedFlags so those slots can open again.
    if (member) {
        if (g_pApplication) g_pApplication->SetCursorType(4);
        SetTooltip(L"{:b}" + member->GetName(), 0);
        for (int s = 0; s < kPartySlots; ++s)
            if (s != i) openedFlags[size_t(s)] = false;
    }
    // pressTimer counts down from 0.25 seconds and stops at the first value that is not positive.
    // A negative value means the press has become a drag. Example: frames of 0.1 seconds give
    // 0.15, then 0.05, then -0.05.
    if (pressTimer > 0) {
        pressTimer -= g_FrameTime;
        if (pressTimer == 0) pressTimer = -1;
    }
    // A press on a member starts the timer only outside a battle.
    if (g_MouseWentDown[0] && member && !HudBattleRunning()) {
        pressedSlot = i;
        pressTimer = 0.25f;
    }
    if (g_MouseReleased[0]) {
        // A drag released over slot i > 0 moves the pressed member, never slot 0, to index i in
        // g_Party, clamped to the list's end. For example, dragging slot 3 onto slot 1 in a party
        // of four gives the order 0, 3, 1, 2. Slots are then renumbered.
        if (pressTimer < 0 && i > 0) {
            if (pressedSlot > 0 && pressedSlot != i) {
                CPerson* moved = FindPartyMemberBySlot(pressedSlot);
                auto at = std::find(g_Party.begin(), g_Party.end(), moved);
                if (moved && at != g_Party.end()) {
                    g_Party.erase(at);
                    g_Party.insert(
                        g_Party.begin() + std::min<std::ptrdiff_t>(i, std::ptrdiff_t(g_Party.size())), moved);
                    RenumberPartySlots();
                }
            }
        } else if (i >= 0) {
            // A quick release opens the slot's inventory only while that slot's openedFlags is
            // clear. The flag then stays set until the pointer rests on another member, so
            // repeated releases on the same slot do not reopen it.
            if (i < kPartySlots && !openedFlags[size_t(i)] && !g_ItemDrag.dragging) OpenInventory(i, false);
            if (i < kPartySlots) openedFlags[size_t(i)] = true;
        }
        // Any release ends the press and resets the timer.
        pressedSlot = -1;
        pressTimer = 0;
    }
    if (pressedSlot > 0 && pressTimer < 0 && g_pApplication) g_pApplication->SetCursorType(3);
}

void CUI_InGameMenu::Update() {
    if (!loaded) return;
    // Slots are renumbered every frame before anything looks members up by slot.
    RenumberPartySlots();
    // In local-map mode only the local-map key is handled, and not while the add-note window
    // shows.
    if (g_Camera.mode == CAM_MAP) {
        // The add-note window holds the key while it shows.
        if (IsOpenLocalMapPressed() && !g_AddNote.IsVisible()) g_Camera.CheckPrisonScene();
        return;
    }
    // The bars and the party-bar pictures update even during a battle or while the options window
    // is open; everything after this point does not.
    UpdateBars();
    buttons[kBHeroes1].Update(0.0f);
    buttons[kBHeroes26].Update(0.0f);
    for (int b = kBHeroLife1; b <= kBHeroMana6; ++b)
        buttons[size_t(b)].Update(0.0f);
    if (HudBattleRunning() || g_InGameOptions.IsVisible()) return;

    UpdatePartyBar();
    // Keys; the load/save window holds them still (its name box takes the typing).
    if (!g_LoadSaveMenu.IsVisible() && IsOpenInventoryPressed()) {
        // The inventory key opens slot 0 as a mouse open would (byKey false), so it refuses while
        // an item is on the cursor.
        OpenInventory(0, false);
        openedFlags[0] = true;
    }
    for (int f = 0; f < 8 && !g_LoadSaveMenu.IsVisible(); ++f) {
        if (g_KeyState[0x3B + f] == KEY_RELEASED) { // F1 .. F8
            OpenInventory(f, true);
            openedFlags[size_t(f)] = true;
        }
    }

    bool stop = false;
    // The quest and world-map indicators end the frame here.
    UpdateIndicators(stop);
    if (stop) return;

    buttons[kBHeroLife].Update(0.0f);
    buttons[kBHeroMana].Update(0.0f);
    buttons[kBCargoLife].Update(0.0f);
    for (int b = 0; b < kMenuButtons; ++b)
        menuClicked_[size_t(b)] = !g_Inventory.IsVisible() && buttons[size_t(b)].Update(0.0f);
    for (int b :
         {int(kBClock), int(kBMap), int(kBCompas), int(kBMoon), int(kBSun), int(kBPHero), int(kBPCargo)})
        buttons[size_t(b)].Update(0.0f);
    for (int b = kBPHeroes1; b <= kBPHeroes6; ++b)
        buttons[size_t(b)].Update(0.0f);

    UpdateMenuActions();

    labelIndex = 0;
    // The last non-idle menu button sets the label. The first three buttons place it 50 pixels
    // right of the button and Render draws it from its top-left; the others place it 5 pixels
    // right and draw it ending at that point. Example: index 4 at (300, 700) gives label 5 at
    // (305, 685).
    for (int b = 0; b < kMenuButtons; ++b) {
        const CUI_Button& button = buttons[size_t(b)];
        if (button.state == kButtonIdle) continue;
        labelIndex = b + 1;
        const bool first = b < 3;
        labelX = static_cast<int>(button.x) + (first ? 50 : 5);
        labelY = static_cast<int>(button.y) - 15;
    }
}

void CUI_InGameMenu::MakeLabels() {
    // Records the font used, so Render can rebuild the labels when g_hFont22 changes.
    labelFont.Set(g_hFont22);
    for (int i = 0; i < kMenuButtons; ++i) {
        labels[size_t(i)].Release();
        labels[size_t(i)].CreateTextureFor2DText(GameText(kHudLabelTexts[size_t(i)]), g_hFont22.get(), 0xFFFF,
                                                 0xF000);
    }
}

// ---- render ------------------------------------------------------------------------------------------

bool CUI_InGameMenu::ShowLowFood(int slot) const {
    const CPerson* p = FindPartyMemberBySlot(slot);
    if (!p) return false;
    // Blinks the icon in thirds of a second. At a time of 1.2, 3.6 truncates to 3, which is odd,
    // so the icon is hidden; at 1.4, 4.2 gives 4, which is even, so it shows if other conditions
    // hold.
    if (static_cast<int64_t>(3.0 * g_pGameShell->AbsoluteTime()) % 2 != 0) return false;
    // Dead members never show it. Otherwise it shows when food or drink is below 40.
    if (p->stats.hits <= 0) return false;
    return p->stats.food < 40 || p->stats.drink < 40;
}

void CUI_InGameMenu::RenderLowFood() {
    const auto texture = UITexture(material);
    // Slots 0 to 6 match the seven boxes in kHudLowFoodBoxes.
    for (int slot = 0; slot < 7; ++slot) {
        if (!ShowLowFood(slot)) continue;
        const SRectF& box = kHudLowFoodBoxes[size_t(slot)];
        buttons[kBLowFood].RenderInRect(texture, box.left, box.top, box.right, box.bottom, kHudWhite);
    }
}

void CUI_InGameMenu::RenderPartyBars() {
    const auto texture = UITexture(material);
    buttons[kBHeroes1].Render(texture, kHudWhite);
    buttons[kBHeroes26].Render(texture, kHudWhite);
    const std::vector<CPerson*> party = HudPartyMembers();
    // Members 1 to 6 only; dead members are skipped. Member i's life button is kBHeroLife1 +
    // 2(i-1), and its mana button, at the next index, is drawn first.
    for (size_t i = 1; i < party.size() && i < 7; ++i) {
        if (party[i]->stats.hits <= 0) continue;
        const int life = kBHeroLife1 + int(2 * (i - 1));
        buttons[size_t(life + 1)].Render(texture, kHudWhite);
        buttons[size_t(life)].Render(texture, kHudWhite);
    }
}

void CUI_InGameMenu::RenderLocalMap() {
    RenderLocalMapMarkers();
}

void CUI_InGameMenu::Render() {
    if (!loaded) return;
    // A camera flight hides the HUD; the local map's markers replace it.
    if (g_Triggers.flightRunning) return;
    if (g_Camera.mode == CAM_MAP) {
        RenderLocalMap();
        return;
    }
    BeginUIPictures(material);
    const auto texture = UITexture(material);
    // In battle, the party bar and bars are drawn only in states 6 and 9. EndUIPictures still
    // pairs with the earlier BeginUIPictures before returning.
    if (!HudBattleRunning()) g_Inventory.DrawPartyBar();
    if (HudBattleRunning()) {
        if (g_pBattleStatus->state == 6 || g_pBattleStatus->state == 9) {
            g_Inventory.DrawPartyBar();
            RenderPartyBars();
        }
        EndUIPictures();
        return;
    }
    RenderPartyBars();

    buttons[kBClock].Render(texture, kHudWhite);
    // The clock is rebuilt only when the hour changes, the texture is missing, or the font
    // changes. "%02i" turns hour 7 into "07".
    if (clockHour != g_GameTime.hour || !clockText.texture || !clockFont.Matches(g_hFont22)) {
        clockHour = g_GameTime.hour;
        clockFont.Set(g_hFont22);
        clockText.Release();
        clockText.CreateTextureFor2DText(plat::Format(L"%02i", g_GameTime.hour), g_hFont22.get(), 0xFFFF,
                                         0xF000);
    }
    if (clockText.texture) clockText.Draw2D(40, 45, kTextCentred, kHudWhite);

    const std::vector<CPerson*> party = HudPartyMembers();
    buttons[kBCompas].Render(texture, kHudWhite);
    buttons[kBHero].Render(texture, kHudWhite);
    if (!party.empty() && party[0]->stats.hits <= 0) buttons[kBDeadHero].Render(texture, kHudWhite);
    buttons[kBCargo].Render(texture, kHudWhite);

    if (const auto cargoTexture = UITexture(cargoMaterial)) {
        std::vector<CPersonRules*> rules(party.begin(), party.end());
        const int loadClass = PartyLoadClass(rules);
        // A load class of 0 or less shows the empty cart, 1 the half cart, and anything higher the
        // full cart. The original material is bound again afterwards.
        const size_t picture = loadClass <= 0 ? 0 : loadClass == 1 ? 1 : 2;
        BeginUIPictures(cargoMaterial);
        cargoPictures[picture].Render(cargoTexture, kHudWhite);
        BeginUIPictures(material);
    }

    for (int b : {int(kBHeroLife), int(kBHeroMana), int(kBCargoLife)})
        buttons[size_t(b)].Render(texture, kHudWhite);
    for (int b = 0; b < kMenuButtons; ++b)
        buttons[size_t(b)].Render(texture, kHudWhite);
    buttons[kBPHero].Render(texture, kHudWhite);

    // Indicators; the first frame an indicator shows after being dark sounds "Hint" (once a frame).
    std::vector<CPersonRules*> rules(party.begin(), party.end());
    // The four lit states follow the order of kBNewStatsUp through kBNewHintUp. The location
    // indicator stays dark in the prison scene.
    const std::array<bool, 4> lit = {FirstPartyMemberWithFreePoints(rules) != nullptr, newQuestFlag,
                                     newLocationFlag && !HudInPrisonScene(), hintsFlag};
    bool sounded = false;
    for (size_t i = 0; i < 4; ++i) {
        if (lit[i]) {
            buttons[size_t(kBNewStatsUp + int(i))].Render(texture, kHudWhite);
            // "Hint" sounds only on a change from dark to lit, and at most once a frame even when
            // several indicators light together.
            if (!indicatorShown[i] && !sounded) {
                g_Audio.PlaySampleUnpositioned(L"Hint", false);
                sounded = true;
            }
        }
        // Recorded every frame, lit or not, so the next frame can detect a change from dark to
        // lit.
        indicatorShown[i] = lit[i];
    }

    RenderLowFood();
    // During a drag, the pressed member's portrait follows the mouse. Portrait -1 is shown for a
    // dead member and 0 when there is no template.
    if (pressedSlot > 0 && pressTimer < 0) {
        if (const CPerson* dragged = FindPartyMemberBySlot(pressedSlot)) {
            const SPersonDef* t = dragged->GetTemplate();
            int mx = 0, my = 0;
            GetMouseScreenPos(mx, my);
            g_Inventory.DrawPortraitAt(dragged->stats.hits <= 0 ? -1 : (t ? t->portrait : 0), float(mx - 35),
                                       float(my - 47));
        }
    }

    if (labelIndex > 0 && !labelFont.Matches(g_hFont22)) MakeLabels();
    if (labelIndex > 0 && labels[size_t(labelIndex - 1)].texture)
        labels[size_t(labelIndex - 1)].Draw2D(static_cast<float>(labelX), static_cast<float>(labelY),
                                              labelIndex <= 3 ? kTextAtTopLeft : kTextEndsAtPoint, kHudWhite);

    const CPerson* hero = GetPlayerCharacter();
    const int32_t gold = hero ? hero->stats.gold : 0;
    // The gold text is rebuilt only when the amount or the font changes; game text 44 formats the
    // amount.
    if (!goldBuilt || goldShown != gold || !goldFont.Matches(g_hFont18)) {
        goldBuilt = true;
        goldFont.Set(g_hFont18);
        goldShown = gold;
        goldString = plat::Format(GameText(44), gold);
        goldText.Release();
        goldText.CreateTextureFor2DText(goldString, g_hFont18.get(), 0xFFFF, 0xF000);
    }
    if (goldText.texture) goldText.Draw2D(905, 725, kTextAtTopLeft, kHudWhite);

    // The compass is drawn only when g_CompassMesh gave a non-negative mesh, and it turns with the
    // camera's yaw.
    if (compassMesh >= 0)
        DrawMeshAtScreenPoint(compassMesh, 964, 27, 0.1f, 0.01f, 5.67232f,
                              g_Camera.yaw + 2.0f * std::numbers::pi_v<float>, 0.0f, 0.0f, false, false);
    EndUIPictures();
}
