// What the modules below the battle read of it and ask of it: whether a battle runs and in which state,
// how the last one ended, the scripts' battle count, end dialog and two switches; a state change; a
// person's removal. The battle's one object (g_Battle) is a CBattleStatus and puts itself in
// g_pBattleStatus as it is made, before the program's first line runs.
#pragma once

#include <cstdint>
#include <string>

class CPerson;

// Battle states.
enum EBattleState : int32_t {
    BATTLE_NONE = 0,
    BATTLE_START = 1,
    BATTLE_LOADSCENE = 2,
    BATTLE_TEST_SHOW_CAMERA = 3,
    BATTLE_SELECT_ATTACKER = 4,
    BATTLE_ASKFLEE = 5,
    BATTLE_SELECTCOMMAND = 6,
    BATTLE_SHOWPERSONS1 = 7,
    BATTLE_SHOWPERSONS2 = 8,
    BATTLE_SELECTENEMY = 9,
    BATTLE_HANDLEFIGHT = 10,
    BATTLE_SUB_FIGHT_RESOLVE = 11,
    BATTLE_DEFEAT = 12,
    BATTLE_DEFEATWAIT = 13,
    BATTLE_FADEOUT = 14,
    BATTLE_RESULTS = 15,
    BATTLE_FORMATION = 16,
    BATTLE_ENDIN = 17,
    BATTLE_UNLOADSCENE = 18,
    BATTLE_ENDOUT = 19,
    BATTLE_END = 20,
};

// How a battle ended.
enum EBattleResult : int32_t { kBattleDefeat = 0, kBattleFlight = 1, kBattleVictory = 2 };

class CBattleStatus {
public:
    bool dontExitAtDead = false; // a defeat returns to the world instead of the main menu
    bool attackOnce = false;     // a scripted sequence of attacks instead of a free battle
    std::wstring endDialog;      // dialog played at the end of the battle, empty none
    int32_t battleCounter = 0;   // battles started since a script last cleared the count
    int32_t result = 0;          // 0 defeat, 1 flight, 2 victory; 0 before the first battle
    int32_t state = BATTLE_NONE;

    // A transition of the battle's state machine (with its entered flag).
    virtual void SetState(int32_t newState) = 0;
    // Takes the person out of the enemies, the heroes and the battle persons.
    virtual void RemovePerson(CPerson* person) = 0;

protected:
    CBattleStatus();
    virtual ~CBattleStatus();
    CBattleStatus(const CBattleStatus&) = delete;
    CBattleStatus& operator=(const CBattleStatus&) = delete;
};

// The battle (g_Battle).
extern CBattleStatus* g_pBattleStatus;
