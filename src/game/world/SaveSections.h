// The sections of a save game that the modules own, and the registry they install them in at start-up.
// Sections whose state belongs to another module are written and read through an ISaveSection that the
// module registers; until it does, a placeholder with the same layout stands in (it keeps what it read and
// writes it back, so saves survive the swap). The save file itself is written and read by the shell
// (game/shell/SaveGame.h).
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kSaveFileVersion = 12;
inline constexpr int32_t kSaveSectionMarker = 254223;
inline constexpr int32_t kSaveSectionCount = 18;

// The section numbers that other modules own (the rest are written by the save game itself).
enum SaveSectionNumber : int32_t {
    kSaveSectionTriggers = 3,
    kSaveSectionPersonManager = 5,
    kSaveSectionDialogs = 7,
    kSaveSectionWorldMap = 11,
    kSaveSectionQuests = 14,
    kSaveSectionJournal = 16,
    kSaveSectionAlchemy = 17,
};

// One section of the save game owned by another module.
struct ISaveSection {
    virtual ~ISaveSection() = default;
    // The section body, without its marker.
    virtual void Write(plat::BinaryWriter& ar) = 0;
    // Reads the body into STAGED state (the live state stays untouched); throws plat::ReadError on damage.
    virtual void Read(plat::BinaryReader& ar, int32_t fileVersion) = 0;
    // The load succeeded as a whole: the staged state becomes live.
    virtual void Commit() = 0;
    // The load failed: the staged state is dropped, the live state is untouched.
    virtual void Discard() = 0;
};

// What the save file holds of each section number (1..18).
struct SSaveSectionInfo {
    bool marker;             // the marker 254223 follows the section
    int32_t minFileVersion;  // files older than this do not hold the section
    const wchar_t* failText; // logged when the marker is missing
    bool own;                // written by the save game itself (not replaceable)
};

const SSaveSectionInfo& SaveSectionInfo(int32_t number);

// Installs a module's section (replacing the placeholder or an earlier registration; nullptr puts the
// placeholder back). Numbers outside 1..18 and the save game's own sections are refused with a log line.
void RegisterSaveSection(int32_t number, ISaveSection* section);
// The section in use for a number (the registered one or the placeholder); nullptr for the save game's own
// sections and numbers outside 1..18.
ISaveSection* GetSaveSection(int32_t number);

// The save path of a save name, "..\saves\" + name + ".save"; empty when the name cannot be a file of its
// own in the folder: empty, starting with a dot, holding a control character, a path separator or a
// colon, or too long for a file name.
std::wstring SaveGamePathForName(std::wstring_view name);
// The preview picture of a save path: the path upper-cased with ".SAVE" replaced by ".bmp".
std::wstring SavePreviewPath(const std::wstring& savePath);

// Set by the inventory window. While a trade runs the trader's list holds the goods on the table and its
// own items wait aside: called with true before a save is built (the trader's own items and the stock
// counts the trade has reached go in place) and with false after it (the trade as it was).
extern void (*g_pfnSaveDuringTrade)(bool beforeSave);
