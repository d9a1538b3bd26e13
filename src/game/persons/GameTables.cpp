#include "game/persons/GameTables.h"

std::array<SItemDef, kItemTypeCount> g_ItemDefs;
std::array<SPersonDef, kPersonTemplateCount> g_PersonDefs;
