// The developer console: the grave key opens a dark box with an input line and coloured output lines;
// a typed line is split into words and its first word names a command. Output lines begin with a
// colour letter and a blank ("r ", "g ", "b "), which drawing strips. The video frame that replaces the
// whole game frame while the intro movie plays lives here too.
#pragma once

#include "game/core/ConsoleSwitches.h"

#include "engine/gfx/Material.h"
#include "platform/Result.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct SConsoleCommand {
    const wchar_t* name;
    void (*handler)();
};

// The command table, ended by an entry whose name or handler is null. Completion offers its names. Its one
// command is "Resolution"; a first word that is neither a hidden word nor a table name prints
// "r *Invalid argument*". Saving and loading go through the in-game menu's windows, not the console.
extern const SConsoleCommand g_ConsoleCommands[];

// The picture behind the console.
inline constexpr const wchar_t* kConsoleBackground = L"Pentagram 2 04.dds";

class CConsole {
public:
    static constexpr int kInputSize = 512;
    static constexpr int kMaxTyped = 510;

    CConsole();

    HRESULT Init();
    // Flips the console when the grave key went down this frame.
    void ToggleOnKey();
    // Arrow keys from the message pre-filter; only up and down act, and only while visible.
    void OnKeyDown(uint32_t virtualKey);
    // Characters from the message pre-filter; only while visible.
    void OnChar(uint32_t character);
    void Render();

    void Execute(const std::wstring& line);
    void Complete();
    static void Tokenize(const std::wstring& line, std::vector<std::wstring>& words);
    // True (with the two usage lines printed) when fewer than `count` arguments were given.
    bool CheckArgs(int count, const std::wstring& usage);
    int IntArg(int index) const;
    void AddLine(const std::wstring& line) { output.push_back(line); }

    // The typed characters, without the cursor mark.
    std::wstring Input() const { return std::wstring(input.data(), static_cast<size_t>(inputLength)); }
    // The buffer as drawn: typed characters, then the cursor mark.
    std::wstring InputWithCursor() const { return std::wstring(input.data()); }

    bool visible = false;
    int inputLength = 0;
    std::array<wchar_t, kInputSize> input{};
    int historyPos = -1;
    std::vector<std::wstring> output;  // oldest first
    std::vector<std::wstring> history; // newest first
    std::vector<std::wstring> words;
    CMaterial background;

private:
    void TerminateInput();
    void TakeEntry(const std::wstring& text);
    bool RunHiddenWord(const std::wstring& word);
};

extern CConsole g_Console;

// The colour of an output line by its first character.
uint32_t ConsoleLineColor(const std::wstring& line);

// The game's resize, which the "Resolution" command calls; the game points it at CGame::OnResize.
extern void (*g_pfnConsoleResize)(int width, int height);

// Whether a video plays and its current frame, position and stopping; the video player installs
// these. Without them no video ever plays.
struct SVideoHooks {
    bool (*isPlaying)() = nullptr;
    std::shared_ptr<plat::gfx::BaseTexture> (*texture)() = nullptr;
    double (*position)() = nullptr;
    void (*stop)() = nullptr;
};
extern SVideoHooks g_VideoHooks;
bool IsVideoPlaying();
void StopVideo();

// Draws one frame of the playing video with its subtitle and presents it.
HRESULT RenderVideoFrame();
// Frees the subtitle texture the video frame keeps (before the device goes).
void ReleaseVideoFrame();
