#include "game/battle/Battle.h"

#include <algorithm>

CBattle g_Battle;
CBattleArena g_BattleArena;

void CBattle::RemovePerson(CPerson* person) {
    std::erase(participants, person);
}

void CBattle::Reset() {
    state = 0;
    participants.clear();
}
