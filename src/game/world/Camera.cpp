/*
 * The camera and its view frustum. CCamera keeps an eye and a target: Update reads keys and mouse
 * for the current mode (map panning, a one-second target transition, free panning and orbiting),
 * FollowTarget re-centres on the free point or the active person or, for the player, keeps the eye
 * above the ground, UpdateGroundOffset adds head bob, and Apply turns eye and target into the view
 * matrix, its inverse and the frustum. UpdateMapZoom enters and leaves map mode, saving and
 * restoring mode, eye, target, far plane and sector counts. Each g_pfn hook is tested before it is
 * called, so an unset hook is skipped.
 */
#include "game/world/Camera.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameShell.h"
#include "game/core/GameState.h"
#include "game/core/KeyBindings.h"
#include "game/persons/Person.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"
#include "game/world/Terrain.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

CCamera g_Camera;

SVec3 g_FreeCameraPoint;
float g_MapZoom = 100.0f;
bool g_HeadBobEnabled = true;
float g_CameraEyeHeight = 1.6f;
float g_CameraDescentRate = 9.0f;
SVec3 g_RenderEye;
SMatrix g_matViewInverse = MatrixIdentity();

// Hooks filled in from outside; while null, the camera treats the add-note panel as hidden, the
// map view as not blocked and the camera flight as not taken, and it skips player control, hiding
// the note and closing windows.
void (*g_pfnPlayerControl)() = nullptr;
bool (*g_pfnIsAddNoteShown)() = nullptr;
void (*g_pfnHideAddNote)() = nullptr;
bool (*g_pfnMapViewBlocked)() = nullptr;
void (*g_pfnCloseWindowsForMap)() = nullptr;
bool (*g_pfnTriggerCameraFlight)() = nullptr;

namespace {

constexpr float kCamDegToRad = 0.017453292f;
constexpr float kCamPi = 3.14159265358979f;

bool CameraBattleRuns() {
    return g_pBattleStatus->state != 0;
}
bool CameraKeyDown(int code) {
    // The mask keeps the index in 0..255 for any code, including the extended ones such as 0x9D.
    const uint8_t s = g_KeyState[code & 0xFF];
    return s == KEY_WENT_DOWN || s == KEY_HELD;
}
// Keyboard scan codes the camera reads.
constexpr int kCamKeyEscape = 0x01, kCamKey5 = 0x06, kCamKeyLCtrl = 0x1D, kCamKeyRCtrl = 0x9D,
              kCamKeyUp = 0xC8, kCamKeyDown = 0xD0, kCamKeyLeft = 0xCB, kCamKeyRight = 0xCD,
              kCamKeyPadPlus = 0x4E, kCamKeyPadMinus = 0x4A, kCamKeyInsert = 0xD2, kCamKeyDelete = 0xD3,
              kCamKeyHome = 0xC7, kCamKeyEnd = 0xCF, kCamKeyPageUp = 0xC9, kCamKeyPageDown = 0xD1;

bool CameraAddNoteShown() {
    return g_pfnIsAddNoteShown && g_pfnIsAddNoteShown();
}

// The direction turned 90 degrees about the vertical axis.
SVec3 CameraSideways(const SVec3& d) {
    // Example: (1, 0, 0) becomes (0, 0, -1). The y part is dropped, so a tilted vector gives a
    // shorter result.
    return {d.z, 0.0f, -d.x};
}

} // namespace

// ---- frustum -------------------------------------------------------------------------------------------

void CFrustum::BuildFrom(const SMatrix& m) {
    // col(c) gathers column c. The planes come out in this order: c4+c3 and c4-c3 for depth, c4±c1
    // for left and right, c4∓c2 for top and bottom; TestCorners relies on this order.
    auto col = [&](int c) { return SVec4{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
    const SVec4 c1 = col(0), c2 = col(1), c3 = col(2), c4 = col(3);
    const SVec4 raw[6] = {c4 + c3, c4 - c3, c4 + c1, c4 - c1, c4 - c2, c4 + c2};
    for (int i = 0; i < 6; ++i)
        planes[i] = PlaneNormalize(SPlane(raw[i].x, raw[i].y, raw[i].z, raw[i].w));
}

void CFrustum::Build(float farDistance) {
    // A far distance of 0 or less keeps the current projection and only rebuilds the planes (Apply
    // uses this); otherwise it sets a new projection, with 4:3 when the screen height is 0.
    if (farDistance > 0.0f) {
        const float aspect = g_ScreenHeight > 0 ? float(g_ScreenWidth) / float(g_ScreenHeight) : 4.0f / 3.0f;
        g_matProj = MatrixPerspectiveFovLH(kCamPi / g_DefaultFovDivisor, aspect, g_NearPlane, farDistance);
        if (g_pDevice)
            g_pDevice->SetTransform(plat::gfx::TransformState::Projection, ToDeviceMatrix(g_matProj));
    }
    BuildFrom(g_matView * g_matProj);
}

bool CFrustum::ContainsPoint(float x, float y, float z) const {
    for (const SPlane& p : planes)
        if (p.a * x + p.b * y + p.c * z + p.d < 0.0f) return false;
    return true;
}

bool CFrustum::TestSphere(float x, float y, float z, float radius) const {
    // This is conservative: the sphere is kept unless it lies wholly behind one plane, so a sphere
    // near a corner outside the frustum can still pass.
    for (const SPlane& p : planes)
        if (p.a * x + p.b * y + p.c * z + p.d < -radius) return false;
    return true;
}

bool CFrustum::TestCorners(const SVec3 corners[8]) const {
    // Only planes 0 to 3 are checked, the two depth planes and left and right. A box is rejected
    // only when all 8 corners lie behind one of them.
    for (int i = 0; i < 4; ++i) {
        int outside = 0;
        for (int k = 0; k < 8; ++k)
            if (PlaneDotCoord(planes[i], corners[k]) < 0.0f) ++outside;
        if (outside == 8) return false;
    }
    return true;
}

bool CFrustum::TestSegment(const SVec3& p, const SVec3& q) const {
    // It passes when both ends are inside or when the ends lie on opposite sides of any plane,
    // even if the crossing point is outside the other planes.
    if (ContainsPoint(p) && ContainsPoint(q)) return true;
    for (const SPlane& pl : planes) {
        const bool a = PlaneDotCoord(pl, p) >= 0.0f, b = PlaneDotCoord(pl, q) >= 0.0f;
        if (a != b) return true;
    }
    return false;
}

bool CFrustum::TestBox(const SVec3& c, const SVec3& h) const {
    SVec3 corners[8];
    // Bit 0 picks the x side, bit 2 the y side and bit 1 the z side. Example: i = 5 gives (+h.x,
    // +h.y, -h.z).
    for (int i = 0; i < 8; ++i)
        corners[i] = {c.x + ((i & 1) ? h.x : -h.x), c.y + ((i & 4) ? h.y : -h.y),
                      c.z + ((i & 2) ? h.z : -h.z)};
    return TestCorners(corners);
}

bool CFrustum::TestCube(const SVec3& c, float half) const {
    return TestBox(c, {half, half, half});
}

bool CFrustum::TestEdges(const SVec3 k[8]) const {
    // These are the 12 edges of a box whose corners 0 to 3 and 4 to 7 each go round one face, with
    // corner k joined to k + 4.
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges)
        if (TestSegment(k[e[0]], k[e[1]])) return true;
    return false;
}

// ---- camera --------------------------------------------------------------------------------------------

CCamera::CCamera() {
    // Both start at the eye's initial value, so the first FollowTarget and the first use of
    // viewEye have a defined point.
    groundPoint = eye;
    viewEye = eye;
}

void CCamera::AnglesOf(const SVec3& d, float& yawDegrees, float& elevationDegrees) const {
    float y = 0.0f, p = 0.0f;
    DirectionToYawPitch(d.x, d.y, d.z, y, p);
    // DirectionToYawPitch works in radians; callers of AnglesOf work in degrees.
    yawDegrees = y / kCamDegToRad;
    elevationDegrees = p / kCamDegToRad;
}

void CCamera::PlaceEye(float elevationDegrees, float yawDegrees) {
    // The elevation goes into the roll slot, which tilts (distance, 0, 0) up from the horizontal.
    // It uses the member distance, so callers set that first.
    const SMatrix r =
        MatrixRotationYawPitchRoll(yawDegrees * kCamDegToRad, 0.0f, elevationDegrees * kCamDegToRad);
    eye = target + TransformNormal(SVec3{distance, 0.0f, 0.0f}, r);
}

void CCamera::SetTarget(float x, float y, float z) {
    requestedTarget = {x, y, z};
    // The eye keeps its offset from the target. The target sits 2 units above the given point, and
    // requestedTarget keeps the point as given. Example: with eye - target = (0, 5, -10),
    // SetTarget(10, 0, 5) gives target (10, 2, 5) and eye (10, 7, -5).
    const SVec3 offset = eye - target;
    target = {x, y + 2.0f, z};
    eye = target + offset;
    wantedEye = eye;
    wantedTarget = target;
}

void CCamera::SetEye(float x, float y, float z) {
    // The target keeps its offset from the eye, and the ground point restarts at the new eye.
    const SVec3 offset = target - eye;
    eye = {x, y, z};
    target = eye + offset;
    groundPoint = eye;
    wantedEye = eye;
    wantedTarget = target;
}

void CCamera::BeginTransition(float x, float y, float z) {
    // Only the target moves: Update slides it from its current place to the end over one second of
    // g_FrameTime, and it takes no other input meanwhile.
    moveEnd = {x, y, z};
    moveStart = target;
    moveTime = 0.0f;
    moveActive = true;
}

SVec3 CCamera::GetViewDirection(bool flat) const {
    SVec3 d = eye - target;
    if (flat) d.y = 0.0f;
    return Normalize(d);
}

void CCamera::OrbitBy(float a, float b) {
    const SVec3 oldEye = eye, oldTarget = target;
    // The distance is re-measured first so the eye keeps its current range. Clamping the elevation
    // to 0.1..89 degrees keeps the eye above the target and never exactly over it. A result
    // farther than 10000 from the origin undoes the whole move.
    distance = Length(eye - target);
    float yd = 0.0f, ed = 0.0f;
    AnglesOf(eye - target, yd, ed);
    ed = std::clamp(ed + a, 0.1f, 89.0f);
    yd += b;
    PlaceEye(ed, yd);
    if (Length(eye) > 10000.0f) {
        eye = oldEye;
        target = oldTarget;
    }
}

void CCamera::OrbitAtRate(float a, float b) {
    // The rates are degrees per second. Example: 120 at a raw frame time of 0.016 turns by 1.92
    // degrees. A zero frame time does nothing.
    if (g_RawFrameTime == 0.0f) return;
    OrbitBy(a * g_RawFrameTime, b * g_RawFrameTime);
}

void CCamera::TurnView(float a, float b, bool perSecond) {
    // This is a first-person turn: the target turns about the eye and is put 5 units away, with
    // elevation kept in -45..89. !(t > 0) also rejects NaN. When perSecond is false, a and b are
    // degrees per call.
    if (!(g_RawFrameTime > 0.0f)) return;
    const float k = perSecond ? g_RawFrameTime : 1.0f;
    float yd = 0.0f, ed = 0.0f;
    AnglesOf(target - eye, yd, ed);
    ed = std::clamp(ed + a * k, -45.0f, 89.0f);
    yd += b * k;
    const SMatrix r = MatrixRotationYawPitchRoll(yd * kCamDegToRad, 0.0f, ed * kCamDegToRad);
    target = eye + TransformNormal(SVec3{5.0f, 0.0f, 0.0f}, r);
}

void CCamera::Zoom(float amount) {
    float yd = 0.0f, ed = 0.0f;
    AnglesOf(eye - target, yd, ed);
    // A negative amount brings the eye closer (keypad plus); the range stays within 0.2..500 and
    // the angles are kept.
    distance = std::clamp(Length(eye - target) + amount, 0.2f, 500.0f);
    PlaceEye(ed, yd);
}

void CCamera::OrbitWithin(float minimum, float maximum) {
    float yd = 0.0f, ed = 0.0f;
    AnglesOf(eye - target, yd, ed);
    distance = std::clamp(Length(eye - target), minimum, maximum);
    PlaceEye(ed, yd);
}

void CCamera::CheckPrisonScene() {
    // This only raises the request; UpdateMapZoom does the toggle.
    if (plat::CompareNoCase(g_CurrentSceneName, L"interier01 vazenie") != 0) mapToggleRequest = true;
}

void CCamera::Update() {
    if (g_pfnIsConsoleOpen && g_pfnIsConsoleOpen()) return;
    // The frame is skipped while the mouse is more than 2 pixels past the screen's right or bottom
    // edge.
    if (g_MouseX > g_ScreenWidth + 2 || g_MouseY > g_ScreenHeight + 2) return;
    if (CameraBattleRuns()) return;
    if (g_pfnTriggerCameraFlight && g_pfnTriggerCameraFlight()) return;

    if (mode == CAM_MAP && !CameraAddNoteShown()) {
        ReleaseCursor();
        UpdateMapView();
        // Setting both keys to KEY_UP consumes the release, so later readers in this frame do not
        // act on it a second time.
        if (g_KeyState[kCamKeyEscape] == KEY_RELEASED || g_KeyState[kCamKey5] == KEY_RELEASED) {
            g_KeyState[kCamKeyEscape] = KEY_UP;
            g_KeyState[kCamKey5] = KEY_UP;
            CheckPrisonScene();
        }
        return;
    }
    if (g_MouseButton[1])
        CaptureCursor();
    else
        ReleaseCursor();
    // These record eye and target before any of this frame's moves.
    lastEye = eye;
    lastTarget = target;

    if (moveActive) {
        moveTime += g_FrameTime;
        if (moveTime <= 1.0f) {
            // moveTime is the fraction done. Example: 0.5 puts the target halfway from moveStart
            // to moveEnd.
            target = moveStart + (moveEnd - moveStart) * moveTime;
        } else {
            target = moveEnd;
            moveActive = false;
        }
        return;
    }
    if (mode == CAM_SCRIPTED) return;
    if (mode == CAM_PLAYER) {
        if (g_pfnPlayerControl) g_pfnPlayerControl();
        return;
    }
    const bool ctrl = CameraKeyDown(kCamKeyLCtrl) || CameraKeyDown(kCamKeyRCtrl);
    if (ctrl) {
        if (mode == CAM_FREE) {
            // The step points from the target towards the eye, so Up subtracts it to move forward.
            // The eye, the target and the free point all move together at 15 units per second.
            const SVec3 step = GetViewDirection(true) * (15.0f * g_FrameTime);
            const SVec3 side = CameraSideways(step);
            SVec3 move;
            if (CameraKeyDown(kCamKeyUp)) move = move - step;
            if (CameraKeyDown(kCamKeyDown)) move = move + step;
            if (CameraKeyDown(kCamKeyLeft)) move = move + side;
            if (CameraKeyDown(kCamKeyRight)) move = move - side;
            eye = eye + move;
            target = target + move;
            g_FreeCameraPoint = g_FreeCameraPoint + move;
        }
    } else {
        if (CameraKeyDown(kCamKeyPadPlus)) Zoom(-15.0f * g_RawFrameTime);
        if (CameraKeyDown(kCamKeyPadMinus)) Zoom(15.0f * g_RawFrameTime);
        // Arrow keys orbit at 120 degrees per second in yaw and 90 in elevation; keypad plus and
        // minus zoom by 15 units per second.
        if (CameraKeyDown(kCamKeyLeft)) OrbitAtRate(0.0f, -120.0f);
        if (CameraKeyDown(kCamKeyRight)) OrbitAtRate(0.0f, 120.0f);
        if (CameraKeyDown(kCamKeyUp)) OrbitAtRate(90.0f, 0.0f);
        if (CameraKeyDown(kCamKeyDown)) OrbitAtRate(-90.0f, 0.0f);
    }
    if (mode == CAM_FREE || mode == CAM_FOLLOW_MOUSE) {
        if (g_MouseButton[1] && (g_MouseDeltaX != 0 || g_MouseDeltaY != 0))
            OrbitAtRate(float(g_MouseDeltaY) * 8.0f, float(g_MouseDeltaX) * 8.0f);
        const bool editKeys = CameraKeyDown(kCamKeyInsert) || CameraKeyDown(kCamKeyDelete) ||
                              CameraKeyDown(kCamKeyHome) || CameraKeyDown(kCamKeyEnd) ||
                              CameraKeyDown(kCamKeyPageUp) || CameraKeyDown(kCamKeyPageDown);
        // The wheel does not zoom while any of the six editing keys is held.
        if (g_MouseWheel != 0 && !editKeys) Zoom(-float(g_MouseWheel) * g_RawFrameTime);
    }
}

void CCamera::FollowTarget() {
    if (mode == CAM_MAP || CameraBattleRuns()) return;
    if (mode == CAM_FREE) {
        SetTarget(g_FreeCameraPoint.x, g_FreeCameraPoint.y, g_FreeCameraPoint.z);
        return;
    }
    if (mode != CAM_PLAYER) {
        if (g_ActivePerson) {
            const SVec3& p = g_ActivePerson->transform.position;
            SetTarget(p.x, p.y, p.z);
        }
        return;
    }
    const float oldEyeHeight = eye.y;
    // With snapToGround the height comes straight from the terrain; otherwise LimitDescent gets
    // the previous ground height, the queried height and g_CameraDescentRate. Without a terrain
    // the height stays as it was.
    const float previousGround = snapToGround ? eye.y : groundPoint.y;
    groundPoint = {eye.x, previousGround, eye.z};
    // The terrain's height query also asks the scene's collision grid for walkable objects.
    float ground = previousGround;
    if (g_CurrentTerrain) {
        int32_t cx = 0, cz = 0;
        g_CurrentTerrain->GetHeight(groundPoint.x, groundPoint.z, ground, cx, cz);
    }
    groundPoint.y = snapToGround ? ground : LimitDescent(previousGround, ground, g_CameraDescentRate);
    eye.y = groundPoint.y + g_CameraEyeHeight;
    // The target moves by the same change in height, so the pitch is kept. Example: ground 3 with
    // eye height 1.6 gives eye.y 4.6; if it was 4.0, the target rises by 0.6.
    target.y += eye.y - oldEyeHeight;
    // snapToGround lasts for one call only.
    snapToGround = false;
}

void CCamera::ComputeHeadBob() {
    const SVec3 d = GetViewDirection(true);
    // A sideways sway of up to 0.1 runs at half the rate of a vertical bob of up to 0.08. Example:
    // bobPhase 0.5 gives full sway and no lift. Eye and target get the same offset, so the view
    // direction does not change.
    const float s = std::sin(bobPhase * kCamPi) * 0.1f;
    const SVec3 o{s * d.z, std::sin(bobPhase * 2.0f * kCamPi) / 12.5f, -s * d.x};
    eyeOffset = o;
    targetOffset = o;
}

void CCamera::UpdateGroundOffset() {
    eyeOffset = {};
    targetOffset = {};
    if (g_HeadBobEnabled && mode != CAM_MAP) ComputeHeadBob();
}

void CCamera::Apply() {
    g_matWorld = MatrixIdentity();
    if (g_pDevice) {
        g_pDevice->SetTransform(plat::gfx::TransformState::World, ToDeviceMatrix(g_matWorld));
        const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
        g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
    }
    // Head bob moves only the rendered view; eye and target themselves stay where they are.
    g_matView = MatrixLookAtLH(eye + eyeOffset, target + targetOffset, SVec3{0.0f, 1.0f, 0.0f});
    if (g_pDevice) g_pDevice->SetTransform(plat::gfx::TransformState::View, ToDeviceMatrix(g_matView));
    SMatrix inverse = MatrixIdentity();
    MatrixInverse(inverse, g_matView);
    // Zeroing the translation row leaves g_matViewInverse as a pure rotation.
    inverse.m[3][0] = inverse.m[3][1] = inverse.m[3][2] = 0.0f;
    g_matViewInverse = inverse;
    frustum.Build(0.0f);
    viewEye = eye;
    g_RenderEye = eye + eyeOffset;
    float y = 0.0f, p = 0.0f;
    const SVec3 d = eye - target;
    DirectionToYawPitch(d.x, d.y, d.z, y, p);
    // Unlike AnglesOf, these are stored in radians.
    yaw = y;
    elevation = p;
    turnAngle = y;
}

void CCamera::UpdateMapZoom() {
    if (mode == CAM_MAP) {
        g_MapZoom = std::clamp(g_MapZoom + float(g_MouseWheel) * 0.05f, 0.0f, 100.0f);
        // The map eye sits mapBaseHeight - g_MapZoom high. Example: entering at eye.y 10 gives a
        // base of 260, so zoom 100 gives 160 and zoom 80 gives 180.
        eye.y = mapBaseHeight - g_MapZoom;
        Apply();
        SetProjection(0.0f);
    }
    if (!mapToggleRequest) return;
    mapToggleRequest = false;
    if (mode == CAM_MAP) {
        if (g_pfnHideAddNote) g_pfnHideAddNote();
        g_NearSectorCount = mapSavedDrawDistances[0];
        g_DetailSectorCount = mapSavedDrawDistances[1];
        mode = savedMode;
        eye = mapSavedEye;
        target = mapSavedTarget;
        g_FarPlane = mapSavedViewDistance;
        return;
    }
    // A vetoed entry still uses up the request.
    if (g_pfnMapViewBlocked && g_pfnMapViewBlocked()) return;
    if (g_pfnCloseWindowsForMap) g_pfnCloseWindowsForMap();
    savedMode = mode;
    mode = CAM_MAP;
    mapSavedEye = eye;
    mapSavedTarget = target;
    // The eye goes straight above its old place, looking down. The small x and z offsets keep eye
    // - target from being exactly parallel to the up vector in MatrixLookAtLH.
    target = eye;
    eye.z += 0.001f;
    eye.x += 0.1f;
    mapBaseHeight = eye.y + 250.0f;
    eye.y = mapBaseHeight - g_MapZoom;
    mapSavedViewDistance = g_FarPlane;
    g_FarPlane = 500.0f;
    Apply();
    SetProjection(0.0f);
    mapSavedDrawDistances[0] = g_NearSectorCount;
    mapSavedDrawDistances[1] = g_DetailSectorCount;
    // Every sector is drawn while the map shows, n * n of them, or 0 without a terrain.
    const int32_t all = g_CurrentTerrain ? g_CurrentTerrain->n * g_CurrentTerrain->n : 0;
    g_NearSectorCount = all;
    g_DetailSectorCount = all;
}

void CCamera::UpdateMapView() {
    if (CameraAddNoteShown()) return;
    if (g_pApplication) g_pApplication->SetCursorType(3);
    SVec3 lower, upper;
    if (g_CurrentTerrain) g_CurrentTerrain->GetBounds(lower, upper);
    // The height bounds are clamped to -30..30 before ClampMapView projects them.
    lower.y = std::max(lower.y, -30.0f);
    upper.y = std::min(upper.y, 30.0f);

    // Looking almost straight down, the flat direction is about (1, 0, 0.01), so Up pans towards
    // -x at 100 units per second.
    const SVec3 pan = GetViewDirection(true) * (100.0f * g_RawFrameTime);
    const SVec3 side = CameraSideways(pan);
    SVec3 move;
    if (IsMoveUpDown()) move = move - pan;
    if (IsMoveDownDown()) move = move + pan;
    if (IsRotateLeftDown() || IsStrafeLeftDown()) move = move + side;
    if (IsRotateRightDown() || IsStrafeRightDown()) move = move - side;
    eye = eye + move;
    target = target + move;
    g_FreeCameraPoint = g_FreeCameraPoint + move;

    int32_t dx = 0, dy = 0;
    // The anchor is set on press and moved every frame, so each pixel of right-drag pans 0.33
    // units.
    if (g_MouseWentDown[1]) {
        mapDragX_ = g_MouseX;
        mapDragY_ = g_MouseY;
    }
    if (g_MouseButton[1]) {
        dx = g_MouseX - mapDragX_;
        dy = g_MouseY - mapDragY_;
        mapDragX_ = g_MouseX;
        mapDragY_ = g_MouseY;
    }
    const SVec3 unitPan = GetViewDirection(true);
    const SVec3 unitSide = CameraSideways(unitPan);
    const SVec3 drag = unitSide * (float(dx) * 0.33f) - unitPan * (float(dy) * 0.33f);
    eye = eye + drag;
    target = target + drag;

    // The new matrices must be in place before ClampMapView projects with them.
    Apply();
    SetProjection(0.0f);
    ClampMapView(lower, upper, g_ScreenWidth, g_ScreenHeight);
}

void CCamera::ClampMapView(const SVec3& lower, const SVec3& upper, int32_t width, int32_t height) {
    SViewport vp;
    // Width and height serve as the viewport only when the device gives none.
    vp.width = uint32_t(std::max(width, 0));
    vp.height = uint32_t(std::max(height, 0));
    if (g_pDevice) {
        plat::gfx::Viewport dv;
        if (Succeeded(g_pDevice->GetViewport(dv))) {
            vp.x = dv.x;
            vp.y = dv.y;
            vp.width = dv.width;
            vp.height = dv.height;
            vp.minZ = dv.minZ;
            vp.maxZ = dv.maxZ;
        }
    }
    const SMatrix world = MatrixIdentity();
    const SVec3 a = Project(lower, vp, g_matProj, g_matView, world);
    const SVec3 b = Project(upper, vp, g_matProj, g_matView, world);
    const float w = float(width), h = float(height);
    // If the projected terrain covers the whole screen, the screen corners are unprojected and the
    // view is shifted back to the edge it passed. Screen x maps to world z and screen y to world
    // x; for two opposite edges, the later test wins.
    if (std::fabs(a.x - b.x) >= w && std::fabs(a.y - b.y) >= h) {
        const SVec3 c = Unproject(SVec3{0.0f, 0.0f, a.z}, vp, g_matProj, g_matView, world);
        const SVec3 d = Unproject(SVec3{w + 30.0f, h + 30.0f, b.z}, vp, g_matProj, g_matView, world);
        float shiftZ = 0.0f, shiftX = 0.0f;
        if (a.x > 0.0f) shiftZ = lower.z - c.z;
        if (b.x < w + 30.0f) shiftZ = upper.z - d.z;
        if (a.y > 0.0f) shiftX = lower.x - c.x;
        if (b.y < h + 30.0f) shiftX = upper.x - d.x;
        const SVec3 shift{shiftX, 0.0f, shiftZ};
        eye = eye + shift;
        target = target + shift;
    } else {
        // If the terrain is smaller than the screen, eye and target are recentred over world x = z
        // = 0.
        const SVec3 shift{-eye.x, 0.0f, -eye.z};
        eye = eye + shift;
        target = target + shift;
    }
}
