#include "game/shell/Game.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Script.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/AnimSprite.h"
#include "engine/effects/Trail.h"
#include "engine/gfx/GlowComposite.h"
#include "engine/gfx/GlyphFont.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Particle.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "engine/gfx/VideoTexture.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/Globals.h"
#include "game/core/KeyBindings.h"
#include "game/core/Settings.h"
#include "game/persons/Alchemy.h"
#include "game/persons/GameTables.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/PersonScriptFunctions.h"
#include "game/persons/Persons.h"
#include "game/screens/UI_AlchemyBook.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/screens/UI_Items.h"
#include "game/shell/CentreMessage.h"
#include "game/shell/Console.h"
#include "game/shell/GameTape.h"
#include "game/shell/ObjectHolders.h"
#include "game/shell/PlayerControl.h"
#include "game/shell/SaveGame.h"
#include "game/shell/World.h"
#include "game/story/Dialogs.h"
#include "game/story/EffectScriptFunctions.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_AddNote.h"
#include "game/ui/UI_BattleInfo.h"
#include "game/ui/UI_CampMenu.h"
#include "game/ui/UI_ColorBar.h"
#include "game/ui/UI_Credits.h"
#include "game/ui/UI_DialogMenu.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_MainMenu.h"
#include "game/ui/UI_OptionsMenu.h"
#include "game/ui/UI_QuestMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "game/world/ObjModel.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/PathQueue.h"
#include "game/world/Scene.h"
#include "game/world/SceneEffects.h"
#include "game/world/SceneObjects.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"
#include "platform/Cursor.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/shader/ShaderAsm.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace gfx = plat::gfx;

// The in-game options, camp, options and load/save windows, read at start-up and after a resize.
static void LoadOptionWindows();

CGame g_Game;

const wchar_t* const kPinnedTextures[14] = {
    L"aniso2.dds",   L"aniso4.dds",  L"aniso5.dds",   L"aniso6.dds",   L"aniso7.dds",
    L"aniso8.dds",   L"aniso9.dds",  L"prechod1.dds", L"prechod2.dds", L"prechod3.dds",
    L"prechod4.dds", L"cyklus1.dds", L"cyklus2.dds",  L"cyklus3.dds"};

namespace {

std::wstring LoadingBarPicture() {
    return g_strTexturesDir + L"Obrazovky\\Loading Bar.jpg";
}

std::wstring FixedPersonPicture() {
    return g_strPersonsDir + L"Ridado3\\Ridado brnenie telo.dds";
}

} // namespace

namespace {
// Fontconfig's set-up, left for the main thread's wait for the GL driver.
bool g_SystemFontsInWait = false;
} // namespace

void PrefetchStartupTextures() {
    const bool inWait = plat::Window::GlDriverLoading();
    if (inWait) g_ManagedTextures.HoldPrefetches();
    // In the order start-up loads them: the fixed pictures, then those the materials of the models loaded
    // at start-up name (the model list is made here as InitGame makes it). The pinned ones go to a thread
    // of their own, first, so that a model's texture that is also pinned is made as the pinned one.
    std::vector<std::wstring> names{g_strTexturesDir + L"Obrazovky\\" + kPlainLoadingPicture,
                                    LoadingBarPicture(), FixedPersonPicture(), kConsoleBackground};
    g_ManagedMeshes.BuildList(0, g_UseQuickLoad);
    for (const std::wstring& model : g_ManagedMeshes.PendingModelPaths())
        CMesh::ReadTexturePaths(model, names);
    g_ManagedTextures.Prefetch(
        std::vector<std::wstring>(std::begin(kPinnedTextures), std::end(kPinnedTextures)), true);
    g_ManagedTextures.Prefetch(names);
    // The debug font is looked up by family name: fontconfig reads its set-up meanwhile.
    if (inWait)
        g_SystemFontsInWait = true;
    else
        plat::font::WarmUp();
}

bool RunStartupWaitStep() {
    if (g_ManagedTextures.RunHeldPrefetch()) return true;
    if (!g_SystemFontsInWait) return false;
    g_SystemFontsInWait = false;
    plat::font::SetUpSystemFonts();
    return true;
}

void FinishStartupWaitWork() {
    g_ManagedTextures.ReleasePrefetches();
    if (!g_SystemFontsInWait) return;
    g_SystemFontsInWait = false;
    plat::font::WarmUp();
}

std::optional<uint64_t> MemAvailableFromMeminfo(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    size_t at = 0;
    while (at < meminfo.size()) {
        const size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        const std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, kKey.size()) != kKey) continue;
        // "MemAvailable:   12345678 kB"
        size_t i = kKey.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        uint64_t value = 0;
        const auto [rest, error] = std::from_chars(line.data() + i, line.data() + line.size(), value);
        if (error != std::errc() || rest == line.data() + i) return std::nullopt;
        const std::string_view unit = line.substr(static_cast<size_t>(rest - line.data()));
        if (unit.find("kB") == std::string_view::npos) return value;
        if (value > UINT64_MAX / 1024) return std::nullopt;
        return value * 1024;
    }
    return std::nullopt;
}

SMemoryStatus QueryMemoryStatus() {
    SMemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        status.totalPhys = static_cast<uint64_t>(info.totalram) * info.mem_unit;
        status.availPhys = static_cast<uint64_t>(info.freeram) * info.mem_unit;
    }
    // Free memory alone leaves out the page cache, which a full cache makes small on a machine with
    // plenty to give; the kernel's own estimate of what is available counts it.
    std::ifstream file("/proc/meminfo");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (const std::optional<uint64_t> available = MemAvailableFromMeminfo(text))
        status.availPhys = *available;
    return status;
}

namespace {

// Key codes of the game's key table that the frame itself tests.
constexpr int kKeyF4 = 0x3E;
constexpr int kKeyPrintScreen = 0xB7;

// The render core captures the mouse for camera drags through this.
void SetCursorCaptured(bool captured) {
    if (!captured) {
        plat::ClipCursor(nullptr);
        return;
    }
    // A one-pixel clip rectangle holds the cursor where it is: the platform's capture.
    const plat::CursorRect rect{g_MouseX, g_MouseY, g_MouseX + 1, g_MouseY + 1};
    plat::ClipCursor(&rect);
}

// Windows virtual-key codes of the arrow keys.
bool IsArrowKey(uint32_t vk) {
    return vk >= 37 && vk <= 40;
}

// End, Home and Delete: the edit box's keys besides the arrows.
bool IsTextEditKey(uint32_t vk) {
    return vk == 35 || vk == 36 || vk == 46;
}

// The map view stays shut while a script holds the hero, or a conversation or the inventory is open; it
// closes the other windows as it opens.
bool MapViewBlocked() {
    return CPersons::IsHeroPaused() || g_DialogMenu.IsVisible() || g_Inventory.IsVisible();
}
void CloseWindowsForMap() {
    CloseOtherWindows(nullptr);
}

// A fire shot that falls from the sky carries its flames as a particle emitter.
CGameObj* CreateMissileEmitter(const std::wstring& name, float x, float y, float z, float pitch, float yaw,
                               float roll, float size, const std::wstring& sceneName) {
    return CreateEmitter(name, x, y, z, pitch, yaw, roll, size, sceneName);
}
} // namespace

bool PreFilterMessage(const plat::Message& message) {
    using plat::MessageType;
    const MessageType t = message.type;
    // System keys (Alt and what is pressed with it) are neither key-downs nor key-ups here.
    if (t == MessageType::KeyDown || t == MessageType::LButtonDown || t == MessageType::RButtonDown) {
        g_LogoSkip = 1;
        if (IsVideoPlaying()) StopVideo();
    }
    // Only the mouse's own messages depend on where the pointer is: keys and typed characters reach the
    // console and the key queue wherever it stands.
    const bool keyboard = t == MessageType::KeyDown || t == MessageType::KeyUp || t == MessageType::Char;
    if (!keyboard && !IsMouseInsideBackBuffer()) return true;
    if (t == MessageType::MouseWheel) return false;
    if (t == MessageType::KeyDown && IsArrowKey(message.virtualKey)) {
        g_Console.OnKeyDown(message.virtualKey);
        g_KeyQueue.push_back(kKeyQueueKey | message.virtualKey);
        return false;
    }
    if (t == MessageType::KeyDown && IsTextEditKey(message.virtualKey)) {
        g_KeyQueue.push_back(kKeyQueueKey | message.virtualKey);
        return true;
    }
    if (t == MessageType::KeyUp) return false;
    if (t == MessageType::Char) {
        g_KeyQueue.push_back(static_cast<uint32_t>(message.character));
        g_Console.OnChar(static_cast<uint32_t>(message.character));
        return false;
    }
    return true;
}

float GetSecondsSinceLastCall() {
    static bool called = false;
    static double last = 0.0;
    const double now = g_Game.timer.GetAbsoluteTime();
    const double seconds = called ? now - last : 0.0;
    called = true;
    last = now;
    return static_cast<float>(seconds);
}

// ---- CGame ------------------------------------------------------------------------------------

CGame::CGame() {
    g_pGameShell = this;
}
CGame::~CGame() {
    if (g_pGameShell == this) g_pGameShell = nullptr;
}

int32_t CGame::LoadGame(const std::wstring& path) {
    return ::LoadGame(path);
}
void CGame::NotifyNewQuest() {
    g_InGameMenu.NotifyNewQuest();
}
void CGame::SetHintsFlag(bool lit) {
    g_InGameMenu.SetHintsFlag(lit);
}
bool CGame::AnyGameWindowOpen() {
    return IsAnyWindowOpen();
}
void CGame::PermitMapTravel() {
    g_GlobalMap.travelPermitted = true;
}
void CGame::MuteJournalSpeech() {
    g_JournalMenu.muteSpeech = true;
}

int CGameCore::Run() {
    InitInput();
    // The main thread runs below normal priority so that the mouse reader always gets its turn.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 2);
    plat::Message message;
    for (;;) {
        if (plat::PeekMessage(message)) {
            if (message.type == plat::MessageType::Quit) break;
            if (PreFilterMessage(message)) WindowProc(message);
        } else {
            if (Frame() < 0) {
                g_RunFailed = 1;
                RequestQuit();
            }
            if (afterFrame) afterFrame();
        }
    }
    return 0;
}

void InstallWorldFrameHooks() {
    InstallPersonScenePassHooks();
    InstallSceneEffectHooks();
    InstallEmitterHooks();
}

void RemoveWorldFrameHooks() {
    RemovePersonScenePassHooks();
    RemoveSceneEffectHooks();
    RemoveEmitterHooks();
}

bool CGame::InitGame() {
    g_LoadingDone = 0;
    g_pLoadingDoneFlag = &g_LoadingDone;
    InstallLoadingScreenHooks();
    g_VideoHooks.isPlaying = [] { return g_VideoPlayer.IsPlaying(); };
    g_VideoHooks.texture = []() -> std::shared_ptr<plat::gfx::BaseTexture> {
        const CTextureRenderer* renderer = g_VideoPlayer.Renderer();
        return renderer ? renderer->GetTexture() : nullptr;
    };
    g_VideoHooks.position = [] { return g_VideoPlayer.GetPosition(); };
    g_VideoHooks.stop = [] { g_VideoPlayer.Stop(); };
    g_StartupMemoryStatus = QueryMemoryStatus();
    if (!InitWindowAndCursors()) return false;
    g_pfnSetCursorCaptured = SetCursorCaptured;
    g_pfnIsConsoleOpen = [] { return g_Console.visible; };
    g_pfnConsoleResize = [](int width, int height) { g_Game.OnResize(width, height); };
    g_pfnAssembleShader = plat::shader::AssembleShader;
    g_pfnPlayerControl = UpdatePlayerControl;
    g_pfnMapViewBlocked = MapViewBlocked;
    g_pfnCloseWindowsForMap = CloseWindowsForMap;
    g_pfnCreateMissileEmitter = CreateMissileEmitter;
    g_ScenePassHooks.mouseOverHud = CUI_InGameMenu::IsMouseOverHud;
    InstallObjectHolderHooks();
    // Scripted runs take their screenshots from the picture last shown.
    plat::SetScreenshotHandler(
        [](const std::string& path) { return Succeeded(GrabScreenPreview(plat::Utf8ToWide(path), -1, -1)); });
    SaveGammaRamp();
    SetBrightness(g_Brightness);
    if (Failed(LoadFonts())) {
        LOG_ERROR(L"Game fonts initialization failed!", E_FAIL);
        return false;
    }
    if (g_pDevice) g_pSprite = std::make_unique<plat::gfx::Sprite>(*g_pDevice);
    ShowLoadingScreen(L"_loading.jpg");
    g_Audio.Init(static_cast<void*>(window.Handle()));
    g_Audio.SetDefaults();
    LoadSettings();
    g_Audio.SetMusicOn(g_CanPlayMusic);
    g_Audio.PlayMusic(L"VAEL_Title", false);
    g_ObjModelLibrary.LoadAll();
    g_ManagedMeshes.BuildList(0, g_UseQuickLoad);
    g_CompassMesh = g_ManagedMeshes.FindIndex(g_strObjectsDir + L"Kompas.mesh");
    g_LoadingBarTexture = g_ManagedTextures.Load(LoadingBarPicture(), TextureLoadPlain);
    g_PersonTexture = g_ManagedTextures.Load(FixedPersonPicture(), TextureLoadPlain);
    if (!LoadGameTables()) return false;
    if (!RegisterScriptHostFunctions()) return false;
    g_Dialogs.Init();
    InitQuests();
    g_GlobalFlags.Clear();
    PathFinderStartup();
    InstallWorldFrameHooks();
    g_Persons.Init();
    g_Triggers.Init();
    RegisterAlchemySaveSection();
    g_pfnPersonToTrigger = PersonOps::PersonToTrigger;
    for (const wchar_t* name : kPinnedTextures) {
        const int32_t slot = g_ManagedTextures.FindOrAdd(name);
        if (slot >= 0) g_ManagedTextures.AddRef(slot, kPinnedTextureCount);
    }
    LoadParticleLibrary();
    if (!LoadEffects()) return false;
    SetEnvironmentCubeMap(L"Enviromental.dds");
    if (!CreateRenderTargets(g_ShadowQuality)) return false;
    LoadStartupCameraPaths();
    LoadCameraSequences(L"camera.sequences");
    LoadGameSpriteSheets();
    timer.Reset();
    timer.Start();
    SetGameState(GS_LOGOS);
    BuildItemCatalogue();
    g_ManagedMeshes.LoadAll();
    g_TrailBatch.CreateBuffer();
    InstallEffectHooks();
    g_AnimSprite.CreateBuffers();
    g_Console.Init();
    // The interface's layouts; a missing one is logged and leaves its pictures out.
    g_ColorBar.Load();
    g_BattleInfo.Load();
    g_Numbers.Load();
    g_UIItems.Load();
    g_StatIcons.Load();
    g_InGameMenu.Load();
    g_DialogMenu.Load(CUI_DialogMenu::kX, CUI_DialogMenu::kY);
    g_QuestMenu.Load(182, 167);
    g_JournalMenu.Load(179, 165);
    CUI_JournalMenu::InstallHooks();
    LoadOptionWindows();
    g_GlobalMap.Load(0, 0);
    CUI_GlobalMap::RegisterSaveSection();
    g_AlchemyBook.Load(142, 64);
    g_Inventory.Load();
    g_AttackMenu.Load(300, 10);
    g_FormationMenu.Load(329, 206);
    g_LocalMapBar.Load();
    SetProjection(0.0f);
    g_LoadingDone = 1;
    LoadSettings();
    return true;
}

bool CGame::ShutdownGame() {
    g_Audio.Shutdown();
    g_Credits.ClearLines();
    ReleaseWeatherEmitters();
    SetActivePerson(nullptr);
    g_World.UnloadAllScenes();
    // Neither a battle nor the current scene outlives the unload: nothing names the freed scene's terrain
    // or runs a battle whose persons are gone.
    g_Battle.Reset();
    SetCurrentScene(L"");
    // The world's lists own every person and every lying item of the game.
    RemoveAllPersons();
    ClearAllItemObjects();
    FreeItemCatalogue();
    g_AnimSprite.ReleaseBuffers();
    ReleaseRenderTargets();
    ReleaseGlowComposite();
    ReleaseCentreMessage();
    g_VideoPlayer.Stop();
    ReleaseVideoFrame();
    g_pSprite.reset();
    ReleaseFonts();
    g_ScriptVM.Shutdown();
    ClearCameraPaths();
    FreeParticleLibrary();
    g_ManagedMeshes.Clear();
    g_ObjModelLibrary.Unload();
    g_Dialogs.Shutdown();
    g_GlobalFlags.Done();
    PathFinderShutdown();
    g_Persons.Shutdown();
    g_Triggers.Done();
    ReleaseGameSpriteSheets();
    g_TrailBatch.Release();
    RemoveWorldFrameHooks();
    RemoveObjectHolderHooks();
    plat::SetScreenshotHandler(nullptr);
    g_pfnSetCursorCaptured = nullptr;
    g_pfnPlayerControl = nullptr;
    g_pfnMapViewBlocked = nullptr;
    g_pfnCloseWindowsForMap = nullptr;
    g_pfnCreateMissileEmitter = nullptr;
    g_ScenePassHooks.mouseOverHud = nullptr;
    g_PlayerControlHooks = SPlayerControlHooks();
    g_pfnIsConsoleOpen = nullptr;
    g_pfnConsoleResize = nullptr;
    g_VideoHooks = SVideoHooks();
    g_pLoadingDoneFlag = nullptr;
    StopInput();
    return Release();
}

void CGame::ResetDevice() {
    ReleaseRenderTargets();
    if (g_pDebugFont) g_pDebugFont->InvalidateDeviceObjects();
    g_pSprite.reset();
    StopVideo();
    ReleaseWeatherEmitters();
    ReleaseSceneDeviceObjects();
    // Shadows and emitter buffers live in the default pool, which a reset refuses to keep while any of
    // it is held. They are let go wherever they are held: a summoned creature is in no list of all
    // persons, a falling fire shot alone holds its flame, the scene a battle was entered from keeps its
    // emitters.
    ReleaseEveryPersonShadow();
    g_TrailBatch.Release();
    g_AnimSprite.ReleaseBuffers();
    if (SSceneSlot* slot = CurrentSceneSlot()) slot->ClearEmitters();
    ReleaseEmitterBuffersForReset();
    HRESULT hr = device ? device->Reset(presentParams) : E_FAIL;
    if (hr == D3DERR_NOTAVAILABLE && !presentParams.windowed) {
        // A full-screen size the display cannot switch to runs in a window of that size, as at start-up.
        windowed = presentParams.windowed = true;
        window.SetWindowed(static_cast<int>(presentParams.backBufferWidth),
                           static_cast<int>(presentParams.backBufferHeight));
        hr = device->Reset(presentParams);
    }
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot reset device", hr);
        // The game cannot go on: it ends as a failed run (exit status 1), and the terminal says why, as
        // for a failed start (the log may be off). The frames until the quit try again: said once.
        if (!g_RunFailed)
            TellWhyItEnds(g_Html.enabled
                              ? L"the graphics device could not be reset; the game ends (see gamelog.htm):"
                              : L"the graphics device could not be reset; the game ends:",
                          {g_Html.recentErrors.back()});
        g_RunFailed = 1;
        RequestQuit();
    }
    // The reset device lost its shader constants: every copy kept to skip a resend is stale.
    ResetShaderConstants();
    CreateRenderTargets(g_ShadowQuality);
    if (g_pDebugFont) g_pDebugFont->RestoreDeviceObjects();
    if (g_pDevice) g_pSprite = std::make_unique<plat::gfx::Sprite>(*g_pDevice);
    CreateWeatherEmitters();
    RestoreSceneDeviceObjects();
    g_TrailBatch.CreateBuffer();
    g_AnimSprite.CreateBuffers();
    if (SSceneSlot* slot = CurrentSceneSlot()) slot->LoadEmitters(L"00.Emitters.bin");
    RestoreEmitterBuffersAfterReset();
}

void CGame::OnResize(int width, int height) {
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    presentParams.backBufferWidth = static_cast<uint32_t>(std::max(width, 0));
    presentParams.backBufferHeight = static_cast<uint32_t>(std::max(height, 0));
    // Every window comes back from its new load closed. The amount window and the inventory close first
    // the way the player closes them, so neither is left marked open out of the stack (the inventory
    // would wait on an amount window nobody can answer); a trade ends, a waiting script goes on.
    if (g_Quantity.IsVisible() && g_Quantity.OnCancel()) g_Quantity.Hide(true);
    if (g_Inventory.IsVisible()) g_Inventory.OnCancel();
    // A conversation goes on: its window is shown again once loaded, with its lines laid out anew, so a
    // dialog script waiting on an answer can still get one.
    const bool talking = g_DialogMenu.IsVisible();
    g_DialogMenu.Unregister();
    g_AttackMenu.Clear();
    g_FormationMenu.Unregister();
    // The amount window lays itself out again (its text box at the new size) at its next opening.
    g_Quantity.Unregister();
    g_Quantity.loaded = false;
    g_Inventory.Unregister();
    g_UIItems.Unregister();
    g_QuestMenu.Unregister();
    g_JournalMenu.Unregister();
    for (CUI_Window* w : std::initializer_list<CUI_Window*>{&g_InGameOptions, &g_AddNote, &g_Camp, &g_Options,
                                                            &g_LoadSaveMenu})
        w->Unregister();
    g_AlchemyBook.Unregister();
    ReleaseFonts();
    ResetDevice();
    LoadFonts();
    g_DialogMenu.Load(CUI_DialogMenu::kX, CUI_DialogMenu::kY);
    g_AttackMenu.Load(300, 10);
    // A hero choosing a command would wait for good on the emptied menu: it is built again for him.
    if (g_Battle.state == BATTLE_SELECTCOMMAND) g_AttackMenu.Build(g_Battle.attacker);
    g_FormationMenu.Load(329, 206);
    // Every layout whose captions were made with the old fonts is made again: those fonts are gone.
    g_LocalMapBar.Load();
    g_GlobalMap.Load(0, 0);
    g_Inventory.Load();
    g_UIItems.Load();
    g_QuestMenu.Load(182, 167);
    g_JournalMenu.Load(179, 165);
    LoadOptionWindows();
    g_AlchemyBook.Load(142, 64);
    if (talking) {
        g_DialogMenu.LayOutAgain();
        g_DialogMenu.Show(true);
    }
    SetProjection(0.0f);
}

static void LoadOptionWindows() {
    g_InGameOptions.Load();
    g_AddNote.Load();
    g_Camp.Load(351, 263);
    g_Options.Load(0, 0);
    g_Options.CenterOnScreen();
    g_Options.OnMove(0, -50);
    g_LoadSaveMenu.Load();
}

HRESULT CGame::LoadFonts() {
    using plat::font::FontDesc;
    using plat::font::Pitch;
    std::wstring face;
    if (g_FontFile.empty() || plat::EqualsNoCase(g_FontFile, L"None")) {
        face = g_FontFace;
    } else {
        face = g_FontFile;
        const std::wstring file = g_strDataDir + g_FontFile + L".ttf";
        if (plat::font::AddFontFile(std::wstring_view(file)))
            installedFontFile_ = file;
        else
            LOG_ERROR(L"Cannot initialize this font: " + g_FontFile, E_FAIL);
    }

    CScript gop;
    const HRESULT hr = gop.Load(g_strGuiDir + L"game.gop");
    if (Failed(hr)) {
        LOG_ERROR(L"Cannot load " + g_strGuiDir + L"game.gop!", hr);
        return hr < 0 ? hr : E_FAIL;
    }

    const int H = g_ScreenHeight;
    auto make = [&](plat::font::FontPtr& out, int height, int width, Pitch pitch, int weight) {
        FontDesc desc;
        desc.face = face;
        desc.height = height;
        desc.width = width;
        desc.pitch = pitch;
        desc.weight = weight;
        out = plat::font::CreateFont(desc);
    };
    const int normal = plat::font::kWeightNormal;
    make(g_hFont20, ScaledFontHeight(20, H), 0, Pitch::Variable, normal);
    make(g_hFont25, ScaledFontHeight(25, H), 0, Pitch::Variable, normal);
    make(g_hFont18, ScaledFontHeight(18, H), 0, Pitch::Variable, normal);
    g_pTooltipFont = g_hFont18.get(); // tooltips are written in this one
    make(g_hFont22, ScaledFontHeight(22, H), 0, Pitch::Variable, normal);
    make(g_hFont18b, ScaledFontHeight(18, H), 0, Pitch::Variable, normal);
    make(g_hFont15, ScaledFontHeight(15, H), 0, Pitch::Variable, normal);
    make(g_hFont19, ScaledFontHeight(19, H), 0, Pitch::Default, normal);
    if (Failed(gop.FindKey(L"Font Normal"))) return E_FAIL;
    make(g_hFontNormal, NormalFontHeight(gop.GetInt(0), H), gop.GetInt(1), Pitch::Variable, normal);
    if (Failed(gop.FindKey(L"Font Damage"))) return E_FAIL;
    make(g_hFontDamage, 30, 0, Pitch::Variable, normal);
    if (Failed(gop.FindKey(L"Font Header"))) return E_FAIL;
    make(g_hFontHeader, gop.GetInt(0), gop.GetInt(1), Pitch::Default, normal);
    make(g_hFont100, ScaledFontHeight(100, H), ScaledFontHeight(25, H), Pitch::Default, normal);
    make(g_hFont50, ScaledFontHeight(50, H), 0, Pitch::Default, normal);
    if (Failed(gop.FindKey(L"Font ExtraSmall"))) return E_FAIL;
    make(g_hFontExtraSmall, gop.GetInt(0), gop.GetInt(1), Pitch::Default, normal);
    if (Failed(gop.FindKey(L"Font Credits"))) return E_FAIL;
    make(g_hFontCredits, gop.GetInt(0), gop.GetInt(1), Pitch::Default, normal);
    make(g_hFont20Bold, ScaledFontHeight(20, H), 0, Pitch::Variable, plat::font::kWeightBold);

    g_pDebugFont = std::make_unique<CGlyphFont>(L"Arial", 8, 0);
    if (g_pDebugFont) {
        g_pDebugFont->InitDeviceObjects(device.get());
        g_pDebugFont->RestoreDeviceObjects();
    }
    return 0;
}

void CGame::ReleaseFonts() {
    if (g_pDebugFont) {
        g_pDebugFont->InvalidateDeviceObjects();
        g_pDebugFont->DeleteDeviceObjects();
        g_pDebugFont.reset();
    }
    g_pTooltipFont = nullptr;
    for (plat::font::FontPtr* font : g_GameFonts)
        font->reset();
    if (!installedFontFile_.empty()) {
        plat::font::RemoveFontFile(std::wstring_view(installedFontFile_));
        installedFontFile_.clear();
    }
}

void CGame::EnterCredits() {
    viewChanged = 1;
    SetGameState(GS_CREDITS);
}

void CGame::UpdateFrameTime() {
    ApplyFrameTime(timer.GetElapsedTime());
    ++frameCount_;
    const double now = timer.GetAbsoluteTime();
    if (now - lastFpsTime_ > 1.0) {
        g_FramesPerSecond = static_cast<float>(frameCount_ / (now - lastFpsTime_));
        frameCount_ = 0;
        lastFpsTime_ = now;
    }
}

HRESULT CGame::Frame() {
    if (IsVideoPlaying()) {
        // A video frame that failed to draw is logged; it never fails the run.
        RenderVideoFrame();
        // The tape goes on through the film, so its frames stay the input script's frames.
        WriteGameTapeFrame(0.0, GetGameState());
        return 0;
    }
    g_bClickTaken = false;
    plat::SetCursor(cursorType);
    if (IsMouseInsideBackBuffer()) SetCursorType(1);

    UpdateFrameTime();
    if (!device) return E_FAIL;
    const HRESULT coop = device->TestCooperativeLevel();
    if (coop == D3DERR_DEVICELOST) return 0;
    if (coop == D3DERR_DEVICENOTRESET) {
        ResetDevice();
        return 0;
    }

    g_NearPlane = 0.2f;
    UpdateInput();
    FrameHook();
    // F4 down while an Alt key is held (not merely going down or released this frame).
    const uint8_t f4 = g_KeyState[kKeyF4];
    if ((f4 == KEY_WENT_DOWN || f4 == KEY_HELD) && IsAltHeld()) {
        RequestQuit();
        return 0;
    }
    if (g_KeyState[kKeyPrintScreen] == KEY_WENT_DOWN) GrabScreen();

    // Per-frame render caches.
    ResetShaderConstants();
    device->SetRenderState(gfx::RS::CullMode, gfx::cull::CCW);
    g_ManagedResources.SetVertexShader(-1);
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedTextures.ResetStages();
    ClearTooltip();
    g_Audio.Update(true);

    const int state = GetGameState();
    // An item on the mouse belongs to the world: a frame of any other state (the world map, a scene
    // entry, the main menu, a new game) ends its drag without a drop; the first such frame finds it, the
    // later ones find nothing left to end.
    if (state != GS_WORLD) g_Inventory.EndDragWithoutDrop();
    switch (state) {
    case GS_WORLD:
        UpdateInGame();
        break;
    case GS_MAIN_MENU:
        UpdateMainMenu();
        break;
    case GS_NEW_GAME:
        g_World.NewGame();
        break;
    case GS_ENTER_SCENE:
        g_World.EnterScene(g_strSceneToLoad);
        break;
    case GS_EXIT_FAILURE:
        return E_FAIL;
    case GS_BLACK_FADE:
        UpdateBlack(1);
        break;
    case GS_BLACK:
        UpdateBlack(0);
        break;
    case GS_CREDITS:
        UpdateCredits();
        break;
    case GS_WORLD_MAP:
        UpdateWorldMapState();
        break;
    case GS_LOGOS:
    case GS_LOGOS_2:
        UpdateLogos(state);
        break;
    default:
        break;
    }
    if (g_PlayIntro == 1 && state == GS_WORLD) {
        g_PlayIntro = 0;
        g_Audio.StopMusic();
        g_VideoPlayer.Open(g_strMoviesDir + L"Intro.mpg", nullptr, g_Audio.GetMusicVolume());
    }
    // The scripted input moves on to its next frame in the message pump, once per pass of the loop.
    WriteGameTapeFrame(g_RawFrameTime, state);
    g_KeyQueue.clear();
    return 0;
}
