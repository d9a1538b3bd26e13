// Save games: one file with the whole state of a running game, written and read section by section.
//
// Layout: int file version, the current scene name, then 18 sections in a fixed order; most sections are
// followed by the marker 254223.
//
// Loading never changes the running game unless the whole file reads cleanly: every section reads into
// staged state first; a damaged or truncated file, a missing marker or an unknown scene discards all of
// it and LoadGame returns 0 with the game as it was. The sections other modules own, and the registry
// they install them in, are game/world/SaveSections.h; writing and reading the whole file lives up here
// in the shell because it reaches every module.
#pragma once

#include "game/world/SaveSections.h"
#include "platform/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

// Writes the whole game to `path` through a temporary file renamed into place (a failed or interrupted
// save keeps the previous file), then, when asked, the 256 x 256 preview picture beside it. 1 written,
// 0 when the file could not be written.
int32_t SaveGame(const std::wstring& path, bool withPreview);
// Reads a save game. 1 when it was read and the game now runs it; 0 when the file cannot be opened or is
// damaged (logged; the running game is unchanged).
int32_t LoadGame(const std::wstring& path);

// The preview step alone: the save path's folders made, then the preview picture taken beside it. The
// grab's result.
HRESULT SaveScreenPreview(const std::wstring& savePath);

// The autosave's path: game text 524 + ".save" in the saves folder; empty when that text is no save name.
std::wstring AutosavePath();

// Set by a scene entry (unless g_SkipNextAutosave is set); the world frame writes the autosave and clears
// it (it stays set when the autosave could not be written).
extern uint8_t g_AutosavePending;
// Set around scene entries that must not ask for an autosave (the new game's start scene, loading).
extern uint8_t g_SkipNextAutosave;

// Test seam: when set, called with the size of the save built so far after each section; throwing from
// it stops the save half way (as a crash would).
extern void (*g_SaveWriteProbe)(size_t bytesSoFar);
// Test seam: the scene entry a load performs; none means CWorld::EnterScene.
extern void (*g_pfnSaveEnterScene)(const std::wstring& name);
