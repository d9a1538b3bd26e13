// The battle.
//
// Least form until the battle subsystem exists: its state (0 while no battle runs) and the removal of a
// person from its lists.
#pragma once

#include <cstdint>
#include <vector>

class CPerson;

class CBattle {
public:
    int32_t state = 0;
    std::vector<CPerson*> participants;

    void RemovePerson(CPerson* person);
};

extern CBattle g_Battle;
