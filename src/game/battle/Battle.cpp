#include "game/battle/Battle.h"

#include "game/world/CameraSequences.h"

#include <algorithm>

CBattle g_Battle;
CBattleArena g_BattleArena;

void CBattle::RemovePerson(CPerson* person) {
    std::erase(participants, person);
}

void CBattle::Reset() {
    state = 0;
    ResetCameraSequence();
    participants.clear();
}
