/*
 * Tests the math and helper functions of Utils. The random helpers are checked against the
 * runtime's sequence after plat::Srand(1), so each expected value is an entry of kSeed1 taken in
 * draw order, which also shows which calls consume a draw. The angle functions are driven by
 * tables of direction vectors and expected radians. The screen-ray functions are checked against a
 * known camera, and by projecting a point and casting a ray back through its pixel. SaveGamePath
 * is checked with names that must or must not produce a path.
 */
#include "engine/core/Utils.h"

#include "platform/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

::testing::AssertionResult Near(const SVec3& a, const SVec3& b, float tol = 1e-5f) {
    // Compares component by component with an absolute tolerance; on failure both vectors are
    // printed.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// The run time's first values after seeding with 1.
constexpr int kSeed1[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};

TEST(Utils, RandomBelowUsesTheRunTimeSequence) {
    plat::Srand(1);
    EXPECT_EQ(RandomBelow(100), kSeed1[0] % 100);
    EXPECT_EQ(RandomBelow(0), 0); // draws nothing
    // Gets kSeed1[1], which shows the zero-range call consumed no draw.
    EXPECT_EQ(RandomBelow(1000), kSeed1[1] % 1000);
    // A draw never exceeds 32767, so taking it modulo 65535 leaves it unchanged.
    EXPECT_EQ(RandomBelow(65535), kSeed1[2]);
}

TEST(Utils, RandomIntBounds) {
    plat::Srand(1);
    EXPECT_EQ(RandomInt(5, 5), 5); // draws nothing
    // Bounds may come in either order and the result is low + draw % (high − low), so 41 % 7 = 6
    // gives 9.
    EXPECT_EQ(RandomInt(10, 3), 3 + kSeed1[0] % 7);
    EXPECT_EQ(RandomInt(3, 10), 3 + kSeed1[1] % 7);
    EXPECT_EQ(RandomInt(0, 65535), kSeed1[2]); // never beyond lo + 32767
    // 26500 % 59000 is 26500, giving 27500.
    EXPECT_EQ(RandomInt(60000, 1000), 1000 + kSeed1[3] % 59000);
    for (int i = 0; i < 200; ++i) {
        // The upper bound is exclusive, so a range of 0 to 1 can only give 0.
        EXPECT_EQ(RandomInt(0, 1), 0);
        const uint16_t v = RandomInt(10, 3);
        EXPECT_GE(v, 3);
        EXPECT_LE(v, 9);
    }
}

TEST(Utils, RandomFloatBounds) {
    plat::Srand(1);
    // The result is the second argument plus draw / 32767 times the span, so 41 × 3 / 32767 ≈
    // 0.00375 gives about −0.99625.
    EXPECT_EQ(RandomFloat(2.0f, -1.0f), -1.0f + static_cast<float>(kSeed1[0]) * (1.0f / 32767.0f) * 3.0f);
    EXPECT_EQ(RandomFloat(4.0f, 4.0f), 4.0f);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(RandomFloat(-1.0f, 0.0f), 0.0f);
        const float v = RandomFloat(2.0f, -1.0f);
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 2.0f);
    }
}

TEST(Utils, DirectionToYawPitch) {
    const float q = kPi / 4, h = kPi / 2;
    const struct {
        float x, y, z, yaw, pitch;
    } cases[] = {
        {0, 0, 1, -h, 0},
        {1, 1, 0, 0, q},
        {1, -1, 0, 0, -q},
        {0, 1, 0, h, h},
        {-1, 0, -1, 3 * q, 0},
        {0, 0, -3, h, 0},
        {-2, 0, 2, -3 * q, 0},
        {1, 0, 1e-6f, 0, 0},
        {3, 4 * std::sqrt(2.0f), -3, q, std::atan(4 * std::sqrt(2.0f) / std::sqrt(18.0f))},
    };
    // Every expected yaw in the table matches atan2(−z, x) except the straight-up case, which
    // expects π/2. The last case has a horizontal length of √18, so its pitch is atan(4/3).
    for (const auto& c : cases) {
        // Outputs start at 99, so a function that leaves one unset fails.
        float yaw = 99, pitch = 99;
        DirectionToYawPitch(c.x, c.y, c.z, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-5f) << c.x << " " << c.y << " " << c.z;
        // acos near 1 turns the last bit of the normalised x into a few 1e-4 radians.
        EXPECT_NEAR(pitch, c.pitch, 5e-4f) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(Utils, DirectionToAngles) {
    const float h = kPi / 2;
    const struct {
        float x, y, z, first, second;
    } cases[] = {{1, 0, 0, 0, 0},
                 {0, 0, 1, h, 0},
                 {-1, 0, 0, kPi, kPi},
                 {0, 0, -1, 3 * h, 0},
                 {-1, -1, 0, kPi, 5 * kPi / 4},
                 {1, 1, 1, kPi / 4, kPi / 4}};
    // The first angle is the direction's angle in the XZ plane and the second its angle in the XY
    // plane, both given in 0 to 2π; for example, (−1, −1, 0) gives π and 5π/4.
    for (const auto& c : cases) {
        float a = 99, b = 99;
        DirectionToAngles(c.x, c.y, c.z, a, b);
        EXPECT_NEAR(a, c.first, 1e-5f) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(b, c.second, 1e-5f) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(Utils, DirectionToAnglesDegrees) {
    const float d = kPi / 180;
    const struct {
        float x, y, z, yawDeg, pitchDeg;
    } cases[] = {{1, 0, 1, 45, 0},   {-1, 0, 1, 135, 0}, {-1, 0, -1, -135, 0},    {1, 0, -1, -45, 0},
                 {0, 0, -2, -90, 0}, {0, 0, 2, 90, 0},   {-3, 0, 0, 180, 0},      {0, 5, 0, 0, 90},
                 {0, -5, 0, 0, -90}, {0, 0, 0, 0, 0},    {3, 4, 0, 0, 53.130102f}};
    // Cases are written in degrees but the outputs are radians. Yaw matches atan2(z, x), pitch is
    // the elevation above the XZ plane, and the zero vector gives 0 and 0.
    for (const auto& c : cases) {
        float yaw = 99, pitch = 99;
        DirectionToAnglesDegrees(c.x, c.y, c.z, yaw, pitch);
        EXPECT_NEAR(yaw, c.yawDeg * d, 1e-5f) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(pitch, c.pitchDeg * d, 1e-5f) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(Utils, TurnAngleTowards) {
    const float twoPi = 6.2831855f;
    const struct {
        float step, current, target, result;
    } cases[] = {
        {0.1f, 1.0f, 1.05f, 1.05f},                // within a step: the target
        {0.1f, 1.0f, 2.0f, 1.1f},                  // up
        {0.1f, 2.0f, 1.0f, 1.9f},                  // down
        {0.1f, 0.05f, 6.2f, 0.05f - 0.1f + twoPi}, // down through 0
        {0.1f, 6.25f, 0.1f, 6.35f - twoPi},        // up through 2 pi
        {0.5f, 6.25f, 0.1f, 0.1f},                 // within a step across 0
    };
    // The angle moves one step toward the target the shorter way round and wraps into 0 to 2π. A
    // gap of at most one step lands exactly on the target, as in 6.25 to 0.1 with step 0.5, where
    // the gap across zero is about 0.13.
    for (const auto& c : cases)
        EXPECT_NEAR(TurnAngleTowards(c.step, c.current, c.target), c.result, 1e-5f)
            << c.current << " " << c.target;
}

TEST(Utils, SmallFunctions) {
    EXPECT_EQ(PackArgb(0x12, 0x34, 0x56, 0x78), 0x12345678u);
    EXPECT_EQ(PackArgb(0x1FF, 0x1FF, 0x1FF, 0x1FF), 0xFFFFFFFFu);
    // Red and green are masked to 8 bits, so 0x100 in either adds nothing.
    EXPECT_EQ(PackArgb(0, 0x100, 0, 0), 0u);
    EXPECT_EQ(PackArgb(0, 0, 0x100, 0), 0u);
    EXPECT_EQ(PackArgb(0, 0, 0, 0x100), 0x100u); // blue spills into green
    uint8_t a, r, g, b;
    // UnpackArgb returns its input and splits it into four bytes, with alpha highest.
    EXPECT_EQ(UnpackArgb(0x80FF4020u, a, r, g, b), 0x80FF4020u);
    EXPECT_EQ(a, 0x80);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0x40);
    EXPECT_EQ(b, 0x20);

    const struct {
        int n, value;
        float factor;
        int result;
    } powers[] = {{3, 10, 0.5f, 1},
                  {0, 10, 0.5f, 10},
                  {-2, 7, 3.0f, 7},
                  {2, -10, 1.5f, -22},
                  {40, 1000, 10.0f, INT_MAX}};
    // PowerScale scales value by factor to the power n and truncates toward zero: 10 × 0.5³ = 1.25
    // gives 1 and −10 × 1.5² = −22.5 gives −22. An n of zero or below leaves the value unchanged,
    // and overflow saturates at INT_MAX.
    for (const auto& p : powers)
        EXPECT_EQ(PowerScale(p.n, p.value, p.factor), p.result) << p.n << " " << p.value;

    EXPECT_NEAR(AngleBetweenUnit({1, 0, 0}, {0, 1, 0}), kPi / 2, 1e-6f);
    EXPECT_EQ(Distance3({1, 1, 1}, {4, 5, 1}), 5.0f);
    // SamePointXZ ignores y and allows a difference of 5e-7 but not 1e-5; SamePoint also compares
    // y.
    EXPECT_TRUE(SamePointXZ({1, 0, 1}, {1, 50, 1.0000005f}));
    EXPECT_FALSE(SamePoint({1, 0, 1}, {1, 50, 1}));
    EXPECT_FALSE(SamePointXZ({1, 0, 1}, {1.00001f, 0, 1}));

    SVec3 p;
    EXPECT_EQ(OffsetPoint(p, 1, 2, 3), SVec3(2, 2, 3));
    const SMatrix turn = MatrixRotationY(kPi / 2);
    EXPECT_TRUE(Near(OffsetPoint(p, 1, 2, 3, &turn), {1, 2, 2}));
}

TEST(Utils, ScreenToRayForAKnownCamera) {
    // A 90° field of view with aspect 1 maps the screen edges to 45° off axis, so the right-edge
    // ray is (1, 0, 1) normalised and the top-left corner is (−1, 1, 1); screen y grows downward.
    const SMatrix proj = MatrixPerspectiveFovLH(kPi / 2, 1.0f, 1.0f, 100.0f);
    const SMatrix view = MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    SVec3 o, d;
    ScreenToRay(400, 400, 800, 800, proj, view, o, d);
    EXPECT_TRUE(Near(o, {0, 0, -10}));
    EXPECT_TRUE(Near(d, {0, 0, 1}));
    ScreenToRay(800, 400, 800, 800, proj, view, o, d);
    EXPECT_TRUE(Near(d, Normalize(SVec3{1, 0, 1})));
    ScreenToRay(0, 0, 800, 800, proj, view, o, d);
    EXPECT_TRUE(Near(d, Normalize(SVec3{-1, 1, 1})));
    SVec3 v;
    // ScreenToViewDir gives an unnormalised view-space direction with z = 1, so the bottom-left
    // corner is (−1, −1, 1).
    ScreenToViewDir(0, 800, 800, 800, proj, v);
    EXPECT_TRUE(Near(v, {-1, -1, 1}));

    // A turned camera: the ray through a pixel passes through what projects onto that pixel.
    const SMatrix view2 = MatrixLookAtLH({10, 3, 2}, {0, 1, 0}, {0, 1, 0});
    const SMatrix proj2 = MatrixPerspectiveFovLH(0.8f, 1024.0f / 768.0f, 0.5f, 500.0f);
    const SViewport vp{0, 0, 1024, 768, 0.0f, 1.0f};
    const SVec3 point{-2, 0.5f, 1.5f};
    const SVec3 pixel = Project(point, vp, proj2, view2, MatrixIdentity());
    // Rounding the projected point to a whole pixel shifts the ray slightly, which the 2e-3
    // tolerance on the direction allows.
    ScreenToRay(static_cast<int>(std::lround(pixel.x)), static_cast<int>(std::lround(pixel.y)), 1024, 768,
                proj2, view2, o, d);
    EXPECT_TRUE(Near(o, {10, 3, 2}, 1e-4f));
    EXPECT_TRUE(Near(d, Normalize(point - o), 2e-3f));
}

TEST(Utils, SaveNamesStayInTheSavesFolder) {
    EXPECT_EQ(SaveGamePath(L"game1", L".save"), std::wstring(L"..\\saves\\game1.save"));
    EXPECT_EQ(SaveGamePath(L"My save 2", L".bmp"), std::wstring(L"..\\saves\\My save 2.bmp"));
    // Empty names and names with a separator, a drive colon or a parent reference get no path, and
    // neither do "." and "..".
    for (const wchar_t* bad : {L"", L"..\\game", L"../game", L"sub\\game", L"c:game", L"\\game", L"/tmp/x"})
        EXPECT_FALSE(SaveGamePath(bad, L".save").has_value()) << bad;
    EXPECT_FALSE(SaveGamePath(L"..", L"").has_value());
    EXPECT_FALSE(SaveGamePath(L".", L"").has_value());
}

} // namespace
