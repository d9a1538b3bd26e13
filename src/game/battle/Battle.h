// The battle: one global object that runs a turn-based fight in a battle scene as a state machine,
// advanced once a frame by the world frame while its state is not 0.
//
// A script asks for a battle against a person's group (Start and its variants); the machine then loads a
// battle scene, lines both sides up in the arena, lets every living participant act in the order of its
// attribute 2, shows the command menu for party members and lets the computer choose for the others,
// plays each action as a small fight sequence, ends with victory, flight or defeat, shows the result
// screen and returns to the world scene.
//
// Files: Battle.cpp (states, lists, round queue, camera), BattleStart.cpp (starting, script-facing
// operations, reset), BattleArena.cpp (leaving and restoring the world, placing both sides),
// BattleFight.cpp (fight sequence, targets, the computer's choice, summoning), BattleLoot.cpp and
// BattleResult.cpp (loot, experience, result screen).
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Mover.h"
#include "engine/gfx/FontTexture.h"
#include "game/core/BattleStatus.h"
#include "game/persons/Item.h"
#include "game/persons/PersonStats.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CPerson;
class CGameObj;
using SObjectTransform = SMover;

// Fight sub-states of BATTLE_HANDLEFIGHT (0 outside it).
enum EFightState : int32_t {
    FIGHT_NONE = 0,
    FIGHT_INIT = 1,
    FIGHT_MOVINGTO = 2,
    FIGHT_TURNTO = 3,
    FIGHT_ATTACK = 4,
    FIGHT_RESULT = 5,
    FIGHT_EDEAD = 6,
    FIGHT_END = 7,
};

// The spawned-object slots of the attack-once finale.
inline constexpr int kBattleSpawnSlots = 11;
// Rows of the arena are this far apart; a row holds at most four persons.
inline constexpr float kArenaRowSpacing = 2.7f;
// Offsets from the middle line of the first row of each side and of the bystanders.
inline constexpr float kArenaSideOffset = 2.5f;
inline constexpr float kArenaBystanderOffset = 12.5f;

using BattleList = std::vector<CPerson*>;

class CBattle : public CBattleStatus {
public:
    // ---- data, in the order of the battle's record (the lists never own their persons); the state, the
    // result, the battle count, the end dialog and two switches are CBattleStatus's

    bool respawn = false;           // dead persons come back to the world after the battle
    bool noEscape = false;          // the command menu has no flee entry
    bool runawayOnly = false;       // the command menu holds only defend and flee
    bool attackOnceVictory = false; // the sequence ends in victory (else in defeat)
    int32_t remainingAttacks = 0;   // attacks still to be made in the sequence
    int32_t attackOnceMode = 0;     // 0 own moves, 1 prototype 512, 2 prototype 500 + finale, 3 finale
    std::array<CGameObj*, kBattleSpawnSlots> spawnedObjects{}; // dropped by the finale; not owned
    int32_t spawnedCount = 0;
    bool swordsPlayed = false;         // effect 34 was started by RunBattleSwords in this battle
    CPerson* summonedPerson = nullptr; // a creature just summoned by a hero, waiting for its place
    int32_t endDialogPerson1 = 0, endDialogPerson2 = 0;
    std::vector<SObjectTransform> savedTransforms; // of the world persons taken out for the battle
    BattleList movedPersons;                       // parallel to savedTransforms
    BattleList dead;                               // battle persons with no hit points left
    BattleList summoned;                           // living summoned creatures (summoned kind 1 or 2)
    BattleList battlePersons;                      // every participant
    BattleList enemies;                            // living participants with the enemy flag
    BattleList heroes;                             // living party members (object id below 10) and companions
    BattleList targets;                            // valid targets of the command being chosen
    BattleList defeated;                           // the dead enemies whose loot is taken
    BattleList bystanders;                         // living participants that are neither side
    BattleList encounterPersons;                   // persons of an explicit encounter list
    BattleList roundQueue;                         // persons still to act in this round
    CItem loot;                                    // root item whose children are the loot of the battle
    SVec3 cameraFocus{};                           // the point the battle camera sequences circle
    int32_t requestedGroup = -1; // object id of the group asked for; -1 when none is requested
    int32_t fightState = FIGHT_NONE;
    bool stateEntered = true, fightStateEntered = true; // true in the first frame after a transition
    bool encounter = false;                             // started from an explicit encounter list
    CPerson* attacker = nullptr;
    CPerson* target = nullptr;
    bool divineAttack = false;    // global flag "divine" / "attack" was set when the scene was loaded
    int32_t command = 0;          // item type id (below 700) of the chosen command
    CItem* commandItem = nullptr; // inventory item or catalogue prototype of the command; not owned
    int32_t targetIndex = 0;      // the highlighted entry of targets
    float delay = 0.0f;           // seconds during which the machine stands still
    SVec3 savedCameraEye{}, savedCameraTarget{}; // the world camera before the battle
    SVec3 arenaCentre{};                         // (0, ground height at 0,0 + 2, 0)
    // Result screen.
    bool endScreenSkip = false;        // a key or click asked to end the screen
    float endScreenTime = 0.0f;        // seconds shown
    float experienceTickTime = 0.0f;   // accumulator of the experience count-up
    float experienceTickPeriod = 0.0f; // seconds per experience point
    CFontTexture endScreenTitle, endScreenHeadingLeft, endScreenHeadingRight;
    bool endScreenShown = false; // the result screen is up
    std::wstring levelUpNotice;  // composed when the result screen ends; shown on the way back to the world
    bool encounterSceneSet = false;
    std::wstring encounterScene;  // the battle scene named by an explicit encounter
    float arenaSide = 1.0f;       // +1 or -1: which half of the arena the heroes take
    int32_t slowMonsterCycle = 0; // three-step action cycle of person template 130
    std::wstring pendingEncounterScene;

    // Values the fight sequence keeps from one frame to the next.
    SMover fightHome;        // the attacker's place and heading before the action
    SVec3 approachPoint{};   // where a melee attacker stops
    int32_t moveKind = 0;    // 0 melee, 1 ranged, 2 magic
    float deathWait = 0.0f;  // seconds left in FIGHT_EDEAD
    int32_t returnPhase = 0; // 0 none, 1 walking home, 2 turning back, 3 back in place

    // The list of persons an encounter asked for (StartEncounter), forgotten when the battle starts.
    BattleList encounterList;

    CBattle() = default;
    CBattle(const CBattle&) = delete;
    CBattle& operator=(const CBattle&) = delete;

    // ---- state machine (Battle.cpp)

    // One frame of the battle; the world frame calls it while the state is not 0.
    void Update();
    // Advances the running camera sequence around the camera focus.
    void UpdateSequenceCamera();
    // Rebuilds dead, summoned, bystanders, enemies and heroes from the battle persons and marks the
    // front lines. keepDead: persons without hit points keep their side.
    void SortParticipants(bool keepDead);
    // The next person of the round (a new round starts when the queue is empty), or none.
    CPerson* NextInRound();
    // Camera focus = the person's position, or the arena centre for none; the camera aims at it.
    void FocusCamera(CPerson* person);
    // Mouse and key control of the battle camera (zoom, yaw, pitch of the running sequence).
    void UpdateCameraControl();
    // A transition: the new state with its entered flag.
    void SetState(int32_t newState) override;
    void SetFightState(int32_t newState);
    // Names of the state tables; -1 names the current state.
    const char* GetStateName(int32_t id = -1) const;
    const char* GetFightStateName(int32_t id = -1) const;

    // ---- starting, scripts, reset (BattleStart.cpp)

    // A battle against the group of the person with that id. The trace says "BATTLE!!!".
    void Start(int32_t personId);
    // A battle against the persons of a list in the named battle scene; nothing calls it.
    void StartEncounter(const BattleList& persons, const std::wstring& sceneName);
    void RunBattleWithNoEscape(int32_t personId);
    void RunBattleWithRunawayOnly(int32_t personId);
    // A scripted sequence of count attacks of one person on another; victory decides the result.
    void RunAttackOnce(int32_t attackerId, int32_t targetId, int32_t count, bool victory, int32_t mode);
    void RunBattleSwords();
    // True when the group of that person has a living member.
    bool CanRunBattle(int32_t personId) const;
    void SetEndBattleDialog(const std::wstring& name, int32_t personId1, int32_t personId2);
    void SetRespawnAfterBattle() { respawn = true; }
    void SetDontExitAtDead() { dontExitAtDead = true; }
    // Unloads the script threads of the requested group's other members.
    void UnloadGroupScripts();
    // Back to state 0 (new game, every scene entry); lists, flags and the request stay.
    void Reset();
    // Takes the person out of the enemies, the heroes and the battle persons.
    void RemovePerson(CPerson* person) override;
    // Lets go of what joining changed for the person (none: for every person) when it leaves the game,
    // or its scene is unloaded, before the battle scene is entered: a start that fails later gives back
    // only what the persons still in the game changed.
    void ForgetJoined(const CPerson* person);
    // The trace entry of a list: its size, then every person.
    void LogPersonList(const BattleList& list, const char* label) const;
    // Name of the current command item, empty without one.
    std::wstring GetCommandItemName() const;
    // Opens "_ab_" + the current scene name as a dialog script.
    void RunAfterBattleDialog();
    // Developer operations.
    void ForceUnload();
    void DebugEnemiesToOneHit();
    void DebugKillAllEnemies();

    // ---- arena (BattleArena.cpp)

    // Before the battle scene becomes current: remembers and takes out the world's persons.
    void PrepareArena();
    // After the battle scene is read: adds every battle person to it.
    void PlaceArenaPersons();
    // Before the world scene becomes current again.
    void ReleaseArena();
    // After: the world's persons come back.
    void RestoreArenaPersons();
    // True when the person stays out of the world after the battle.
    bool IsRemovedAfterBattle(const CPerson* person) const;
    // Arena set-up in BATTLE_LOADSCENE: sides, rows, animations.
    void PlaceParticipants();
    void PlaceHeroes(BattleList& list, float offset, bool enemySide);
    void PlaceEnemies(BattleList& list, float offset, bool enemySide);
    void LayoutRows(BattleList& list, float offset, bool enemySide);
    void LayoutRow(BattleList& list, int32_t first, int32_t last, int32_t row);
    void PlaceInColumn(CPerson* person, int32_t column, int32_t row);

    // ---- fight, targets, the computer's choice, summoning (BattleFight.cpp)

    void UpdateFight();
    SVec3 GetApproachPoint();
    void BuildTargetList(CItem* item, CPerson* user);
    void ChooseAIAction();
    CPerson* PickWeakestTarget();
    CPerson* PickStrongestTarget();
    void Summon(CItem* item);
    void RemoveSummoned(CPerson* person);
    // Every summoned creature of the battle leaves it and is destroyed (it lives for the battle only and
    // is in no list of all persons): when the battle scene is left, or the scene unloaded under it.
    void RemoveSummonedCreatures();
    bool IsSummonActive(int32_t itemType, bool ignore) const;
    void GetDamageRange(int32_t* minDamage, int32_t* maxDamage);
    // Per rendered frame: highlight of attacker and target.
    void UpdateEffects();

    // ---- loot, experience, result screen (BattleLoot.cpp, BattleResult.cpp)

    int32_t CollectLoot();
    void BeginEndScreen();
    void UpdateEndScreen();
    // Draws the result screen while it is shown (the window pass, every frame).
    void RenderHud();
    // The names of the heroes who gained a level in this battle, joined by ", ", and the closing text;
    // empty when nobody gained one.
    std::wstring ComposeLevelUpNotice() const;

private:
    // The work of each state in one frame.
    void RunState();
    void UpdateStart();
    void UpdateLoadScene();
    void UpdateShowPersons();
    void UpdateSelectAttacker();
    void UpdateAskFlee();
    void UpdateSelectCommand();
    void UseCommandAtOnce();
    void UpdateSelectEnemy();
    void UpdateHandleFight();
    void UpdateFightResolve();
    void UpdateDefeat();
    void UpdateDefeatWait(bool escapeEnds);
    void UpdateFadeOut();
    void UpdateResults();
    void UpdateFormation();
    void UpdateUnloadScene();
    void UpdateEnd();
    // A person joins the battle on a side; what joining changes is kept until the battle scene is
    // entered, so that a battle that cannot enter one gives it back.
    void JoinAs(CPerson* person, bool enemy);
    // A start whose battle scene could not be entered never happened: every person that joined gets
    // back its side, hit points, mana, action points and lasting effects, and its AI runs again, as
    // after the end of a battle.
    void UndoJoins();
    // A start that does not become a battle (no enemy, or no battle scene to enter) leaves nothing
    // behind: the joins are undone and the lists that joining and sorting filled are emptied.
    void AbandonStart();
    // This frame made a transition, and one of its transitions ends the first-frame flag.
    bool transitioned_ = false;
    bool entryCleared_ = false;
    // What joining changed, for each person that joined (by the person: ids may repeat, and a person of
    // another scene may have the id of one that joined). A person that leaves the game before the scene
    // is entered takes its record with it (ForgetJoined).
    struct SJoined {
        CPerson* person = nullptr;
        bool enemySide = false, defending = false;
        int32_t hits = 0, mana = 0, actionPoints = 0, maxActionPoints = 0;
        std::array<int16_t, kSkillTimerCount> timers{};
    };
    std::vector<SJoined> joined_;
};

extern CBattle g_Battle;

// True while the battle state lies between 2 and 18 (updated at the end of every unfrozen battle frame).
extern bool g_BattleActive;
// Set when a key or mouse button went down; the battle's waiting states read and clear it.
extern bool g_BattleAnyKey;
// The persons of the same group: the same person, or either lists the other's id in its AI group.
bool IsSameGroup(const CPerson* a, const CPerson* b);
// Every living person of the group of the person with that id, in the order of all persons.
void CollectGroupMembers(int32_t personId, BattleList& out);
// The place of the n-th person block of the result screen; n moves on to the next block.
void GetEndScreenSlot(int& n, float& x, float& y);
// Zero-fills and constructs n transform records in place.
void ConstructTransforms(SObjectTransform* first, size_t n);

// The battle's part of a game-tape line: while a battle runs, its state, every participant's object id
// and hit points and the fight's sub-state, as fields put before the closing brace:
//   ,"battle":{"state":6,"result":-1,"fighters":[[0,30],[30,12]],"fight":0}
// Empty while no battle runs.
std::string FormatBattleTape();
