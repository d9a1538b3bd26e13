// Save games: one file with the whole state of a running game, written and read section by section.
//
// Layout: int file version, the current scene name, then 18 sections in a fixed order; most sections are
// followed by the marker 254223. Sections whose state belongs to another module are written and read
// through an ISaveSection that the module registers at start-up; until it does, a placeholder with the
// same layout stands in (it keeps what it read and writes it back, so saves survive the swap).
//
// Loading never changes the running game unless the whole file reads cleanly: every section reads into
// staged state first; a damaged or truncated file, a missing marker or an unknown scene discards all of
// it and LoadGame returns 0 with the game as it was.
#pragma once

#include "platform/Binary.h"
#include "platform/Result.h"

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

// Installs a module's section (replacing the placeholder or an earlier registration; nullptr puts the
// placeholder back). Numbers outside 1..18 and the save game's own sections are refused with a log line.
void RegisterSaveSection(int32_t number, ISaveSection* section);
// The section in use for a number (the registered one or the placeholder); nullptr for the save game's own
// sections and numbers outside 1..18.
ISaveSection* GetSaveSection(int32_t number);

// Writes the whole game to `path` through a temporary file renamed into place (a failed or interrupted
// save keeps the previous file), then, when asked, the 256 x 256 preview picture beside it. 1 written,
// 0 when the file could not be written.
int32_t SaveGame(const std::wstring& path, bool withPreview);
// Reads a save game. 1 when it was read and the game now runs it; 0 when the file cannot be opened or is
// damaged (logged; the running game is unchanged).
int32_t LoadGame(const std::wstring& path);

// The save path of a save name, "..\saves\" + name + ".save"; empty when the name would leave the folder
// or holds characters outside the safe set.
std::wstring SaveGamePathForName(std::wstring_view name);
// The preview picture of a save path: the path upper-cased with ".SAVE" replaced by ".bmp".
std::wstring SavePreviewPath(const std::wstring& savePath);
// The preview step alone: the save path's folders made, then the preview picture taken beside it. The
// grab's result.
HRESULT SaveScreenPreview(const std::wstring& savePath);

// Set by a scene entry (unless g_SkipNextAutosave is set); the world frame writes the autosave and clears
// it (it stays set when the autosave could not be written). Defined with the scene entry.
extern uint8_t g_AutosavePending;
// Set around scene entries that must not ask for an autosave (the new game's start scene, loading).
extern uint8_t g_SkipNextAutosave;

// Test seam: when set, called with the size of the save built so far after each section; throwing from
// it stops the save half way (as a crash would).
extern void (*g_SaveWriteProbe)(size_t bytesSoFar);
// Set by the inventory window. While a trade runs the trader's list holds the goods on the table and its
// own items wait aside: called with true before a save is built (the trader's own items and the stock
// counts the trade has reached go in place) and with false after it (the trade as it was).
extern void (*g_pfnSaveDuringTrade)(bool beforeSave);
// Test seam: the scene entry a load performs; none means CWorld::EnterScene.
extern void (*g_pfnSaveEnterScene)(const std::wstring& name);
