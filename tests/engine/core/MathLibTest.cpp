/*
 * Tests the float and double math helpers, CMathf/CMathd and the SVector3 types. It covers
 * constants built from Pi, normalizing and dividing vectors with their zero cases, comparisons by
 * raw bit pattern, Gram-Schmidt style orthonormalizing, clamped inverse trigonometry, the accuracy
 * of the fast approximations over the ranges they are checked on, special functions at known
 * values, and random helpers that draw from the shared run-time generator.
 */
#include "engine/core/MathLib.h"

#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

TEST(MathLib, ConstantsDeriveFromPi) {
    EXPECT_EQ(CMathf::Pi, 3.14159265358979f);
    EXPECT_EQ(CMathd::Pi, 3.14159265358979323846);
    EXPECT_EQ(CMathf::TwoPi, 2.0f * CMathf::Pi);
    EXPECT_EQ(CMathf::InvTwoPi, 1.0f / CMathf::TwoPi);
    // 0.0055555557f is 1/180 rounded to float, so DegToRad is Pi times that rounded value and not
    // Pi/180 computed at run time.
    EXPECT_EQ(CMathf::DegToRad, CMathf::Pi * 0.0055555557f);
    EXPECT_EQ(CMathd::RadToDeg, 180.0 / CMathd::Pi);
    EXPECT_EQ(CMathf::Epsilon, 1.1920929e-7f);
    // Float epsilon is 2^-23 and double epsilon is 2^-52.
    EXPECT_EQ(CMathd::Epsilon, std::ldexp(1.0, -52));
    EXPECT_EQ(CMathf::MaxReal, FLT_MAX);
    EXPECT_EQ(SVector3f::UnitY.y, 1.0f);
    EXPECT_EQ(SVector3d::UnitZ, SVector3d(0, 0, 1));
}

TEST(MathLib, NormalizeAndDivision) {
    SVector3f tiny(1e-8f, 0, 0);
    // A length this small makes Normalize return 0 and zero the vector rather than divide by it.
    EXPECT_EQ(tiny.Normalize(), 0.0f);
    EXPECT_EQ(tiny, SVector3f(0, 0, 0));
    SVector3f v(3, 0, 4);
    EXPECT_EQ(v.Normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    const SVector3f d = SVector3f(1, 2, 3) / 0.0f;
    // Division by zero gives MaxReal in each component instead of infinity.
    EXPECT_EQ(d, SVector3f(FLT_MAX, FLT_MAX, FLT_MAX));
    SVector3d dd(1, 2, 3);
    dd /= 0.0;
    EXPECT_EQ(dd.y, DBL_MAX);
    EXPECT_EQ(SVector3f(0, 3, 0).NormalizedCross(SVector3f(0, 0, 2)), SVector3f(1, 0, 0));
    // For parallel inputs the cross product is zero, and normalizing it leaves zero.
    EXPECT_EQ(SVector3f(1, 0, 0).NormalizedCross(SVector3f(2, 0, 0)), SVector3f(0, 0, 0));
}

TEST(MathLib, ComparisonsWorkOnBitPatterns) {
    // 0.0 and -0.0 have different bit patterns, so they compare unequal.
    EXPECT_NE(SVector3f(0.0f, 0, 0), SVector3f(-0.0f, 0, 0));
    const float nan = std::nanf("");
    // Two NaNs with the same pattern compare equal.
    EXPECT_EQ(SVector3f(nan, 0, 0), SVector3f(nan, 0, 0));
    // The sign bit makes a negative value's pattern larger.
    EXPECT_GT(SVector3f(-1, 0, 0), SVector3f(1, 0, 0));
    // With x and y equal, the larger z decides.
    EXPECT_LT(SVector3f(1, 0, 0), SVector3f(1, 0, 2));
    EXPECT_LE(SVector3f(1, 2, 3), SVector3f(1, 2, 3));
    EXPECT_GE(SVector3d(1, 2, 3), SVector3d(1, 2, 3));
}

TEST(MathLib, Orthonormalize) {
    SVector3d a(2, 0, 0), b(1, 1, 0), c(1, 1, 1);
    // a is normalized to (1,0,0), b loses its a part and becomes (0,1,0), and c loses both and
    // becomes (0,0,1).
    SVector3d::Orthonormalize(a, b, c);
    EXPECT_EQ(a, SVector3d(1, 0, 0));
    EXPECT_NEAR(b.y, 1.0, 1e-12);
    EXPECT_NEAR(b.x, 0.0, 1e-12);
    EXPECT_NEAR(c.z, 1.0, 1e-12);
    SVector3f v[3] = {{0, 0, 3}, {0, 2, 2}, {5, 1, 1}};
    SVector3f::Orthonormalize(v);
    EXPECT_NEAR(v[0].Dot(v[1]), 0.0f, 1e-6f);
    EXPECT_NEAR(v[1].Dot(v[2]), 0.0f, 1e-6f);
    EXPECT_NEAR(v[2].Length(), 1.0f, 1e-6f);
}

TEST(MathLib, OrthonormalBasis) {
    SVector3f u, v, w(0, 1, 0);
    // w is already unit length here, and the basis comes out as u=(0,0,-1), v=(-1,0,0).
    MakeOrthonormalBasis(u, v, w, true);
    EXPECT_EQ(u, SVector3f(0, 0, -1));
    EXPECT_EQ(v, SVector3f(-1, 0, 0));
    // |x| == |y| takes the first branch.
    SVector3f w2(1, 1, 0);
    // With false, w2 is normalized as well, to length 1.
    MakeOrthonormalBasis(u, v, w2, false);
    EXPECT_NEAR(w2.Length(), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(u.x, 0.0f);
    EXPECT_FLOAT_EQ(u.y, 0.0f);
    EXPECT_FLOAT_EQ(u.z, 1.0f);
    EXPECT_EQ(v, w2.Cross(u));
}

TEST(MathLib, ClampedTrigonometryAndSigns) {
    // Inputs outside [-1, 1] are clamped, so -2 gives Pi and 1.5 gives HalfPi.
    EXPECT_EQ(CMathf::ArcCos(-2), CMathf::Pi);
    EXPECT_EQ(CMathf::ArcCos(1), 0.0f);
    EXPECT_EQ(CMathd::ArcSin(-1), -CMathd::HalfPi);
    EXPECT_EQ(CMathf::ArcSin(1.5f), CMathf::HalfPi);
    EXPECT_FLOAT_EQ(CMathf::ArcTan(1.0f), CMathf::Pi / 4);
    EXPECT_EQ(CMathf::Sign(-0.0f), 0.0f);
    EXPECT_EQ(CMathf::Sign(-7), -1);
    EXPECT_EQ(CMathd::Sign(2.5), 1.0);
    // The remainder takes the dividend's sign: -7 mod 3 is -1, not 2.
    EXPECT_EQ(CMathf::Mod(-7.0f, 3.0f), -1.0f);
}

TEST(MathLib, FastApproximationsStayCloseOnTheirRanges) {
    // Sine and cosine are checked on [0, Pi/2], tangent on [0, Pi/4] and the inverse functions on
    // [0, 1]; the tolerances apply only there.
    for (float x = 0.0f; x <= CMathf::HalfPi; x += 0.1f) {
        EXPECT_NEAR(CMathf::SinFast(x), std::sin(x), 2e-3f);
        EXPECT_NEAR(CMathd::SinFastPrecise(x), std::sin(double(x)), 1e-8);
        EXPECT_NEAR(CMathf::CosFast(x), std::cos(x), 2e-3f);
        EXPECT_NEAR(CMathd::CosFastPrecise(x), std::cos(double(x)), 1e-8);
    }
    for (float x = 0.0f; x <= CMathf::Pi / 4; x += 0.1f) {
        EXPECT_NEAR(CMathf::TanFast(x), std::tan(x), 1e-3f);
        EXPECT_NEAR(CMathd::TanFastPrecise(x), std::tan(double(x)), 1e-6);
    }
    for (float x = 0.0f; x <= 1.0f; x += 0.1f) {
        EXPECT_NEAR(CMathf::ArcSinFast(x), std::asin(x), 1e-4f);
        EXPECT_NEAR(CMathf::ArcCosFast(x), std::acos(x), 1e-4f);
        EXPECT_NEAR(CMathf::ArcTanFast(x), std::atan(x), 1e-4f);
        EXPECT_NEAR(CMathd::ArcTanFastPrecise(x), std::atan(double(x)), 1e-6);
    }
    // The bound scales with 1/sqrt(x), so this is a relative error of 0.2%.
    for (double x : {0.25, 1.0, 2.0, 100.0}) {
        EXPECT_NEAR(CMathd::InvSqrtFast(x), 1.0 / std::sqrt(x), 2e-3 / std::sqrt(x));
        EXPECT_NEAR(CMathf::InvSqrtFast(float(x)), 1.0f / std::sqrt(float(x)), 2e-3f / std::sqrt(float(x)));
    }
}

TEST(MathLib, SpecialFunctions) {
    // Gamma(5) is 4! = 24.
    EXPECT_NEAR(CMathd::Gamma(5.0), 24.0, 1e-6);
    EXPECT_NEAR(CMathd::LogGamma(0.5), std::lgamma(0.5), 1e-8);
    EXPECT_NEAR(CMathf::Erf(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(CMathf::Erfc(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(CMathd::Erf(1.0), std::erf(1.0), 1e-6);
    EXPECT_NEAR(CMathd::Erfc(-1.0), std::erfc(-1.0), 1e-6);
    EXPECT_EQ(CMathf::IncompleteGamma(2.0f, 0.0f), 0.0f);
    // At x = 0 the result is 0, and a negative x gives MaxReal.
    EXPECT_EQ(CMathf::IncompleteGamma(2.0f, -1.0f), FLT_MAX);
    // P(1, x) = 1 - e^-x, by both branches.
    EXPECT_NEAR(CMathd::IncompleteGamma(1.0, 0.5), 1.0 - std::exp(-0.5), 1e-6);
    EXPECT_NEAR(CMathd::IncompleteGamma(1.0, 3.0), 1.0 - std::exp(-3.0), 1e-6);
    EXPECT_EQ(CMathd::IncompleteGammaSeries(1.0, -1.0), DBL_MAX);
    // I1 is odd, so it is 0 at 0 and BesselI1(-5) is the negative of I1(5).
    EXPECT_EQ(CMathf::BesselI1(0.0f), 0.0f);
    EXPECT_NEAR(CMathd::BesselI0(0.0), 1.0, 1e-12);
    EXPECT_NEAR(CMathd::BesselI0(1.0), 1.2660658777520082, 1e-6);
    EXPECT_NEAR(CMathd::BesselI0(3.75), 9.118945860844564, 1e-5);
    EXPECT_NEAR(CMathd::BesselI0(5.0), 27.239871823604442, 1e-4);
    EXPECT_NEAR(CMathd::BesselI1(1.0), 0.5651591039924851, 1e-6);
    EXPECT_NEAR(CMathd::BesselI1(-5.0), -24.33564214245052, 1e-4);
}

TEST(MathLib, RandomFunctionsShareTheRunTimeGenerator) {
    // A positive seed reseeds, so two such calls agree; seed 5 gives the run time's first value 54.
    const float a = CMathf::Random01(5.0f);
    EXPECT_EQ(a, CMathf::Random01(5.0f));
    EXPECT_EQ(a, 54.0f / 32767.0f);
    plat::Srand(1);
    // After plat::Srand(1) the generator gives 41, 18467 and 6334 in turn. Each call takes one
    // value: RandomSigned maps r to 2r-1, and RandomRange maps it to lo + (hi-lo)r.
    EXPECT_EQ(CMathd::Random01(), 41.0 / 32767.0); // no reseed: the next value of seed 1
    EXPECT_EQ(CMathd::RandomSigned(), 2.0 * 18467.0 / 32767.0 - 1.0);
    EXPECT_EQ(CMathd::RandomRange(10.0, 20.0), 10.0 + 10.0 * 6334.0 / 32767.0);
}

} // namespace
