#include "game/battle/Battle.h"

#include <algorithm>

CBattle g_Battle;

void CBattle::RemovePerson(CPerson* person) {
    std::erase(participants, person);
}
