/*
 * Looks up persons and scene objects by id in the global lists and turns persons into script
 * handles and debug labels. It also keeps two parallel tables, person names and their
 * translations, read from and written to the bracketed names file. The tables are filled only by
 * ParsePersonNames, and PersonNamesText writes the same layout the parser reads.
 */
#include "game/world/PersonLookup.h"

#include "engine/core/GMegaFile.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <algorithm>

std::vector<std::wstring> g_PersonNames, g_PersonTranslations;

namespace {
const wchar_t* const kPersonNamesFile = L"..\\data\\AI\\Persons.names";
}

// Linear scan; the first person with the id wins.
CPerson* FindPersonById(int32_t id) {
    for (CPerson* p : g_AllPersons)
        if (p->objectId == id) return p;
    return nullptr;
}

CPerson* GetPlayerCharacter() {
    return FindPersonById(0);
}

CPerson* FindPartyMemberBySlot(int32_t slot) {
    for (CPerson* p : g_Party)
        if (p->partySlot == slot) return p;
    return nullptr;
}

CGameObj* FindSceneObjectById(int32_t id) {
    // Without a current terrain nothing is found, persons included; otherwise the sector lists are
    // searched first and persons last.
    if (!g_CurrentTerrain) return nullptr;
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
        if (list)
            for (CGameObj* o : list->objects)
                if (o->objectId == id) return o;
    return FindPersonById(id);
}

void ParsePersonNames(const std::wstring& text) {
    g_PersonNames.clear();
    g_PersonTranslations.clear();
    // Parsing starts at the first line break, so the first line (the header PersonNamesText
    // writes) is skipped, and text without a line break gives an empty table. Lines without '['
    // are passed over, because the search for it runs on into later lines.
    size_t pos = text.find(L'\n');
    while (pos != std::wstring::npos) {
        const size_t a = text.find(L'[', pos);
        const size_t b = a == std::wstring::npos ? a : text.find(L']', a + 1);
        const size_t c = b == std::wstring::npos ? b : text.find(L'[', b + 1);
        const size_t e = c == std::wstring::npos ? c : text.find(L']', c + 1);
        // A line without its second bracket pair ends the table.
        if (e == std::wstring::npos || text.find(L'\n', b) < c) break;
        g_PersonNames.push_back(text.substr(a + 1, b - a - 1));
        g_PersonTranslations.push_back(text.substr(c + 1, e - c - 1));
        pos = text.find(L'\n', e + 1);
    }
}

void LoadPersonNames() {
    g_PersonNames.clear();
    g_PersonTranslations.clear();
    std::wstring text;
    if (!DataFileExists(kPersonNamesFile) || !LoadTextFile(kPersonNamesFile, text)) return;
    ParsePersonNames(text);
}

std::wstring TranslatePersonName(const std::wstring& name) {
    // Case-insensitive; the first matching row wins, and an unknown name comes back unchanged.
    for (size_t i = 0; i < g_PersonNames.size(); ++i)
        if (plat::EqualsNoCase(g_PersonNames[i], name)) return g_PersonTranslations[i];
    return name;
}

std::wstring PersonNamesText(const std::vector<std::wstring>& names) {
    std::wstring text = L"[Name] [Translation]\r\n";
    for (const std::wstring& n : names)
        text += plat::Format(L"[%s][%s]", n, n) + L"\r\n";
    return text;
}

bool WritePersonNames(const std::vector<std::wstring>& locationNames) {
    std::vector<std::wstring> names;
    for (const CPerson* p : g_AllPersons) {
        const std::wstring n = p->GetName();
        // Duplicates are dropped by exact comparison, keeping first-seen order; the location names
        // are appended as given, duplicates included.
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    names.insert(names.end(), locationNames.begin(), locationNames.end());
    return WriteTextFile(kPersonNamesFile, PersonNamesText(names));
}

// The handle is the object id plus one, taken modulo 2^32: every id but -1 (which names nobody anywhere)
// gets a handle of its own that is never 0, and a handle stays valid across saving and loading.
int32_t PersonScriptHandle(const CPerson* person) {
    if (!person || person->objectId == -1) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(person->objectId) + 1u);
}

CPerson* FindPersonByScriptHandle(int32_t handle) {
    if (handle == 0) return nullptr;
    // Inverse of PersonScriptHandle: handle 6 finds id 5, and handle -1 finds id -2.
    return FindPersonById(static_cast<int32_t>(static_cast<uint32_t>(handle) - 1u));
}

std::wstring GetPersonLabel(const CPerson& person) {
    if (!person.trader.trades) return person.GetName();
    std::wstring label = L"Trader : " + person.GetName() + L"{n}";
    for (const SStockEntry& entry : person.trader.entries)
        label += ItemDef(entry.itemType).name + L"{n}";
    return label;
}
