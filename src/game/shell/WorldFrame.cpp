#include "game/shell/WorldFrame.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/AnimSprite.h"
#include "engine/effects/EffectList.h"
#include "engine/effects/Trail.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/GlowComposite.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/Battle.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/core/GameState.h"
#include "game/core/Globals.h"
#include "game/core/KeyBindings.h"
#include "game/core/Settings.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Missile.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/Persons.h"
#include "game/persons/Rules.h"
#include "game/screens/UI_Inventory.h"
#include "game/screens/UI_ItemInfo.h"
#include "game/screens/UI_Items.h"
#include "game/shell/CentreMessage.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/shell/Launcher.h"
#include "game/shell/PlayerControl.h"
#include "game/shell/SaveGame.h"
#include "game/story/Dialogs.h"
#include "game/story/GlobalFlags.h"
#include "game/story/Quests.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_InGameOptions.h"
#include "game/ui/UI_LoadSaveMenu.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/HeroCollision.h"
#include "game/world/PathQueue.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/SceneEffects.h"
#include "game/world/ScenePasses.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "game/world/WaterPasses.h"
#include "game/world/Weather.h"
#include "platform/Text.h"

#include <cmath>
#include <limits>

namespace gfx = plat::gfx;

SWorldFrameState g_WorldFrame;
std::array<float, 2> g_WeatherWind{};

namespace {

constexpr int kWorldKeyEscape = 0x01;

bool WfWindowShown(const wchar_t* typeName) {
    const CUI_Window* w = FindWindowByTypeName(typeName);
    return w && w->IsVisible();
}

bool WfBattleRuns() {
    return g_Battle.state != 0;
}

bool WfLocalMapShown() {
    return g_Camera.mode == CAM_MAP;
}

SWaterPassSettings WfWaterSettings() {
    const SSceneSettings& s = g_SceneSettings;
    SWaterPassSettings w;
    w.refractionOn = s.refractionOn;
    w.reflectionOn = s.reflectionOn;
    w.refractionClipHeight = s.refractClipHeight;
    w.reflectionClipHeight = s.reflectClipHeight;
    w.refractionClipNormal = s.refractClipNormal;
    w.reflectionClipNormal = s.reflectClipNormal;
    w.refractionNear = s.refractNear;
    w.refractionFar = s.refractFar;
    w.reflectionNear = s.reflectNear;
    w.reflectionFar = s.reflectFar;
    w.refractionClipOn = s.refractClipOn;
    w.reflectionClipOn = s.reflectClipOn;
    w.refractionNeedsWater = s.refractNeedsWater;
    w.reflectionNeedsWater = s.reflectNeedsWater;
    w.fogColor = g_FogColor;
    return w;
}

// t grows by `rate` x the clock frame time and starts again at 0 once it reaches the largest float.
void WfAdvancePhase(float& t, float rate) {
    t += rate * g_ClockFrameTime;
    if (t >= std::numeric_limits<float>::max()) t = 0.0f;
}

// Entry work of the first world frame after the state was set.
void WfEnterWorld() {
    g_FrameTime = 0.0f;
    BuildSectorTreeBatches();
    g_Camera.FollowTarget();
    g_Audio.PickRandomMusic();
    CreateWeatherEmitters();
    if (g_PreviewMode && !g_WorldFrame.previewMapShown) {
        SetReturnState(GS_WORLD);
        SetGameState(GS_WORLD_MAP);
        g_WorldFrame.previewMapShown = true;
    }
    CloseAllWindowsExcept(FindWindowByTypeName(L"CUI_DialogMenu"));
    if (CPerson* player = GetPlayerCharacter()) player->RestoreStoredPos();
    ResetPlayerControl();
}

void WfRenderScene() {
    RenderScenePass();
    if (WfBattleRuns()) g_Battle.UpdateEffects();
}

} // namespace

SMatrix WaterReflectionMatrix(float waterHeight) {
    SMatrix m = MatrixIdentity();
    m.m[1][1] = -1.0f;
    m.m[3][1] = 2.0f * waterHeight;
    return m;
}

bool WorldFrozen() {
    return IsWorldStoppingWindowShown() || WfLocalMapShown();
}

bool IsPointerOverWorld() {
    return IsMouseInsideBackBuffer() && !WfWindowShown(L"CUI_LoadSaveMenu");
}

void UpdateHints() {
    SWorldFrameState& w = g_WorldFrame;
    w.hintTimer += g_FrameTime;
    const int seconds = static_cast<int>(w.hintTimer);
    if (seconds == 0 || seconds % 60 != 0) return;
    w.hintTimer = 0.0f;
    if (WfBattleRuns()) return;

    if (CPerson* player = FindPersonById(0)) {
        if (player->stats.hits < 20) g_Quests.ShowHint(L"_hint_lowhp", 1);
        if (player->stats.food < 40) g_Quests.ShowHint(L"_hint_lowfood", 1);
        if (player->stats.drink < 40) g_Quests.ShowHint(L"_hint_lowfood", 1);
        if (player->LoadClass() != 0) g_Quests.ShowHint(L"_hint_overload", 1);
        if (g_GameTime.hour >= 20) g_Quests.ShowHint(L"_hint_rest", 1);
    }

    const int32_t stamp = g_GameTime.GetHourStamp();
    if (w.hintHourStamp < 0) w.hintHourStamp = stamp;
    const int32_t passed = stamp - w.hintHourStamp;
    if (passed <= 0) return;
    w.hintHourStamp = stamp;
    const CTerrain* terrain = g_CurrentTerrain;
    if (!terrain) return;
    for (const auto& sector : terrain->sectorLists) {
        if (!sector) continue;
        for (CGameObj* o : sector->objects) {
            if (o->availability <= 1) continue;
            if (Length(o->transform.position - g_Camera.eye) < 15.0f) continue;
            o->availability -= passed;
            if (o->availability < 2) o->availability = 1;
        }
    }
}

void RestockTraders() {
    SWorldFrameState& w = g_WorldFrame;
    const int32_t stamp = g_GameTime.GetHourStamp();
    if (stamp == w.restockHourStamp && w.restockHourStamp != -1 && !g_TimeSkipped) return;
    g_TimeSkipped = false;
    w.restockHourStamp = stamp;
    for (CPerson* p : g_AllPersons)
        if (p) p->trader.Restock(stamp);
}

bool IsTalkOnlyPerson(const CPerson* person) {
    if (!person) return false;
    switch (person->templateIndex) {
    case 152:
    case 518:
    case 519:
    case 537:
    case 665:
    case 666:
    case 667:
        return true;
    default:
        return false;
    }
}

void UpdatePersonHover() {
    if (WfLocalMapShown() || WfBattleRuns() || IsAnyWindowOpen()) return;
    CGameObj* hovered = g_HoverObject;
    if (!hovered || hovered->kind != kObjPerson) return;
    auto* person = static_cast<CPerson*>(hovered);
    const CPerson* player = GetPlayerCharacter();
    const float distance = player ? Length(person->transform.position - player->transform.position) : 0.0f;
    const std::wstring& dialog = person->ai.dialogName;

    if (distance != 0.0f && !IsTalkOnlyPerson(person)) {
        const std::wstring name = person->GetName();
        std::wstring text;
        if (dialog.size() <= 5)
            text = plat::Format(GameText(498), name, person->Level());
        else
            text = plat::Format(GameText(person->trader.trades ? 500 : 499), name);
        SetTooltip(text, 0);
    }
    const float range = person->ai.triggerRadius != 0.0f ? person->ai.triggerRadius : 4.0f;
    if (distance > range || WfWindowShown(L"CUI_DialogMenu") || WfWindowShown(L"CUI_Inventory") ||
        dialog.size() < 5)
        return;
    if (g_pApp) g_pApp->SetCursorType(person->trader.trades ? 5 : 2);
    if (!g_MouseReleased[0]) return;
    g_MouseReleased[0] = 0;
    g_Dialogs.ClearRequests();
    g_Dialogs.DoDialog(g_Party.empty() ? nullptr : g_Party.front(), person, dialog);
}

void CGame::RequestSave(const std::wstring& path) {
    pendingSave = path;
}

void CGame::ProcessPendingSave() {
    if (pendingSave.empty()) return;
    if (WfWindowShown(L"CUI_LoadSaveMenu") || g_LoadSaveMenu.IsBusy()) return;
    int32_t& countdown = g_WorldFrame.pendingSaveCountdown;
    if (countdown < 2) {
        ++countdown;
        return;
    }
    countdown = 0;
    // The window has closed by now, so the player learns only from here whether the save was written. A
    // save that failed left any earlier file of that name as it was (it is written aside and renamed).
    const bool written = SaveGame(pendingSave, true) != 0;
    ShowMessage(GameText(written ? 562 : 557), 2000.0f, 1000.0f);
    pendingSave.clear();
}

HRESULT CGame::HandleMenuKey() {
    if (!WfBattleRuns() && !WfLocalMapShown() && !g_ItemDrag.dragging) {
        CUI_Window* options = FindWindowByTypeName(L"CUI_InGameOptions");
        const bool dialogShown = WfWindowShown(L"CUI_DialogMenu");
        if (g_KeyState[kWorldKeyEscape] == KEY_RELEASED && !dialogShown) {
            bool otherShown = false;
            for (const CUI_Window* w : g_WindowList)
                if (w && w != options && w->loaded && w->visible && w->holdsWorld) otherShown = true;
            if (otherShown) {
                g_KeyState[kWorldKeyEscape] = KEY_UP;
                const bool inventoryShown = WfWindowShown(L"CUI_Inventory");
                CUI_Window* inventory = FindWindowByTypeName(L"CUI_Inventory");
                CloseOtherWindows(options);
                if (inventoryShown && inventory) inventory->OnCancel();
            }
        }
        if (g_KeyState[kWorldKeyEscape] == KEY_RELEASED && !dialogShown) {
            g_KeyState[kWorldKeyEscape] = KEY_UP;
            g_Audio.PlaySampleUnpositioned(L"Game_Menu_Press", false);
            if (options) options->Show(!options->IsVisible());
        }
    }
    g_Console.ToggleOnKey();
    return 0;
}

void UpdateCameraCollision() {
    if (WfLocalMapShown()) return;
    const float radius = g_SceneSettings.partyCollisionRadius;
    const bool applies = CameraCollisionApplies(g_SceneSettings.partyCollisionOn, g_Camera.mode,
                                                g_Battle.state, WfLocalMapShown());
    if (applies)
        CollideCameraMove(g_Camera.eye, g_Camera.target, g_Camera.wantedEye, g_Camera.wantedTarget, radius);
    if (CPerson* player = GetPlayerCharacter()) player->RestoreStoredPos();
    if (applies) g_Camera.UpdateGroundOffset();
}

void UpdateShaderConstants() {
    SWorldFrameState& w = g_WorldFrame;
    SetVsConstant4(51, {g_LightColor.r, g_LightColor.g, g_LightColor.b, g_LightColor.a});
    SetVsConstant3(40, g_Camera.eye - g_Camera.target);
    SetVsConstant3(41, g_Camera.target);
    SetVsConstant3(42, g_Camera.eye);
    WfAdvancePhase(w.phaseT1, 2.0f);
    SetVsConstant4(89, {w.phaseT1, 0.002f, g_WeatherWind[0], g_WeatherWind[1]});
    WfAdvancePhase(w.phaseT2, 0.02f);
    SetVsConstant4(88, {w.phaseT2, w.phaseT2, w.phaseT2, w.phaseT2});
    constexpr float kRippleRates[4] = {0.08f, 0.24f, 0.4f, 0.56f};
    std::array<float, 4> ripple{};
    for (size_t i = 0; i < 4; ++i) {
        float& p = w.ripple[i];
        p += kRippleRates[i] * g_ClockFrameTime;
        while (p > 0.03f)
            p -= 0.03f;
        ripple[i] = p < 0.015f ? 1.0f + p : 1.2f - p;
    }
    SetVsConstant4(85, ripple);
}

void DrawAlchemyBagNotice() {
    DrawAlchemyBagNoticeText();
}

void RenderInterface() {
    DrawFade();
    g_AttackMenu.Update();
    g_InGameMenu.Update();
    g_InGameMenu.Render();
    if (!g_WorldFrame.drawInterface) return;
    // The battle's menu and panels go over the windows, except over a window that holds the battle: that
    // one is what the player works in, and nothing of the battle may cover it.
    const auto renderBattle = [] {
        g_AttackMenu.Render();
        g_Battle.RenderHud();
    };
    const bool battleBeneath = WfBattleRuns() && IsWorldStoppingWindowShown();
    if (battleBeneath) renderBattle();
    RenderAllWindows();
    g_Game.ProcessPendingSave();
    if (WfBattleRuns()) {
        if (!battleBeneath) renderBattle();
    } else if (!WfLocalMapShown() && g_hFont25) {
        std::vector<CPersonRules*> party(g_Party.begin(), g_Party.end());
        if (PartyLoadClass(party) == 3) {
            // Made again when a resize has made the font anew.
            static CFontTexture overload;
            static CFontStamp overloadFont;
            if (!overload.texture || !overloadFont.Matches(g_hFont25)) {
                overload.Release();
                if (Succeeded(
                        overload.CreateTextureFor2DText(GameText(356), g_hFont25.get(), 0x0DD8, 0xF000)))
                    overloadFont.Set(g_hFont25);
            }
            if (overload.texture) overload.Draw2D(512.0f, 32.0f, kTextCentred, 0xFFFFFFFFu);
        }
    }
    DrawTooltip(float(g_MouseX) * 1024.0f / float(std::max(g_ScreenWidth, 1)),
                float(g_MouseY) * 768.0f / float(std::max(g_ScreenHeight, 1)) + 40.0f);
    g_UIItems.Update();
    g_UIItems.Render();
    g_StatIcons.Update();
    if (WfLocalMapShown()) {
        g_LocalMapBar.Update();
        g_LocalMapBar.Render();
    }
}

HRESULT CGame::UpdateInGame() {
    gfx::Device* d = g_pDevice;
    // 1. The frame counter, the trail batch and the water mirror.
    ++g_WorldFrameCounter;
    g_TrailBatch.Reset();
    g_ReflectionMatrix = WaterReflectionMatrix(g_SceneSettings.waterHeight);
    // 2. Entry work.
    if (TakeGameStateChanged()) WfEnterWorld();
    // 3. The freeze.
    if (WorldFrozen()) g_FrameTime = 0.0f;
    // 4. Spinning objects.
    g_SpinAngle += 160.0f * g_FrameTime;
    if (g_SpinAngle > 360.0f) g_SpinAngle -= 360.0f;
    // 5-6. Run toggle, hints, the item catalogue, the clock and the weather's colours.
    UpdateRunToggle();
    UpdateHints();
    RefreshItemCatalogue();
    // A battle holds the clock from the loading of its scene to its unloading: a turn may take the player
    // minutes, and no food, drink or timed script should run out meanwhile.
    g_GameTime.paused = g_Battle.state >= BATTLE_LOADSCENE && g_Battle.state <= BATTLE_UNLOADSCENE;
    g_GameTime.Tick();
    g_Weather.UpdateColors();
    // 7-9.
    UpdatePersonHover();
    if (g_Camera.mode != CAM_MAP) g_Camera.mode = CAM_PLAYER;
    if (Failed(HandleMenuKey())) LOG_ERROR(L"Handling Keys: FAILED", E_FAIL);
    // 10. The camera, which runs the player's control.
    g_Camera.Update();
    // The camera follows its target except while the local map is shown (camera mode 5). Nothing in the
    // game sets a hold flag that would stop the following, so the camera keeps no such flags.
    if (!WfLocalMapShown()) g_Camera.FollowTarget();
    // 11-12. The battle and its sequence camera.
    if (WfBattleRuns()) {
        g_Battle.Update();
        g_Battle.UpdateSequenceCamera();
    }
    UpdateWeatherEmitters();
    // 13-14.
    UpdateCameraCollision();
    g_Camera.Apply();
    SetProjection(0.0f);
    if (g_CurrentTerrain) g_CurrentTerrain->RefreshSectors();
    // 15-17.
    UpdateClickToWalk();
    UpdateAllWindows();
    UpdateSceneObjects();
    // 18.
    if (!WfBattleRuns()) g_Dialogs.Update();
    // 19.
    g_GlobalFlags.Update();
    g_PathQueue.Process();
    g_Persons.ProcessPending();
    g_Triggers.Update();
    g_Quests.UpdateHintFlag();
    // 20. The scripts run outside the fight itself.
    if (!g_BattleActive) g_ScriptVM.Run(200);
    // 21.
    PlacePersonsOnTerrain();
    UpdateSectorObjectMatrices();
    UpdateObjectDistances();
    ShowPersonsInBattle();
    AnimatePersons();
    // 22.
    RestockTraders();
    UpdateShaderConstants();
    UpdateHoverObject();
    SetProjection(0.0f);
    UpdateGroundPick();
    // 23.
    g_EffectInstances.UpdateAll();
    g_Missiles.UpdateAll();
    g_AnimSprite.Update();
    BuildSectorDrawOrder();
    // 24. The water passes (each needs pixel shader 1.1).
    RenderWaterPasses(WfWaterSettings(), [] { RenderScenePass(); });
    // 25.
    SetProjection(0.0f);
    if (!WfLocalMapShown()) RenderPersonShadowTextures();
    // 26. The scene, through the glow composite when it can run.
    if (!d) return E_FAIL;
    const HRESULT scene = RenderFrameScene(g_Glow, WfRenderScene, g_FogColor);
    if (Failed(scene)) return scene;
    // 27. The interface.
    RenderInterface();
    g_Console.Render();
    DrawTextShadowed(0.0f, 0.0f, L" ");
    DrawAlchemyBagNotice();
    RenderCentreMessage();
    // 28.
    const HRESULT end = d->EndScene();
    if (Failed(end)) LOG_ERROR(L"main render: EndScene() FAILED", end);
    // 29. After a placement, a scene entry or a load the frame shows black.
    if (viewChanged) d->Clear({}, gfx::clear::Target | gfx::clear::ZBuffer | gfx::clear::Stencil, 0, 1.0f, 0);
    // 30.
    if (g_PlayIntro != 1) d->Present();
    // 31. The autosave a scene entry asked for, once the black frame is behind, unless the player has
    // switched the "Autosave" setting off.
    if (g_AutosavePending && !viewChanged) {
        // The autosave's name is a game text: it goes through the same name check as a typed one. The
        // request is taken whatever the outcome: a failed write is logged once (by the save) and waits for
        // the next scene entry rather than being rebuilt every frame. With the setting off it is dropped,
        // so that switching the setting on saves at the next entry, not at once.
        if (g_Autosave) {
            const std::wstring path = AutosavePath();
            if (path.empty())
                LOG_ERROR(L"Autosave not written: the name '" + GameText(524) + L"' is no save name", E_FAIL);
            else
                SaveGame(path, true);
        }
        g_AutosavePending = false;
    }
    // 32.
    viewChanged = 0;
    g_Camera.UpdateMapZoom();
    g_AnimSprite.ResetBatches();
    return 0;
}

void DrawShadowOverlay() {
    gfx::Device* d = g_pDevice;
    if (!d) return;
    struct SVertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    const float w = static_cast<float>(g_ScreenWidth), h = static_cast<float>(g_ScreenHeight);
    constexpr uint32_t kHalfBlack = 0x7F000000u;
    const SVertex quad[4] = {{0, h, 0, 1, kHalfBlack},
                             {0, 0, 0, 1, kHalfBlack},
                             {w, h, 0, 1, kHalfBlack},
                             {w, 0, 0, 1, kHalfBlack}};
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(gfx::fvf::XYZRHW | gfx::fvf::Diffuse);
    d->SetRenderState(gfx::RS::ZEnable, 0);
    d->SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    d->SetRenderState(gfx::RS::SrcBlend, gfx::blend::SrcAlpha);
    d->SetRenderState(gfx::RS::DestBlend, gfx::blend::InvSrcAlpha);
    d->SetRenderState(gfx::RS::StencilEnable, 1);
    d->SetRenderState(gfx::RS::StencilRef, 1);
    d->SetRenderState(gfx::RS::StencilFunc, gfx::cmp::LessEqual);
    d->SetRenderState(gfx::RS::StencilFail, gfx::stencilop::Keep);
    d->SetRenderState(gfx::RS::StencilZFail, gfx::stencilop::Keep);
    d->SetRenderState(gfx::RS::StencilPass, gfx::stencilop::Keep);
    const HRESULT hr = d->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(SVertex));
    if (Failed(hr)) LOG_ERROR(L"Shadow overlay: DrawPrimitiveUP() FAILED", hr);
}
