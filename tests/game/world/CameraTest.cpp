#include "game/world/Camera.h"
#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "engine/gfx/Renderer.h"
#include "game/world/Scene.h"
#include "game/world/SceneSettings.h"
#include "game/world/Terrain.h"

#include "WorldFixture.h"
#include "game/core/BattleStatus.h"
#include "game/core/GameState.h"
#include "game/core/KeyBindings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kCamTestDeg = 0.017453292f;

// Elevation of the eye above the target, in degrees.
float ElevationDegrees(const CCamera& c) {
    const SVec3 d = c.eye - c.target;
    return std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) / kCamTestDeg;
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Camera = CCamera();
        g_RawFrameTime = 0.1f;
        g_FrameTime = 0.1f;
        g_HeadBobEnabled = true;
        g_CameraEyeHeight = 1.6f;
        g_pBattleStatus->state = 0;
        g_CurrentTerrain = nullptr;
        // The camera stands still while the console is open or the mouse is off the back buffer.
        g_pfnIsConsoleOpen = nullptr;
        g_MouseX = g_MouseY = 0;
    }
    void TearDown() override {
        g_RawFrameTime = 0.0f;
        g_FrameTime = 0.0f;
        g_CurrentTerrain = nullptr;
        g_CurrentSceneName.clear();
        worldtest::ResetSceneView();
    }
};

TEST_F(CameraTest, StartsInPlayerModeAtItsStartingView) {
    const CCamera c;
    EXPECT_EQ(c.mode, CAM_PLAYER);
    EXPECT_EQ(c.eye, (SVec3{5, 5, 5}));
    EXPECT_EQ(c.target, (SVec3{0, 2, 0}));
    EXPECT_EQ(c.groundPoint, c.eye);
    EXPECT_FALSE(c.snapToGround);
    EXPECT_FALSE(c.mapToggleRequest);
    EXPECT_EQ(c.GetPresetIndex(), 0);
    // The projection has a usable far plane before any scene settings were read.
    EXPECT_GT(g_FarPlane, g_NearPlane);
}

// Orbit, turn and zoom limits as one table: each row starts from a fresh camera looking from 10 units
// away at 30 degrees of elevation and applies one operation.
TEST_F(CameraTest, OrbitTurnAndZoomStayWithinTheirLimits) {
    struct Row {
        const char* what;
        int op; // 0 OrbitBy, 1 OrbitAtRate, 2 TurnView per second, 3 Zoom
        float a, b;
        float wantElevation; // of eye - target for orbit/zoom, of target - eye for the turn; NAN: not checked
        float wantDistance;  // NAN: not checked
    };
    const Row rows[] = {
        {"orbit up stops at 89", 0, 200.0f, 0.0f, 89.0f, 10.0f},
        {"orbit down stops at 0.1", 0, -200.0f, 0.0f, 0.1f, 10.0f},
        {"orbit at a rate scales by frame time", 1, 100.0f, 0.0f, 40.0f, 10.0f},
        {"turn up stops at 89", 2, 5000.0f, 0.0f, 89.0f, NAN},
        {"turn down stops at -45", 2, -5000.0f, 0.0f, -45.0f, NAN},
        {"zoom in stops at 0.2", 3, -100.0f, 0.0f, 30.0f, 0.2f},
        {"zoom out stops at 500", 3, 1000.0f, 0.0f, 30.0f, 500.0f},
        {"zoom by an amount", 3, 5.0f, 0.0f, 30.0f, 15.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CCamera c;
        c.target = {0, 0, 0};
        c.eye = {10.0f * std::cos(30 * kCamTestDeg), 10.0f * std::sin(30 * kCamTestDeg), 0.0f};
        switch (r.op) {
        case 0:
            c.OrbitBy(r.a, r.b);
            break;
        case 1:
            c.OrbitAtRate(r.a, r.b);
            break;
        case 2:
            c.TurnView(r.a, r.b, true);
            break;
        default:
            c.Zoom(r.a);
            break;
        }
        if (r.op == 2) {
            const SVec3 d = c.target - c.eye;
            EXPECT_NEAR(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) / kCamTestDeg, r.wantElevation,
                        0.01f);
            EXPECT_NEAR(Length(d), 5.0f, 1e-3f);
        } else {
            EXPECT_NEAR(ElevationDegrees(c), r.wantElevation, 0.01f);
        }
        if (!std::isnan(r.wantDistance)) {
            EXPECT_NEAR(Length(c.eye - c.target), r.wantDistance, 1e-3f);
        }
    }
}

TEST_F(CameraTest, OrbitKeepsYawAndRefusesAnEyeFarFromTheWorld) {
    CCamera c;
    c.target = {0, 0, 0};
    c.eye = {0, 0, -10}; // yaw: looking from -z
    c.OrbitBy(45.0f, 0.0f);
    EXPECT_NEAR(c.eye.x, 0.0f, 1e-4f);
    EXPECT_LT(c.eye.z, 0.0f);
    c.OrbitBy(0.0f, 90.0f);
    EXPECT_NEAR(Length(c.eye - c.target), 10.0f, 1e-3f);
    EXPECT_NEAR(c.eye.z, 0.0f, 1e-3f);

    CCamera far;
    far.target = {9999, 0, 0};
    far.eye = {9990, 0, 0};
    const SVec3 eye = far.eye, target = far.target;
    far.OrbitBy(10.0f, 180.0f); // would put the eye at x ~ 10008
    EXPECT_EQ(far.eye, eye);
    EXPECT_EQ(far.target, target);

    // A world at rest does not orbit at a rate.
    g_RawFrameTime = 0.0f;
    CCamera still;
    const SVec3 before = still.eye;
    still.OrbitAtRate(90.0f, 90.0f);
    EXPECT_EQ(still.eye, before);
}

TEST_F(CameraTest, SetTargetAndSetEyeMoveTheViewTogether) {
    CCamera c;
    c.eye = {1, 5, 1};
    c.target = {0, 2, 0};
    c.SetTarget(10, 0, 10);
    EXPECT_EQ(c.requestedTarget, (SVec3{10, 0, 10}));
    EXPECT_EQ(c.target, (SVec3{10, 2, 10}));
    EXPECT_EQ(c.eye, (SVec3{11, 5, 11}));
    EXPECT_EQ(c.wantedEye, c.eye);
    c.SetEye(0, 0, 0);
    EXPECT_EQ(c.target, (SVec3{-1, -3, -1}));
    EXPECT_EQ(c.groundPoint, (SVec3{0, 0, 0}));
    EXPECT_EQ(c.wantedTarget, c.target);
}

TEST_F(CameraTest, TransitionReachesItsEndAfterOneSecondAndStandsStillWithTheWorld) {
    g_Camera.mode = CAM_SCRIPTED;
    g_Camera.target = {0, 0, 0};
    g_Camera.BeginTransition(10, 0, 0);
    g_FrameTime = 0.0f;
    g_Camera.Update();
    EXPECT_EQ(g_Camera.target, (SVec3{0, 0, 0}));
    g_FrameTime = 0.25f;
    for (int i = 0; i < 2; ++i)
        g_Camera.Update();
    EXPECT_NEAR(g_Camera.target.x, 5.0f, 1e-5f);
    EXPECT_TRUE(g_Camera.moveActive);
    for (int i = 0; i < 2; ++i)
        g_Camera.Update();
    EXPECT_EQ(g_Camera.target, (SVec3{10, 0, 0}));
    g_Camera.Update(); // past one second: ends exactly at the point
    EXPECT_EQ(g_Camera.target, (SVec3{10, 0, 0}));
    EXPECT_FALSE(g_Camera.moveActive);
}

TEST_F(CameraTest, HeadBobOffsetsAreZeroWhenOffAndSwayWhenOn) {
    CCamera c;
    c.eye = {0, 0, -5};
    c.target = {0, 0, 0};
    c.bobPhase = 0.5f;
    g_HeadBobEnabled = false;
    c.UpdateGroundOffset();
    EXPECT_EQ(c.eyeOffset, (SVec3{}));
    EXPECT_EQ(c.targetOffset, (SVec3{}));
    g_HeadBobEnabled = true;
    c.UpdateGroundOffset();
    // View direction (eye - target, flat) is (0, 0, -1): the sway is sideways along x.
    EXPECT_NEAR(c.eyeOffset.x, -0.1f, 1e-5f);
    EXPECT_NEAR(c.eyeOffset.y, std::sin(3.14159265f) / 12.5f, 1e-5f);
    EXPECT_NEAR(c.eyeOffset.z, 0.0f, 1e-6f);
    c.mode = CAM_MAP;
    c.UpdateGroundOffset();
    EXPECT_EQ(c.eyeOffset, (SVec3{}));
}

class CameraGroundTest : public worldtest::WorldTest {};

// Player mode puts the eye at eye height over the ground: at once when snapping, rising at once, and
// falling at most the descent rate per second otherwise.
TEST_F(CameraGroundTest, PlayerModeFollowsTheGroundWithLimitedDescent) {
    CTerrain& t = MakeScene(64.0f, 2);
    for (auto& s : t.sectors)
        for (auto& p : s.positions)
            p.y = 10.0f;
    g_CurrentTerrain = &t;
    g_FrameTime = 0.1f;
    struct Row {
        const char* what;
        float ground; // height the terrain is set to before the step
        bool snap;
        float startGround; // groundPoint.y before
        float wantGround;
    };
    const Row rows[] = {
        {"snap takes the ground at once", 10.0f, true, 50.0f, 10.0f},
        {"rising ground is taken at once", 10.0f, false, 2.0f, 10.0f},
        {"falling ground is limited", 10.0f, false, 20.0f, 20.0f - 0.9f},
        {"a small fall is taken whole", 10.0f, false, 10.5f, 10.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_Camera = CCamera();
        g_Camera.mode = CAM_PLAYER;
        g_Camera.eye = {1, r.startGround + 1.6f, 1};
        g_Camera.target = {1, r.startGround + 1.6f, 6};
        g_Camera.groundPoint = {0, r.startGround, 0};
        g_Camera.snapToGround = r.snap;
        if (r.snap) g_Camera.eye.y = 50.0f; // snapping starts from the eye's height
        const float oldEye = g_Camera.eye.y, oldTarget = g_Camera.target.y;
        g_Camera.FollowTarget();
        EXPECT_NEAR(g_Camera.groundPoint.y, r.wantGround, 1e-4f);
        EXPECT_NEAR(g_Camera.eye.y, r.wantGround + 1.6f, 1e-4f);
        EXPECT_NEAR(g_Camera.target.y - oldTarget, g_Camera.eye.y - oldEye, 1e-4f);
        EXPECT_FALSE(g_Camera.snapToGround);
    }
}

TEST_F(CameraGroundTest, MapViewOpensAndClosesExceptInThePrison) {
    CTerrain& t = MakeScene(64.0f, 2);
    g_CurrentTerrain = &t;
    g_NearSectorCount = 1;
    g_DetailSectorCount = 1;
    g_FarPlane = 700.0f;
    g_MapZoom = 100.0f;
    g_Camera.eye = {3, 5, 4};
    g_Camera.target = {3, 5, 9};
    g_Camera.CheckPrisonScene();
    ASSERT_TRUE(g_Camera.mapToggleRequest);
    g_Camera.UpdateMapZoom();
    EXPECT_EQ(g_Camera.mode, CAM_MAP);
    EXPECT_EQ(g_Camera.savedMode, CAM_PLAYER);
    EXPECT_FLOAT_EQ(g_Camera.eye.y, 5.0f + 250.0f - 100.0f);
    EXPECT_EQ(g_NearSectorCount, 4);
    EXPECT_EQ(g_DetailSectorCount, 4);
    EXPECT_FLOAT_EQ(g_FarPlane, 500.0f);
    g_Camera.CheckPrisonScene();
    g_Camera.UpdateMapZoom();
    EXPECT_EQ(g_Camera.mode, CAM_PLAYER);
    EXPECT_EQ(g_Camera.eye, (SVec3{3, 5, 4}));
    EXPECT_EQ(g_Camera.target, (SVec3{3, 5, 9}));
    EXPECT_EQ(g_NearSectorCount, 1);
    EXPECT_FLOAT_EQ(g_FarPlane, 700.0f);

    g_CurrentSceneName = L"Interier01 Vazenie";
    g_Camera.CheckPrisonScene();
    EXPECT_FALSE(g_Camera.mapToggleRequest);
    g_FarPlane = 1000.0f;
}

TEST_F(CameraGroundTest, MapViewCentresASmallTerrainAndClampsALargeOne) {
    LookFrom({0, 200, 0.001f}, {0, 0, 0});
    CCamera c;
    // The map view looks down with the eye nudged by (0.1, 0.001) in x and z, which puts world +z to the
    // screen's right and world +x down the screen.
    c.eye = {40.1f, 150, 30.001f};
    c.target = {40, 0, 30};
    c.mode = CAM_MAP;
    c.Apply();
    // A terrain much smaller than the screen: the view is centred over the world origin.
    c.ClampMapView({-1, 0, -1}, {1, 0, 1}, 640, 480);
    EXPECT_FLOAT_EQ(c.eye.x, 0.0f);
    EXPECT_FLOAT_EQ(c.eye.z, 0.0f);
    EXPECT_NEAR(c.target.x, -0.1f, 1e-4f);

    // A huge terrain whose lower corner came inside the screen is pulled back to the border.
    c.eye = {-4990 + 0.1f, 150, -4990 + 0.001f};
    c.target = {-4990, 0, -4990};
    c.Apply();
    const SVec3 lower{-5000, 0, -5000}, upper{5000, 0, 5000};
    c.ClampMapView(lower, upper, 640, 480);
    c.Apply();
    SViewport vp{0, 0, 640, 480, 0, 1};
    const SVec3 a = Project(lower, vp, g_matProj, g_matView, MatrixIdentity());
    EXPECT_NEAR(a.x, 0.0f, 1.0f);
    EXPECT_NEAR(a.y, 0.0f, 1.0f);
}

// ---- frustum -------------------------------------------------------------------------------------

class FrustumTest : public ::testing::Test {
protected:
    CFrustum f;
    void SetUp() override {
        // Looking down +z from the origin, 90 degrees, square, near 1, far 100.
        const SMatrix view = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        const SMatrix proj = MatrixPerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 100.0f);
        f.BuildFrom(view * proj);
    }
};

TEST_F(FrustumTest, PointsAndSpheres) {
    struct Row {
        SVec3 p;
        float r;
        bool point, sphere;
    };
    const Row rows[] = {
        {{0, 0, 50}, 1, true, true},     // straight ahead
        {{0, 0, -5}, 1, false, false},   // behind
        {{0, 0, 150}, 10, false, false}, // beyond the far plane by more than the radius
        {{0, 0, 105}, 10, false, true},  // beyond it by less than the radius
        {{60, 0, 50}, 5, false, false},  // right, well outside
        {{53, 0, 50}, 5, false, true},   // right, touching
        {{0, -60, 50}, 5, false, false}, // below
        {{49, 49, 50}, 0, true, true},   // inside a corner
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p.x << "," << r.p.y << "," << r.p.z);
        EXPECT_EQ(f.ContainsPoint(r.p), r.point);
        EXPECT_EQ(f.TestSphere(r.p, r.r), r.sphere);
    }
}

TEST_F(FrustumTest, BoxesAreCulledOnlyBySidesNearAndFar) {
    struct Row {
        const char* what;
        SVec3 centre, half;
        bool visible;
    };
    const Row rows[] = {
        {"ahead", {0, 0, 50}, {1, 1, 1}, true},
        {"behind", {0, 0, -10}, {1, 1, 1}, false},
        {"far beyond", {0, 0, 300}, {1, 1, 1}, false},
        {"left outside", {-200, 0, 50}, {1, 1, 1}, false},
        {"straddling the right side", {50, 0, 50}, {2, 2, 2}, true},
        {"only above the view", {0, 200, 50}, {1, 1, 1}, true},
        {"only below the view", {0, -200, 50}, {1, 1, 1}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(f.TestBox(r.centre, r.half), r.visible);
    }
    EXPECT_TRUE(f.TestCube({0, 0, 20}, 1.0f));
    EXPECT_FALSE(f.TestCube({0, 0, -20}, 1.0f));
}

TEST_F(FrustumTest, SegmentsAndEdges) {
    EXPECT_TRUE(f.TestSegment({0, 0, 10}, {0, 0, 20}));    // both inside
    EXPECT_TRUE(f.TestSegment({0, 0, -10}, {0, 0, 20}));   // crosses the near plane
    EXPECT_FALSE(f.TestSegment({0, 0, -10}, {0, 0, -20})); // both behind
    SVec3 inside[8], behind[8];
    for (int i = 0; i < 8; ++i) {
        const SVec3 o{(i & 1) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f};
        inside[i] = SVec3{0, 0, 30} + o;
        behind[i] = SVec3{0, 0, -30} + o;
    }
    EXPECT_TRUE(f.TestEdges(inside));
    EXPECT_FALSE(f.TestEdges(behind));
}

TEST_F(CameraTest, ApplySetsViewInverseAnglesAndFrustum) {
    g_matProj = MatrixPerspectiveFovLH(1.5707964f, 1.0f, 0.5f, 2000.0f);
    g_Camera.eye = {0, 10, -10};
    g_Camera.target = {0, 0, 0};
    g_Camera.Apply();
    EXPECT_EQ(g_Camera.viewEye, g_Camera.eye);
    EXPECT_NEAR(g_Camera.elevation, 45.0f * kCamTestDeg, 1e-4f);
    // The inverse view turns the view's forward axis back into the world's look direction.
    const SVec3 forward = TransformNormal(SVec3{0, 0, 1}, g_matViewInverse);
    EXPECT_NEAR(forward.y, -std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(forward.z, std::sqrt(0.5f), 1e-4f);
    EXPECT_EQ(g_matViewInverse.m[3][0], 0.0f);
    EXPECT_EQ(g_matViewInverse.m[3][2], 0.0f);
    EXPECT_TRUE(g_Camera.frustum.ContainsPoint({0, 0, 0}));
    EXPECT_FALSE(g_Camera.frustum.ContainsPoint({0, 20, -20}));
}

} // namespace
