/*
 * Moves the player character outside battle from the movement keys, a right-button drag of the
 * view or a left click that starts a walk, and keeps the camera eye riding with the character.
 * State lives in g_PlayerControl (walking, turnCamera, follow, walkTarget, groundPick) and
 * g_Camera. UpdateGroundPick stores the point under the mouse, and UpdateClickToWalk turns a
 * released left click into a walk target from whatever point was last stored. UpdatePlayerControl
 * then either applies the keys through KeyboardMovement or advances the walk through Walking. Both
 * movers report their distance to PlayFootsteps, which spaces the step sounds.
 */
#include "game/shell/PlayerControl.h"

#include "engine/core/Audio.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/ScreenUtils.h"
#include "game/battle/Battle.h"
#include "game/core/GameState.h"
#include "game/core/KeyBindings.h"
#include "game/core/Settings.h"
#include "game/persons/Person.h"
#include "game/persons/PersonRender.h"
#include "game/persons/Persons.h"
#include "game/persons/Rules.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/story/Triggers.h"
#include "game/ui/UI_Window.h"
#include "game/world/Camera.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/ScenePasses.h"
#include "game/world/SceneSettings.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A hook that is not set counts as false.
bool PcHook(bool (*hook)()) {
    return hook && hook();
}

bool PcHeroesPaused() {
    return CPersons::IsHeroPaused();
}

bool PcWindowShown(const wchar_t* typeName) {
    const CUI_Window* w = FindWindowByTypeName(typeName);
    return w && w->IsVisible();
}

// Ignores height: from (0,5,0) to (3,0,4) gives 5.
float FlatDistance(const SVec3& a, const SVec3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The unit vector from `from` towards `to` in the ground plane; zero when they stand on one spot.
SVec3 FlatDirection(const SVec3& from, const SVec3& to) {
    const float d = FlatDistance(from, to);
    if (d <= 0.0f) return {};
    return {(to.x - from.x) / d, 0.0f, (to.z - from.z) / d};
}

// The point `distance` short of `to` on the ground line from `from`, at the height of `to`.
SVec3 PointShortOf(const SVec3& from, const SVec3& to, float distance) {
    const float d = FlatDistance(from, to);
    // keep is the fraction of the line to travel: from x 0 to x 10 with distance 2 gives keep 0.8
    // and x 8. When distance exceeds the gap, keep is negative and the point lies behind `from`.
    const float keep = d > 0.0f ? (d - distance) / d : 0.0f;
    return {from.x + (to.x - from.x) * keep, to.y, from.z + (to.z - from.z) * keep};
}

// The view's current eye and target become its previous and its saved ones (the camera collision puts
// the eye back to the saved pair when the move ran into something).
void RememberCameraPoints() {
    g_Camera.lastEye = g_Camera.eye;
    g_Camera.lastTarget = g_Camera.target;
    g_Camera.wantedEye = g_Camera.eye;
    g_Camera.wantedTarget = g_Camera.target;
}

// Turns the body towards the camera's target so it faces where the view looks.
void FaceCameraTarget(CPerson& player) {
    player.transform.FacePoint(g_Camera.target.x, g_Camera.target.y, g_Camera.target.z);
    player.transform.UpdateMatrix();
}

// The point two units ahead along the yaw: with yaw 0 it is (x+2, y, z).
SVec3 ForwardPoint(const CPerson& player) {
    const float h = player.transform.yaw;
    const SVec3& p = player.transform.position;
    return {p.x + 2.0f * std::cos(-h), p.y, p.z + 2.0f * std::sin(-h)};
}

// The target `kLookAhead` ahead of the eye along the flat direction, keeping the view's elevation.
void LookAlong(const SVec3& flatDirection) {
    // The view's elevation is kept through its sine: a view of (3,4,0) gives sinE 0.8 and cosE
    // 0.6, so the flat direction is scaled by 0.6 and the height by 0.8.
    const SVec3 view = g_Camera.target - g_Camera.eye;
    const float length = Length(view);
    const float sinE = length > 0.0f ? view.y / length : 0.0f;
    const float cosE = std::sqrt(std::max(0.0f, 1.0f - sinE * sinE));
    g_Camera.target = g_Camera.eye + SVec3{flatDirection.x * cosE, sinE, flatDirection.z * cosE} * kLookAhead;
}

// One frame of key movement; it cancels a click walk and turns the body to the view first.
void KeyboardMovement(CPerson& player) {
    SPlayerControl& pc = g_PlayerControl;
    RememberCameraPoints();
    if (pc.walking) {
        pc.walking = 0;
        FaceCameraTarget(player);
    }
    SVec3& position = player.transform.position;
    SVec3 forwardPoint = ForwardPoint(player);
    const SVec3 step = FlatDirection(position, forwardPoint) * PlayerStepLength();
    // side is the step turned a quarter turn in the ground plane: a step of (1,0,0) gives a side
    // of (0,0,-1).
    const SVec3 side{step.z, 0.0f, -step.x};
    const bool ctrl = IsCtrlHeld();
    const SVec3 before = position;
    // The sign passed to PlayFootsteps is -1 for forward or right and 1 for back or left; when
    // several keys are held, the last one tested sets it.
    int direction = 0;
    if (IsMoveUpDown()) {
        position = position + step;
        direction = -1;
    }
    if (IsMoveDownDown()) {
        position = position - step;
        direction = 1;
    }
    // With Ctrl held, the strafe keys rotate instead (see the turn rate below).
    if (IsStrafeLeftDown() && !ctrl) {
        position = position - side;
        direction = 1;
    }
    if (IsStrafeRightDown() && !ctrl) {
        position = position + side;
        direction = -1;
    }
    // The point ahead moves with the player, so that a strafe keeps the heading.
    forwardPoint = forwardPoint + (position - before);
    if (direction != 0) PlayFootsteps(Length(step), direction);

    float rate = 0.0f;
    const float turn = kKeyTurnDegrees * g_KeyboardRotationSpeed * g_FrameTime;
    if (IsRotateLeftDown() || (IsStrafeLeftDown() && ctrl)) rate = -turn;
    if (IsRotateRightDown() || (IsStrafeRightDown() && ctrl)) rate = turn;
    // After the view turns, the body faces the new target and the point ahead is rebuilt,
    // replacing the strafe-shifted one.
    if (rate != 0.0f && g_RawFrameTime > 0.0f) {
        g_Camera.TurnView(0.0f, rate, false);
        player.transform.FacePoint(g_Camera.target.x, g_Camera.target.y, g_Camera.target.z);
        forwardPoint = ForwardPoint(player);
    }

    GetTerrainHeight(position);
    player.transform.UpdateMatrix();
    player.transform.FacePoint(forwardPoint.x, position.y, forwardPoint.z);
    player.transform.UpdateMatrix();

    // The eye follows the player at eye height, and the target keeps its offset, so moving does
    // not change the look direction.
    const SVec3 view = g_Camera.target - g_Camera.eye;
    g_Camera.eye = position + SVec3{0.0f, g_CameraEyeHeight, 0.0f};
    g_Camera.target = g_Camera.eye + view;

    // A plain strafe leaves the view alone; every other move realigns the view with the body's
    // heading.
    const bool plainStrafe = !ctrl && (IsStrafeLeftDown() || IsStrafeRightDown());
    if (!plainStrafe) {
        const SVec3 facing = FlatDirection(position, ForwardPoint(player));
        if (Length(facing) > 0.0f) LookAlong(facing);
    }
}

// Steps towards walkTarget. When one step would reach or pass it, the walk ends where the player
// stands, so it stops up to one step short: with 0.3 remaining and a step of 0.5, no step is
// taken.
void Walking(CPerson& player) {
    SPlayerControl& pc = g_PlayerControl;
    RememberCameraPoints();
    SVec3& position = player.transform.position;
    const SVec3 direction = FlatDirection(position, pc.walkTarget);
    const SVec3 step = direction * PlayerStepLength();
    const float remaining = FlatDistance(position, pc.walkTarget);
    const float stepLength = Length(step);
    if (stepLength >= remaining) {
        pc.walking = 0;
        pc.turnCamera = 0;
        FaceCameraTarget(player);
    } else {
        position = position + step;
        player.transform.UpdateMatrix();
        const SVec3 view = g_Camera.target - g_Camera.eye;
        g_Camera.eye = position;
        g_Camera.target = g_Camera.eye + view;
        PlayFootsteps(stepLength, -1);
    }

    // The view's unit vector moves towards the walk direction by at most kViewTurnStep per second
    // and snaps to it when close. For example, a gap of 0.4 with a maxStep of 0.1 moves a quarter
    // of the way before renormalizing.
    if (pc.turnCamera) {
        const SVec3 view = g_Camera.target - g_Camera.eye;
        const float viewLength = Length(view);
        SVec3 v = viewLength > 0.0f ? view * (1.0f / viewLength) : direction;
        const SVec3 difference = direction - v;
        const float gap = Length(difference);
        const float maxStep = kViewTurnStep * g_FrameTime;
        if (gap <= maxStep || gap < 0.05f) {
            v = direction;
            pc.turnCamera = 0;
        } else {
            v = Normalize(v + difference * (maxStep / gap));
        }
        if (Length(v) > 0.0f) g_Camera.target = g_Camera.eye + v * kLookAhead;
    }

    // Every kStuckInterval the position is compared with the last saved one; moving less than
    // kStuckProgress cancels the walk.
    pc.stuckTimer -= g_FrameTime;
    if (pc.stuckTimer <= 0.0f) {
        if (Length(position - player.lastPosition.position) < kStuckProgress) {
            ResetPlayerControl();
            return;
        }
        pc.stuckTimer = kStuckInterval;
        player.lastPosition.Assign(player.transform);
    }

    // The target is re-aimed only when the followed person has drifted past kFollowDistance.
    if (pc.follow && pc.walking) {
        const SVec3& other = pc.follow->transform.position;
        if (FlatDistance(position, other) > kFollowDistance)
            pc.walkTarget = PointShortOf(position, other, kFollowDistance);
    }
}

// The party as their rules, rebuilt in one static vector on each call; the returned reference
// holds only until the next call.
std::vector<CPersonRules*>& PartyRules() {
    static std::vector<CPersonRules*> rules;
    rules.clear();
    for (CPerson* p : g_Party)
        rules.push_back(p);
    return rules;
}

} // namespace

// Distance for this frame: party walk speed times frame time, times the run or walk factor.
float PlayerStepLength() {
    const float speed = PartyWalkSpeed(PartyRules()) * g_FrameTime;
    return speed * (IsRunning() ? kRunFactor : kWalkFactor);
}

// Stops any walk, view turn and follow, and turns the body to the view.
void ResetPlayerControl() {
    SPlayerControl& pc = g_PlayerControl;
    pc.walking = 0;
    pc.turnCamera = 0;
    pc.follow = nullptr;
    if (CPerson* player = GetPlayerCharacter()) FaceCameraTarget(*player);
}

// In battle or while heroes are paused, any walk is cancelled on every frame before the camera
// flight advances.
void UpdatePlayerControl() {
    const bool battle = g_Battle.state != 0;
    const bool paused = PcHeroesPaused();
    if (battle || paused) ResetPlayerControl();
    // A camera flight advances here, once a frame, whatever else holds the player.
    const bool flight = g_Triggers.UpdateCameraTarget();
    if (PcHook(g_PlayerControlHooks.alchemyBagFull) || paused || g_Console.visible ||
        !IsMouseInsideBackBuffer() || battle || flight)
        return;
    CPerson* player = GetPlayerCharacter();
    if (!player) return;
    SPlayerControl& pc = g_PlayerControl;

    // The right button drags the view by the mouse deltas. The body follows the view only when not
    // walking, because a walk steers the body itself.
    if (g_MouseButton[1]) {
        pc.turnCamera = 0;
        RememberCameraPoints();
        const float yaw = float(g_MouseDeltaX) * g_MouseRotationSpeed * kDragYawFactor;
        const float pitch = float(g_MouseDeltaY) * g_MouseRotationSpeed * kDragPitchFactor;
        if (yaw != 0.0f || pitch != 0.0f) g_Camera.TurnView(pitch, yaw, false);
        if (!pc.walking) FaceCameraTarget(*player);
    }
    // Any movement key takes the frame from a click walk, since KeyboardMovement clears walking.
    if (IsMoveUpDown() || IsMoveDownDown() || IsRotateLeftDown() || IsRotateRightDown() ||
        IsStrafeLeftDown() || IsStrafeRightDown()) {
        KeyboardMovement(*player);
        return;
    }
    // With a frame time of zero the walk stays set but does not advance.
    if (pc.walking && g_FrameTime > 0.0f) Walking(*player);
}

void UpdateClickToWalk() {
    if (!g_MouseReleased[0] || !IsMouseInsideBackBuffer()) return;
    if (PcHeroesPaused() || PcHook(g_PlayerControlHooks.alchemyBagFull)) return;
    if (g_Camera.mode == CAM_MAP || g_Console.visible || g_Battle.state != 0) return;
    if (g_pfnTriggerCameraFlight && g_pfnTriggerCameraFlight()) return;
    if (PcWindowShown(L"CUI_LoadSaveMenu") || PcWindowShown(L"CUI_Options")) return;
    if (g_ScenePassHooks.mouseOverHud && g_ScenePassHooks.mouseOverHud()) return;
    if (IsAnyWindowOpen()) return;
    CPerson* player = GetPlayerCharacter();
    if (!player) return;
    SPlayerControl& pc = g_PlayerControl;

    // A far-away last position makes the first stuck check after a click always see progress.
    player->lastPosition.position = {9999.0f, 9999.0f, 9999.0f};
    // A click on a non-person object, or on a person already within kFollowDistance, starts
    // nothing.
    if (CGameObj* hovered = g_HoverObject) {
        if (hovered->kind != kObjPerson) return;
        auto* person = static_cast<CPerson*>(hovered);
        const SVec3& from = player->transform.position;
        const SVec3& to = person->transform.position;
        if (FlatDistance(from, to) <= kFollowDistance) return;
        pc.walkTarget = PointShortOf(from, to, kFollowDistance);
        pc.follow = person;
    } else {
        pc.walkTarget = pc.groundPick;
        pc.follow = nullptr;
    }
    // turnCamera makes Walking swing the view towards the walk direction.
    pc.turnCamera = 1;
    pc.walking = 1;
    g_EffectInstances.Add(kClickMarkerEffect,
                          MatrixTranslation(pc.walkTarget.x, pc.walkTarget.y, pc.walkTarget.z));
}

// On a terrain hit, stores the point and its cell.
void UpdateGroundPick() {
    CTerrain* terrain = g_CurrentTerrain;
    if (!terrain) return;
    SPlayerControl& pc = g_PlayerControl;
    SVec3 origin, direction;
    ScreenToRay(g_MouseX, g_MouseY, origin, direction);
    float x = 0.0f, z = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
    int32_t cellX = 0, cellZ = 0;
    if (terrain->RayPick(origin, direction, x, z, y, cellX, cellZ, 0, u, v)) {
        pc.groundPick = {x, y, z};
        pc.pickCellX = cellX;
        pc.pickCellZ = cellZ;
        return;
    }
    // Past the terrain (the sky): where the ray crosses the nearest of the bounds' four walls.
    SVec3 lower, upper;
    terrain->GetBounds(lower, upper);
    float nearest = std::numeric_limits<float>::max();
    const auto consider = [&](float wall, float start, float step) {
        if (step == 0.0f) return;
        const float t = (wall - start) / step;
        if (t > 0.0f && t < nearest) nearest = t;
    };
    consider(lower.x, origin.x, direction.x);
    consider(upper.x, origin.x, direction.x);
    consider(lower.z, origin.z, direction.z);
    consider(upper.z, origin.z, direction.z);
    // If no wall lies ahead, groundPick keeps its previous point.
    if (nearest == std::numeric_limits<float>::max()) return;
    pc.groundPick = {origin.x + direction.x * nearest, origin.y, origin.z + direction.z * nearest};
}

// The sample comes from the camera's preset index; an index out of range gives an empty name,
// which plays nothing while the counters still advance.
void PlayFootsteps(float distance, int direction) {
    const SPlayerControl& pc = g_PlayerControl;
    if (pc.footstepsOff) return;
    const int index = g_Camera.GetPresetIndex();
    const std::wstring& sample =
        size_t(index) < g_SceneSettings.footsteps.size() ? g_SceneSettings.footsteps[size_t(index)] : L"";
    const float d = distance * pc.footstepFactor;
    float& accumulator = g_Camera.walkedDistance;
    float& phase = g_Camera.bobPhase;
    const auto play = [&] {
        if (g_FootSteps && !sample.empty()) g_Audio.PlaySampleUnpositioned(sample, false);
    };
    // Forward motion fills the accumulator and backward motion drains it; each crossing of 1 (or
    // 0) plays one step and moves it by a random 0.8 to 1.2. For example, 0.9 plus 0.3 reaches
    // 1.2, plays once and drops to about 0.2. The phase wraps within 0 to 2.
    if (direction < 0) {
        accumulator += d;
        phase += d;
        while (phase >= 2.0f)
            phase -= 2.0f;
        while (accumulator >= 1.0f) {
            accumulator -= RandomFloat(0.8f, 1.2f);
            play();
        }
    } else {
        accumulator -= d;
        phase -= d;
        while (phase < 0.0f)
            phase += 2.0f;
        while (accumulator < 0.0f) {
            accumulator += RandomFloat(0.8f, 1.2f);
            play();
        }
    }
}
