#include "game/core/BattleStatus.h"

CBattleStatus* g_pBattleStatus = nullptr;

// The battle object made first (g_Battle, made before the program's first line) is the battle; another
// one made later (a test's own) does not take its place.
CBattleStatus::CBattleStatus() {
    if (!g_pBattleStatus) g_pBattleStatus = this;
}

CBattleStatus::~CBattleStatus() {
    if (g_pBattleStatus == this) g_pBattleStatus = nullptr;
}
