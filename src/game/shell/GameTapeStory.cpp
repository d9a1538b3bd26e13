/*
 * Builds the story fields: quests as [id,state] pairs, the player character's gold and hit points
 * or two nulls, the game clock and then whatever FormatBattleTape adds. WithGameTapeStory splices
 * them in just before a line's final brace and returns a line that does not end in a brace
 * unchanged.
 */
#include "game/battle/Battle.h"
#include "game/persons/Person.h"
#include "game/shell/GameTape.h"
#include "game/story/Quests.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"

#include <cstdio>

std::string FormatGameTapeStory() {
    std::string out = ",\"quests\":[";
    bool first = true;
    for (const SQuest& q : g_Quests.Quests()) {
        char item[40];
        std::snprintf(item, sizeof item, "%s[%d,%d]", first ? "" : ",", q.id, q.state);
        out += item;
        first = false;
    }
    out += "]";
    if (const CPerson* hero = GetPlayerCharacter()) {
        char tail[64];
        std::snprintf(tail, sizeof tail, ",\"gold\":%d,\"hp\":%d", hero->stats.gold, hero->stats.hits);
        out += tail;
    } else {
        out += ",\"gold\":null,\"hp\":null";
    }
    char clock[96];
    std::snprintf(clock, sizeof clock, ",\"clock\":[%d,%d,%d,%d,%d]", g_GameTime.year, g_GameTime.month,
                  g_GameTime.day, g_GameTime.hour, g_GameTime.minute);
    out += clock;
    out += FormatBattleTape();
    return out;
}

std::string WithGameTapeStory(std::string line) {
    if (!line.empty() && line.back() == '}') line.insert(line.size() - 1, FormatGameTapeStory());
    return line;
}
