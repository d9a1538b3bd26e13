// The game-text table: the 650 localised interface texts shown by number, the nine interface text
// colours and the game's font, all from the data file "all_texts.texts".
//
// File layout (little-endian, strings are archive strings): version (6 is written); from version 3 the
// colours 0-4; from version 4 colour 5 and colours 6-8; from version 5 the font file; from version 6 the
// font face; then the number of strings and the strings. Older files get defaults for what they lack.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kGameTextCount = 650;
inline constexpr int kTextColorCount = 9;
inline constexpr int32_t kTextTableVersion = 6;

// Two tables; table 0 is the one the game shows and loads at start-up, table 1 has the same form.
extern std::array<std::array<std::wstring, kGameTextCount>, 2>& g_GameTexts;
// 0xAARRGGBB.
extern std::array<uint32_t, kTextColorCount> g_TextColors;
// The colours as 12-bit 0xRGB values (the A4R4G4B4 layout with alpha 0), recomputed at every read.
extern std::array<uint16_t, kTextColorCount> g_TextColorCodes;
// The game's font file below the data root without ".ttf"; empty or "None" means the face below.
extern std::wstring g_FontFile;
// The system font face used when there is no font file.
extern std::wstring g_FontFace;

// Reads the table from a data file (loose or archive). True also when the file is missing (the open
// logs it and the table stays as it was); false, with nothing changed, when the file is damaged.
bool LoadTextTable(const std::wstring& fullPath, bool secondTable);
// Writes the table in the newest version. False when the file cannot be written.
bool SaveTextTable(const std::wstring& fullPath, bool secondTable);

// Reads the whole table, and only when all of it could be read replaces the selected table, the
// colours and the fonts. Throws plat::ReadError for a damaged file.
void SerializeTextTable(plat::BinaryReader& ar, bool secondTable);
void SerializeTextTable(plat::BinaryWriter& ar, bool secondTable);

// Entry n of table 0; an empty text outside the table. Once a table has been read, an entry that is
// empty or reads "[n]" (what the demo's data tool writes for a number it has no text for) is logged in
// red, once per number and table read, and returned as it is.
std::wstring GameText(int index);

uint16_t ColorTo12Bit(uint32_t color);

// Removes and returns the first line of the text that holds something besides blanks and ";" comments,
// less its trailing blanks.
std::wstring TakeFirstLine(std::wstring& text);
// Removes and returns the first token (letters, digits and " - . _ { }) of the text.
std::wstring TakeToken(std::wstring& text);
// Cuts the text at its first ";".
void StripComment(std::wstring& text);
