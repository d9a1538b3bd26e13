// Missiles and the missile table.
#pragma once

#include <string>

// Placeholder until the characters subsystem exists: the table keeps its defaults and the result is
// false (start-up does not look at it).
bool LoadMissileTable(const std::wstring& path);
