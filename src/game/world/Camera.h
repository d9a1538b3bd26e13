// The game camera: the eye and the point looked at, turned and zoomed from keys and mouse in the free
// modes, held at the player's eye height in player mode (with a head bob), flown top-down in the map
// view, and handed to the device once a frame as the view, the combined shader matrix and six culling
// planes.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <string>

// The six culling planes of the last applied view, in the order near, far, left, right, top, bottom.
// A point is inside a plane when a x + b y + c z + d >= 0.
class CFrustum {
public:
    SPlane planes[6];

    // Planes from the device's view and projection (g_matView x g_matProj), normalised. A far distance
    // above 0 first rebuilds the projection with that far plane; 0 leaves the projection as it is.
    void Build(float farDistance);
    // The same from a given view x projection product (row vectors, depth 0..1).
    void BuildFrom(const SMatrix& viewProjection);

    bool ContainsPoint(float x, float y, float z) const;
    bool ContainsPoint(const SVec3& p) const { return ContainsPoint(p.x, p.y, p.z); }
    // False when the centre lies more than the radius outside any plane.
    bool TestSphere(float x, float y, float z, float radius) const;
    bool TestSphere(const SVec3& c, float radius) const { return TestSphere(c.x, c.y, c.z, radius); }
    // False when all eight corners lie outside one of the near, far, left and right planes; top and
    // bottom are not tested, so nothing only above or below the view is culled.
    bool TestCorners(const SVec3 corners[8]) const;
    // True when both ends are inside, or one end is inside and the other outside some plane.
    bool TestSegment(const SVec3& p, const SVec3& q) const;
    bool TestCube(const SVec3& centre, float halfSize) const;
    bool TestBox(const SVec3& centre, const SVec3& halfSizes) const;
    // The twelve edges of a box given by its eight corners (0..3 the lower face, 4..7 the upper one).
    bool TestEdges(const SVec3 corners[8]) const;
};

// Camera modes.
enum ECameraMode : int32_t {
    CAM_FREE = 0,
    CAM_FOLLOW_MOUSE = 1,
    CAM_FOLLOW_KEYS = 2,
    CAM_PLAYER = 3,
    CAM_SCRIPTED = 4,
    CAM_MAP = 5,
};

class CCamera {
public:
    CCamera();
    virtual ~CCamera() = default;
    CCamera(const CCamera&) = default;
    CCamera& operator=(const CCamera&) = default;

    SVec3 eye{5.0f, 5.0f, 5.0f};
    SVec3 target{0.0f, 2.0f, 0.0f};
    float distance = 0.0f;
    SVec3 groundPoint{5.0f, 5.0f, 5.0f};
    SVec3 moveEnd, moveStart;
    bool moveActive = false;
    float moveTime = 0.0f;
    SVec3 lastEye, lastTarget;
    SVec3 wantedEye, wantedTarget;
    int32_t mode = CAM_PLAYER;
    int32_t savedMode = CAM_PLAYER;
    bool mapToggleRequest = false;
    int32_t preset = 0;
    CFrustum frustum;
    SVec3 requestedTarget;
    SVec3 eyeOffset, targetOffset;
    bool snapToGround = false;
    SVec3 mapSavedEye, mapSavedTarget;
    float mapSavedViewDistance = 0.0f;
    int32_t mapSavedDrawDistances[2] = {0, 0};
    SVec3 viewEye{5.0f, 5.0f, 5.0f};
    float bobPhase = 0.0f;
    float walkedDistance = 0.0f;
    uint8_t sceneFlag = 0; // stored by the scene settings, read by nothing
    float yaw = 0.0f, elevation = 0.0f;
    float mapBaseHeight = 0.0f;
    // The view's yaw as an object yaw, for objects that turn to face the camera (set by Apply).
    float turnAngle = 0.0f;

    void Update();
    void FollowTarget();
    void Apply();
    void UpdateMapZoom();
    void UpdateMapView();
    void UpdateGroundOffset();
    void ComputeHeadBob();

    void SetTarget(float x, float y, float z);
    void SetEye(float x, float y, float z);
    void BeginTransition(float x, float y, float z);
    SVec3 GetViewDirection(bool flat) const;

    void OrbitAtRate(float elevationRate, float yawRate);
    void OrbitBy(float elevationStep, float yawStep);
    void TurnView(float elevationAmount, float yawAmount, bool perSecond);
    void OrbitWithin(float minimum, float maximum);
    void Zoom(float amount);

    int32_t GetPresetIndex() const { return preset >= 0 && preset <= 3 ? preset : 4; }
    void CheckPrisonScene();

    // The map view's pan clamp for a terrain from `lower` to `upper` on a screen of the given size;
    // assumes the view has just been applied.
    void ClampMapView(const SVec3& lower, const SVec3& upper, int32_t width, int32_t height);

private:
    // Eye := target + the yaw-pitch-roll turn of (distance, 0, 0) at the angles in degrees.
    void PlaceEye(float elevationDegrees, float yawDegrees);
    void AnglesOf(const SVec3& direction, float& yawDegrees, float& elevationDegrees) const;
    int32_t mapDragX_ = 0, mapDragY_ = 0;
};

extern CCamera g_Camera;

extern SVec3 g_FreeCameraPoint;   // followed in the free mode
extern float g_MapZoom;           // 0..100, 100 at start
extern bool g_HeadBobEnabled;     // the scene settings set it
extern float g_CameraEyeHeight;   // 1.6 until the scene settings set it
extern float g_CameraDescentRate; // 9 units per second
extern SVec3 g_RenderEye;         // eye plus head-bob offset, as last applied
extern SMatrix g_matViewInverse;  // the inverse view without translation, for camera-facing drawing

// The player control runs mode 3's per-frame input; set by the shell, none in tests.
extern void (*g_pfnPlayerControl)();
// Whether the add-note window of the map view is shown; none counts as hidden.
extern bool (*g_pfnIsAddNoteShown)();
// Hides the add-note window when the map view closes.
extern void (*g_pfnHideAddNote)();
// Whether a window keeps the map view from opening (hero paused, dialog or inventory shown).
extern bool (*g_pfnMapViewBlocked)();
// Closes the other windows as the map view opens.
extern void (*g_pfnCloseWindowsForMap)();
// Whether a trigger camera flight is driving the camera this frame.
extern bool (*g_pfnTriggerCameraFlight)();
