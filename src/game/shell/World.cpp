#include "game/shell/World.h"

#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/shell/SaveGame.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Registry.h"
#include "engine/core/Utils.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Primitives.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"
#include "game/core/Settings.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/PersonFiles.h"
#include "game/persons/Persons.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_GlobalMap.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_JournalMenu.h"
#include "game/ui/UI_MainMenu.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameTime.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/ScenePasses.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "game/world/WalkGrid.h"
#include "game/world/Weather.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>

CWorld g_World;

namespace {

bool ListsScene(const std::vector<std::wstring>& scenes, const std::wstring& name) {
    return std::any_of(scenes.begin(), scenes.end(),
                       [&](const std::wstring& s) { return plat::EqualsNoCase(s, name); });
}

} // namespace

// ---- new game ----------------------------------------------------------------------------------------

void CWorld::NewGame() {
    g_GameTime.NewGame();
    g_Battle.Reset();
    g_Quests.Load();
    g_JournalMenu.Clear();
    g_SkipNextAutosave = 1;
    initialised = 1;
    // Nothing of an earlier game's scripts or flags carries over.
    g_ScriptVM.UnloadAll();
    g_Dialogs.ResetForNewGame();
    g_GlobalFlags.Reset();
    g_InGameMenu.ClearIndicators();

    RemoveAllPersons();
    UnloadScene();
    g_CurrentSceneName.clear();
    g_CurrentSceneIndex = -1;

    LoadPersonNames();
    LoadPersons(HeroesFilePath());

    // The lying items of the previous game go before every slot is named and filled again.
    ClearAllItemObjects();
    std::vector<std::wstring> folders;
    ListDataFolders(L"..\\data\\1Scenes\\", folders);
    if (folders.size() > static_cast<size_t>(kSceneSlotCount)) {
        LOG_ERROR(L"Too many scene folders: only the first " + std::to_wstring(kSceneSlotCount) +
                      L" are used",
                  E_FAIL);
        folders.resize(static_cast<size_t>(kSceneSlotCount));
    }
    for (size_t i = 0; i < folders.size(); ++i) {
        std::wstring name = folders[i];
        if (!name.empty() && name.back() == L'\\') name.pop_back();
        SSceneSlot& slot = g_SceneSlots[i];
        slot.name = name;
        g_CurrentSceneName = name;
        g_CurrentSceneIndex = static_cast<int32_t>(i);
        LoadPersons(ScenePersonsFilePath(name), name);
        slot.LoadItemObjects();
    }
    // A listing shorter than the last one leaves no stale names behind the used prefix.
    for (size_t i = folders.size(); i < g_SceneSlots.size() && !g_SceneSlots[i].name.empty(); ++i)
        g_SceneSlots[i].name.clear();

    g_Triggers.NewGame();

    if (g_EditorStart) {
        const std::wstring scene = RegistryGetString(L"EditorLoadScene");
        if (scene.empty()) {
            LOG_ERROR(L"Cannot read information from registry", E_FAIL);
        } else if (!IsValidSceneName(scene)) {
            LOG_ERROR(L"EditorLoadScene '" + scene + L"' is not a scene of the game; starting the new game",
                      E_FAIL);
        } else {
            SetSceneToLoad(scene);
            SetGameState(GS_ENTER_SCENE);
            return;
        }
    }
    SetSceneToLoad(g_PreviewMode ? kPreviewStartScene : kStartScene);
    SetGameState(GS_ENTER_SCENE);
    g_GlobalMap.ReloadPoints();
}

// ---- scene entry -------------------------------------------------------------------------------------

HRESULT CWorld::EnterScene(const std::wstring& name) {
    if (!IsValidSceneName(name)) {
        LOG_ERROR(L"Scene '" + name + L"' is not a scene of the game: not entered", E_FAIL);
        // The game goes on where it was: in the loaded scene, else at the main menu.
        if (GetGameState() == GS_ENTER_SCENE) SetGameState(currentScene.empty() ? GS_MAIN_MENU : GS_WORLD);
        return E_FAIL;
    }
    if (!g_SkipNextAutosave) g_AutosavePending = 1;
    g_LoadingDone = 0;
    if (g_Camera.mode == CAM_MAP) g_Camera.CheckPrisonScene();
    LOG_GRAY(L"ENTERING SCENE: '" + name + L"'");

    // Every loaded slot goes, not only the current one: during a battle (left by a load or a new game)
    // the battle scene is current and the scene it was entered from is still loaded.
    UnloadAllScenes();
    SetCurrentScene(name);
    LoadSceneSettings();
    if (g_SceneSettings.loadingPicture.empty()) g_SceneSettings.loadingPicture = kDefaultLoadingPicture;
    ShowLoadingScreen(g_SceneSettings.loadingPicture);

    // The list keeps every name as the settings give it, repeats included: each entry is one chance of
    // the random battle scene pick. The entered scene is loaded whole below; named as its own resident (or
    // being the default one) it is listed, so its battles stay in it, but not loaded a second time:
    // reading its terrain again would drop the sector lists of the first load with their objects still
    // alive.
    const auto addResident = [&](const std::wstring& resident) {
        if (!plat::EqualsNoCase(resident, name))
            LoadResidentScene(resident);
        else
            residentScenes.push_back(resident);
    };
    for (const std::wstring& resident : g_SceneSettings.residentBattles)
        if (!resident.empty()) addResident(resident);
    if (residentScenes.empty()) addResident(kDefaultResidentScene);

    // The water of these two scenes was made for pictures projected about a point a little off the
    // texture's middle; every other scene's about the middle.
    SetClipToTextureOffset(
        plat::EqualsNoCase(name, L"crystal01") || plat::EqualsNoCase(name, L"interier01 vazenie") ? 0.45f
                                                                                                  : 0.5f);

    SetCurrentScene(name);
    SSceneSlot* slot = CurrentSceneSlot();
    g_CurrentTerrain->Load(L"00.Terrain.bin");
    g_CollOctree.CreateFromTerrain(g_CurrentTerrain);
    LoadSceneWalkGrid(name);
    LoadSceneObjects(L"00.Trees.bin");
    slot->LoadEmitters(L"00.Emitters.bin");
    LoadSceneSettings();
    LoadWeather();
    if (g_SaveLoadMode == 0) {
        BuildPartyList();
        PlaceScenePersons();
        slot->PlaceItemObjects();
    }
    slot->LoadSky(L"sky003");
    BuildItemCatalogue();
    g_ManagedMeshes.LoadAll();

    if (g_pDevice) {
        using plat::gfx::SS;
        const bool bias = (g_DeviceCaps.rasterCaps & plat::gfx::rastercaps::MipMapLodBias) != 0;
        for (uint32_t stage = 0; stage <= 6; ++stage) {
            g_pDevice->SetSamplerState(stage, SS::MinFilter, plat::gfx::filter::Linear);
            g_pDevice->SetSamplerState(stage, SS::MagFilter, plat::gfx::filter::Linear);
            g_pDevice->SetSamplerState(stage, SS::MipFilter, plat::gfx::filter::Linear);
            if (bias)
                g_pDevice->SetSamplerState(stage, SS::MipMapLodBias, std::bit_cast<uint32_t>(g_MipBiasBase));
        }
    }

    LoadCollisionCache();
    ApplyModelEffectOverrides();
    BuildAnimatedObjectList();
    ShowLoadingScreen(std::wstring());

    SetGameState(GS_WORLD);
    CloseOtherWindows(nullptr);
    g_SceneSettings.partyCollisionOn = true;
    PlaceCameraAtArrivalTrigger();
    entryEye = g_Camera.eye;
    entryTarget = g_Camera.target;
    g_GlobalMap.currentLocation = -1;
    LOG_YELLOW(L"Scene entered");
    if (!g_TriggersOff && g_SaveLoadMode == 0) g_Dialogs.OpenDialog(name, 0);
    g_Camera.snapToGround = true;
    RandomizeScenePersonFrames();
    g_HeroPaused = 0;
    g_Triggers.OnEnterScene();
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_PLAYER;
    SetFade(0.0f, 0);
    g_Battle.Reset();
    g_SkipNextAutosave = 0;
    g_LoadingDone = 1;
    LoadSettings();
    const std::wstring location = g_GlobalMap.GetCurrentLocationName();
    g_pGameShell->ShowMessage(location.empty() ? std::wstring(L" ") : location, 2000.0f, 2000.0f);
    g_pGameShell->MarkViewChanged();
    currentScene = name;
    return 0;
}

// ---- scene exit --------------------------------------------------------------------------------------

void CWorld::UnloadScene() {
    SetActivePerson(nullptr);
    g_FollowedPerson = nullptr;
    g_HoverObject = nullptr;
    ClearDrawTrees();
    // Nothing above the world may keep pointing into the scene: its objects are destroyed below and its
    // persons leave it.
    if (g_pfnForgetObject) g_pfnForgetObject(nullptr);
    SSceneSlot* slot = CurrentSceneSlot();
    if (slot) slot->ReleaseSky();
    if (slot && g_CurrentTerrain && g_CurrentTerrain->HasSectors()) {
        slot->ClearEmitters();
        TakeItemObjectsOutOfSectors();
        DestroyStaticObjects();
        RemoveScenePersons();
        DestroySectorObjects();
        g_CurrentTerrain->Release();
        g_CollOctree.Destroy();
    }
    while (!residentScenes.empty()) {
        const std::wstring resident = residentScenes.front();
        residentScenes.erase(residentScenes.begin());
        UnloadResidentScene(resident);
    }
    currentScene.clear();
}

// ---- resident scenes ---------------------------------------------------------------------------------

void CWorld::LoadResidentScene(const std::wstring& name) {
    // A name listed already (in any spelling) is listed again, as a further chance of the random battle
    // scene pick, but not loaded again: a second load would read the terrain again, dropping the sector
    // lists of the first load with their objects still alive.
    if (ListsScene(residentScenes, name)) {
        residentScenes.push_back(name);
        return;
    }
    SetCurrentScene(name);
    SSceneSlot* slot = CurrentSceneSlot();
    if (!slot || !slot->terrain) return;
    slot->terrain->Load(L"00.Terrain.bin");
    g_CollOctree.CreateFromTerrain(slot->terrain.get());
    LoadSceneObjects(L"00.Trees.bin");
    slot->LoadEmitters(L"00.Emitters.bin");
    slot->LoadSky(L"sky003");
    residentScenes.push_back(name);
}

void CWorld::UnloadResidentScene(const std::wstring& name) {
    SetCurrentScene(name);
    UnloadScene();
    const auto it = std::find_if(residentScenes.begin(), residentScenes.end(),
                                 [&](const std::wstring& r) { return plat::EqualsNoCase(r, name); });
    if (it != residentScenes.end()) residentScenes.erase(it);
}

void CWorld::UnloadAllScenes() {
    UnloadScene();
    for (SSceneSlot& slot : g_SceneSlots) {
        if (slot.name.empty()) break;
        if (slot.terrain && slot.terrain->HasSectors()) UnloadResidentScene(std::wstring(slot.name));
    }
}

// ---- battle scenes -----------------------------------------------------------------------------------

HRESULT CWorld::EnterBattleScene(const std::wstring& name) {
    std::wstring scene = name;
    if (scene.empty()) {
        if (residentScenes.empty()) {
            LOG_ERROR(L"No resident battle scene to enter", E_FAIL);
            return E_FAIL;
        }
        const auto count = static_cast<uint16_t>(std::min<size_t>(residentScenes.size(), 0xFFFF));
        const size_t pick = RandomInt(0, count);
        scene = residentScenes[pick < residentScenes.size() ? pick : 0];
    } else if (!IsValidSceneName(scene)) {
        LOG_ERROR(L"Battle scene '" + scene + L"' is not a scene of the game: not entered", E_FAIL);
        return E_FAIL;
    }
    if (g_Camera.mode == CAM_MAP) g_Camera.CheckPrisonScene();
    battleReturnEye = g_Camera.eye;
    battleReturnTarget = g_Camera.target;
    returnScene = g_CurrentSceneName;
    LOG_GRAY(L"ENTERING BATTLE SCENE: '" + scene + L"'");
    g_Battle.PrepareArena();
    SetCurrentScene(scene);
    LoadSceneSettings();
    LoadWeather();
    g_Battle.PlaceArenaPersons();
    SetGameState(GetGameState());
    g_CollOctree.enabled = false;
    return 0;
}

void CWorld::LeaveBattleScene() {
    g_CollOctree.enabled = true;
    g_Camera.snapToGround = true;
    g_Battle.ReleaseArena();
    SetCurrentScene(returnScene);
    g_Battle.RestoreArenaPersons();
    LoadSceneSettings();
    LoadWeather();
    g_Camera.eye = battleReturnEye;
    g_Camera.target = battleReturnTarget;
    SetGameState(GetGameState());
}

void PlaceCameraAtArrivalTrigger() {
    for (int32_t id : g_GlobalMap.arrivalTriggers) {
        const STrigger* trigger = FindTriggerById(id);
        if (!trigger || trigger->location != g_CurrentSceneName) continue;
        g_Camera.eye.x = g_Camera.wantedEye.x = trigger->a.x;
        g_Camera.eye.z = g_Camera.wantedEye.z = trigger->a.z;
    }
    g_GlobalMap.arrivalTriggers[0] = -1;
    g_GlobalMap.arrivalTriggers[1] = -1;
}

void LoadCollisionCache() {
    if (!g_CurrentTerrain) return;
    LoadCollisionCache(g_CurrentSceneName, *g_CurrentTerrain);
}
