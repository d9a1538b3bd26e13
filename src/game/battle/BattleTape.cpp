/*
 * Turns the battle state into a JSON fragment: the state, the result, an [objectId, hits] pair for
 * each fighter, and the fight state. The fragment starts with a comma so it can be appended to an
 * enclosing object. Outside a battle it is an empty string.
 */
#include "game/battle/Battle.h"
#include "game/persons/Person.h"

#include <cstdio>

std::string FormatBattleTape() {
    if (g_Battle.state == BATTLE_NONE) return std::string();
    char head[64];
    std::snprintf(head, sizeof head, ",\"battle\":{\"state\":%d,\"result\":%d,\"fighters\":[",
                  int(g_Battle.state), int(g_Battle.result));
    std::string out = head;
    bool first = true;
    for (const CPerson* p : g_Battle.battlePersons) {
        char item[40];
        std::snprintf(item, sizeof item, "%s[%d,%d]", first ? "" : ",", p->objectId, p->stats.hits);
        out += item;
        first = false;
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, "],\"fight\":%d}", int(g_Battle.fightState));
    out += tail;
    return out;
}
