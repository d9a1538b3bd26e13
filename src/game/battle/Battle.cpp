// The battle's state machine: the per-frame update with every state, the participant lists, the round
// queue and the battle camera.
#include "game/battle/Battle.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/TextTable.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/Renderer.h"
#include "game/battle/BattleInfoPanel.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/CentreMessageState.h"
#include "game/core/Settings.h"
#include "game/core/WorldEntry.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/screens/UI_Inventory.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_MessageBox.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"

#include <algorithm>
#include <cstdio>

// The one battle object; the world frame drives it through Update.
CBattle g_Battle;
// Update writes this at step 8, and only on frames that ran a state and ended its first frame.
bool g_BattleActive = false;
// Update sets it for any key that went down this frame. The waiting states clear it just before
// they start, so a key pressed during the message or the screen before does not end the wait at
// once.
bool g_BattleAnyKey = false;

namespace {

// Keyboard scan codes the battle reads.
constexpr uint8_t kBtlKeyEscape = 0x01;
constexpr uint8_t kBtlKeyReturn = 0x1C;
constexpr uint8_t kBtlKeySpace = 0x39;
// Pad 4 and pad 6 turn the camera for every frame they are not up. The arrow keys below act once
// per press, in UpdateSelectEnemy.
constexpr uint8_t kBtlKeyPad4 = 0x4B;
constexpr uint8_t kBtlKeyPad6 = 0x4D;
constexpr uint8_t kBtlKeyUp = 0xC8;
constexpr uint8_t kBtlKeyLeft = 0xCB;
constexpr uint8_t kBtlKeyRight = 0xCD;
constexpr uint8_t kBtlKeyDown = 0xD0;

// Catalogue commands and item groups the states test.
constexpr int32_t kCmdShowParty = 443;
// kTauntTimer indexes the attacker's skill timers; taunting sets that timer from effect value 4 of
// the taunt's catalogue entry.
constexpr int32_t kCmdTaunt = 511;
constexpr int32_t kTauntTimer = 23;
// Items of this category become the active ammunition at once, with no target and no fight.
constexpr uint8_t kCategoryAmmo = 16;

// The sector-update window of the scene passes, saved while the battle runs.
int32_t g_BtlSavedSectorCounts[3] = {0, 0, 0};

// Indexed by state id, so the entries must keep the order of the state ids from BATTLE_NONE to
// BATTLE_END. GetStateName checks only the range.
const char* const kBattleStateNames[] = {"BATTLE_NONE",
                                         "BATTLE_START",
                                         "BATTLE_LOADSCENE",
                                         "BATTLE_TEST_SHOW_CAMERA",
                                         "BATTLE_SELECT_ATTACKER",
                                         "BATTLE_ASKFLEE",
                                         "BATTLE_SELECTCOMMAND",
                                         "BATTLE_SHOWPERSONS1",
                                         "BATTLE_SHOWPERSONS2",
                                         "BATTLE_SELECTENEMY",
                                         "BATTLE_HANDLEFIGHT",
                                         "BATTLE_SUB_FIGHT_RESOLVE",
                                         "BATTLE_DEFEAT",
                                         "BATTLE_DEFEATWAIT",
                                         "BATTLE_FADEOUT",
                                         "BATTLE_RESULTS",
                                         "BATTLE_FORMATION",
                                         "BATTLE_ENDIN",
                                         "BATTLE_UNLOADSCENE",
                                         "BATTLE_ENDOUT",
                                         "BATTLE_END"};
// Indexed by EFightState, 0 to 7 in order.
const char* const kFightStateNames[] = {"FIGHT_NONE",   "FIGHT_INIT",   "FIGHT_MOVINGTO", "FIGHT_TURNTO",
                                        "FIGHT_ATTACK", "FIGHT_RESULT", "FIGHT_EDEAD",    "FIGHT_END"};

// Command item types that UpdateSelectAttacker and UpdateSelectCommand hand to Summon instead of a
// normal action.
bool BtlIsSummoningType(int32_t type) {
    return (type >= 285 && type <= 288) || type == 295 || (type >= 336 && type <= 339);
}

// A participant takes turns when it is an enemy, has an object id below 10, or has fighting
// enabled in its AI. Anyone else never enters the round queue.
bool BtlActsInBattle(const CPerson* p) {
    return p->IsEnemy() || p->objectId < 10 || p->ai.fightEnabled;
}

// The transitions after which the next frame does not count as a first frame.
bool BtlTransitionClearsEntered(int32_t from, int32_t to) {
    // Update ends the first-frame flag after a frame only when that frame made no transition or
    // made one of these. After any other transition, the next frame still runs as the new state's
    // first frame. For example, SELECTCOMMAND to SELECTENEMY is not listed, so UpdateSelectEnemy
    // sees stateEntered in its next frame. ASKFLEE to SELECTCOMMAND is listed, so a No answer
    // returns to the menu without rebuilding it or restarting its camera.
    return (from == BATTLE_LOADSCENE && to == BATTLE_SHOWPERSONS1) ||
           (from == BATTLE_SHOWPERSONS1 && to == BATTLE_SELECT_ATTACKER) ||
           (from == BATTLE_SUB_FIGHT_RESOLVE && to == BATTLE_SELECT_ATTACKER) ||
           (from == BATTLE_DEFEAT && to == BATTLE_DEFEATWAIT) ||
           ((from == BATTLE_DEFEATWAIT || from == BATTLE_ENDIN) && to == BATTLE_UNLOADSCENE) ||
           (from == BATTLE_UNLOADSCENE && to == BATTLE_ENDOUT) ||
           (from == BATTLE_ASKFLEE && to == BATTLE_SELECTCOMMAND);
}

// The current terrain's height at (x, z). It is 0 when there is no terrain or GetHeight fails; the
// cell outputs are thrown away.
float BtlGroundHeight(float x, float z) {
    float h = 0.0f;
    int32_t cx = 0, cz = 0;
    if (g_CurrentTerrain && g_CurrentTerrain->GetHeight(x, z, h, cx, cz)) return h;
    return 0.0f;
}

// A null person starts nothing, so callers pass attacker, target or summonedPerson without
// checking them.
void BtlStartEffectAt(int32_t templateId, const CPerson* p) {
    if (p) g_EffectInstances.Add(templateId, p->transform.world);
}

} // namespace

// ---- transitions and names ---------------------------------------------------------------------------

void CBattle::SetState(int32_t newState) {
    // Tested against the old state before it is overwritten. Once set, it stays set for the rest
    // of the frame. So when UpdateUnloadScene goes to ENDOUT and then to END in one frame, END's
    // first frame still sees stateEntered false.
    if (BtlTransitionClearsEntered(state, newState)) entryCleared_ = true;
    state = newState;
    // The rules and the person code see the battle's state: the player's body, for one, stays where
    // the battle moves it instead of following the camera.
    g_BattleStateForRules = newState;
    // stateEntered is set on every transition; Update's step 8 decides whether it survives into
    // the next frame.
    stateEntered = true;
    transitioned_ = true;
}

// This does not touch transitioned_. A change of fight state alone lets step 8 end the battle
// state's first frame as usual.
void CBattle::SetFightState(int32_t newState) {
    fightState = newState;
    fightStateEntered = true;
}

const char* CBattle::GetStateName(int32_t id) const {
    // -1 selects the current state. Any id outside 0..BATTLE_END gives an empty string instead of
    // reading past the table.
    if (id == -1) id = state;
    if (id < 0 || id > BATTLE_END) return "";
    return kBattleStateNames[id];
}

const char* CBattle::GetFightStateName(int32_t id) const {
    if (id == -1) id = fightState;
    // FIGHT_TURNTO has a table entry but is reported with an empty name, like an id out of range.
    if (id < 0 || id > FIGHT_END || id == FIGHT_TURNTO) return "";
    return kFightStateNames[id];
}

// ---- lists -------------------------------------------------------------------------------------------

void CBattle::SortParticipants(bool keepDead) {
    // dead, summoned and bystanders are rebuilt on every call. enemies and heroes are rebuilt only
    // outside an attack-once sequence; inside it they keep what they held.
    dead.clear();
    summoned.clear();
    bystanders.clear();
    if (!attackOnce) {
        enemies.clear();
        heroes.clear();
        // A copy: removing a finished summoned creature changes the battle persons.
        const BattleList persons = battlePersons;
        for (CPerson* p : persons) {
            // Appear states 1 and 2 mark summoned creatures, living or not.
            const bool isSummoned = p->appearState == 1 || p->appearState == 2;
            // With keepDead, a person with no hit points is still sorted onto its side.
            if (p->stats.hits > 0 || keepDead) {
                if (isSummoned) summoned.push_back(p);
                // An enemy is tested first, so an enemy with fighting AI stays an enemy. Only
                // non-enemies with an object id below 10 or fighting AI become heroes.
                if (p->IsEnemy())
                    enemies.push_back(p);
                else if (p->objectId < 10 || p->ai.fightEnabled)
                    heroes.push_back(p);
                else
                    bystanders.push_back(p);
            } else if (isSummoned) {
                // A dead summoned creature moves through stages across calls. First its death
                // animation starts and it counts as dead. While it is dying it stays in dead. Once
                // it holds the death animation and is no longer dying, it leaves the battle.
                // attacker and target are cleared first, so neither points at it after
                // RemoveSummoned.
                if (p->animSet.currentType != kAnimDead) {
                    p->animSet.SetAnimation(kAnimDead, false);
                    dead.push_back(p);
                } else if (!p->IsDying()) {
                    if (attacker == p) attacker = nullptr;
                    if (target == p) target = nullptr;
                    RemoveSummoned(p);
                } else {
                    dead.push_back(p);
                }
            } else {
                dead.push_back(p);
            }
        }
    }
    // Front lines: the side's persons in its smallest formation row.
    for (BattleList* side : {&enemies, &heroes}) {
        // Example: rows 1, 1 and 2 give front 1, so the two persons in row 1 get battleMark 1 and
        // the third gets 0. An empty side marks nobody.
        int32_t front = 10;
        for (const CPerson* p : *side)
            front = std::min(front, p->formationRow);
        for (CPerson* p : *side)
            p->battleMark = p->formationRow <= front ? 1 : 0;
    }
}

CPerson* CBattle::NextInRound() {
    // Persons who died since they were queued are dropped first, so an empty queue after this
    // means the round is over.
    std::erase_if(roundQueue, [](const CPerson* p) { return p->stats.hits <= 0; });
    // A new round takes every living participant that acts, in battle-person order.
    if (roundQueue.empty())
        for (CPerson* p : battlePersons)
            if (p->stats.hits > 0 && BtlActsInBattle(p)) roundQueue.push_back(p);
    // Highest attribute 2 first; equal values keep their order.
    const size_t n = roundQueue.size();
    // Adjacent swaps repeated n times, with a strict less-than. The queue is sorted again on every
    // call, so a change of attribute 2 during a round reorders the persons still waiting. Example:
    // 5, 9, 7 become 9, 7, 5.
    for (size_t pass = 0; pass < n; ++pass)
        for (size_t i = 0; i + 1 < n; ++i)
            if (roundQueue[i]->stats.attributeTotal[2] < roundQueue[i + 1]->stats.attributeTotal[2])
                std::swap(roundQueue[i], roundQueue[i + 1]);
    // The queue is empty here only when no living participant acts. UpdateSelectAttacker counts
    // that as a victory.
    if (roundQueue.empty()) return nullptr;
    CPerson* next = roundQueue.front();
    // The chosen person leaves the queue, so each living person acts once per round.
    roundQueue.erase(roundQueue.begin());
    return next;
}

// ---- camera ------------------------------------------------------------------------------------------

void CBattle::FocusCamera(CPerson* person) {
    // Without a person the focus is the arena centre. The camera target sits 2 units below the
    // focus point; for the arena centre (ground + 2) that puts it on the ground at the origin.
    cameraFocus = person ? person->transform.position : arenaCentre;
    g_Camera.SetTarget(cameraFocus.x, cameraFocus.y - 2.0f, cameraFocus.z);
    // The sequence height follows the person's size, and is 0 for the arena centre.
    g_SequenceHeight = person ? person->size : 0.0f;
}

void CBattle::UpdateCameraControl() {
    // Decided every frame: the cursor is captured while mouse button 1 is held and released
    // otherwise.
    if (g_MouseButton[1])
        CaptureCursor();
    else
        ReleaseCursor();
    // A negative wheel value raises the zoom and a positive one lowers it, by 16 per second of
    // frame time. Only the lower bound of -11.5 is enforced.
    if (g_MouseWheel < 0)
        g_SequenceZoom += 16.0f * g_FrameTime;
    else if (g_MouseWheel > 0)
        g_SequenceZoom -= 16.0f * g_FrameTime;
    g_SequenceZoom = std::max(g_SequenceZoom, -11.5f);
    // Edge turning: a cursor within 10 pixels of the left or right screen edge turns the yaw and
    // returns. The pad keys and dragging are then ignored for that frame.
    const float turn = g_MouseRotationSpeed * g_FrameTime * 36.0f;
    if (g_MouseX < 10) {
        g_SequenceYaw += turn;
        return;
    }
    if (g_MouseX >= g_ScreenWidth - 10) {
        g_SequenceYaw -= turn;
        return;
    }
    // Holding both pad keys cancels the turn out.
    if (g_KeyState[kBtlKeyPad4] != KEY_UP) g_SequenceYaw += turn;
    if (g_KeyState[kBtlKeyPad6] != KEY_UP) g_SequenceYaw -= turn;
    if (g_MouseButton[1]) {
        // Dragging with button 1 turns by the mouse deltas times the rotation speed times 0.15.
        // Example: speed 2 and a 10-pixel move add 3 to the yaw.
        const float factor = g_MouseRotationSpeed * 0.15f;
        g_SequenceYaw += float(g_MouseDeltaX) * factor;
        g_SequenceElevation += float(g_MouseDeltaY) * factor;
    }
}

void CBattle::UpdateSequenceCamera() {
    // The running sequence circles the focus that the last FocusCamera call set.
    UpdateCameraSequence(cameraFocus);
}

// ---- the frame ---------------------------------------------------------------------------------------

void CBattle::Update() {
    // Published here as well as in SetState, so rule code sees the state even on frames when the
    // battle is held or frozen.
    g_BattleStateForRules = state;
    // A key that went down this frame counts for the waiting states.
    for (uint8_t k : g_KeyState)
        if (k == KEY_WENT_DOWN) g_BattleAnyKey = true;

    // A window that stops the world holds the battle. Only the in-game options window lets Escape through
    // to close it again: the options window takes Escape for its key table, and the in-game options
    // window must not open over it.
    const bool held = IsWorldStoppingWindowShown();
    if (held && !g_InGameOptions.IsVisible()) return;
    // 1. The options key over the command menu.
    if (g_KeyState[kBtlKeyEscape] == KEY_RELEASED && !g_MessageBox.IsVisible() &&
        !g_FormationMenu.IsVisible() && g_AttackMenu.active && g_AttackMenu.selectedSub < 0) {
        // Escape is consumed, so later code does not react to the same release.
        g_KeyState[kBtlKeyEscape] = KEY_UP;
        // The same release opens the window or closes it.
        g_InGameOptions.Show(!g_InGameOptions.IsVisible());
        BringWindowToFront(&g_InGameOptions);
        return;
    }
    // 2.
    if (held) return;
    // 3.
    UpdateCameraControl();
    g_AttackMenu.Update();
    // 4. The info panels.
    CGameObj* hover = g_HoverObject;
    // The panel's other person is the person the mouse hovers over, or none. UpdateSelectEnemy may
    // replace it later in the frame with the highlighted target.
    g_BattleInfoPanel.other = hover && hover->kind == kObjPerson ? static_cast<CPerson*>(hover) : nullptr;
    // The panel shows only while a command or a target is being chosen.
    g_BattleInfoPanel.shown = state == BATTLE_SELECTCOMMAND || state == BATTLE_SELECTENEMY;
    // 5. A target that has shown its damage stands again.
    if (target && target->stats.hits > 0 && target->animSet.currentType == kAnimDamage1 &&
        target->animSet.finished)
        target->animSet.SetAnimation(kAnimStand, false);
    // This runs on every frame the battle is not held, even while the delay freezes the states.
    if (target) target->RefreshEquipSlots();
    if (attacker) attacker->RefreshEquipSlots();
    // 6. The delay freezes the machine.
    delay = std::max(0.0f, delay - g_FrameTime);
    if (delay > 0.0f) return;
    // 7.
    SortParticipants(false);
    // Cleared here so that step 8 sees only the transitions made by this frame's state work.
    transitioned_ = false;
    entryCleared_ = false;
    RunState();
    // 8.
    if (!transitioned_ || entryCleared_) {
        // Reached only when a state's first frame ends. Example: after SELECT_ATTACKER goes to
        // SELECTCOMMAND, this is skipped. UpdateSelectCommand then builds its menu in the next
        // frame, and this runs at the end of that frame.
        g_BattleActive = state >= BATTLE_LOADSCENE && state <= BATTLE_UNLOADSCENE;
        stateEntered = false;
    }
}

void CBattle::RunState() {
    // One state's work per frame. A state may call SetState more than once, but the new state's
    // work starts only in the next frame.
    switch (state) {
    case BATTLE_START:
        UpdateStart();
        break;
    case BATTLE_LOADSCENE:
        UpdateLoadScene();
        break;
    case BATTLE_TEST_SHOW_CAMERA:
        // Waits for the camera sequence, then goes to the command menu.
        if (IsCameraSequenceFinished()) SetState(BATTLE_SELECTCOMMAND);
        break;
    case BATTLE_SELECT_ATTACKER:
        UpdateSelectAttacker();
        break;
    case BATTLE_ASKFLEE:
        UpdateAskFlee();
        break;
    case BATTLE_SELECTCOMMAND:
        UpdateSelectCommand();
        break;
    case BATTLE_SHOWPERSONS1:
        UpdateShowPersons();
        break;
    case BATTLE_SELECTENEMY:
        UpdateSelectEnemy();
        break;
    case BATTLE_HANDLEFIGHT:
        UpdateHandleFight();
        break;
    case BATTLE_SUB_FIGHT_RESOLVE:
        UpdateFightResolve();
        break;
    case BATTLE_DEFEAT:
        UpdateDefeat();
        break;
    case BATTLE_DEFEATWAIT:
        // DEFEATWAIT lets Escape end the wait; ENDIN shares the method without that.
        UpdateDefeatWait(true);
        break;
    case BATTLE_FADEOUT:
        UpdateFadeOut();
        break;
    case BATTLE_RESULTS:
        UpdateResults();
        break;
    case BATTLE_FORMATION:
        UpdateFormation();
        break;
    case BATTLE_ENDIN:
        UpdateDefeatWait(false);
        break;
    case BATTLE_UNLOADSCENE:
        UpdateUnloadScene();
        break;
    case BATTLE_ENDOUT:
        // ENDOUT passes straight on to END.
        SetState(BATTLE_END);
        break;
    case BATTLE_END:
        UpdateEnd();
        break;
    default:
        break; // 0 and 8: nothing
    }
}

void CBattle::UpdateStart() {
    // Works only in the first frame after the transition to BATTLE_START.
    if (!stateEntered) return;
    roundQueue.clear();
    // The loot root's children from the last battle are dropped before new loot is collected.
    loot.children.clear();
    // The last battle's command and menu name items of a hero's that may be gone by now (sold, merged,
    // a game loaded since); this battle chooses its own.
    commandItem = nullptr;
    g_AttackMenu.active = false;
    g_AttackMenu.Clear();
    // One second of freeze before the scene loads.
    delay = 1.0f;
    SetState(BATTLE_LOADSCENE);
}

void CBattle::UpdateLoadScene() {
    // Any running dialog script is released before the scene changes.
    g_Dialogs.ReleaseScript(true);
    requestedGroup = -1;
    // The result starts as a defeat; the states that decide victory or flight overwrite it.
    result = kBattleDefeat;
    // The world camera is kept so that UpdateUnloadScene can put it back.
    savedCameraEye = g_Camera.eye;
    savedCameraTarget = g_Camera.target;
    // The counts of the scene the battle leaves, kept before the battle scene's settings replace them, so
    // that the party comes back to its scene's own counts.
    g_BtlSavedSectorCounts[0] = g_NearSectorCount;
    g_BtlSavedSectorCounts[1] = g_DetailSectorCount;
    g_BtlSavedSectorCounts[2] = g_BillboardSectorEnd;
    // Nothing is carried on the mouse into a battle: an item there goes home while the party still stands
    // in its own scene, where it lies at the owner's feet if his pack is full.
    g_Inventory.EndDragWithoutDrop();
    // Without an encounter, an empty scene name is passed.
    if (Failed(g_pWorldEntry->EnterBattleScene(encounter ? encounterScene : std::wstring()))) {
        // Nothing was moved yet: the persons and the player stay where they are, and no battle runs.
        LOG_ERROR(L"The battle does not start: it has no battle scene to enter", E_FAIL);
        AbandonStart();
        // Reset takes the machine back to state 0, so no further battle frames run.
        Reset();
        // An encounter on the way goes back to the world map it came from.
        if (encounterSceneSet) SetGameState(GS_WORLD_MAP);
        encounterSceneSet = false;
        return;
    }
    // The battle runs: what joining changed stays, as the battle's end leaves it.
    joined_.clear();
    PlaceParticipants();
    // The arena centre floats 2 units over the ground at the origin. Example: ground height 3
    // gives y 5.
    arenaCentre = SVec3{0.0f, BtlGroundHeight(0.0f, 0.0f) + 2.0f, 0.0f};
    // With two or more enemies the opening sequence circles the second one. With one it circles
    // the first, and with none the arena centre.
    FocusCamera(enemies.size() >= 2 ? enemies[1] : enemies.empty() ? nullptr : enemies[0]);
    StartCameraSequence(kSeqEnterBattle, kSeqPlayRandomOnce, 0);
    // The sliced sector update stands still while the battle runs.
    const int32_t sectors = g_CurrentTerrain ? int32_t(g_CurrentTerrain->sectorLists.size()) : 0;
    // Near and detail counts take the whole sector list and the billboard end becomes 0. The
    // world's values were saved above and come back in UpdateUnloadScene.
    g_NearSectorCount = sectors;
    g_DetailSectorCount = sectors;
    g_BillboardSectorEnd = 0;
    SetState(BATTLE_SHOWPERSONS1);
    // Read once, as the scene loads. A later change of the flag during the battle is not seen.
    divineAttack = g_GlobalFlags.GetInt(L"divine", L"attack") != 0;
}

void CBattle::UpdateShowPersons() {
    // With battle animations off, the camera gets a fixed eye every frame and aims 2 units above
    // the player.
    if (g_TurnBattleAnimsOff) {
        g_Camera.eye = SVec3{1.0f, 5.0f, 15.0f};
        if (CPerson* player = GetPlayerCharacter()) {
            g_Camera.target = player->transform.position;
            g_Camera.target.y += 2.0f;
        }
    }
    if (IsCameraSequenceFinished()) SetState(BATTLE_SELECT_ATTACKER);
}

void CBattle::UpdateSelectAttacker() {
    // The participant list goes to the trace each time an attacker is chosen.
    LogPersonList(battlePersons, "SELECT_ATTACKER");
    // Attack-once sequence: the first hero attacks the first enemy each time, counting
    // remainingAttacks down. At zero, the resolve state ends the sequence.
    if (attackOnce) {
        if (remainingAttacks > 0) {
            attacker = heroes.empty() ? nullptr : heroes.front();
            target = enemies.empty() ? nullptr : enemies.front();
            --remainingAttacks;
            // The sequence names its target: when the computer's choice finds none of its own, the
            // attack, the finale's effect and its item drop still go to the first enemy.
            CPerson* const named = target;
            ChooseAIAction();
            if (!target) target = named;
            SetState(BATTLE_HANDLEFIGHT);
        } else {
            SetState(BATTLE_SUB_FIGHT_RESOLVE);
        }
        return;
    }
    // When one side is empty, the target becomes the last attacker and the resolve state decides
    // between victory and defeat.
    if (enemies.empty() || heroes.empty()) {
        target = attacker;
        SetState(BATTLE_SUB_FIGHT_RESOLVE);
        return;
    }
    attacker = NextInRound();
    // When no living participant acts, the battle counts as a victory and goes straight to the
    // results.
    if (!attacker) {
        result = kBattleVictory;
        SetState(BATTLE_RESULTS);
        return;
    }
    attacker->ClearTurnFlag();
    // UpdateTurnEffects works on a copy of the delay and may lengthen it; the copy is written
    // back.
    float wait = delay;
    const bool lost = attacker->UpdateTurnEffects(wait);
    delay = wait;
    // The turn is lost to its effects. If the person died of them, the lists are rebuilt at once.
    // Resolve then runs with the person as the target, as after an attack.
    if (lost) {
        if (attacker->stats.hits <= 0) SortParticipants(false);
        target = attacker;
        SetState(BATTLE_SUB_FIGHT_RESOLVE);
        return;
    }
    // A negative party slot means the computer chooses. A summoning runs Summon. Defend sets the
    // turn flag and adds 3 action points without a fight. Anything else fights.
    if (attacker->partySlot < 0) {
        ChooseAIAction();
        // No command item gives type -1, which matches neither a summoning nor defend.
        const int32_t type = commandItem ? int32_t(commandItem->type) : -1;
        if (BtlIsSummoningType(type)) {
            Summon(commandItem);
            SetState(BATTLE_HANDLEFIGHT);
        } else if (type == kCmdDefend) {
            attacker->SetTurnFlag();
            attacker->AddActionPoints(3);
            SetState(BATTLE_SELECT_ATTACKER);
        } else {
            SetState(BATTLE_HANDLEFIGHT);
        }
        return;
    }
    // For a party member, the info panel shows it and the player picks a command.
    g_BattleInfoPanel.hero = attacker;
    SetState(BATTLE_SELECTCOMMAND);
}

void CBattle::UpdateAskFlee() {
    // Polled every frame until the box answers. The answer is reset to none so it is not read
    // twice.
    if (g_MessageBox.result == kAnswerYes) {
        g_MessageBox.result = kAnswerNone;
        // Flight goes to the results, where UpdateResults collects no loot for it.
        result = kBattleFlight;
        SetState(BATTLE_RESULTS);
    } else if (g_MessageBox.result == kAnswerNo) {
        g_MessageBox.result = kAnswerNone;
        g_MessageBox.Hide(true);
        SetState(BATTLE_SELECTCOMMAND);
    }
}

void CBattle::UpdateSelectCommand() {
    g_AttackMenu.active = true;
    // First frame only. The menu is built for the attacker, the target is cleared, and the
    // selection sequence starts around the arena centre. Its angle comes from the attacker's
    // formation column: 246 for a negative column, 227 for 0, 199 for any other.
    if (stateEntered) {
        g_AttackMenu.Build(attacker);
        target = nullptr;
        FocusCamera(nullptr);
        StartCameraSequence(kSeqSelection, kSeqPlayForcedOnce, 8);
        const int32_t column = attacker ? attacker->formationColumn : 0;
        SetCameraSequenceAngle(column < 0 ? 246.0f : column == 0 ? 227.0f : 199.0f);
    }
    // Waits until the menu reports a chosen command.
    if (!g_AttackMenu.IsCommandChosen()) return;
    const int32_t chosen = g_AttackMenu.GetSelectedCommand();
    // Group entries only open their sub-menus.
    if (chosen == kCmdGroupAmmo || (chosen >= kCmdGroupItems && chosen <= kCmdGroupMagic)) {
        // confirmed is reset and the state stays as it is, so later frames wait for the next
        // choice.
        g_AttackMenu.confirmed = false;
        return;
    }
    g_AttackMenu.active = false;
    g_AttackMenu.confirmed = false;
    command = chosen;
    commandItem = g_AttackMenu.GetSelectedItem();
    // A command without an item re-enters this state. That transition is not in the clearing list,
    // so the menu is rebuilt in the next frame.
    if (!commandItem) {
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    // Ammunition becomes active and is paid for with no target and no fight; the next attacker
    // follows.
    if (ItemDef(commandItem->type).category == kCategoryAmmo) {
        attacker->SetActiveAmmo(commandItem);
        attacker->SpendActionPoints(commandItem);
        SetState(BATTLE_SELECT_ATTACKER);
        return;
    }
    // Every other command needs at least one valid target; otherwise the menu comes back.
    targetIndex = 0;
    BuildTargetList(commandItem, attacker);
    if (targets.empty()) {
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    const uint8_t category = ItemDef(commandItem->type).category;
    // Command 0 goes to target selection.
    if (command == 0) {
        SetState(BATTLE_SELECTENEMY);
    } else if (BtlIsSummoningType(command)) {
        Summon(commandItem);
    } else if (command == kCmdFormation) {
        g_FormationMenu.RebuildFormation();
        g_FormationMenu.personToPlace = attacker;
        g_FormationMenu.placing = false;
        g_FormationMenu.Show(true);
        SetState(BATTLE_FORMATION);
    } else if (command == kCmdFlee) {
        // With noEscape, the flee command goes to target selection instead of asking.
        if (noEscape) {
            SetState(BATTLE_SELECTENEMY);
        } else {
            // A yes/no box whose answer UpdateAskFlee reads.
            g_MessageBox.Open(GameText(565), GameText(564), kModeYesNo);
            g_MessageBox.Show(true);
            SetState(BATTLE_ASKFLEE);
        }
    } else if (command == kCmdDefend) {
        // The same as the computer's defend: the turn flag, 3 action points, then the next
        // attacker.
        attacker->SetTurnFlag();
        attacker->AddActionPoints(3);
        SetState(BATTLE_SELECT_ATTACKER);
    } else if (command == kCmdTaunt) {
        // Taunt starts effect 64 on the attacker, sets its taunt timer and pays the action points
        // of the taunt prototype.
        BtlStartEffectAt(64, attacker);
        attacker->stats.skills.timers[kTauntTimer] = ItemDef(kCmdTaunt).effectValue[4];
        attacker->SpendActionPoints(CataloguePrototype(kCmdTaunt));
        SetState(BATTLE_SELECT_ATTACKER);
    } else if (category == itemcat::kCrystal || category == itemcat::kCrystalSpell ||
               category == itemcat::kWeaponClassed) {
        SetState(BATTLE_SELECTENEMY);
    } else {
        UseCommandAtOnce();
    }
}

void CBattle::UseCommandAtOnce() {
    const int32_t type = int32_t(commandItem->type);
    // Types 7 to 10 start each positive hit effect of missile definition 37, and types 11 to 14
    // start the item's own effect. Both add the item's action delay. Any other type is only paid
    // for and used.
    if (type >= 7 && type <= 10) {
        const SMissileDef& heal = g_MissileDefs[37];
        for (int32_t effect : {heal.hitEffect1, heal.hitEffect2, heal.hitEffect3})
            if (effect > 0) BtlStartEffectAt(effect, attacker);
        delay += ItemDef(type).actionDelay;
    } else if (type >= 11 && type <= 14) {
        BtlStartEffectAt(ItemDef(type).effect, attacker);
        delay += ItemDef(type).actionDelay;
    }
    attacker->SpendActionPoints(commandItem);
    // One use is spent, with the attacker as the user.
    attacker->UseItemTimes(commandItem, attacker, 1);
    // When the last use is gone, the item leaves the inventory, the attack menu is cleared and the
    // inventory screen loads the hero again.
    if (commandItem->count < 1) {
        attacker->inventory.RemoveChild(commandItem);
        g_AttackMenu.Clear();
        g_Inventory.SetHero(attacker);
    }
    // Cleared because the item may have been removed just above.
    commandItem = nullptr;
    SetState(BATTLE_SELECT_ATTACKER);
}

void CBattle::UpdateSelectEnemy() {
    // Only in the first frame with the show-party command. The second FocusCamera call leaves the
    // focus at the arena centre for the repeating party sequence.
    if (stateEntered && command == kCmdShowParty) {
        FocusCamera(heroes.size() >= 2 ? heroes[1] : heroes.empty() ? nullptr : heroes[0]);
        FocusCamera(nullptr);
        StartCameraSequence(kSeqYourParty, kSeqPlayRepeat, 0);
    }
    // An Escape release, or a release of mouse button 1, goes back to the command menu; Escape is
    // consumed.
    if (g_KeyState[kBtlKeyEscape] == KEY_RELEASED) {
        g_KeyState[kBtlKeyEscape] = KEY_UP;
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    if (g_MouseReleased[1]) {
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    if (targets.empty()) {
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    const int32_t count = int32_t(targets.size());
    // Left and right move by one, up and down by three. If several keys went down, the last test
    // wins. Going below 0 wraps to the last entry, and going past the end wraps to 0. Example:
    // with 5 targets at index 1, up gives 4, and up again gives 7, which wraps to 0.
    int32_t step = 0;
    if (g_KeyState[kBtlKeyLeft] == KEY_WENT_DOWN) step = -1;
    if (g_KeyState[kBtlKeyRight] == KEY_WENT_DOWN) step = 1;
    if (g_KeyState[kBtlKeyUp] == KEY_WENT_DOWN) step = 3;
    if (g_KeyState[kBtlKeyDown] == KEY_WENT_DOWN) step = -3;
    if (step != 0) {
        targetIndex += step;
        if (targetIndex < 0) targetIndex = count - 1;
        if (targetIndex >= count) targetIndex = 0;
    }
    // Keeps the index inside the list, whatever it held on entry.
    targetIndex = std::clamp(targetIndex, 0, count - 1);
    CPerson* underMouse = nullptr;
    // A hovered person in the list becomes the highlighted entry. A left-button release on it
    // fights it, but only when target already holds a person from an earlier frame of this state.
    if (g_HoverObject && g_HoverObject->kind == kObjPerson) {
        const auto it = std::find(targets.begin(), targets.end(), static_cast<CPerson*>(g_HoverObject));
        if (it != targets.end()) {
            underMouse = *it;
            targetIndex = int32_t(it - targets.begin());
            if (g_MouseReleased[0] && target) {
                target = underMouse;
                SetState(BATTLE_HANDLEFIGHT);
                return;
            }
        }
    }
    // The highlighted entry is the target every frame, so the keys only need to confirm it.
    target = targets[size_t(targetIndex)];
    g_BattleInfoPanel.other = underMouse ? underMouse : target;
    // Return or Space confirms the target.
    if (g_KeyState[kBtlKeyReturn] == KEY_WENT_DOWN || g_KeyState[kBtlKeySpace] == KEY_WENT_DOWN)
        SetState(BATTLE_HANDLEFIGHT);
}

void CBattle::UpdateHandleFight() {
    // The fight sequence starts at FIGHT_INIT in the first frame; UpdateFight then runs on every
    // frame of this state.
    if (stateEntered) SetFightState(FIGHT_INIT);
    UpdateFight();
}

void CBattle::UpdateFightResolve() {
    // Attack-once finale. Mode 2 starts effect 23 on the target, switches to mode 3 and freezes
    // for 6 seconds. In mode 3, every resolve that has a target drops an item of type 690 at the
    // target.
    if (attackOnce) {
        if (attackOnceMode == 2) {
            BtlStartEffectAt(23, target);
            attackOnceMode = 3;
            delay = 6.0f;
            return;
        }
        if (attackOnceMode == 3 && target) {
            SSceneSlot* slot = CurrentSceneSlot();
            // Comparing the item count before and after the drop shows whether the drop added a
            // scene object.
            const size_t before = slot ? slot->itemObjects.size() : 0;
            g_Inventory.DropItemAt(std::make_unique<CItem>(690u), target->transform.position);
            // The dropped object is the one spawned object; an earlier one stays in the scene untracked.
            if (slot && slot->itemObjects.size() > before) {
                spawnedObjects[0] = slot->itemObjects.back();
                spawnedCount = 1;
            }
            // Three seconds of freeze after the drop.
            delay = 3.0f;
        }
        // The sequence goes on while attacks remain. Otherwise it fades out with the result the
        // script preset.
        if (remainingAttacks > 0) {
            SetState(BATTLE_SELECT_ATTACKER);
        } else {
            result = attackOnceVictory ? kBattleVictory : kBattleDefeat;
            g_BattleAnyKey = false;
            SetState(BATTLE_FADEOUT);
        }
        return;
    }
    // No enemy left means victory.
    if (enemies.empty()) {
        result = kBattleVictory;
        g_BattleAnyKey = false;
        SetState(BATTLE_RESULTS);
        return;
    }
    // When the only heroes left have appear state 2, or there are no heroes at all, the battle
    // goes to defeat.
    const bool realHero =
        std::any_of(heroes.begin(), heroes.end(), [](const CPerson* p) { return p->appearState != 2; });
    if (realHero) {
        // While the target is still dying, the state waits. Once it has died, the damage sequence
        // plays around the first hero with a one-second freeze.
        if (target && target->IsDying()) return;
        if (target && target->stats.hits <= 0) {
            delay = 1.0f;
            FocusCamera(heroes.front());
            StartCameraSequence(kSeqDamage, kSeqPlayRandomOnce, 0);
        }
        SetState(BATTLE_SELECT_ATTACKER);
        return;
    }
    SetState(BATTLE_DEFEAT);
}

void CBattle::UpdateDefeat() {
    if (stateEntered) {
        // Shown once, in the first frame; the text depends on dontExitAtDead.
        g_pGameShell->ShowMessage(GameText(dontExitAtDead ? 431 : 441), 500.0f, 100000.0f);
        result = kBattleDefeat;
        return;
    }
    const SCentreMessage& m = g_CentreMessage;
    // The wait for a key starts only when the centre message has nothing pending and is not fading
    // in, holding or fading out.
    if (m.pendingText.empty() && !m.fadingIn && !m.holding && !m.fadingOut) {
        g_BattleAnyKey = false;
        SetState(BATTLE_DEFEATWAIT);
    }
}

void CBattle::UpdateDefeatWait(bool escapeEnds) {
    // Escape and Space count only in the held state, the mouse buttons only when they went down.
    // g_BattleAnyKey covers any key that went down since it was last cleared.
    if (escapeEnds && g_KeyState[kBtlKeyEscape] == KEY_HELD) {
        SetState(BATTLE_UNLOADSCENE);
        return;
    }
    if (g_KeyState[kBtlKeySpace] == KEY_HELD || g_MouseWentDown[0] || g_MouseWentDown[1] || g_BattleAnyKey)
        SetState(BATTLE_UNLOADSCENE);
}

void CBattle::UpdateFadeOut() {
    // Steps the fade every frame until FadeOutStep reports it done, then unloads.
    if (FadeOutStep(g_FrameTime, 0xFF000000u)) SetState(BATTLE_UNLOADSCENE);
}

void CBattle::UpdateResults() {
    if (stateEntered) {
        // First frame: loot is collected except after flight, and the heroes play their victory
        // animation after a victory. The result screen begins and the machine freezes for 0.8
        // seconds.
        endScreenShown = true;
        if (result != kBattleFlight) CollectLoot();
        if (result == kBattleVictory)
            for (CPerson* h : heroes)
                h->PlayVictoryAnim();
        BeginEndScreen();
        if (!g_TurnBattleAnimsOff) {
            FocusCamera(heroes.empty() ? nullptr : heroes.front());
            StartCameraSequence(kSeqMagic, kSeqPlayRandomOnce, 0);
        }
        delay = 0.8f;
        return;
    }
    UpdateEndScreen();
    // Once endScreenShown is false, the level-up notice is composed; UpdateEnd shows it later.
    if (!endScreenShown) {
        levelUpNotice = ComposeLevelUpNotice();
        g_BattleAnyKey = false;
        SetState(BATTLE_FADEOUT);
    }
}

void CBattle::UpdateFormation() {
    // Waits while the formation menu is open.
    if (g_FormationMenu.IsVisible()) return;
    // When the menu was cancelled, a creature still waiting for its place leaves the battle and
    // the command menu comes back.
    if (g_FormationMenu.cancelled) {
        if (summonedPerson) RemoveSummoned(summonedPerson);
        summonedPerson = nullptr;
        SetState(BATTLE_SELECTCOMMAND);
        return;
    }
    PlaceHeroes(heroes, kArenaSideOffset, false);
    // A summoned creature takes its place: appear state 1 and effect 28. A hero attacker pays for
    // the item and uses it, the attacker's action begins, and 6 seconds of freeze follow.
    if (summonedPerson) {
        summonedPerson->appearState = 1;
        BtlStartEffectAt(28, summonedPerson);
        if (attacker && !attacker->IsEnemy() && commandItem) {
            attacker->SpendActionPoints(commandItem);
            attacker->UseItemTimes(commandItem, attacker, 1);
        }
        if (attacker) attacker->BeginAction(commandItem, summonedPerson);
        delay += 6.0f;
        summonedPerson = nullptr;
    } else if (attacker) {
        attacker->SpendActionPoints(CataloguePrototype(kCmdFormation));
        delay += ItemDef(kCmdFormation).actionDelay;
    }
    SetState(BATTLE_SELECT_ATTACKER);
}

void CBattle::UpdateUnloadScene() {
    // Only the first spawnedCount slots, bounded by the slot count, are removed from the scene;
    // then every slot is cleared.
    for (int32_t i = 0; i < spawnedCount && i < kBattleSpawnSlots; ++i)
        if (spawnedObjects[size_t(i)]) RemoveObjectFromScene(spawnedObjects[size_t(i)], false);
    spawnedObjects.fill(nullptr);
    attackOnceMode = 0;
    spawnedCount = 0;
    g_BattleAnyKey = false;
    swordsPlayed = false;
    g_HeroPaused = 0;

    // SetState comes before LeaveBattleScene, so g_BattleStateForRules already holds ENDOUT while
    // the world scene comes back.
    SetState(BATTLE_ENDOUT);
    g_pWorldEntry->LeaveBattleScene();
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_PLAYER;
    StartCameraSequence(-1, kSeqPlayRandomOnce, 0);

    // The world's sector counts saved in UpdateLoadScene return.
    g_NearSectorCount = g_BtlSavedSectorCounts[0];
    g_DetailSectorCount = g_BtlSavedSectorCounts[1];
    g_BillboardSectorEnd = g_BtlSavedSectorCounts[2];
    g_Camera.eye = savedCameraEye;
    g_Camera.target = savedCameraTarget;
    // After a victory, the wanted eye and target take the restored camera, so the camera stays
    // where it was before the battle.
    if (result == kBattleVictory) {
        g_Camera.wantedEye = g_Camera.eye;
        g_Camera.wantedTarget = g_Camera.target;
    } else {
        // After a flight or a defeat the party starts again at the scene's entry camera.
        g_Camera.eye = g_Camera.wantedEye = g_pWorldEntry->entryEye;
        g_Camera.target = g_Camera.wantedTarget = g_pWorldEntry->entryTarget;
        if (CPerson* player = GetPlayerCharacter()) {
            // The player is moved to the entry eye position.
            player->transform.position = g_pWorldEntry->entryEye;
            player->transform.UpdateMatrix();
        }
        g_Camera.Apply();
    }
    // Set again after the camera has been restored.
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_PLAYER;
    // An encounter goes on to END in the same frame. Without one, ENDOUT passes to END in the next
    // frame.
    if (encounter) SetState(BATTLE_END);
}

void CBattle::UpdateEnd() {
    // The last battle frame: the camera control turns nothing after it.
    ClearCameraSequenceAdjustments();
    // Party collision is switched on again.
    g_SceneSettings.partyCollisionOn = true;
    battlePersons.clear();
    // The list's storage is released as well.
    battlePersons.shrink_to_fit();
    SetState(BATTLE_NONE);
    g_AttackMenu.active = false;
    // A defeat without dontExitAtDead, outside an attack-once sequence, clears the centre message
    // and goes to the main menu. dontExitAtDead is not reset on that path.
    if (result == kBattleDefeat && !dontExitAtDead && !attackOnce) {
        g_pGameShell->ShowMessage(L"", 0.0f, 0.0f);
        SetGameState(GS_MAIN_MENU);
        fightState = FIGHT_NONE;
        return;
    }
    dontExitAtDead = false;
    if (GetGameState() != GS_WORLD) SetGameState(GS_WORLD);
    // An encounter started from the world map passes through the world state and returns to the
    // map.
    if (encounterSceneSet) {
        SetGameState(GS_WORLD_MAP);
        encounterSceneSet = false;
    }
    // The heroes who gained a level are named in the centre of the screen as the world comes back.
    g_pGameShell->ShowMessage(levelUpNotice, 2000.0f, 1000.0f);
    levelUpNotice.clear();
    // The scene's after-battle dialog runs first. Then any end dialog a script set runs, and is
    // cleared so that it runs once.
    RunAfterBattleDialog();
    if (!endDialog.empty()) {
        g_Dialogs.DoDialog(endDialogPerson1, endDialogPerson2, endDialog);
        endDialog.clear();
    }
}
