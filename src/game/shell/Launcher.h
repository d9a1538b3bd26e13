// The launcher: a small window shown before the game's own window, in which the player picks the display
// mode, the shadow quality and the texture quality, then starts the game or closes it.
//
// CLauncherDlg is the dialog's content and what its choices do, with no window; CLauncherWindow lays it
// out, paints it with the program's own drawing and turns mouse and keyboard messages into the dialog's
// actions. RunLauncher puts both together, or skips the window where nobody could answer it.
#pragma once

#include "game/core/GameState.h"
#include "platform/Events.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class PixelWindow;
namespace font {
class Dib;
class Font;
} // namespace font
} // namespace plat

// The launcher's results: the game starts after 3; 2 ends the program.
inline constexpr int kLauncherRunGame = 3;
inline constexpr int kLauncherClose = 2;
// The window could not be opened: the program ends as after "Close".
inline constexpr int kLauncherFailed = -1;

// A drop-down list: its entries and the selected index (-1: none).
struct SLauncherList {
    std::vector<std::wstring> items;
    int selected = -1;
    // Selects the index, or nothing when it is outside the list.
    void Select(int index);
};

// The selected entry's text of a drop-down list. True when an entry is selected and its text is not
// empty; otherwise false with the text emptied.
bool GetComboSelText(const SLauncherList& list, std::wstring& out);

struct SLauncherLink {
    std::wstring caption;
    std::wstring target; // the address the link opens
    bool visited = false;
};

// The web addresses the links fall back to (the game's text table gives the second link's caption).
inline constexpr std::wstring_view kMakerAddress = L"www.malvek.example";
inline constexpr std::wstring_view kPublisherAddress = L"www.ostrevan-pub.example";
inline constexpr std::wstring_view kGameAddress = L"www.vael-game.example";

class CLauncherDlg {
public:
    // Fills the lists and captions from the game texts and the display modes, and corrects the stored
    // display mode: a first start (negative) or an index the list no longer has takes the 1024 x 768
    // mode (-1 when there is none). The corrected value stays even when the player closes the launcher.
    void OnInitDialog(const std::vector<plat::gfx::DisplayMode>& modes,
                      const std::array<int, 6>& standardModes);
    // Stores the three choices (-1 for a list without a selection), resets the developer options, saves
    // the settings; returns kLauncherRunGame.
    int OnRunGame();
    // Stores nothing; returns kLauncherClose.
    int OnCancel();

    std::wstring caption;
    SLauncherList resolution, shadows, textures;
    SLauncherLink makerLink, secondLink;
    std::wstring runGameText, closeText, updateText;
    std::wstring resolutionGroup, shadowGroup, textureGroup;
    std::wstring versionLine;
};

// "Run Game" hands the texture choice to the texture cache, which loads every texture (the loading
// screen's bar among them) at that quality.
void ApplyTextureResolution(int textureResolution);

// The window of the launcher. Sizes are the classic dialog's units scaled to pixels.
class CLauncherWindow {
public:
    // Controls, for the layout and the keyboard focus.
    enum Control {
        kRunGame,
        kSecondLink,
        kMakerLink,
        kResolution,
        kShadows,
        kTextures,
        kClose,
        kControlCount
    };

    explicit CLauncherWindow(CLauncherDlg& dialog);
    ~CLauncherWindow();
    CLauncherWindow(const CLauncherWindow&) = delete;
    CLauncherWindow& operator=(const CLauncherWindow&) = delete;

    // Opens and paints the window and makes it the event window. False (LastError) when it cannot open.
    bool Open();
    void Close();
    const std::string& LastError() const { return lastError_; }

    // Handles every pending message; true once the dialog has ended (Result()).
    bool ProcessMessages();
    // One message, as the window would get it; true once the dialog has ended.
    bool HandleMessage(const plat::Message& message);
    bool Ended() const { return result_ != 0; }
    int Result() const { return result_; }

    // Paints the whole window into a 32-bit bitmap of Width() x Height().
    void Paint(plat::font::Dib& target);
    int Width() const;
    int Height() const;

    struct SRect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
        int CenterX() const { return (left + right) / 2; }
        int CenterY() const { return (top + bottom) / 2; }
    };
    // A control's rectangle in window pixels (the closed box for the lists).
    SRect ControlRect(Control control) const;
    // The version line's rectangle, and the width its text needs in the dialog's font.
    SRect VersionRect() const;
    int VersionTextWidth() const;
    // The open list's rectangle and the rectangle of its visible entry `row`; empty when no list is open.
    SRect DropRect() const;
    SRect DropItemRect(int row) const;
    // The list whose drop-down is open, or -1.
    int OpenList() const { return openList_; }
    Control Focus() const { return focus_; }

    // Opens a link's address; the desktop's opener unless a test replaces it.
    std::function<bool(std::wstring_view)> openAddress;

private:
    SLauncherList* ListOf(int control);
    void Press(Control control);
    void OpenDropDown(int control);
    void CloseDropDown(bool accept);
    void MoveSelection(int control, int step);
    void ScrollDropDown(int rows);
    int DropRows() const;
    bool DropOpensUpwards() const;
    int ControlAt(int x, int y) const;
    void Invalidate() { dirty_ = true; }
    void PresentIfDirty();

    CLauncherDlg& dialog_;
    std::unique_ptr<plat::PixelWindow> window_;
    std::shared_ptr<plat::font::Font> font_, titleFont_;
    int result_ = 0;
    Control focus_ = kRunGame;
    int pressed_ = -1;  // the push button or link under a held left button
    int hovered_ = -1;  // the control under the cursor
    int openList_ = -1; // the control whose drop-down is open
    int hotItem_ = -1;  // the entry under the cursor in the open drop-down
    int firstRow_ = 0;  // the first visible entry of the open drop-down
    bool dirty_ = true;
    std::string lastError_;
};

// Whether the launcher window is shown at all: not with VAEL_NO_LAUNCHER=1, scripted input, or no display
// a person could see (SDL's offscreen and dummy drivers).
bool LauncherWindowWanted();

// Shows the launcher and returns its result. Where the window is not wanted the result is "Run Game"
// with the settings as stored: the developer options are reset and the settings saved, nothing else
// changes. `windowWanted` is LauncherWindowWanted() as the caller found it.
int RunLauncher(const std::vector<plat::gfx::DisplayMode>& modes, const std::array<int, 6>& standardModes);
int RunLauncher(const std::vector<plat::gfx::DisplayMode>& modes, const std::array<int, 6>& standardModes,
                bool windowWanted);

// The developer start panel: scene, save game and graphics set to start with, and the developer start
// options. The program has no way to open it (it was a panel of a developer tool); its content and what
// its buttons store are kept here, without a window.
class CDevStartDlg {
public:
    // Fills the lists from the data folders and the saves folder and the check boxes from the settings.
    void OnInitDialog();
    // A new graphics-set selection is stored at once ("EditorLoadSada").
    void OnGfxSetChanged();
    // The three buttons: each stores the choices and saves the settings, then gives the result the
    // launcher ends with: 4 "Game Editor", 1 "Run Game Level", 3 "Preview mode".
    int OnGameEditor();
    int OnRunGameLevel();
    int OnPreviewMode();

    SLauncherList scenes, saveGames, gfxSets;
    bool useLogFile = false, skipMainMenu = false, dontLoadTrees = false, quickLoad = false, playMusic = true;
    // The save game picked in the save list (empty for its first entry, "[don't load savegame]"). The
    // panel only records the choice: start-up loads no save from it.
    std::wstring saveGameName;

private:
    void Apply();
};
