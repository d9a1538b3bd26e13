#include "game/shell/PlayerControl.h"

#include "engine/core/ControlCore.h"
#include "engine/core/Mover.h"
#include "game/battle/Battle.h"
#include "game/core/KeyBindings.h"
#include "game/core/Settings.h"
#include "game/persons/Persons.h"
#include "game/shell/Console.h"
#include "game/shell/Game.h"
#include "game/ui/UI_Window.h"
#include "game/world/SectorObjects.h"
#include "game/world/WorldFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kPcTestDeg = 0.017453292f;

class PlayerControlTest : public worldtest::WorldTest {
protected:
    CPerson* player = nullptr;

    void SetUp() override {
        WorldTest::SetUp();
        Fresh();
    }
    // A new scene with the player at (10, 0, 10) facing +x and the view at eye height the same way.
    void Fresh() {
        worldtest::DestroyWorld();
        MakeScene(64.0f, 2);
        SetDefaultKeyBindings();
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        std::memset(g_MouseReleased, 0, sizeof g_MouseReleased);
        std::memset(g_MouseButton, 0, sizeof g_MouseButton);
        std::memset(g_MouseWentDown, 0, sizeof g_MouseWentDown);
        g_Camera = CCamera();
        g_MouseX = g_MouseY = 10;
        g_MouseDeltaX = g_MouseDeltaY = 0;
        g_RunToggle = false;
        g_KeyboardRotationSpeed = 1.0f;
        g_Console.visible = false;
        ResetWindowSystem(); // an open window takes the clicks
        g_HeroPaused = 0;
        g_PlayerControl = SPlayerControl();
        g_FrameTime = g_RawFrameTime = 0.1f;
        player = AddPerson(0, {10.0f, 0.0f, 10.0f});
        player->partySlot = 0;
        g_Party.push_back(player);
        g_Camera.eye = {10.0f, g_CameraEyeHeight, 10.0f};
        g_Camera.target = {15.0f, g_CameraEyeHeight, 10.0f};
    }
    void TearDown() override {
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        std::memset(g_MouseReleased, 0, sizeof g_MouseReleased);
        g_FrameTime = g_RawFrameTime = 0.0f;
        g_PlayerControl = SPlayerControl();
        g_HeroPaused = 0;
        g_Console.visible = false;
        WorldTest::TearDown();
    }
    static CPerson* AddPerson(int32_t id, const SVec3& at) {
        auto* p = new CPerson();
        p->objectId = id;
        p->kind = kObjPerson;
        p->transform.position = at;
        p->transform.UpdateMatrix();
        g_AllPersons.push_back(p);
        g_ScenePersons.push_back(p);
        return p;
    }
    static void Hold(EKeyAction action) { g_KeyState[g_KeyBindings.keys[action][0]] = KEY_HELD; }
    static SVec3 Forward(const CPerson& p) {
        return {std::cos(-p.transform.yaw), 0.0f, std::sin(-p.transform.yaw)};
    }
    void ClickAt(CGameObj* hovered) {
        g_HoverObject = hovered;
        g_MouseReleased[0] = 1;
        UpdateClickToWalk();
        g_MouseReleased[0] = 0;
        g_HoverObject = nullptr;
    }
};

// One frame of each movement key from the same start: where the player went, how it turned, and that
// the camera stands at eye height above it looking where it faces.
TEST_F(PlayerControlTest, MovementKeysMoveAndTurnThePlayerWithTheCamera) {
    struct Case {
        const char* name;
        EKeyAction key;
        bool ctrl;
        SVec3 move;        // in steps: +x is ahead, +z is the player's left
        float turnDegrees; // + to the left
    };
    const Case cases[] = {
        {"forward", KA_MoveUp, false, {1, 0, 0}, 0.0f},
        {"back", KA_MoveDown, false, {-1, 0, 0}, 0.0f},
        {"strafe left", KA_StrafeLeft, false, {0, 0, 1}, 0.0f},
        {"strafe right", KA_StrafeRight, false, {0, 0, -1}, 0.0f},
        {"turn left", KA_RotateLeft, false, {0, 0, 0}, 11.25f},
        {"turn right", KA_RotateRight, false, {0, 0, 0}, -11.25f},
        {"ctrl strafe left turns", KA_StrafeLeft, true, {0, 0, 0}, 11.25f},
        {"ctrl strafe right turns", KA_StrafeRight, true, {0, 0, 0}, -11.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const float step = PlayerStepLength();
        ASSERT_GT(step, 0.0f);
        Hold(c.key);
        if (c.ctrl) g_KeyState[0x1D] = KEY_HELD;
        UpdatePlayerControl();
        const SVec3 p = player->transform.position;
        EXPECT_NEAR(p.x, 10.0f + c.move.x * step, 1e-4f);
        EXPECT_NEAR(p.z, 10.0f + c.move.z * step, 1e-4f);
        const SVec3 f = Forward(*player);
        EXPECT_NEAR(std::atan2(f.z, f.x) / kPcTestDeg, c.turnDegrees, 0.05f);
        EXPECT_NEAR(g_Camera.eye.x, p.x, 1e-4f);
        EXPECT_NEAR(g_Camera.eye.y, p.y + g_CameraEyeHeight, 1e-4f);
        EXPECT_NEAR(g_Camera.eye.z, p.z, 1e-4f);
        const SVec3 view = Normalize(g_Camera.target - g_Camera.eye);
        EXPECT_NEAR(Length(g_Camera.target - g_Camera.eye), kLookAhead, 1e-3f);
        EXPECT_NEAR(view.x, f.x, 1e-3f);
        EXPECT_NEAR(view.z, f.z, 1e-3f);
    }
}

TEST_F(PlayerControlTest, RunningTakesLongerStepsThanWalking) {
    const float walk = PlayerStepLength();
    g_RunToggle = true;
    const float run = PlayerStepLength();
    EXPECT_NEAR(run / walk, kRunFactor / kWalkFactor, 1e-4f);
    g_FrameTime = 0.0f;
    EXPECT_EQ(PlayerStepLength(), 0.0f);
}

TEST_F(PlayerControlTest, NothingMovesWhileTheControlIsHeld) {
    struct Case {
        const char* name;
        void (*set)();
    };
    const Case cases[] = {
        {"console", [] { g_Console.visible = true; }},
        {"heroes paused", [] { g_HeroPaused = 1; }},
        {"battle", [] { g_Battle.state = 1; }},
        {"mouse outside", [] { g_MouseX = g_ScreenWidth + 50; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        g_PlayerControl.walking = 1;
        g_PlayerControl.walkTarget = {20.0f, 0.0f, 10.0f};
        c.set();
        Hold(KA_MoveUp);
        UpdatePlayerControl();
        EXPECT_EQ(player->transform.position, (SVec3{10.0f, 0.0f, 10.0f}));
    }
    // A battle and a pause also end the walk; the console only holds it.
    Fresh();
    g_PlayerControl.walking = 1;
    g_Battle.state = 1;
    UpdatePlayerControl();
    EXPECT_EQ(g_PlayerControl.walking, 0);
    g_Battle.state = 0;
    g_PlayerControl.walking = 1;
    g_Console.visible = true;
    UpdatePlayerControl();
    EXPECT_EQ(g_PlayerControl.walking, 1);
}

// The back buffer reaches two pixels past its right and bottom edges: a third pixel is outside, where
// neither the movement keys nor a click move the player.
TEST_F(PlayerControlTest, TheMouseIsInsideUpToTwoPixelsPastTheEdges) {
    struct Case {
        int32_t dx, dy; // past the width and the height
        bool inside;
    };
    const Case cases[] = {{1, 1, true}, {2, -10, false}, {-10, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        Fresh();
        g_MouseX = g_ScreenWidth + c.dx;
        g_MouseY = g_ScreenHeight + c.dy;
        Hold(KA_MoveUp);
        UpdatePlayerControl();
        EXPECT_EQ(player->transform.position != (SVec3{10.0f, 0.0f, 10.0f}), c.inside);
        std::memset(g_KeyState, 0, sizeof g_KeyState);
        g_PlayerControl.groundPick = {20.0f, 0.0f, 14.0f};
        ClickAt(nullptr);
        EXPECT_EQ(g_PlayerControl.walking, c.inside ? 1 : 0);
    }
}

TEST_F(PlayerControlTest, AClickOnTheGroundWalksThereAndStops) {
    g_PlayerControl.groundPick = {20.0f, 0.0f, 14.0f};
    ClickAt(nullptr);
    ASSERT_EQ(g_PlayerControl.walking, 1);
    EXPECT_EQ(g_PlayerControl.turnCamera, 1);
    EXPECT_EQ(g_PlayerControl.follow, nullptr);
    const float distance = std::sqrt(10.0f * 10.0f + 4.0f * 4.0f);
    const int expectedFrames = static_cast<int>(distance / PlayerStepLength()) + 1;
    int frames = 0;
    while (g_PlayerControl.walking && frames < 1000) {
        UpdatePlayerControl();
        ++frames;
    }
    EXPECT_EQ(frames, expectedFrames);
    EXPECT_LT(std::hypot(player->transform.position.x - 20.0f, player->transform.position.z - 14.0f),
              PlayerStepLength());
    // The view turned to the walking direction on the way.
    const SVec3 view = Normalize(g_Camera.target - g_Camera.eye);
    EXPECT_NEAR(view.x, 10.0f / distance, 1e-3f);
    EXPECT_NEAR(view.z, 4.0f / distance, 1e-3f);
    EXPECT_EQ(g_PlayerControl.turnCamera, 0);
}

TEST_F(PlayerControlTest, AMovementKeyEndsTheWalk) {
    g_PlayerControl.groundPick = {30.0f, 0.0f, 10.0f};
    ClickAt(nullptr);
    Hold(KA_StrafeLeft);
    UpdatePlayerControl();
    EXPECT_EQ(g_PlayerControl.walking, 0);
}

TEST_F(PlayerControlTest, APlayerThatMakesNoProgressForThreeSecondsStops) {
    g_PlayerControl.groundPick = {30.0f, 0.0f, 10.0f};
    ClickAt(nullptr);
    // An obstacle puts the player back every frame (as the camera collision would).
    int frames = 0;
    while (g_PlayerControl.walking && frames < 100) {
        UpdatePlayerControl();
        player->transform.position = {10.0f, 0.0f, 10.0f};
        ++frames;
    }
    // The first check stores the position; the next, 3 seconds (30 frames, one more when the float sum
    // of the frame times falls short) later, finds no progress.
    EXPECT_GE(frames, 31);
    EXPECT_LE(frames, 32);
    // Walking freely the checks pass.
    Fresh();
    g_PlayerControl.groundPick = {60.0f, 0.0f, 10.0f};
    ClickAt(nullptr);
    for (int i = 0; i < 40; ++i)
        UpdatePlayerControl();
    EXPECT_EQ(g_PlayerControl.walking, 1);
}

TEST_F(PlayerControlTest, AClickOnAPersonWalksToItUnlessItIsNear) {
    CPerson* near = AddPerson(30, {11.5f, 0.0f, 10.0f});
    ClickAt(near);
    EXPECT_EQ(g_PlayerControl.walking, 0);
    EXPECT_EQ(g_PlayerControl.follow, nullptr);

    CPerson* far = AddPerson(31, {20.0f, 0.0f, 10.0f});
    ClickAt(far);
    ASSERT_EQ(g_PlayerControl.walking, 1);
    EXPECT_EQ(g_PlayerControl.follow, far);
    EXPECT_NEAR(g_PlayerControl.walkTarget.x, 20.0f - kFollowDistance, 1e-4f);
    EXPECT_NEAR(g_PlayerControl.walkTarget.z, 10.0f, 1e-4f);
    // The person walks away along z; the player keeps following it and stops 2.1 short of it.
    for (int i = 0; i < 200 && g_PlayerControl.walking; ++i) {
        if (i < 20) far->transform.position.z += 0.2f;
        UpdatePlayerControl();
    }
    EXPECT_EQ(g_PlayerControl.walking, 0);
    const SVec3 d = far->transform.position - player->transform.position;
    EXPECT_NEAR(std::hypot(d.x, d.z), kFollowDistance, PlayerStepLength());
    EXPECT_GT(player->transform.position.z, 11.0f);
}

TEST_F(PlayerControlTest, AClickIsIgnoredWhileSomethingElseHasTheMouse) {
    g_PlayerControl.groundPick = {20.0f, 0.0f, 10.0f};
    g_Camera.mode = CAM_MAP;
    ClickAt(nullptr);
    EXPECT_EQ(g_PlayerControl.walking, 0);
    g_Camera.mode = CAM_PLAYER;
    g_HeroPaused = 1;
    ClickAt(nullptr);
    EXPECT_EQ(g_PlayerControl.walking, 0);
    g_HeroPaused = 0;
    // A pressed button that was not released is no click.
    g_MouseWentDown[0] = 1;
    UpdateClickToWalk();
    g_MouseWentDown[0] = 0;
    EXPECT_EQ(g_PlayerControl.walking, 0);
}

TEST_F(PlayerControlTest, TheGroundPickFollowsTheMouseAndMeetsTheBoundsUnderTheSky) {
    SVec3 lower, upper;
    g_CurrentTerrain->GetBounds(lower, upper);
    const float midX = (lower.x + upper.x) / 2, midZ = (lower.z + upper.z) / 2;
    g_ScreenWidth = g_ScreenHeight = 480;
    g_MouseX = g_MouseY = 240;
    // Looking down at the ground from above: the pick is the point below.
    LookFrom({midX, 20.0f, midZ}, {midX + 10.0f, 0.0f, midZ});
    UpdateGroundPick();
    EXPECT_NEAR(g_PlayerControl.groundPick.x, midX + 10.0f, 0.05f);
    EXPECT_NEAR(g_PlayerControl.groundPick.z, midZ, 0.05f);
    // Looking up into the sky along +x: where the ray leaves the bounds, at the eye's height.
    LookFrom({midX, 2.0f, midZ}, {midX + 10.0f, 6.0f, midZ});
    UpdateGroundPick();
    EXPECT_NEAR(g_PlayerControl.groundPick.x, upper.x, 1e-3f);
    EXPECT_NEAR(g_PlayerControl.groundPick.z, midZ, 1e-3f);
    EXPECT_NEAR(g_PlayerControl.groundPick.y, 2.0f, 1e-3f);
}

TEST_F(PlayerControlTest, FootstepPhaseWrapsBothWays) {
    g_Camera.walkedDistance = 0.0f;
    g_Camera.bobPhase = 0.0f;
    for (int i = 0; i < 5; ++i)
        PlayFootsteps(0.5f, -1);
    EXPECT_NEAR(g_Camera.bobPhase, 0.5f, 1e-5f);
    EXPECT_LT(g_Camera.walkedDistance, 1.0f);
    EXPECT_GE(g_Camera.walkedDistance, -0.2f);
    for (int i = 0; i < 3; ++i)
        PlayFootsteps(0.5f, 1);
    EXPECT_NEAR(g_Camera.bobPhase, 1.0f, 1e-5f);
    EXPECT_GE(g_Camera.walkedDistance, 0.0f);
    g_PlayerControl.footstepsOff = true;
    PlayFootsteps(5.0f, -1);
    EXPECT_NEAR(g_Camera.bobPhase, 1.0f, 1e-5f);
}

} // namespace
