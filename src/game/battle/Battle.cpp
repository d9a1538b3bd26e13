#include "game/battle/Battle.h"

#include "game/world/CameraSequences.h"

#include <algorithm>

CBattle g_Battle;
bool g_BattleActive = false;
bool g_BattleAnyKey = false;

void CBattle::RemovePerson(CPerson* person) {
    for (BattleList* list : {&enemies, &heroes, &battlePersons}) {
        auto it = std::find(list->begin(), list->end(), person);
        if (it != list->end()) list->erase(it);
    }
}

void CBattle::Reset() {
    state = BATTLE_NONE;
    ResetCameraSequence();
}

void CBattle::PrepareArena() {}
void CBattle::PlaceArenaPersons() {}
void CBattle::ReleaseArena() {}
void CBattle::RestoreArenaPersons() {}
