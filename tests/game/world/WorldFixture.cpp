#include "WorldFixture.h"

#include "engine/effects/EffectList.h"
#include "engine/gfx/ManagedResources.h"
#include "game/battle/Battle.h"
#include "game/core/GameState.h"
#include "game/shell/ObjectHolders.h"
#include "game/world/CameraSequences.h"
#include "game/world/HeroCollision.h"
#include "game/world/PersonLookup.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"

#include <set>

namespace worldtest {

void DestroyWorld() {
    // Every object once, whichever lists hold it.
    std::set<CGameObj*> doomed;
    for (SSceneSlot& slot : g_SceneSlots) {
        if (slot.terrain)
            for (auto& list : slot.terrain->sectorLists)
                if (list)
                    for (CGameObj* o : list->objects)
                        if (o->kind != kObjPerson) doomed.insert(o);
        doomed.insert(slot.itemObjects.begin(), slot.itemObjects.end());
        doomed.insert(slot.emitters.begin(), slot.emitters.end());
        slot.itemObjects.clear();
        slot.emitters.clear();
        slot.ReleaseSky();
        slot.terrain = std::make_unique<CTerrain>();
        slot.name.clear();
    }
    for (CGameObj* o : doomed) {
        CGameObj* slot = o;
        DestroyGameObj(slot);
    }
    // The windows, the battle and the dialogs may still name a person (a test that drove the HUD or a
    // new game): they let go through the game's own path before the person is freed.
    for (CPerson* p : g_AllPersons)
        ForgetObjectEverywhere(p);
    for (CPerson* p : g_AllPersons)
        delete p;
    g_AllPersons.clear();
    g_ScenePersons.clear();
    g_Party.clear();
    g_AnimatedObjects.clear();
    // The one-shot effects the frames started (the click marker's) play in the world that is gone.
    g_EffectInstances.Clear();
    g_CurrentSceneName.clear();
    g_CurrentSceneIndex = -1;
    g_CurrentTerrain = nullptr;
    g_ActivePerson = nullptr;
    g_FollowedPerson = nullptr;
    g_HoverObject = nullptr;
    g_pfnDropPathRequests = nullptr;
    g_CollOctree = CCollOctree();
    g_pWalkCells = nullptr;
    // The battle owns textures and items and cannot be copied: built anew in place.
    g_Battle.~CBattle();
    new (&g_Battle) CBattle();
    g_BattleActive = false;
    g_BattleAnyKey = false;
    g_PersonNames.clear();
    g_PersonTranslations.clear();
    // The view, the game state and the autosave request a scene entry or a frame left: the next test
    // starts where start-up does.
    ResetSceneView();
    ResetGameState();
}

void WorldTest::SetUp() {
    g_Html.enabled = false;
    dir.Mkdir("bin");
    dir.Mkdir("data");
    cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path() + "/bin");
    dev = std::make_unique<plat::gfx::RecordingDevice>();
    g_pDevice = dev.get();
    dev->GetDeviceCaps(g_DeviceCaps);
    // A new device holds no shader constants: the copies kept for an earlier test's device are stale.
    ++g_ShaderConstantEpoch;
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_RenderPass = 0;
    g_FrameTime = 0.0f;
    g_ManagedTextures.Clear();
    g_ManagedMeshes.Clear();
    g_ObjModelLibrary.Unload();
    g_NextObjectId = kFirstObjectId;
    ResetSceneView();
    for (SItemDef& d : g_ItemDefs)
        d.Reset();
    DestroyWorld();
    // What start-up installs: a person or object the world removes is let go by every holder above it.
    InstallObjectHolderHooks();
}

void WorldTest::TearDown() {
    DestroyWorld();
    RemoveObjectHolderHooks();
    g_ManagedMeshes.Clear();
    g_ObjModelLibrary.Unload();
    g_ManagedTextures.Clear();
    g_ManagedResources.Reset();
    g_pDevice = nullptr;
    dev.reset();
    cwd.reset();
    g_Html = CHtml();
}

CTerrain& WorldTest::MakeScene(float size, int32_t n) {
    g_SceneSlots[0].name = L"town";
    SetCurrentScene(L"town");
    CTerrain& t = *g_SceneSlots[0].terrain;
    EXPECT_EQ(t.Create(size, size, n, 9, 0.0f, nullptr, 5), 0);
    return t;
}

void WorldTest::LookFrom(const SVec3& eye, const SVec3& target) {
    g_matProj = MatrixPerspectiveFovLH(1.5707964f, 1.0f, 0.5f, 2000.0f);
    g_Camera.eye = eye;
    g_Camera.target = target;
    g_Camera.Apply();
}

} // namespace worldtest
