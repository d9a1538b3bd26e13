// Finding persons and scene objects by id, and the person-name table ("Persons.names").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGameObj;
class CPerson;

CPerson* FindPersonById(int32_t id);
CPerson* GetPlayerCharacter();
CPerson* FindPartyMemberBySlot(int32_t slot);
CGameObj* FindSceneObjectById(int32_t id);

// Reads "Persons.names" from the AI folder; a missing file leaves the table empty.
void LoadPersonNames();
// Parses the text of a names file into the table.
void ParsePersonNames(const std::wstring& text);
std::wstring TranslatePersonName(const std::wstring& name);
// Writes the names file for translators: every distinct display name of all persons, then the given
// location names, each as its own translation.
bool WritePersonNames(const std::vector<std::wstring>& locationNames);
std::wstring PersonNamesText(const std::vector<std::wstring>& names);
// A debug label: a trading person's display name and the names of its wares ("Trader : " + name + "{n}",
// then each ware + "{n}"); any other person's display name.
std::wstring GetPersonLabel(const CPerson& person);

extern std::vector<std::wstring> g_PersonNames, g_PersonTranslations;

// Persons handed to scripts as numbers (CreateGamePerson's result): a non-zero handle made from the
// object id, so that a script never holds an address and a handle of a person that is gone finds
// nothing. 0 for none (and for the id -1, which names no person).
int32_t PersonScriptHandle(const CPerson* person);
CPerson* FindPersonByScriptHandle(int32_t handle);
