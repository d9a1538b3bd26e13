#include "game/persons/Missile.h"

bool LoadMissileTable(const std::wstring&) {
    return false;
}
