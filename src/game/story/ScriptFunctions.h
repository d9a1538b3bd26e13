// The script functions: the 164 host functions through which story scripts (dialogs, trigger scripts,
// person scripts) reach the game, registered with g_ScriptVM at start-up, and the script header
// "AI_Imports.h" that declares them. Both come from one table, so the declarations the scripts compile
// against and the functions the game registers cannot drift apart.
//
// Every handler reads its parameters by position (0 is the first) and ends every path with exactly one
// Return operation of the host. Names are matched without regard to case.
#pragma once

#include "engine/script/ScriptVm.h"

#include <array>
#include <cstdint>
#include <string>

struct SScriptFunctionDef {
    const char* name;           // exactly as registered
    const char* params;         // "i person, f x, s dialog": the type (int, float, string) and a name each
    char result;                // '-' none, 'i', 'f' or 's'
    ScriptHostCallback handler; // never null
    // For an int result: what the function returns when what it asks about is missing (no such person,
    // no choice made): -1 for most person values and ids, 1000000 for a distance, else 0.
    int32_t absent;
};

inline constexpr int kScriptFunctionCount = 164;

// The table in registration order.
const std::array<SScriptFunctionDef, kScriptFunctionCount>& ScriptFunctionTable();

// Initialises the script host and registers every function of the table for all threads; false at the
// first function that cannot be registered (start-up then ends).
bool RegisterScriptHostFunctions();

// The text of "AI_Imports.h" as the table declares it: one "host Name(a, b);" line per function.
std::string BuildScriptImportsHeader();

// The story folder's "AI_Imports.h" with TABs turned into blanks, read once and kept; empty (and read
// again at the next call) while the file is missing or empty. Scripts are compiled as header + body.
std::wstring GetScriptImportsHeader();
// Forgets the kept header (tests).
void ClearScriptImportsHeaderCache();

// What DebugString and DebugInt write; nothing in the game reads it.
extern std::wstring g_ScriptDebugText;
void AppendScriptDebugText(const std::wstring& text);

// The handle CreateGamePerson gave last (0 before any); CreateGameTree returns it too.
extern int32_t g_LastCreatedPerson;
