/*
 * Checks the start-up launcher. CLauncherDlg fills its lists and captions from the game texts and
 * the display modes. CLauncherWindow drives it with mouse and keyboard messages and paints it. The
 * file also covers RunLauncher without a window and the developer panel CDevStartDlg. Settings go
 * to a store pointed at a temporary folder, and Stored reads back what each action wrote as a
 * DWORD. The fixture empties the game text table, fills only the launcher's entries and sets known
 * quality globals; TearDown puts texts, folder and globals back.
 */
#include "game/shell/Launcher.h"
#include "engine/core/Audio.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/ManagedTextures.h"
#include "platform/Events.h"
#include "platform/font/Font.h"
#include "support/TempDir.h"

#include "game/core/Settings.h"
#include "support/SdlWindows.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using plat::Message;
using plat::MessageType;
using plat::gfx::DisplayMode;
using plat::gfx::Format;
using testsupport::ScopedCwd;
using testsupport::TempDir;

// Builds a display mode of w x h at 60 Hz, 32-bit X8R8G8B8 unless another format is given.
DisplayMode Mode(uint32_t w, uint32_t h, Format f = Format::X8R8G8B8) {
    return {w, h, 60, f};
}

class Launcher : public ::testing::Test {
protected:
    TempDir dir;
    std::array<std::wstring, kGameTextCount> savedTexts;
    // Four modes: 800 x 600, 1024 x 768 (standard index 1), 1280 x 1024, and a 16-bit 1600 x 1200.
    std::vector<DisplayMode> modes{Mode(800, 600), Mode(1024, 768), Mode(1280, 1024),
                                   Mode(1600, 1200, Format::R5G6B5)};
    // standard[1] is the index of the 1024 x 768 mode in modes, 1 here. ModeChoiceAndSelections
    // changes only that entry.
    std::array<int, 6> standard{0, 1, -1, 2, -1, -1};

    void SetUp() override {
        // Points the settings store at the temporary folder, so stored choices stay inside the
        // test.
        RegistryStore().SetFolder(dir.Path());
        g_RegistryKey = L"Software\\Malvek Studios\\Vael";
        savedTexts = g_GameTexts[0];
        // Every text is emptied, so only the entries set below are non-empty and the others read
        // as empty captions.
        for (auto& t : g_GameTexts[0])
            t.clear();
        g_GameTexts[0][593] = L"Run Game";
        g_GameTexts[0][594] = L" Resolution ";
        g_GameTexts[0][595] = L"Low";
        g_GameTexts[0][596] = L"Medium";
        g_GameTexts[0][597] = L"High";
        g_GameTexts[0][598] = L" Shadows ";
        g_GameTexts[0][600] = L"Close";
        g_GameTexts[0][602] = L" Texture Quality ";
        g_GameTexts[0][604] = L"Version: 1.2";
        g_ShadowQuality = 2;
        g_TextureResolution = 0;
        // -1 means no stored mode yet. The quality mark of -100 shows whether the launcher has set
        // the texture cache's quality.
        g_VideoResolution = -1;
        g_ManagedTextures.quality = -100;
    }
    void TearDown() override {
        g_ManagedTextures.quality = 0;
        g_GameTexts[0] = savedTexts;
        RegistryStore().SetFolder({});
        g_VideoResolution = -1;
        g_ShadowQuality = 2;
        g_TextureResolution = 0;
    }

    // Reads a setting back as a number, or nothing when it is missing or not a DWORD.
    std::optional<uint32_t> Stored(const wchar_t* name) {
        auto v = RegistryStore().Get(g_RegistryKey, name);
        if (!v || v->kind != plat::SettingsValue::Kind::Dword) return std::nullopt;
        return v->dword;
    }
};

TEST_F(Launcher, FillsListsCaptionsAndVersionFromTheGameTexts) {
    CLauncherDlg dlg;
    dlg.OnInitDialog(modes, standard);
    EXPECT_EQ(dlg.caption, L"VAEL");
    // Each mode is listed as width x height x bits, with 16 for R5G6B5.
    EXPECT_EQ(dlg.resolution.items,
              (std::vector<std::wstring>{L"800x600x32", L"1024x768x32", L"1280x1024x32", L"1600x1200x16"}));
    // The same three texts, in opposite orders: shadow 0 and texture 2 read the same.
    EXPECT_EQ(dlg.shadows.items, (std::vector<std::wstring>{L"Low", L"Medium", L"High"}));
    EXPECT_EQ(dlg.textures.items, (std::vector<std::wstring>{L"High", L"Medium", L"Low"}));
    EXPECT_EQ(dlg.runGameText, L"Run Game");
    EXPECT_EQ(dlg.closeText, L"Close");
    EXPECT_EQ(dlg.textureGroup, L" Texture Quality ");
    EXPECT_EQ(dlg.updateText, L""); // a missing text is an empty caption
    // Always this build's version; text 604 is the battle's "Prepare to fight" in real tables.
    EXPECT_EQ(dlg.versionLine, L"Version: 1.37");
    g_GameTexts[0][604] = L"Prepare to fight";
    dlg.OnInitDialog(modes, standard);
    EXPECT_EQ(dlg.versionLine, L"Version: 1.37");
}

TEST_F(Launcher, SecondLinkComesFromTextFourOrFallsBackByLanguage) {
    CLauncherDlg dlg;
    dlg.OnInitDialog(modes, standard);
    EXPECT_EQ(dlg.secondLink.caption, kGameAddress);
    EXPECT_EQ(dlg.secondLink.target, L"http://" + std::wstring(kGameAddress));
    g_GameTexts[0][60] = L"Ort betreten";
    dlg.OnInitDialog(modes, standard);
    EXPECT_EQ(dlg.secondLink.caption, kPublisherAddress);
    g_GameTexts[0][4] = L"www.shop.example";
    dlg.OnInitDialog(modes, standard);
    EXPECT_EQ(dlg.secondLink.caption, L"www.shop.example");
    EXPECT_EQ(dlg.secondLink.target, L"http://www.shop.example");
    EXPECT_EQ(dlg.makerLink.target, L"http://" + std::wstring(kMakerAddress));
}

TEST_F(Launcher, ModeChoiceAndSelections) {
    struct Case {
        int stored;
        int listSize; // first n modes
        int standard1024;
        int expectSetting, expectSelected;
    } cases[] = {
        {-1, 4, 1, 1, 1},    // first start: the 1024 x 768 mode
        {7, 4, 1, 1, 1},     // an index the list no longer has
        {4, 4, 1, 1, 1},     // one past the end
        {2, 4, 1, 2, 2},     // a valid stored choice stays
        {-1, 1, -1, -1, -1}, // no 1024 x 768 mode: nothing selected
        {3, 0, -1, -1, -1},  // no modes at all
    };
    // Each case builds a new dialog from the stored index and the first listSize modes. A stored
    // index outside the list, 7 or 4 against 4 modes, falls back to the 1024 x 768 slot, and a
    // valid one stays. Without that slot or without any mode, both the setting and the selection
    // become -1.
    for (const Case& c : cases) {
        g_VideoResolution = c.stored;
        std::array<int, 6> std6 = standard;
        std6[1] = c.standard1024;
        CLauncherDlg dlg;
        dlg.OnInitDialog({modes.begin(), modes.begin() + c.listSize}, std6);
        EXPECT_EQ(g_VideoResolution, c.expectSetting) << c.stored << " " << c.listSize;
        EXPECT_EQ(dlg.resolution.selected, c.expectSelected) << c.stored << " " << c.listSize;
    }
}

TEST_F(Launcher, RunGameStoresTheChoicesAndResetsDeveloperOptions) {
    LoadSettings();
    // The developer flags are stored on and music off, so the run can be seen resetting them.
    g_SkipMainMenu = g_UseLogFile = g_UseQuickLoad = g_UseQuickLoad2 = true;
    g_CanPlayMusic = false;
    SaveSettings();
    g_ShadowQuality = 5; // outside the list: no selection
    CLauncherDlg dlg;
    dlg.OnInitDialog(modes, standard);
    // A quality of 5 matches no entry, so nothing is selected. Running then stores -1, which reads
    // back as 0xFFFFFFFF.
    EXPECT_EQ(dlg.shadows.selected, -1);
    dlg.resolution.Select(2);
    dlg.textures.Select(1);
    // OnRunGame copies the selections into the globals and the texture cache and writes them to
    // the store. It also stores the four developer flags as 0 and music as 1.
    EXPECT_EQ(dlg.OnRunGame(), kLauncherRunGame);
    EXPECT_EQ(g_VideoResolution, 2);
    EXPECT_EQ(g_ShadowQuality, -1);
    EXPECT_EQ(g_TextureResolution, 1);
    EXPECT_EQ(g_ManagedTextures.quality, 1); // the texture cache loads at the chosen quality
    EXPECT_EQ(Stored(L"VideoResolution"), 2u);
    EXPECT_EQ(Stored(L"ShadowQuality"), 0xFFFFFFFFu);
    EXPECT_EQ(Stored(L"TextureResolution"), 1u);
    EXPECT_EQ(Stored(L"SkipMainMenu"), 0u);
    EXPECT_EQ(Stored(L"UseLogFile"), 0u);
    EXPECT_EQ(Stored(L"UseQuickLoad"), 0u);
    EXPECT_EQ(Stored(L"UseQuickLoad2"), 0u);
    EXPECT_EQ(Stored(L"CanPlayMusic"), 1u);
}

TEST_F(Launcher, CloseStoresNothingButKeepsTheCorrectedMode) {
    LoadSettings(); // stores VideoResolution -1
    CLauncherDlg dlg;
    dlg.OnInitDialog(modes, standard);
    dlg.shadows.Select(0);
    EXPECT_EQ(dlg.OnCancel(), kLauncherClose);
    // Cancel still corrects the in-memory mode from -1 to the 1024 x 768 index 1, but the store
    // keeps -1. The shadow pick of 0 is not applied, and the cache quality keeps its -100 mark.
    EXPECT_EQ(g_VideoResolution, 1);
    EXPECT_EQ(g_ShadowQuality, 2);
    EXPECT_EQ(Stored(L"VideoResolution"), 0xFFFFFFFFu);
    EXPECT_EQ(g_ManagedTextures.quality, -100);
}

TEST_F(Launcher, ComboSelectionText) {
    SLauncherList list{{L"a", L""}, 0};
    std::wstring out = L"old";
    // Entry 0 holds "a", so its text is copied and true returned. Entry 1 is empty and gives
    // false. Select(2) is past the end, sets selected to -1 and leads to out being cleared.
    EXPECT_TRUE(GetComboSelText(list, out));
    EXPECT_EQ(out, L"a");
    list.Select(1);
    EXPECT_FALSE(GetComboSelText(list, out));
    list.Select(2);
    EXPECT_EQ(list.selected, -1);
    out = L"old";
    EXPECT_FALSE(GetComboSelText(list, out));
    EXPECT_EQ(out, L"");
}

// The window's behaviour, fed messages directly.
class LauncherWindow : public Launcher {
protected:
    CLauncherDlg dlg;
    std::vector<std::wstring> opened;

    // Each window test gets a dialog built from the loaded settings and the four modes.
    void SetUp() override {
        Launcher::SetUp();
        LoadSettings();
        dlg.OnInitDialog(modes, standard);
    }
    std::unique_ptr<CLauncherWindow> Make() {
        auto w = std::make_unique<CLauncherWindow>(dlg);
        // Sets the window's address opener to one that records each address and reports success.
        w->openAddress = [this](std::wstring_view a) {
            opened.emplace_back(a);
            return true;
        };
        return w;
    }
    static Message Mouse(MessageType t, CLauncherWindow::SRect r) {
        return Message{.type = t, .x = r.CenterX(), .y = r.CenterY()};
    }
    // Moves, presses and releases at the rectangle's centre and returns the result of the release.
    // In these tests that result is true only when the window has ended.
    static bool Click(CLauncherWindow& w, CLauncherWindow::SRect r) {
        w.HandleMessage(Mouse(MessageType::MouseMove, r));
        w.HandleMessage(Mouse(MessageType::LButtonDown, r));
        return w.HandleMessage(Mouse(MessageType::LButtonUp, r));
    }
    static bool Key(CLauncherWindow& w, uint32_t vk) {
        return w.HandleMessage(Message{.type = MessageType::KeyDown, .virtualKey = vk});
    }
};

TEST_F(LauncherWindow, PickingFromADropDownThenRunGame) {
    auto w = Make();
    Click(*w, w->ControlRect(CLauncherWindow::kTextures));
    ASSERT_EQ(w->OpenList(), CLauncherWindow::kTextures);
    EXPECT_EQ(w->Focus(), CLauncherWindow::kTextures);
    Click(*w, w->DropItemRect(2));
    EXPECT_EQ(w->OpenList(), -1);
    EXPECT_EQ(dlg.textures.selected, 2);
    // A press released off the button does nothing.
    w->HandleMessage(Mouse(MessageType::LButtonDown, w->ControlRect(CLauncherWindow::kRunGame)));
    w->HandleMessage(Mouse(MessageType::LButtonUp, w->ControlRect(CLauncherWindow::kClose)));
    EXPECT_FALSE(w->Ended());
    EXPECT_TRUE(Click(*w, w->ControlRect(CLauncherWindow::kRunGame)));
    EXPECT_EQ(w->Result(), kLauncherRunGame);
    // The click ends the window and stores the choices as OnRunGame does.
    EXPECT_EQ(g_TextureResolution, 2);
    EXPECT_EQ(Stored(L"TextureResolution"), 2u);
}

TEST_F(LauncherWindow, ClickOutsideAnOpenListOnlyClosesIt) {
    auto w = Make();
    Click(*w, w->ControlRect(CLauncherWindow::kShadows));
    ASSERT_EQ(w->OpenList(), CLauncherWindow::kShadows);
    // With a list open, a click on Close only closes the list. The window goes on, and the shadow
    // choice keeps the 2 set in SetUp.
    EXPECT_FALSE(Click(*w, w->ControlRect(CLauncherWindow::kClose)));
    EXPECT_EQ(w->OpenList(), -1);
    EXPECT_EQ(dlg.shadows.selected, 2);
}

TEST_F(LauncherWindow, Keyboard) {
    struct Case {
        std::vector<uint32_t> keys;
        int result;
        int resolution; // selection afterwards
    } cases[] = {
        {{0x1B}, kLauncherClose, 1},                                 // Escape
        {{0x0D}, kLauncherRunGame, 1},                               // Return on Run Game
        {{0x09, 0x28, 0x0D}, kLauncherRunGame, 2},                   // Tab to the resolution, Down, Return
        {{0x09, 0x26, 0x26, 0x26}, 0, 0},                            // Up stops at the first entry
        {{0x09, 0x09, 0x09, 0x09, 0x0D}, kLauncherClose, 1},         // Return on Close
        {{0x09, 0x09, 0x09, 0x09, 0x20}, kLauncherClose, 1},         // Space on Close
        {{0x09, 0x09, 0x09, 0x09, 0x09, 0x20}, kLauncherRunGame, 1}, // the order wraps
    };
    // Each case makes a new window with resolution 1 selected. Focus starts on Run Game, the first
    // Tab reaches the resolution list, four Tabs reach Close and a fifth wraps back. A result of 0
    // means the window has not ended.
    for (const Case& c : cases) {
        dlg.resolution.Select(1);
        auto w = Make();
        for (uint32_t k : c.keys)
            Key(*w, k);
        EXPECT_EQ(w->Result(), c.result) << c.keys.size();
        EXPECT_EQ(dlg.resolution.selected, c.resolution) << c.keys.size();
    }
}

TEST_F(LauncherWindow, EscapeInAnOpenListClosesOnlyTheList) {
    auto w = Make();
    Click(*w, w->ControlRect(CLauncherWindow::kResolution));
    ASSERT_EQ(w->OpenList(), CLauncherWindow::kResolution);
    Key(*w, 0x28);
    // Escape in an open list returns false and drops the highlight that Down moved. Return in a
    // list takes the highlight, moving the selection from 1 to 2, without ending the window.
    EXPECT_FALSE(Key(*w, 0x1B));
    EXPECT_EQ(w->OpenList(), -1);
    EXPECT_EQ(dlg.resolution.selected, 1); // the moved highlight was not taken
    Click(*w, w->ControlRect(CLauncherWindow::kResolution));
    Key(*w, 0x28);
    EXPECT_FALSE(Key(*w, 0x0D));
    EXPECT_EQ(dlg.resolution.selected, 2);
    EXPECT_TRUE(w->HandleMessage(Message{.type = MessageType::Close}));
    EXPECT_EQ(w->Result(), kLauncherClose);
}

TEST_F(LauncherWindow, LinksOpenTheirAddress) {
    auto w = Make();
    // A link click opens its target through openAddress and does not end the window, so both
    // return false. The maker link is marked visited.
    EXPECT_FALSE(Click(*w, w->ControlRect(CLauncherWindow::kMakerLink)));
    EXPECT_FALSE(Click(*w, w->ControlRect(CLauncherWindow::kSecondLink)));
    EXPECT_EQ(opened, (std::vector<std::wstring>{dlg.makerLink.target, dlg.secondLink.target}));
    EXPECT_TRUE(dlg.makerLink.visited);
}

TEST_F(LauncherWindow, PaintsTheDialog) {
    auto w = Make();
    plat::font::Dib dib(w->Width(), w->Height(), 32);
    w->Paint(dib);
    const auto run = w->ControlRect(CLauncherWindow::kRunGame);
    EXPECT_NE(dib.Pixel(5, 5), dib.Pixel(run.CenterX(), run.bottom + 3)); // the picture over the dialog face
    // The button's caption leaves dark pixels in its middle row.
    int dark = 0;
    // Counts pixels darker than 0x404040 inside the Run Game button, 4 pixels in from each edge.
    for (int x = run.left + 4; x < run.right - 4; ++x)
        for (int y = run.top + 4; y < run.bottom - 4; ++y)
            dark += dib.Pixel(x, y) < 0x404040;
    EXPECT_GT(dark, 10);
}

TEST_F(LauncherWindow, VersionLineFitsItsLabel) {
    auto w = Make();
    const auto r = w->VersionRect();
    EXPECT_GT(w->VersionTextWidth(), 0);
    EXPECT_LE(w->VersionTextWidth(), r.right - r.left);
    EXPECT_LE(r.right, w->Width());
    // Nothing else sits in the label's row to its right.
    EXPECT_LE(r.bottom, w->ControlRect(CLauncherWindow::kClose).top);
}

// The real window on SDL's offscreen driver, driven by SDL events.
TEST_F(LauncherWindow, RealWindowTakesSdlEvents) {
    auto w = Make();
    ASSERT_TRUE(w->Open()) << w->LastError();
    SDL_Window* sdl = testsupport::AsSdlWindow(plat::GetEventWindow());
    ASSERT_NE(sdl, nullptr);
    const uint32_t id = SDL_GetWindowID(sdl);
    // Queues an SDL event aimed at the window's id: a motion to the rectangle's centre, or a
    // left-button press or release there.
    auto push = [&](uint32_t type, CLauncherWindow::SRect r) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = id;
            e.motion.x = r.CenterX();
            e.motion.y = r.CenterY();
        } else {
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = r.CenterX();
            e.button.y = r.CenterY();
        }
        SDL_PushEvent(&e);
    };
    const auto shadows = w->ControlRect(CLauncherWindow::kShadows);
    push(SDL_MOUSEMOTION, shadows);
    push(SDL_MOUSEBUTTONDOWN, shadows);
    push(SDL_MOUSEBUTTONUP, shadows);
    // ProcessMessages handles the queued events and returns false while the window stays open;
    // after the Run Game click it returns true.
    EXPECT_FALSE(w->ProcessMessages());
    ASSERT_EQ(w->OpenList(), CLauncherWindow::kShadows);
    const auto low = w->DropItemRect(0);
    push(SDL_MOUSEBUTTONDOWN, low);
    push(SDL_MOUSEBUTTONUP, low);
    const auto run = w->ControlRect(CLauncherWindow::kRunGame);
    push(SDL_MOUSEBUTTONDOWN, run);
    push(SDL_MOUSEBUTTONUP, run);
    EXPECT_TRUE(w->ProcessMessages());
    EXPECT_EQ(w->Result(), kLauncherRunGame);
    // Low, the list's first item, is shadow quality 0.
    EXPECT_EQ(g_ShadowQuality, 0);
    EXPECT_EQ(Stored(L"ShadowQuality"), 0u);
    w->Close();
    // Close leaves no event window, and ClearMessages drops anything still queued.
    EXPECT_EQ(plat::GetEventWindow(), nullptr);
    plat::ClearMessages();
}

TEST_F(Launcher, WithoutAWindowRunGameKeepsTheStoredChoices) {
    // Tests run on the offscreen driver, where nobody could answer the window.
    EXPECT_FALSE(LauncherWindowWanted());
    LoadSettings();
    g_UseQuickLoad = true;
    g_TextureResolution = 2;
    // Without a window, RunLauncher runs the game at once. The stored choices stay, the texture
    // cache takes the stored resolution 2, and the developer flags are still stored as 0.
    EXPECT_EQ(RunLauncher(modes, standard), kLauncherRunGame);
    EXPECT_EQ(g_VideoResolution, -1); // still windowed: no first-start correction
    EXPECT_EQ(g_ManagedTextures.quality, 2);
    EXPECT_EQ(Stored(L"UseQuickLoad"), 0u);
    EXPECT_EQ(Stored(L"TextureResolution"), 2u);
}

TEST_F(Launcher, DeveloperPanelListsTheDataAndStoresItsChoices) {
    g_Html.enabled = false;
    // With bin as the working folder, the panel looks in the data and saves folders beside it.
    dir.Mkdir("bin");
    dir.Mkdir("data/1Scenes/Harbour");
    dir.Mkdir("data/1Scenes/Village");
    dir.Mkdir("data/1ObjectsOnScene/_Summer");
    dir.Mkdir("data/1ObjectsOnScene/_Winter");
    dir.Mkdir("data/1ObjectsOnScene/Props");
    dir.Write("saves/first.save", "x");
    dir.Write("saves/notes.txt", "x");
    ScopedCwd cwd(dir.Path() + "/bin");
    LoadSettings();
    RegistrySetString(L"EditorLoadScene", L"VILLAGE");
    g_UseQuickLoad = true;
    g_CanPlayMusic = false;

    CDevStartDlg dev;
    dev.OnInitDialog();
    // Scene folders are listed in lower case and sorted. The stored VILLAGE matches village
    // regardless of case, so entry 1 is selected.
    EXPECT_EQ(dev.scenes.items, (std::vector<std::wstring>{L"harbour", L"village"}));
    EXPECT_EQ(dev.scenes.selected, 1);
    // Only folders starting with an underscore count as graphics sets, so Props is left out.
    EXPECT_EQ(dev.gfxSets.items, (std::vector<std::wstring>{L"_summer", L"_winter"}));
    EXPECT_EQ(dev.gfxSets.selected, 0);
    EXPECT_EQ(RegistryGetString(L"EditorLoadSada"), L"_summer"); // an empty choice takes the first set
    // The save list starts with an entry for loading none, followed only by the .save files.
    EXPECT_EQ(dev.saveGames.items, (std::vector<std::wstring>{L"[don't load savegame]", L"first.save"}));
    EXPECT_EQ(dev.saveGames.selected, 0);
    EXPECT_TRUE(dev.quickLoad);
    EXPECT_FALSE(dev.playMusic);

    dev.gfxSets.Select(1);
    // Changing the set stores it at once.
    dev.OnGfxSetChanged();
    EXPECT_EQ(RegistryGetString(L"EditorLoadSada"), L"_winter");

    g_Audio.SetMusicOn(false);
    g_Audio.SetSpeechOn(false);
    g_Audio.SetSfxOn(false);
    dev.playMusic = true;
    dev.skipMainMenu = true;
    dev.saveGames.Select(1);
    // Running a level returns 1 and stores the scene in lower case. The one music choice turns
    // music, speech and effects on together, and the chosen save's name is kept.
    EXPECT_EQ(dev.OnRunGameLevel(), 1);
    EXPECT_EQ(g_EditorLoadScene, L"village");
    EXPECT_EQ(RegistryGetString(L"EditorLoadScene"), L"village");
    EXPECT_EQ(Stored(L"SkipMainMenu"), 1u); // the panel keeps developer options; only "Run Game" resets them
    EXPECT_TRUE(g_Audio.IsMusicOn() && g_Audio.IsSpeechOn() && g_Audio.IsSfxOn()); // all three together
    EXPECT_EQ(dev.saveGameName, L"first.save");
    EXPECT_EQ(g_PreviewMode, 0);
    dev.saveGames.Select(0);
    // Preview mode with the first save entry clears the save name, sets preview and triggers-off,
    // and returns the run-game result. OnGameEditor returns 4.
    EXPECT_EQ(dev.OnPreviewMode(), kLauncherRunGame);
    EXPECT_EQ(g_PreviewMode, 1);
    EXPECT_EQ(g_TriggersOff, 1);
    EXPECT_EQ(dev.saveGameName, L"");
    EXPECT_EQ(dev.OnGameEditor(), 4);
    // Globals, audio and the log are put back for the tests that follow.
    g_PreviewMode = g_TriggersOff = 0;
    g_Audio.SetDefaults();
    g_SkipMainMenu = g_UseQuickLoad = false;
    g_CanPlayMusic = true;
    g_EditorLoadScene.clear();
    g_Html = CHtml();
}

} // namespace
