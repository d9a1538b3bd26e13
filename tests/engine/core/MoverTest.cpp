// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/core/Mover.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDeg = 0.017453292f;
constexpr float kTwoPiF = 6.2831855f;

class MoverTest : public ::testing::Test {
protected:
    void SetUp() override { g_FrameTime = 0.1f; }
    void TearDown() override { g_FrameTime = 0.0f; }
};

::testing::AssertionResult Near(const SVec3& a, const SVec3& b, float tol = 1e-4f) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

TEST(WrapAngle, BringsAnglesIntoOneTurn) {
    const struct {
        float in, out;
    } cases[] = {{0.0f, 0.0f},
                 {1.0f, 1.0f},
                 {kTwoPiF, 0.0f},
                 {-kTwoPiF, 0.0f},
                 {7.0f, 7.0f - kTwoPiF},
                 {-1.0f, kTwoPiF - 1.0f},
                 {3 * kTwoPiF + 0.5f, 0.5f}};
    for (const auto& c : cases)
        EXPECT_NEAR(WrapAngle(c.in), c.out, 2e-6f) << c.in;
    EXPECT_LT(WrapAngle(-1e-9f), kTwoPiF);
}

TEST_F(MoverTest, ConstructionAndFacing) {
    SMover m;
    EXPECT_EQ(m.world, MatrixIdentity());
    EXPECT_EQ(m.lastDistance, 0.0f);
    EXPECT_EQ(m.changed, 0);
    m.position = {1, 0, 1};
    EXPECT_EQ(m.FacePoint(1, 99, 6), 1);
    EXPECT_EQ(m.changed, 1);
    // The object's local +x axis points at the target, and the translation row holds the position.
    EXPECT_TRUE(Near(m.world.Row3(0), {0, 0, 1}));
    EXPECT_TRUE(Near(m.world.Row3(3), {1, 0, 1}));
    EXPECT_NEAR(m.yaw, -kPi / 2, 1e-6f);
}

TEST_F(MoverTest, TurnTowardTargetAheadChangesNothing) {
    SMover m;
    const SMatrix before = m.world;
    float angle = -1.0f;
    EXPECT_EQ(m.TurnToward(5, 0, 0, 90.0f, &angle), 1);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(m.changed, 0);
    EXPECT_EQ(m.world, before);
}

TEST_F(MoverTest, TurnTowardNeverOvershoots) {
    SMover m;
    // Target behind and to the side; a huge speed still stops on the target direction.
    const float target = WrapAngle(-std::atan2(-1.0f, -5.0f));
    float angle = 0.0f;
    EXPECT_EQ(m.TurnToward(-5, 0, -1, 100000.0f, &angle), 0);
    EXPECT_NEAR(angle, target, 1e-5f);
    EXPECT_NEAR(m.yaw, target, 1e-5f);
    EXPECT_EQ(m.TurnToward(-5, 0, -1, 100000.0f), 1);
}

TEST_F(MoverTest, TurnTowardTakesTheShortWay) {
    // The target lies at yaw 350 degrees: turn 10 degrees down through 0, not 350 up.
    const float tx = 5 * std::cos(10 * kDeg), tz = 5 * std::sin(10 * kDeg);
    SMover m;
    float angle = 0.0f;
    EXPECT_EQ(m.TurnToward(tx, 0, tz, 10.0f, &angle), 0); // 1 degree this frame
    EXPECT_NEAR(angle, 10 * kDeg, 1e-5f);
    EXPECT_NEAR(m.yaw, kTwoPiF - 1 * kDeg, 1e-5f);
    SMover fast;
    fast.TurnToward(tx, 0, tz, 1000.0f);
    EXPECT_NEAR(fast.yaw, 350 * kDeg, 1e-5f);
    // Three times the speed.
    SMover tripled;
    tripled.TurnTowardFast(tx, 0, tz, 10.0f);
    EXPECT_NEAR(tripled.yaw, kTwoPiF - 3 * kDeg, 1e-5f);
    // Turning to an angle uses the negated angle as the yaw.
    SMover byAngle;
    byAngle.TurnToAngle(10 * kDeg, 1000.0f);
    EXPECT_NEAR(byAngle.yaw, 350 * kDeg, 1e-5f);
}

TEST_F(MoverTest, MoveTowardWithImmediateTurnSteps) {
    SMover m;
    EXPECT_FALSE(m.MoveToward(10, 0, 10, 0.0f, 0, 1.0f, 1.0f, false));
    EXPECT_NEAR(m.yaw, -kPi / 4, 1e-6f);
    EXPECT_TRUE(Near(m.position, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}));
    EXPECT_EQ(m.lastTarget, SVec3(10, 0, 10));
    EXPECT_NEAR(m.lastDistance, std::sqrt(200.0f), 1e-4f);
    EXPECT_TRUE(Near(m.world.Row3(3), m.position));
}

TEST_F(MoverTest, MoveTowardArrivesAndRemembersOvershoot) {
    SMover m;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m.MoveToward(10, 0, 0, 0.0f, 0, 3.0f, 1.0f, false));
    EXPECT_TRUE(Near(m.position, {9, 0, 0}));
    // The next step would pass the target: arrived, without snapping.
    EXPECT_TRUE(m.MoveToward(10, 0, 0, 0.0f, 0, 3.0f, 1.0f, false));
    EXPECT_TRUE(Near(m.position, {9, 0, 0}));
    // Snapping puts it on the target, and then it is there.
    EXPECT_TRUE(m.MoveToward(10, 0, 0, 0.0f, 0, 3.0f, 1.0f, true));
    EXPECT_EQ(m.position, SVec3(10, 0, 0));
    EXPECT_TRUE(m.MoveToward(10, 0, 0, 0.0f, 0, 3.0f, 1.0f, false));

    // Got farther from the target than at the previous call: no step.
    SMover o;
    EXPECT_FALSE(o.MoveToward(10, 0, 0, 0.0f, 0, 1.0f, 1.0f, false));
    o.position = {-5, 0, 0};
    EXPECT_TRUE(o.MoveToward(10, 0, 0, 0.0f, 0, 1.0f, 1.0f, false));
    EXPECT_EQ(o.position, SVec3(-5, 0, 0));
    // A new target resets the memory, so the first call toward it measures and steps.
    EXPECT_FALSE(o.MoveToward(10, 0, 1, 0.0f, 0, 1.0f, 1.0f, false));
    EXPECT_NEAR(o.position.x, -4.0f, 1e-2f);
}

TEST_F(MoverTest, MoveTowardWithArrivalRadius) {
    SMover m;
    m.position = {7.5f, 0, 0};
    // The probe lands within the radius: arrived.
    EXPECT_TRUE(m.MoveToward(10, 0, 0, 1.0f, 0, 2.0f, 1.0f, true));
    EXPECT_EQ(m.position, SVec3(10, 0, 0));
    // Passing the target outside the radius puts the object on the target first, then it steps on.
    SMover n;
    n.position = {9, 0, 0};
    EXPECT_FALSE(n.MoveToward(10, 0, 0, 0.5f, 0, 3.0f, 1.0f, false));
    EXPECT_TRUE(Near(n.position, {13, 0, 0}));
}

TEST_F(MoverTest, MoveTowardTurnsFirstWhenFarOff) {
    SMover m;
    // Target 90 degrees off; 7.5 degrees of turn per call (0.1 s x 1 x 75).
    EXPECT_TRUE(m.MoveToward(0, 0, -10, 0.0f, 1, 1.0f, 1.0f, false));
    EXPECT_EQ(m.position, SVec3(0, 0, 0));
    EXPECT_NEAR(m.yaw, 7.5f * kDeg, 1e-5f);
    int calls = 1;
    while (m.MoveToward(0, 0, -10, 0.0f, 1, 1.0f, 1.0f, false)) {
        ASSERT_LT(++calls, 20);
        EXPECT_EQ(m.position, SVec3(0, 0, 0));
    }
    // Once within 45 degrees it steps along its own facing.
    EXPECT_GT(m.yaw, 44.9f * kDeg);
    EXPECT_NEAR(Length(m.position), 1.0f, 1e-5f);
    EXPECT_LT(m.position.z, 0.0f);
    // A target behind turns three times as fast.
    SMover b;
    b.MoveToward(-10, 0, -1, 0.0f, 1, 1.0f, 1.0f, false);
    EXPECT_NEAR(b.yaw, 22.5f * kDeg, 1e-5f);
}

TEST_F(MoverTest, StepMovesStraightKeepingHeight) {
    SMover m;
    m.position = {0, 5, 0};
    m.yaw = 1.0f;
    EXPECT_FALSE(m.Step(10, 0, 0, 4.0f));
    EXPECT_TRUE(Near(m.position, {4, 5, 0}));
    EXPECT_EQ(m.yaw, 1.0f);
    EXPECT_TRUE(m.Step(10, 0, 0, 7.0f));
    EXPECT_TRUE(Near(m.position, {11, 5, 0}));
}

TEST_F(MoverTest, FollowCurve) {
    SMover m;
    const SVec3 p0{0, 0, 0}, t0{3, 0, 0}, p1{3, 0, 0}, t1{3, 0, 0};
    EXPECT_EQ(m.FollowCurve(p0, t0, p1, t1, 0.0f, 90.0f), 1);
    EXPECT_EQ(m.FollowCurve(p0, t0, p1, t1, 0.5f, 90.0f), 1); // already facing along +x: moves on
    EXPECT_TRUE(Near(m.position, {1.5f, 0, 0}));
    SMover behind;
    behind.yaw = kPi;
    EXPECT_EQ(behind.FollowCurve(p0, t0, p1, t1, 0.5f, 90.0f), 0);
    EXPECT_EQ(behind.position, SVec3(0, 0, 0));
}

TEST_F(MoverTest, CopyAndSerialize) {
    SMover a;
    a.position = {1, 2, 3};
    a.pitch = 0.1f;
    a.yaw = 0.2f;
    a.roll = 0.3f;
    a.UpdateMatrix();
    a.lastTarget = {7, 7, 7};
    SMover b;
    b.changed = 0;
    EXPECT_EQ(b.Copy(a), 0);
    EXPECT_EQ(b.world, a.world);
    EXPECT_EQ(b.lastTarget, SVec3(0, 0, 0));
    EXPECT_EQ(b.changed, 0);

    plat::BinaryWriter w;
    a.Serialize(w);
    ASSERT_EQ(w.Size(), 28u);
    plat::BinaryReader r(w.Buffer());
    EXPECT_EQ(r.I32(), 1);
    EXPECT_EQ(r.F32(), 1.0f);

    SMover c;
    plat::BinaryReader full(w.Buffer());
    c.Serialize(full);
    EXPECT_EQ(c.position, a.position);
    EXPECT_EQ(c.roll, 0.3f);
    EXPECT_EQ(c.world, a.world);
    EXPECT_EQ(c.changed, 1);

    plat::BinaryWriter old;
    a.SerializeOld(old);
    EXPECT_EQ(old.Size(), 24u);
    SMover d;
    plat::BinaryReader oldReader(old.Buffer());
    d.SerializeOld(oldReader);
    EXPECT_EQ(d.world, a.world);

    // A short record throws and leaves the placement as it was.
    SMover e;
    plat::BinaryReader shortReader(w.Buffer().data(), 20);
    EXPECT_THROW(e.Serialize(shortReader), plat::ReadError);
    EXPECT_EQ(e.position, SVec3(0, 0, 0));
    EXPECT_EQ(e.world, MatrixIdentity());
}

} // namespace
