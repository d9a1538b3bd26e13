// What the game's modules ask of the application object and the game object above them, without
// including the shell. The shell's application object (CGameCore) and game object (CGame, g_Game) are the
// one implementation of each: each puts itself here as it is made and takes itself back as it ends, and
// g_Game is made before the program's first line runs, so both are set for the whole run.
#pragma once

#include <cstdint>
#include <string>

class IApplication {
public:
    // Selects the cursor for the next frame: 1 arrow, 2 talk, 3 hand, 4 finger, 5 trader, else the
    // system arrow.
    virtual void SetCursorType(int type) = 0;
    // Whether the game's own window is open.
    virtual bool IsWindowOpen() const = 0;

protected:
    ~IApplication() = default;
};

class IGameShell {
public:
    // A message in the middle of the screen: fades in over fadeMs, holds holdMs and fades out.
    virtual void ShowMessage(const std::wstring& text, float fadeMs, float holdMs) = 0;
    // A save the load/save window asked for, written a few frames after that window closed.
    virtual void RequestSave(const std::wstring& path) = 0;
    // Reads a save game (game/shell/SaveGame.h's LoadGame): 1 when the game now runs it, 0 when it could
    // not be read (logged; the running game is unchanged).
    virtual int32_t LoadGame(const std::wstring& path) = 0;
    // The credits after the end of the story.
    virtual void EnterCredits() = 0;
    // The frame timer's absolute time, in seconds.
    virtual double AbsoluteTime() = 0;
    // The whole view changed at once (a scene entered, a save loaded): the next frame clears it first.
    virtual void MarkViewChanged() = 0;
    // The in-game bar's notice of a new quest, and its hints lamp.
    virtual void NotifyNewQuest() = 0;
    virtual void SetHintsFlag(bool lit) = 0;
    // A game window is open (the world's input, picking and the hint queue wait then).
    virtual bool AnyGameWindowOpen() = 0;
    // The scripts' switches of two windows: travel on the world map is permitted; the journal's next
    // entry is added without its speech.
    virtual void PermitMapTravel() = 0;
    virtual void MuteJournalSpeech() = 0;

protected:
    ~IGameShell() = default;
};

// The application object (CGameCore sets it as it is made).
extern IApplication* g_pApplication;
// The game object (CGame sets it as it is made).
extern IGameShell* g_pGameShell;

// Posts a close request to the main window; false (and the quit message posted) without a window.
bool RequestQuit();
