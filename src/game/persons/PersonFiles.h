// Persons files: the starting population of the game. "00.Heroes.bin" in the scenes folder holds the
// heroes (ids 0 to 9), each scene folder's "00.Persons2.bin" that scene's persons (ids 10 and above).
//
// Layout: for each person the marker 10 and its person record, then the end marker 10010.
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPerson;

inline constexpr int32_t kPersonsRecordMarker = 10;
inline constexpr int32_t kPersonsEndMarker = 10010;
inline constexpr int kMaxPersonsInFile = 1000;

// "..\data\1Scenes\00.Heroes.bin" and "..\data\1Scenes\<scene>\00.Persons2.bin".
std::wstring HeroesFilePath();
std::wstring ScenePersonsFilePath(const std::wstring& scene);

// Reads the persons of a file body (at most 1000; a clean end after a whole record also ends the list).
// Each person gets `scene` as its scene name when that is not empty. Throws plat::ReadError for a
// damaged body; `out` then holds nothing.
void ReadPersonsFile(plat::BinaryReader& ar, const std::wstring& scene,
                     std::vector<std::unique_ptr<CPerson>>& out);
// Writes the persons with the markers around their records.
void WritePersonsFile(plat::BinaryWriter& ar, const std::vector<CPerson*>& persons);

// Reads a persons file through the data-file access and appends its persons to g_AllPersons. A missing
// file adds nobody (the data-file access logs it); a damaged one is logged and adds nobody.
void LoadPersons(const std::wstring& path, const std::wstring& scene = std::wstring());
// Writes a persons file to disk: with `heroes` every person of g_AllPersons with an id below 10, else
// every person of g_ScenePersons with an id above 9. False (logged) when it cannot be written.
bool SavePersons(const std::wstring& path, bool heroes);
