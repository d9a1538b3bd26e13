#include "game/core/WorldEntry.h"

CWorldEntry* g_pWorldEntry = nullptr;

// The world object made first (g_World, made before the program's first line) is the world; another one
// made later (a test's fresh copy to assign from) does not take its place.
CWorldEntry::CWorldEntry() {
    if (!g_pWorldEntry) g_pWorldEntry = this;
}

CWorldEntry::~CWorldEntry() {
    if (g_pWorldEntry == this) g_pWorldEntry = nullptr;
}
