// The program's life on a recording device: start-up order, frames through the game states, and the
// way out by a close request, by Alt+F4 and by a failed device.
#include "engine/core/ControlCore.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Settings.h"
#include "game/persons/Person.h"
#include "game/shell/Game.h"
#include "game/shell/Launcher.h"
#include "game/world/GameObj.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "gamesupport/GameReset.h"
#include "platform/Binary.h"
#include "platform/Events.h"
#include "platform/ScriptedInput.h"
#include "platform/Window.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace gfx = plat::gfx;

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

const char* const kGameGop = "Font Normal=20,0\r\nFont Damage=30,0\r\nFont Header=24,0\r\n"
                             "Font ExtraSmall=12,0\r\nFont Credits=28,0\r\n";

// A game table without records: a file version and a count of 0.
std::vector<uint8_t> EmptyTable(int32_t version) {
    plat::BinaryWriter w;
    w.I32(version);
    w.I32(0);
    return w.Buffer();
}

// The least an archive must hold for start-up: the game tables, the font definitions and an effect list
// with one file.
std::vector<SArchiveEntry> MinimalData(const std::string& gameGop = kGameGop) {
    std::vector<SArchiveEntry> entries;
    entries.push_back({L"all_alchemy.alchemy", EmptyTable(100)});
    entries.push_back({L"all_items.items", EmptyTable(10)});
    entries.push_back({L"all_items.names", EmptyTable(10)});
    entries.push_back({L"all_persons.persons", EmptyTable(65)});
    entries.push_back({L"all_spells.spells", EmptyTable(10)});
    entries.push_back({L"effect_shaders\\effe.effe", Bytes("LoadGui=gui.eff\r\n")});
    entries.push_back({L"effect_shaders\\gui.eff",
                       Bytes("TextureStages=MODULATE\r\nTexture0=@base\r\n[-VS-]\r\n[-PS-]\r\n[-END-]\r\n")});
    if (!gameGop.empty()) entries.push_back({L"gui\\game.gop", Bytes(gameGop)});
    return entries;
}
using testsupport::ScopedCwd;
using testsupport::TempDir;

class Startup : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    int pixelShader = gfx::PixelShaderVersion(1, 4);
    int devicesMade = 0;
    bool failAll = false;
    int windowW = 0, windowH = 0; // the window's size when the device was made

    void SetUp() override {
        // The log as the program starts with it: on (an earlier test may have switched it off).
        g_Html = CHtml();
        dir.Mkdir("bin");
        dir.Write("data.file", BuildArchive(MinimalData()));
        cwd = std::make_unique<ScopedCwd>(dir.Path() + "/bin");
        RegistryStore().SetFolder(dir.Path() + "/config");
        g_Game.deviceFactory = [this](plat::Window& window, const gfx::PresentParameters& params, bool,
                                      std::unique_ptr<gfx::Device>& out) -> HRESULT {
            ++devicesMade;
            window.GetSize(windowW, windowH);
            if (failAll) return E_FAIL;
            auto device = std::make_unique<gfx::RecordingDevice>(params);
            device->ScriptedCaps().pixelShaderVersion = static_cast<uint32_t>(pixelShader);
            out = std::move(device);
            return 0;
        };
        plat::ClearMessages();
        // A run that ended on Alt+F4 leaves both keys held in the key table; a frame with them held quits.
        ResetInputState();
    }
    void TearDown() override {
        g_Game.afterFrame = nullptr;
        ResetInputState();
        // A test that stopped half way may leave the window up.
        if (g_Game.window.IsOpen()) g_Game.Release();
        plat::RemoveInputScript();
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        RegistryStore().SetFolder({});
        cwd.reset();
        g_Html = CHtml();
        g_RunFailed = 0;
        g_Game.exitStatus = 0;
        g_ManagedTextures.Clear(); // the cache outlives a run, as in the program
        g_VideoResolution = -1;
        testsupport::EndGameRun();
    }
    void Script(const std::string& text) {
        auto script = std::make_unique<plat::ScriptedInput>(0.02);
        std::string error;
        ASSERT_TRUE(script->Parse(text, &error)) << error;
        plat::InstallInputScript(std::move(script));
    }
    std::string Log() const { return dir.Read("gamelog.htm"); }
};

TEST_F(Startup, RunsFramesAndQuitsOnClose) {
    Script("frame 5 close\n");
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 0) << Log();
    const std::string log = Log();
    const char* order[] = {"logfile created",
                           "Main Data File Structure Initialized Successfuly",
                           "Direct3DCreate9 successfully created",
                           "Mixed vertex processing initialized.",
                           "Available texture memory:",
                           "Enter Init All",
                           "Direct3DCreate9 successfully uncreated",
                           "</html>"};
    size_t at = 0;
    for (const char* entry : order) {
        const size_t found = log.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry;
        at = found;
    }
    EXPECT_EQ(devicesMade, 1);
    EXPECT_EQ(g_pDevice, nullptr);
    // Five frames are not enough for the logo sequence to end.
    EXPECT_EQ(GetGameState(), GS_LOGOS);
}

// The window and the back buffer take the mode's own size: 1024 x 768 by default, a listed mode's size
// when one is chosen (a size the display cannot switch to runs in a window of that size).
TEST_F(Startup, WindowTakesTheSizeOfTheChosenOrDefaultMode) {
    plat::Window::VideoInit();
    const plat::VideoMode desktop = plat::Window::DesktopMode();
    plat::Window::VideoQuit();
    if (desktop.width < 1024 || desktop.height < 768) GTEST_SKIP() << "desktop smaller than 1024 x 768";
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    EXPECT_EQ(std::make_pair(windowW, windowH), std::make_pair(1024, 768));
    EXPECT_EQ(std::make_pair(g_Game.presentParams.backBufferWidth, g_Game.presentParams.backBufferHeight),
              std::make_pair(1024u, 768u));

    int index800 = -1;
    for (size_t i = 0; i < g_Game.displayModes.size(); ++i)
        if (g_Game.displayModes[i].width == 800 && g_Game.displayModes[i].height == 600) index800 = int(i);
    ASSERT_GE(index800, 0);
    EXPECT_EQ(g_Game.standardModes[0], index800);
    RegistrySetDword(L"VideoResolution", static_cast<uint32_t>(index800)); // as the launcher stores it
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    EXPECT_EQ(std::make_pair(windowW, windowH), std::make_pair(800, 600));
    EXPECT_EQ(std::make_pair(g_Game.presentParams.backBufferWidth, g_Game.presentParams.backBufferHeight),
              std::make_pair(800u, 600u));
}

TEST_F(Startup, AltF4Quits) {
    Script("frame 3 key down LMENU\nframe 4 key down F4\nframe 60 close\n");
    g_Game.InitInstance(L"g");
    EXPECT_EQ(g_Game.ExitStatus(), 0);
    EXPECT_NE(Log().find("Enter Init All"), std::string::npos);
    ASSERT_NE(plat::ActiveInputScript(), nullptr);
    EXPECT_LT(plat::ActiveInputScript()->Frame(), 10u); // ended by the keys, not by the late close
}

// Alt must be held when F4 goes down: pressed and released before F4, or going down in the same frame,
// it does not quit.
TEST_F(Startup, AltF4NeedsAltHeld) {
    for (const char* keys : {"frame 3 key press LMENU\nframe 4 key press F4\n",
                             "frame 3 key down F4\nframe 3 key down RMENU\nframe 4 key up F4\n"}) {
        SCOPED_TRACE(keys);
        Script(std::string(keys) + "frame 30 close\n");
        g_Game.InitInstance(L"g");
        EXPECT_EQ(g_Game.ExitStatus(), 0);
        ASSERT_NE(plat::ActiveInputScript(), nullptr);
        EXPECT_GE(plat::ActiveInputScript()->Frame(), 30u); // ended by the close, not by the keys
        plat::RemoveInputScript();
    }
}

// The start inside a host window: the graphics system, no window of our own, the active flag set.
TEST_F(Startup, InitD3DOnlyOpensNoWindow) {
    g_Game.active = false;
    ASSERT_TRUE(g_Game.InitD3DOnly());
    EXPECT_TRUE(g_Game.active);
    EXPECT_FALSE(g_Game.window.IsOpen());
    plat::Window::VideoQuit();
    g_Game.active = false;
}

TEST_F(Startup, LogIsSwitchedOffWithoutG) {
    Script("frame 2 close\n");
    g_Game.InitInstance(L"-G");
    const std::string log = Log();
    EXPECT_NE(log.find("Writing to log file is disabled"), std::string::npos);
    EXPECT_EQ(log.find("Enter Init All"), std::string::npos);
}

TEST_F(Startup, NoPixelShaderFallsBackToSoftwareVertexProcessing) {
    pixelShader = 0;
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    EXPECT_EQ(devicesMade, 2);
    const std::string log = Log();
    EXPECT_NE(log.find("No pixel shader found. Switching to software vertex procesing."), std::string::npos);
    EXPECT_NE(log.find("Software vertex processing initialized."), std::string::npos);
    EXPECT_EQ(g_Game.ExitStatus(), 0);
}

TEST_F(Startup, NoDeviceEndsStartupWithAFailure) {
    failAll = true;
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("FATAL ERROR: Cannot Create Device"), std::string::npos);
    EXPECT_EQ(log.find("Enter Init All"), std::string::npos);
    // Nothing of the failed start stays open.
    EXPECT_FALSE(g_Game.window.IsOpen());
    EXPECT_EQ(g_Game.device, nullptr);
}

TEST_F(Startup, MissingArchiveEndsStartup) {
    std::remove((dir.Path() + "/data.file").c_str());
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    EXPECT_EQ(devicesMade, 0);
    EXPECT_NE(Log().find("Can't find a file:..\\data.file"), std::string::npos);
}

// Without the launcher window, the video system stays up from listing the display modes to opening the
// window (the GL driver loads meanwhile on another thread); however start-up ends, it leaves the video
// system as it found it.
TEST_F(Startup, EveryEndOfStartupGivesBackTheVideoSystemItListedTheModesWith) {
    ASSERT_FALSE(LauncherWindowWanted());
    const int users = plat::Window::VideoUsers();
    const struct {
        const char* name;
        bool removeArchive, failDevice;
        int status;
    } cases[] = {{"a run to its end", false, false, 0},
                 {"no device", false, true, 1},
                 {"no data archive", true, false, 1}}; // the last: the archive stays removed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeArchive) std::remove((dir.Path() + "/data.file").c_str());
        failAll = c.failDevice;
        Script("frame 2 close\n");
        g_Game.InitInstance(L"G");
        EXPECT_EQ(g_Game.ExitStatus(), c.status);
        EXPECT_EQ(plat::Window::VideoUsers(), users);
        EXPECT_FALSE(g_Game.window.IsOpen());
        plat::RemoveInputScript();
        g_Game.exitStatus = 0;
    }
}

TEST_F(Startup, StateFiveFailsTheFrame) {
    g_Game.device = std::make_unique<gfx::RecordingDevice>();
    g_pDevice = g_Game.device.get();
    SetGameState(GS_MAIN_MENU);
    EXPECT_EQ(g_Game.Frame(), 0);
    SetGameState(GS_EXIT_FAILURE);
    EXPECT_LT(g_Game.Frame(), 0);
    g_KeyQueue = {65};
    SetGameState(GS_MAIN_MENU);
    EXPECT_EQ(g_Game.Frame(), 0);
    EXPECT_TRUE(g_KeyQueue.empty()); // emptied at the end of every frame that ran
    g_pDevice = nullptr;
    g_Game.device.reset();
}

} // namespace

// ---- fonts and the start-up steps that need data -------------------------------------------------

TEST(FontHeights, FloatFactorTruncatesOnePixelLow) {
    struct Case {
        int n, screen, expected;
    };
    const Case cases[] = {{20, 768, 19},   {25, 768, 24}, {50, 768, 49}, {100, 768, 99}, {20, 960, 24},
                          {100, 960, 124}, {20, 600, 15}, {18, 768, 18}, {15, 600, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(ScaledFontHeight(c.n, c.screen), c.expected) << c.n << " at " << c.screen;
    // "Font Normal" multiplies by a factor just above 1/768.
    EXPECT_EQ(NormalFontHeight(20, 600), 15);
    EXPECT_EQ(NormalFontHeight(20, 768), 20);
    EXPECT_EQ(NormalFontHeight(0, 768), 0);
}

TEST_F(Startup, ShutdownReleasesEveryFont) {
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    ASSERT_EQ(g_Game.ExitStatus(), 0);
    for (plat::font::FontPtr* font : g_GameFonts)
        EXPECT_EQ(*font, nullptr);
    EXPECT_EQ(g_pDebugFont, nullptr);
}

TEST_F(Startup, ShutdownFreesThePersonsAndLyingItemsOfTheGame) {
    g_AllPersons.push_back(new CPerson());
    g_SceneSlots[0].name = L"town";
    g_SceneSlots[0].itemObjects.push_back(new CGameObj());
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    ASSERT_EQ(g_Game.ExitStatus(), 0);
    EXPECT_TRUE(g_AllPersons.empty());
    EXPECT_TRUE(g_SceneSlots[0].itemObjects.empty());
    g_SceneSlots[0].name.clear();
}

// The hooks start-up gives the world frame (the persons' drawing steps, the scene's late effects, the
// effect templates' emitters) are in place while the game runs, and its shut-down takes them back: nothing
// of a finished run is called by a later one or by another module's test.
TEST_F(Startup, ShutdownTakesBackTheWorldFrameHooks) {
    const std::pair<const char*, bool (*)()> hooks[] = {
        {"g_pfnCreateAttachedEmitter", [] { return g_pfnCreateAttachedEmitter != nullptr; }},
        {"g_pfnDestroyAttachedObject", [] { return g_pfnDestroyAttachedObject != nullptr; }},
        {"g_ScenePassHooks.personAlive", [] { return g_ScenePassHooks.personAlive != nullptr; }},
        {"g_ScenePassHooks.animatePerson", [] { return g_ScenePassHooks.animatePerson != nullptr; }},
        {"g_ScenePassHooks.renderPersonShadowTexture",
         [] { return g_ScenePassHooks.renderPersonShadowTexture != nullptr; }},
        {"g_ScenePassHooks.renderPersonShadowMesh",
         [] { return g_ScenePassHooks.renderPersonShadowMesh != nullptr; }},
        {"g_ScenePassHooks.drawSceneEffects", [] { return g_ScenePassHooks.drawSceneEffects != nullptr; }},
    };
    int frames = 0;
    std::vector<std::string> unsetWhileRunning;
    g_Game.afterFrame = [&] {
        if (++frames > 1) return;
        for (const auto& [name, isSet] : hooks)
            if (!isSet()) unsetWhileRunning.push_back(name);
    };
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    ASSERT_EQ(g_Game.ExitStatus(), 0) << Log();
    ASSERT_GT(frames, 0);
    EXPECT_TRUE(unsetWhileRunning.empty()) << unsetWhileRunning.front() << " is not set in the running game";
    for (const auto& [name, isSet] : hooks)
        EXPECT_FALSE(isSet()) << name << " outlives the shut-down";
}

class Fonts : public Startup {
protected:
    void Load(const std::string& gop, int screenHeight = 600) {
        dir.Write("data.file", BuildArchive(MinimalData(gop)));
        ASSERT_GE(g_DataArchive.Open(L"..\\data.file"), 0);
        g_Game.device = std::make_unique<gfx::RecordingDevice>();
        g_pDevice = g_Game.device.get();
        g_ScreenHeight = screenHeight;
        g_ScreenWidth = 800;
    }
    void TearDown() override {
        g_Game.ReleaseFonts();
        g_pDevice = nullptr;
        g_Game.device.reset();
        g_FontFile.clear();
        g_FontFace.clear();
        Startup::TearDown();
    }
    int FontsMade() const {
        int made = 0;
        for (plat::font::FontPtr* font : g_GameFonts)
            made += *font != nullptr;
        return made;
    }
};

TEST_F(Fonts, AllFifteenWithTheirSizes) {
    Load("Font Credits=28,9\r\nFont ExtraSmall=12,5\r\nFont Header=24,7\r\nFont Normal=20,6\r\n"
         "Font Damage=1,1\r\nOther=3\r\n");
    ASSERT_EQ(g_Game.LoadFonts(), 0);
    EXPECT_EQ(FontsMade(), kGameFontCount);
    ASSERT_NE(g_pDebugFont, nullptr);
    EXPECT_EQ(g_pDebugFont->FontName(), L"Arial");
    struct Case {
        const plat::font::FontPtr& font;
        int height, width, weight;
        plat::font::Pitch pitch;
    };
    using plat::font::Pitch;
    const Case cases[] = {
        {g_hFont20, 15, 0, 400, Pitch::Variable},        {g_hFont19, 14, 0, 400, Pitch::Default},
        {g_hFontNormal, 15, 6, 400, Pitch::Variable},    {g_hFontDamage, 30, 0, 400, Pitch::Variable},
        {g_hFontHeader, 24, 7, 400, Pitch::Default},     {g_hFont100, 78, 19, 400, Pitch::Default},
        {g_hFontExtraSmall, 12, 5, 400, Pitch::Default}, {g_hFontCredits, 28, 9, 400, Pitch::Default},
        {g_hFont20Bold, 15, 0, 700, Pitch::Variable},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.font, nullptr);
        EXPECT_EQ(c.font->Desc().height, c.height);
        EXPECT_EQ(c.font->Desc().width, c.width);
        EXPECT_EQ(c.font->Desc().weight, c.weight);
        EXPECT_EQ(c.font->Desc().pitch, c.pitch);
    }
    EXPECT_EQ(g_pTooltipFont, g_hFont18.get()); // tooltips use the 18-point game font
    g_Game.ReleaseFonts();
    EXPECT_EQ(FontsMade(), 0);
    EXPECT_EQ(g_pDebugFont, nullptr);
    EXPECT_EQ(g_pTooltipFont, nullptr);
}

TEST_F(Fonts, MissingCreditsKeyStopsAfterThirteenFonts) {
    Load("Font Normal=20,0\r\nFont Damage=30,0\r\nFont Header=24,0\r\nFont ExtraSmall=12,0\r\n");
    EXPECT_LT(g_Game.LoadFonts(), 0);
    EXPECT_EQ(FontsMade(), 13);
    EXPECT_EQ(g_hFont20Bold, nullptr);
    EXPECT_EQ(g_pDebugFont, nullptr);
    g_Game.ReleaseFonts();
    EXPECT_EQ(FontsMade(), 0);
}

TEST_F(Fonts, FontNameNoneUsesTheSystemFace) {
    Load(kGameGop);
    g_FontFile = L"NONE";
    g_FontFace = L"DejaVu Sans";
    ASSERT_EQ(g_Game.LoadFonts(), 0);
    EXPECT_EQ(g_hFont25->Desc().face, L"DejaVu Sans");
    EXPECT_EQ(Log().find("Cannot initialize this font"), std::string::npos);
}

TEST_F(Fonts, FontFileThatCannotBeInstalledIsLoggedAndUsedByName) {
    g_Html.Create(L"gamelog.htm", L"t", L"v");
    Load(kGameGop);
    g_FontFile = L"Nowhere";
    ASSERT_EQ(g_Game.LoadFonts(), 0);
    EXPECT_EQ(g_hFont25->Desc().face, L"Nowhere");
    g_Html.Close();
    EXPECT_NE(Log().find("Cannot initialize this font: Nowhere"), std::string::npos);
}

TEST_F(Startup, MissingGameGopFailsStartup) {
    dir.Write("data.file", BuildArchive(MinimalData("")));
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string log = Log();
    const size_t cannot = log.find("Cannot load ..\\data\\gui\\game.gop!");
    ASSERT_NE(cannot, std::string::npos);
    EXPECT_NE(log.find("Game fonts initialization failed!", cannot), std::string::npos);
    EXPECT_NE(log.find("Direct3DCreate9 successfully uncreated"), std::string::npos);
    for (plat::font::FontPtr* font : g_GameFonts)
        EXPECT_EQ(*font, nullptr);
}

// With the log switched off the terminal still names the cause of a failed start.
TEST_F(Startup, FailedStartNamesItsCauseOnStandardErrorWithTheLogOff) {
    dir.Write("data.file", BuildArchive(MinimalData("")));
    testing::internal::CaptureStderr();
    g_Game.InitInstance(L"");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    EXPECT_EQ(Log().find("Cannot load"), std::string::npos); // the log was off by then
    const size_t failed = err.find("start-up failed");
    ASSERT_NE(failed, std::string::npos) << err;
    EXPECT_NE(err.find("Cannot load ..\\data\\gui\\game.gop!", failed), std::string::npos) << err;
    EXPECT_NE(err.find("Game fonts initialization failed!", failed), std::string::npos) << err;
}

TEST_F(Startup, MissingKeyFailsStartupWithTheFontsEntryOnly) {
    dir.Write("data.file", BuildArchive(MinimalData("Font Normal=20,0\r\n")));
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("Game fonts initialization failed!"), std::string::npos);
    EXPECT_EQ(log.find("Cannot load"), std::string::npos);
}

TEST_F(Startup, MissingGameTableFailsStartup) {
    auto entries = MinimalData();
    std::erase_if(entries, [](const SArchiveEntry& e) { return e.name == L"all_spells.spells"; });
    dir.Write("data.file", BuildArchive(entries));
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("UnableToOpenFile"), std::string::npos);
    EXPECT_NE(log.find("all_spells.spells"), std::string::npos);
    // The tables come before the effects: start-up ended before the effect list was read.
    EXPECT_EQ(log.find("effe.effe"), std::string::npos);
}

TEST_F(Startup, MissingEffectListFailsStartup) {
    auto entries = MinimalData();
    std::erase_if(entries, [](const SArchiveEntry& e) { return e.name == L"effect_shaders\\effe.effe"; });
    dir.Write("data.file", BuildArchive(entries));
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string log = Log();
    EXPECT_NE(log.find("effe.effe"), std::string::npos);
    EXPECT_EQ(log.find("Game fonts initialization failed!"), std::string::npos);
}

TEST(MemoryStatus, TheAvailableFigureComesFromItsMeminfoLine) {
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"MemTotal:       16000000 kB\nMemFree:          200000 kB\nMemAvailable:    9000000 kB\n",
         9000000ull * 1024},
        {"MemAvailable: 12 kB", 12ull * 1024}, // the last line without a line break
        {"MemTotal:       16000000 kB\nMemFree:          200000 kB\n", std::nullopt}, // an old kernel
        {"MemAvailable:   kB\n", std::nullopt},
        {"XMemAvailable:  5 kB\n", std::nullopt},
        {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemAvailableFromMeminfo(c.text), c.bytes) << c.text;
}

TEST_F(Startup, StartupRecordsTheAvailableMemory) {
    const auto available = [] {
        std::ifstream file("/proc/meminfo");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return MemAvailableFromMeminfo(text).value_or(0);
    };
    const uint64_t before = available();
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    const uint64_t after = available();
    ASSERT_EQ(g_Game.ExitStatus(), 0);
    ASSERT_GT(before, 0u);
    // What start-up saw lies between the two readings, give or take what other programs did meanwhile.
    EXPECT_GE(g_StartupMemoryStatus.availPhys, std::min(before, after) / 10 * 9);
    EXPECT_LE(g_StartupMemoryStatus.availPhys, std::max(before, after) / 10 * 11);
    EXPECT_LE(g_StartupMemoryStatus.availPhys, g_StartupMemoryStatus.totalPhys);
}

TEST_F(Startup, StartupPinsTheFixedTexturesAndSetsTheLoadingFlag) {
    Script("frame 2 close\n");
    g_Game.InitInstance(L"G");
    ASSERT_EQ(g_Game.ExitStatus(), 0);
    EXPECT_EQ(g_LoadingDone, 1);
    EXPECT_GT(g_StartupMemoryStatus.totalPhys, 0u);
    for (const wchar_t* name : kPinnedTextures) {
        const int32_t slot = g_ManagedTextures.FindOrAdd(name);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(g_ManagedTextures.GetCount(slot), kPinnedTextureCount);
    }
    g_ManagedTextures.Clear();
}

TEST_F(Startup, DeviceResetRebuildsTargetsAndDebugFont) {
    // A lost device that becomes resettable is reset at the next frame; a failed reset quits.
    Script("frame 30 close\n");
    g_Game.deviceFactory = [this](plat::Window&, const gfx::PresentParameters& params, bool,
                                  std::unique_ptr<gfx::Device>& out) -> HRESULT {
        ++devicesMade;
        auto device = std::make_unique<gfx::RecordingDevice>(params);
        device->ScriptedCaps().pixelShaderVersion = static_cast<uint32_t>(pixelShader);
        device->LoseDevice();
        device->MakeResettable();
        device->FailNext(gfx::Fail::Reset);
        out = std::move(device);
        return 0;
    };
    testing::internal::CaptureStderr();
    g_Game.InitInstance(L"G");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string log = Log();
    EXPECT_NE(log.find("Cannot reset device"), std::string::npos);
    ASSERT_NE(plat::ActiveInputScript(), nullptr);
    EXPECT_LT(plat::ActiveInputScript()->Frame(), 10u); // quit after the failed reset
    // A game that cannot go on ends as a failure and says why on the terminal, as a failed start does.
    EXPECT_EQ(g_Game.ExitStatus(), 1);
    const std::string why = "vael: the graphics device could not be reset";
    const size_t said = err.find(why);
    ASSERT_NE(said, std::string::npos) << err;
    EXPECT_NE(err.find("Cannot reset device (", said), std::string::npos) << err;
    EXPECT_EQ(err.find(why, said + why.size()), std::string::npos) << "said more than once: " << err;
}

namespace {

TEST_F(Fonts, ResizeResetsTheDeviceAndRemakesTheFontsAtTheNewHeight) {
    Load(kGameGop, 768);
    ASSERT_EQ(g_Game.LoadFonts(), 0);
    EXPECT_EQ(g_hFont20->Desc().height, 19);
    auto* device = static_cast<gfx::RecordingDevice*>(g_Game.device.get());
    const uint32_t epoch = g_ShaderConstantEpoch;
    g_Game.OnResize(640, 480);
    EXPECT_NE(g_ShaderConstantEpoch, epoch) << "the reset device's constants must be sent again";
    EXPECT_EQ(g_ScreenWidth, 640);
    EXPECT_EQ(g_ScreenHeight, 480);
    EXPECT_EQ(g_Game.presentParams.backBufferHeight, 480u);
    EXPECT_EQ(device->ResetCount(), 1);
    ASSERT_NE(g_hFont20, nullptr);
    EXPECT_EQ(g_hFont20->Desc().height, 12);
    ASSERT_NE(g_pDebugFont, nullptr);
}

} // namespace
