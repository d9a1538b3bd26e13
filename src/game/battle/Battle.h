// The battle.
//
// Least form until the battle subsystem exists: its state (0 while no battle runs), the removal of a
// person from its lists, the reset a new game and a scene entry ask for, and the arena's four steps
// around a battle scene, which do nothing yet.
#pragma once

#include <cstdint>
#include <vector>

class CPerson;

class CBattle {
public:
    int32_t state = 0;
    std::vector<CPerson*> participants;
    // Battles started since a script last cleared the count.
    int32_t attacksCount = 0;
    // How the last battle ended: 0 defeat, 1 flight, 2 victory; -1 before the first one.
    int32_t lastResult = -1;

    void RemovePerson(CPerson* person);
    // No battle runs afterwards: the state is 0 and nobody takes part.
    void Reset();
};

extern CBattle g_Battle;

// The battle arena: gathers the fighters and their places before the switch into a battle scene and
// gives them back afterwards. Until the battle exists each step does nothing.
class CBattleArena {
public:
    void Prepare() {}
    void PlacePersons() {}
    void Release() {}
    void RestorePositions() {}
};

extern CBattleArena g_BattleArena;
