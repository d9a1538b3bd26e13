// The hooks of the running game: the program starts on the demo data set as a player starts it, a new
// game enters the demo town, and there every hook and hook table that src/ declares must be set, but for
// the few listed below whose empty form is what the game is meant to do. The list of hooks is checked
// against the headers, so a hook added to the code and left out here (or left unset by the game) fails.
// The map view's window checks, which the camera reaches through two of these hooks, are tried on the
// running frame too.
#include "engine/core/ControlCore.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/BoundingBoxDraw.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Particle.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameShell.h"
#include "game/core/KeyBindings.h"
#include "game/core/Settings.h"
#include "game/core/WorldEntry.h"
#include "game/persons/Item.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/Persons.h"
#include "game/persons/Rules.h"
#include "game/screens/UI_Inventory.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/PlayerControl.h"
#include "game/shell/SaveGame.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/GameObj.h"
#include "game/world/GameTime.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/PathQueue.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "gamesupport/GameReset.h"
#include "platform/ScriptedInput.h"
#include "platform/gl/GlDevice.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Hooks whose empty form is the behaviour the game wants; the census does not ask for them.
const std::set<std::string> kEmptyByDesign = {
    // Test seams: empty, the world map's and a load's scene entry go to CWorld::EnterScene.
    "g_pfnMapEnterScene",
    "g_pfnSaveEnterScene",
    // Empty, the loading screen is paced by the steady clock.
    "g_pfnLoadingClock",
    // Empty, glyphs blend into the render target, which every device of ours can.
    "g_pfnRenderTargetCanBlend",
};

// Whether each hook is set now, by the name the headers give it ("g_ScenePassHooks.personAlive" for the
// field of a hook table).
std::map<std::string, bool> TakeCensus() {
    std::map<std::string, bool> set;
#define VAEL_HOOK(name) set[#name] = (name) != nullptr
    VAEL_HOOK(g_pfnAddPlayerGold);
    VAEL_HOOK(g_pfnApplyMissileHit);
    VAEL_HOOK(g_pfnAssembleShader);
    VAEL_HOOK(g_pfnCloseWindowsForMap);
    VAEL_HOOK(g_pfnConsoleResize);
    VAEL_HOOK(g_pfnCreateAttachedEmitter);
    VAEL_HOOK(g_pfnCreateMissileEmitter);
    VAEL_HOOK(g_pfnDestroyAttachedObject);
    VAEL_HOOK(g_pfnDiscardUnusedMeshes);
    VAEL_HOOK(g_pfnDrawCachedMesh);
    VAEL_HOOK(g_pfnDrawItemCount);
    VAEL_HOOK(g_pfnDrawLoadingScreen);
    VAEL_HOOK(g_pfnDrawMarkerMesh);
    VAEL_HOOK(g_pfnDrawMarkerMeshRotated);
    VAEL_HOOK(g_pfnDropItemOnGround);
    VAEL_HOOK(g_pfnDropPathRequests);
    VAEL_HOOK(g_pfnEffectColorOffset);
    VAEL_HOOK(g_pfnEffectConstantsTouched);
    VAEL_HOOK(g_pfnEffectView);
    VAEL_HOOK(g_pfnFindFreeBackpackCell);
    VAEL_HOOK(g_pfnFindSplinePoints);
    VAEL_HOOK(g_pfnForgetObject);
    VAEL_HOOK(g_pfnGameHourStamp);
    VAEL_HOOK(g_pfnHideAddNote);
    VAEL_HOOK(g_pfnInventorySetHero);
    VAEL_HOOK(g_pfnIsAddNoteShown);
    VAEL_HOOK(g_pfnIsConsoleOpen);
    VAEL_HOOK(g_pfnIsMeshLoaded);
    VAEL_HOOK(g_pfnItemDestroyed);
    VAEL_HOOK(g_pfnLoadingClock);
    VAEL_HOOK(g_pfnLoadingStatus);
    VAEL_HOOK(g_pfnMapEnterScene);
    VAEL_HOOK(g_pfnMapViewBlocked);
    VAEL_HOOK(g_pfnOpenHintDialog);
    VAEL_HOOK(g_pfnOpenTimedDialog);
    VAEL_HOOK(g_pfnOpenTradeWindow);
    VAEL_HOOK(g_pfnPersonToTrigger);
    VAEL_HOOK(g_pfnPlayerControl);
    VAEL_HOOK(g_pfnRefreshInventoryStatistics);
    VAEL_HOOK(g_pfnRenderTargetCanBlend);
    VAEL_HOOK(g_pfnSaveDuringTrade);
    VAEL_HOOK(g_pfnSaveEnterScene);
    VAEL_HOOK(g_pfnSetCursorCaptured);
    VAEL_HOOK(g_pfnSetLoadingLimit);
    VAEL_HOOK(g_pfnSetLoadingProgress);
    VAEL_HOOK(g_pfnSetLoadingRange);
    VAEL_HOOK(g_pfnSharedPrimitiveMesh);
    VAEL_HOOK(g_pfnShowClockHint);
    VAEL_HOOK(g_pfnShowDamageNumber);
    VAEL_HOOK(g_pfnShowHealNumber);
    VAEL_HOOK(g_pfnStartPersonEffect);
    VAEL_HOOK(g_pfnStepLoadingProgress);
    VAEL_HOOK(g_pfnTriggerCameraFlight);
    VAEL_HOOK(g_pfnUseItemTimes);

    VAEL_HOOK(g_DialogHooks.beginRecord);
    VAEL_HOOK(g_DialogHooks.addText);
    VAEL_HOOK(g_DialogHooks.addChoice);
    VAEL_HOOK(g_DialogHooks.clearSpeechPrefix);
    VAEL_HOOK(g_DialogHooks.isRecording);
    VAEL_HOOK(g_MapNoteWindow.visible);
    VAEL_HOOK(g_MapNoteWindow.underMouse);
    VAEL_HOOK(g_MapNoteWindow.result);
    VAEL_HOOK(g_MapNoteWindow.clearResult);
    VAEL_HOOK(g_MapNoteWindow.hide);
    VAEL_HOOK(g_MapNoteWindow.open);
    VAEL_HOOK(g_MapNoteWindow.text);
    VAEL_HOOK(g_MapNoteWindow.barUnderMouse);
    VAEL_HOOK(g_PlayerControlHooks.alchemyBagFull);
    VAEL_HOOK(g_ScenePassHooks.personAlive);
    VAEL_HOOK(g_ScenePassHooks.animatePerson);
    VAEL_HOOK(g_ScenePassHooks.renderPersonShadowTexture);
    VAEL_HOOK(g_ScenePassHooks.renderPersonShadowMesh);
    VAEL_HOOK(g_ScenePassHooks.updateTreeBatch);
    VAEL_HOOK(g_ScenePassHooks.drawTreeBatch);
    VAEL_HOOK(g_ScenePassHooks.drawSceneEffects);
    VAEL_HOOK(g_ScenePassHooks.mouseOverHud);
    VAEL_HOOK(g_VideoHooks.isPlaying);
    VAEL_HOOK(g_VideoHooks.texture);
    VAEL_HOOK(g_VideoHooks.position);
    VAEL_HOOK(g_VideoHooks.stop);

    VAEL_HOOK(g_pApplication);
    VAEL_HOOK(g_pGameShell);
    VAEL_HOOK(g_pBattleStatus);
    VAEL_HOOK(g_pWorldEntry);
#undef VAEL_HOOK
    return set;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hooks the headers of src/ declare: every global function pointer named g_pfn..., every
// function-pointer field of a hook table (a global whose structure's name ends in "Hooks" or "Link"), and
// every global pointer of game/core to an object a higher folder implements for the modules below it
// (g_p...).
std::set<std::string> DeclaredHooks() {
    const char* source = std::getenv("VAEL_SOURCE_DIR");
    std::set<std::string> names;
    if (!source) return names;
    std::string headers, coreHeaders;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(source) / "src"))
        if (entry.is_regular_file() && entry.path().extension() == ".h") {
            const std::string text = ReadText(entry.path());
            headers += text + "\n";
            if (entry.path().parent_path().filename() == "core" &&
                entry.path().parent_path().parent_path().filename() == "game")
                coreHeaders += text + "\n";
        }
    const std::regex pointer(R"(\(\*\s*(g_pfn\w+)\))"), alias(R"(extern\s+\w+\s+(g_pfn\w+)\s*;)");
    for (const std::regex& r : {pointer, alias})
        for (std::sregex_iterator i(headers.begin(), headers.end(), r), end; i != end; ++i)
            names.insert((*i)[1]);
    const std::regex shellInterface(R"(extern\s+\w+\s*\*\s*(g_p\w+)\s*;)");
    for (std::sregex_iterator i(coreHeaders.begin(), coreHeaders.end(), shellInterface), end; i != end; ++i)
        names.insert((*i)[1]);
    const std::regex table(R"(extern\s+(S\w+(?:Hooks|Link))\s+(g_\w+)\s*;)");
    for (std::sregex_iterator i(headers.begin(), headers.end(), table), end; i != end; ++i) {
        const std::string type = (*i)[1], global = (*i)[2];
        const size_t at = headers.find("struct " + type + " {");
        if (at == std::string::npos) {
            names.insert(global + ".?");
            continue;
        }
        const std::string body = headers.substr(at, headers.find("\n};", at) - at);
        const std::regex field(R"(\(\*\s*(\w+)\))");
        for (std::sregex_iterator f(body.begin(), body.end(), field), fend; f != fend; ++f)
            names.insert(global + "." + std::string((*f)[1]));
    }
    return names;
}

class StartupHookCensus : public ::testing::Test {
protected:
    static testsupport::LooseDemo demo;

    static void SetUpTestSuite() { demo.Make("game"); }
    static void TearDownTestSuite() { demo.Remove(); }

    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::optional<std::string> savedNoLauncher;

    void SetUp() override {
        const char* launcher = std::getenv("VAEL_NO_LAUNCHER");
        savedNoLauncher = launcher ? std::optional<std::string>(launcher) : std::nullopt;
        ASSERT_EQ(demo.Status(), 0);
        // Every file of the demo lies loose beside the program; start-up still wants an archive.
        demo.Dir().Write("game/data.file", BuildArchive({}));
        cwd = std::make_unique<testsupport::ScopedCwd>(demo.BinPath());
        RegistryStore().SetFolder(demo.Path() + "/config");
        setenv("VAEL_NO_LAUNCHER", "1", 1);
        plat::ClearMessages();
        ResetInputState();
        // The program's own back end, as main chooses it.
        g_Game.deviceFactory = [](plat::Window& window, const plat::gfx::PresentParameters& params, bool,
                                  std::unique_ptr<plat::gfx::Device>& out) {
            std::unique_ptr<plat::gl::GlDevice> gl;
            const HRESULT hr = plat::gl::GlDevice::Create(window, params, gl);
            if (Succeeded(hr)) out = std::move(gl);
            return hr;
        };
    }
    void TearDown() override {
        g_Game.afterFrame = nullptr;
        g_Game.deviceFactory = nullptr;
        ResetInputState();
        if (g_Game.window.IsOpen()) g_Game.Release();
        plat::RemoveInputScript();
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        RegistryStore().SetFolder({});
        if (savedNoLauncher)
            setenv("VAEL_NO_LAUNCHER", savedNoLauncher->c_str(), 1);
        else
            unsetenv("VAEL_NO_LAUNCHER");
        cwd.reset();
        g_Html = CHtml();
        g_RunFailed = 0;
        g_Game.exitStatus = 0;
        g_ManagedTextures.Clear();
        g_VideoResolution = -1;
        testsupport::EndGameRun();
    }
};

testsupport::LooseDemo StartupHookCensus::demo;

TEST_F(StartupHookCensus, EveryHookIsSetInTheDemoTown) {
    // The run ends by itself should the town never come.
    auto script = std::make_unique<plat::ScriptedInput>(0.02);
    std::string error;
    ASSERT_TRUE(script->Parse("frame 1200 close\n", &error)) << error;
    plat::InstallInputScript(std::move(script));

    std::map<std::string, bool> census;
    int frames = 0, townFrame = -1, phase = 0;
    bool blockedByDialog = false, blockedByPause = false, blockedByInventory = false, mapOpened = false,
         windowsClosed = false;
    g_Game.afterFrame = [&] {
        ++frames;
        // The main menu's New game, once the logos are up.
        if (frames == 3) SetGameState(GS_NEW_GAME);
        // In the town the map view is asked for (its key's request) under each of the conditions that
        // keep it shut, then with a window open that it closes.
        switch (phase) {
        case 0:
            if (townFrame < 0) {
                if (GetGameState() != GS_WORLD || g_CurrentSceneName != L"ludia05 town") return;
                townFrame = frames;
                census = TakeCensus();
            }
            // The town's first visit is described in the dialog window, which opens a few frames on.
            if (!g_DialogMenu.IsVisible()) {
                if (frames - townFrame > 200) RequestQuit();
                return;
            }
            g_Camera.mapToggleRequest = true;
            phase = 1;
            break;
        case 1: {
            blockedByDialog = g_Camera.mode != CAM_MAP;
            // The player answers the description with its "continue" choice.
            auto answer = std::make_unique<plat::ScriptedInput>(0.02);
            std::string parseError;
            if (!answer->Parse("frame 2 key press 1\nframe 300 close\n", &parseError))
                return RequestQuit(), void();
            plat::InstallInputScript(std::move(answer));
            phase = 2;
            break;
        }
        case 2:
            if (g_DialogMenu.IsVisible()) return;
            CPersons::HeroPause();
            g_Camera.mapToggleRequest = true;
            phase = 3;
            break;
        case 3:
            blockedByPause = g_Camera.mode != CAM_MAP;
            CPersons::HeroUnpause();
            g_Inventory.Show(true);
            g_Camera.mapToggleRequest = true;
            phase = 4;
            break;
        case 4:
            blockedByInventory = g_Camera.mode != CAM_MAP;
            g_Inventory.Show(false);
            g_JournalMenu.Show(true);
            g_Camera.mapToggleRequest = true;
            phase = 5;
            break;
        case 5:
            mapOpened = g_Camera.mode == CAM_MAP;
            windowsClosed = !g_JournalMenu.IsVisible();
            phase = 6;
            RequestQuit();
            break;
        default:
            break;
        }
    };
    g_Game.InitInstance(L"G");
    EXPECT_EQ(g_Game.ExitStatus(), 0);
    ASSERT_GE(townFrame, 0) << "the new game never reached the demo town";

    const std::set<std::string> declared = DeclaredHooks();
    ASSERT_FALSE(declared.empty()) << "no headers under VAEL_SOURCE_DIR";
    for (const std::string& name : declared)
        EXPECT_TRUE(census.count(name)) << name << " is declared in src/ but not in the census";
    for (const auto& [name, isSet] : census) {
        EXPECT_TRUE(declared.count(name)) << name << " is in the census but no header declares it";
        if (kEmptyByDesign.count(name))
            EXPECT_FALSE(isSet) << name << " is listed as empty by design but the game sets it";
        else
            EXPECT_TRUE(isSet) << name << " is not set in the running game";
    }
    EXPECT_TRUE(blockedByDialog) << "the map view opened over the dialog window";
    EXPECT_TRUE(blockedByPause) << "the map view opened while a script held the hero";
    EXPECT_TRUE(blockedByInventory) << "the map view opened over the inventory";
    EXPECT_TRUE(mapOpened) << "the map view did not open";
    EXPECT_TRUE(windowsClosed) << "the map view left the journal open";
}

} // namespace
