// Starting battles, the operations the scripts reach, the reset and the removal of persons.
#include "engine/core/Html.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleInfoPanel.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/GameState.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CameraSequences.h"
#include "game/world/CollOctree.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"

#include <algorithm>
#include <cstdio>

namespace {

// The person whose group ends a divine test when it is attacked.
constexpr int32_t kDivineGroupPerson = 735;

// Keeps each character below 0x80 and puts '?' for every other one, so the result has the same
// length as the input and holds only ASCII.
std::string BtlNarrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

void BtlTrace(const std::string& line) {
    // Widens byte by byte, which keeps ASCII text unchanged.
    g_Html.Gray(std::wstring(line.begin(), line.end()), __FILE__, __LINE__);
}

} // namespace

// ---- groups ------------------------------------------------------------------------------------------

bool IsSameGroup(const CPerson* a, const CPerson* b) {
    // Group membership works in either direction: a and b share a group when either one lists the
    // other's objectId in ai.group. So a leader that lists its followers matches them even when
    // they list nothing.
    if (!a || !b) return false;
    if (a == b) return true;
    const auto lists = [](const CPerson* p, const CPerson* q) {
        return std::find(p->ai.group.begin(), p->ai.group.end(), q->objectId) != p->ai.group.end();
    };
    return lists(a, b) || lists(b, a);
}

// Collects every living person (hits above zero) in the leader's group, each only once. The output
// is emptied first and stays empty when the id names nobody.
void CollectGroupMembers(int32_t personId, BattleList& out) {
    out.clear();
    const CPerson* leader = FindPersonById(personId);
    if (!leader) return;
    for (CPerson* p : g_AllPersons)
        if (p->stats.hits > 0 && IsSameGroup(leader, p) && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
}

void ConstructTransforms(SObjectTransform* first, size_t n) {
    // Uses placement new on storage the caller owns. Nothing here destroys the objects.
    for (size_t i = 0; i < n; ++i)
        new (first + i) SObjectTransform();
}

// ---- starting ----------------------------------------------------------------------------------------

void CBattle::Start(int32_t personId) {
    BtlTrace("BATTLE!!!");
    if (personId == kDivineGroupPerson) g_GlobalFlags.SetInt(L"divine", L"attack", 1);
    attackOnce = false;
    attackOnceVictory = false;
    remainingAttacks = 0;
    attackOnceMode = 0;
    // When a request is already pending, this call only clears the attack-once fields set above
    // and changes nothing else.
    if (requestedGroup != -1) return;

    requestedGroup = personId;
    // A battle already running, or an encounter start (negative id) with no encounter list, drops
    // the request and clears swordsPlayed so RunBattleSwords can play again.
    if (state != BATTLE_NONE || (personId < 0 && encounterList.empty())) {
        requestedGroup = -1;
        swordsPlayed = false;
        return;
    }
    const bool fromEncounter = personId < 0;
    encounter = fromEncounter;
    // pendingEncounterScene is set by StartEncounter just before it calls Start(-1).
    encounterScene = fromEncounter ? pendingEncounterScene : std::wstring();
    CloseOtherWindows(nullptr);

    // For an encounter, the first person of the list stands as leader. Here it only has to exist;
    // the enemies come from the whole list.
    CPerson* leader = fromEncounter ? encounterList.front() : FindPersonById(personId);
    if (!leader || !GetPlayerCharacter()) {
        requestedGroup = -1;
        swordsPlayed = false;
        return;
    }

    // joined_ must be empty before the first JoinAs. Otherwise the snapshots of an earlier battle
    // would be kept, and UndoJoins would restore those stats.
    battlePersons.clear();
    joined_.clear();
    LogPersonList(g_Party, "Heroes");
    for (CPerson* hero : g_Party) {
        battlePersons.push_back(hero);
        JoinAs(hero, false);
    }
    // Dead persons and persons listed twice are left out of an encounter's enemies.
    if (fromEncounter) {
        enemies.clear();
        for (CPerson* p : encounterList)
            if (p->stats.hits > 0 && std::find(enemies.begin(), enemies.end(), p) == enemies.end())
                enemies.push_back(p);
    } else {
        CollectGroupMembers(personId, enemies);
    }
    for (CPerson* enemy : enemies)
        if (enemy->stats.hits > 0) {
            battlePersons.push_back(enemy);
            // Heroes join first, so each hero's snapshot is taken before any enemy joins. A person
            // found on both sides keeps its first snapshot but is switched to the enemy side.
            JoinAs(enemy, true);
        }
    SortParticipants(false);
    ResetCameraSequence();
    attacker = nullptr;
    target = nullptr;
    // With no living enemy, AbandonStart restores every joined person's stats and empties the
    // lists, so the party leaves as it came.
    if (enemies.empty()) {
        requestedGroup = -1;
        AbandonStart();
        return;
    }

    bool allocated = false;
    // Persons without their resources are allocated in the loop. The shared meshes are then loaded
    // once, and only when at least one person was allocated.
    for (CPerson* p : battlePersons)
        if (!p->HoldsResources()) {
            p->Allocate();
            allocated = true;
        }
    if (allocated) g_ManagedMeshes.LoadAll();

    SetState(BATTLE_START);
    // StartEncounter compares battleCounter before and after its Start call to tell whether the
    // battle began.
    ++battleCounter;
    // The encounter list is emptied only on success. The earlier returns leave it for
    // StartEncounter to clear.
    encounterList.clear();
    noEscape = false;
    runawayOnly = false;
    delay = 0.0f;
    slowMonsterCycle = 0;
    LogPersonList(g_ScenePersons, "Local Persons");
    LogPersonList(battlePersons, "Battle Persons");
}

void CBattle::StartEncounter(const BattleList& persons, const std::wstring& sceneName) {
    // An empty list starts nothing and leaves every field as it was.
    if (persons.empty()) return;
    encounterList = persons;
    pendingEncounterScene = sceneName;
    const int32_t started = battleCounter;
    Start(-1);
    // A start that did not take leaves no encounter behind.
    if (battleCounter == started) {
        encounterList.clear();
        return;
    }
    encounterSceneSet = true;
    SetGameState(GS_WORLD);
    // encounterPersons adds up across calls; AbandonStart and RunAttackOnce empty it.
    encounterPersons.insert(encounterPersons.end(), persons.begin(), persons.end());
}

void CBattle::RunBattleWithNoEscape(int32_t personId) {
    // Start resets noEscape to false, so the flag has to be set after it.
    Start(personId);
    noEscape = true;
}

void CBattle::RunBattleWithRunawayOnly(int32_t personId) {
    Start(personId);
    runawayOnly = true;
}

void CBattle::UnloadGroupScripts() {
    // Only the followers lose their script threads. The leader, whose id is requestedGroup, keeps
    // its own.
    const CPerson* leader = FindPersonById(requestedGroup);
    if (!leader) return;
    for (CPerson* p : g_AllPersons)
        if (p != leader && IsSameGroup(leader, p) && p->ai.scriptThread >= 0) {
            g_ScriptVM.UnloadThread(p->ai.scriptThread);
            p->ai.scriptThread = -1;
        }
}

void CBattle::RunAttackOnce(int32_t attackerId, int32_t targetId, int32_t count, bool victory, int32_t mode) {
    CPerson* a = FindPersonById(attackerId);
    CPerson* t = FindPersonById(targetId);
    // Both ids must name persons; otherwise nothing changes.
    if (!a || !t) return;
    if (requestedGroup != -1) UnloadGroupScripts();

    // Every list is emptied so the two fighters stand alone. joined_ is emptied too, so UndoJoins
    // later restores only these two.
    for (BattleList* list : {&dead, &summoned, &battlePersons, &enemies, &heroes, &targets, &defeated,
                             &bystanders, &encounterPersons, &roundQueue})
        list->clear();
    encounter = false;
    joined_.clear();
    JoinAs(a, false);
    JoinAs(t, true);
    battlePersons = {a, t};
    heroes = {a};
    enemies = {t};

    attackOnce = true;
    SortParticipants(false);
    SetState(BATTLE_START);
    ResetCameraSequence();
    ++battleCounter;
    attacker = nullptr;
    target = nullptr;
    encounterList.clear();
    delay = 0.0f;
    noEscape = false;
    runawayOnly = false;
    attackOnceVictory = victory;
    remainingAttacks = count;
    attackOnceMode = mode;
}

void CBattle::RunBattleSwords() {
    // The effect plays once, until a start that does not take clears swordsPlayed.
    if (swordsPlayed) return;
    swordsPlayed = true;
    g_EffectInstances.AddStatic(34);
}

bool CBattle::CanRunBattle(int32_t personId) const {
    // False when the id names nobody or the group has no living member.
    BattleList members;
    CollectGroupMembers(personId, members);
    return !members.empty();
}

void CBattle::SetEndBattleDialog(const std::wstring& name, int32_t personId1, int32_t personId2) {
    endDialog = name;
    endDialogPerson1 = personId1;
    endDialogPerson2 = personId2;
}

void CBattle::JoinAs(CPerson* person, bool enemy) {
    // Only a person's first join is recorded. The snapshot therefore holds its stats from before
    // the battle, even if it joins again on the other side.
    const bool known =
        std::any_of(joined_.begin(), joined_.end(), [&](const SJoined& j) { return j.person == person; });
    if (!known) {
        SJoined j;
        j.person = person;
        j.enemySide = person->enemySide;
        j.defending = person->stats.defending;
        j.hits = person->stats.hits;
        j.mana = person->stats.mana;
        j.actionPoints = person->stats.actionPoints;
        j.maxActionPoints = person->stats.maxActionPoints;
        std::copy(std::begin(person->stats.skills.timers), std::end(person->stats.skills.timers),
                  j.timers.begin());
        joined_.push_back(j);
    }
    if (enemy)
        person->JoinBattleAsEnemy();
    else
        person->JoinBattleAsHero();
}

void CBattle::UndoJoins() {
    // Puts back each recorded person's side, defence, hits, mana, action points and skill timers
    // as they were at its first join. It also clears the hold and the battle mark, then forgets
    // every record.
    for (const SJoined& j : joined_) {
        CPerson* p = j.person;
        p->enemySide = j.enemySide;
        p->stats.defending = j.defending;
        p->stats.hits = j.hits;
        p->stats.mana = j.mana;
        p->stats.actionPoints = j.actionPoints;
        p->stats.maxActionPoints = j.maxActionPoints;
        std::copy(j.timers.begin(), j.timers.end(), std::begin(p->stats.skills.timers));
        p->ai.held = 0;
        p->battleMark = 0;
    }
    joined_.clear();
}

void CBattle::ForgetJoined(const CPerson* person) {
    // A null person forgets every record. Any other person forgets only its own, so its stats will
    // no longer be restored.
    if (!person)
        joined_.clear();
    else
        std::erase_if(joined_, [&](const SJoined& j) { return j.person == person; });
}

void CBattle::AbandonStart() {
    // Restores the joined persons first, then empties every list, the encounter list included.
    UndoJoins();
    for (BattleList* list : {&battlePersons, &enemies, &heroes, &bystanders, &dead, &summoned,
                             &encounterPersons, &roundQueue, &encounterList})
        list->clear();
}

// ---- reset and removal -------------------------------------------------------------------------------

void CBattle::Reset() {
    endScreenShown = false;
    levelUpNotice.clear();
    attacker = nullptr;
    target = nullptr;
    g_BattleInfoPanel.shown = false;
    // The command and the menu name a hero's items, which a new game or another scene may not keep.
    commandItem = nullptr;
    g_AttackMenu.active = false;
    g_AttackMenu.Clear();
    // A map camera stays as it is; any other mode goes back to following the player.
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_PLAYER;
    StartCameraSequence(-1, kSeqPlayRandomOnce, 0);
    ClearCameraSequenceAdjustments();
    g_BattleAnyKey = false;
    g_HeroPaused = 0;
    state = BATTLE_NONE;
    g_BattleStateForRules = 0;
    fightState = FIGHT_NONE;
    stateEntered = true;
    fightStateEntered = true;
    g_BattleActive = false;
    // A battle ended here (a load, a new game, a shut-down, a start that found no scene) no longer holds
    // the clock or stands in a battle scene: neither waits for a world frame or the scene's leaving.
    g_GameTime.paused = false;
    g_CollOctree.enabled = true;
}

void CBattle::RemovePerson(CPerson* person) {
    // Only the first occurrence in each of these three lists is removed. Dead, summoned and the
    // other lists keep the person.
    for (BattleList* list : {&enemies, &heroes, &battlePersons}) {
        const auto it = std::find(list->begin(), list->end(), person);
        if (it != list->end()) list->erase(it);
    }
}

// ---- small services ----------------------------------------------------------------------------------

void CBattle::LogPersonList(const BattleList& list, const char* label) const {
    char line[256];
    // Writes one line with the count, then one line per person with its address, index and
    // objectId.
    std::snprintf(line, sizeof line, "%s: Pocet postav %d", label, int(list.size()));
    BtlTrace(line);
    for (size_t i = 0; i < list.size(); ++i) {
        const CPerson* p = list[i];
        // Names are narrowed to ASCII, so any other character shows as '?'.
        std::snprintf(line, sizeof line, "%s: mem 0x%llx, num:%d, uid:%d", BtlNarrow(p->GetName()).c_str(),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)), int(i), p->objectId);
        BtlTrace(line);
    }
}

std::wstring CBattle::GetCommandItemName() const {
    // Gives an empty name while no command item is set.
    return commandItem ? commandItem->GetName() : std::wstring();
}

void CBattle::RunAfterBattleDialog() {
    g_Dialogs.OpenAfterBattleDialog(g_CurrentSceneName);
}

void CBattle::ForceUnload() {
    SetState(BATTLE_UNLOADSCENE);
}

void CBattle::DebugEnemiesToOneHit() {
    for (CPerson* p : enemies)
        p->stats.hits = 1;
}

// Moves every living enemy to dead with zero hits, empties enemies and jumps straight to fight
// resolution.
void CBattle::DebugKillAllEnemies() {
    for (CPerson* p : enemies)
        if (p->stats.hits > 0) {
            p->stats.hits = 0;
            dead.push_back(p);
        }
    enemies.clear();
    SetState(BATTLE_SUB_FIGHT_RESOLVE);
}
