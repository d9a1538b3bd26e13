/*
 * Defines the float and double constants of CMath and SVector3 and the out-of-line CMath
 * functions, then instantiates both precisions explicitly to match the header's extern template
 * declarations. The random functions share the platform generator and reseed it only for a
 * positive seed. The fast trigonometric, error and Bessel functions evaluate their polynomials
 * through the local Horner helper. IncompleteGamma chooses between a series and a continued
 * fraction, and both use one iteration limit and tolerance and divide by LogGamma.
 */
#include "engine/core/MathLib.h"

#include "platform/Random.h"

#include <cfloat>
#include <initializer_list>

// The constants are explicit specialisations defined in this one file, so they are initialised in
// exactly this order: the float vectors, the double vectors, the float constants, the double constants;
// within a precision Pi comes first and the others derive from the stored Pi.
template <> const SVector3<float> SVector3<float>::Zero(0.0f, 0.0f, 0.0f);
template <> const SVector3<float> SVector3<float>::UnitX(1.0f, 0.0f, 0.0f);
template <> const SVector3<float> SVector3<float>::UnitY(0.0f, 1.0f, 0.0f);
template <> const SVector3<float> SVector3<float>::UnitZ(0.0f, 0.0f, 1.0f);
template <> const SVector3<double> SVector3<double>::Zero(0.0, 0.0, 0.0);
template <> const SVector3<double> SVector3<double>::UnitX(1.0, 0.0, 0.0);
template <> const SVector3<double> SVector3<double>::UnitY(0.0, 1.0, 0.0);
template <> const SVector3<double> SVector3<double>::UnitZ(0.0, 0.0, 1.0);

// atan2(1, 1) is a quarter of pi, so Pi comes from the library at this precision rather than from
// a typed literal.
template <> const float CMath<float>::Pi = 4.0f * std::atan2(1.0f, 1.0f);
template <> const float CMath<float>::TwoPi = 2.0f * CMath<float>::Pi;
template <> const float CMath<float>::HalfPi = 0.5f * CMath<float>::Pi;
template <> const float CMath<float>::InvPi = 1.0f / CMath<float>::Pi;
template <> const float CMath<float>::InvTwoPi = 1.0f / CMath<float>::TwoPi;
template <> const float CMath<float>::DegToRad = CMath<float>::Pi*(1.0f / 180.0f);
template <> const float CMath<float>::RadToDeg = 180.0f / CMath<float>::Pi;
// Normalize uses Epsilon as its length threshold, so a float vector shorter than FLT_EPSILON
// collapses to zero.
template <> const float CMath<float>::Epsilon = FLT_EPSILON;
template <> const float CMath<float>::MaxReal = FLT_MAX;
template <> const double CMath<double>::Pi = 4.0 * std::atan2(1.0, 1.0);
template <> const double CMath<double>::TwoPi = 2.0 * CMath<double>::Pi;
template <> const double CMath<double>::HalfPi = 0.5 * CMath<double>::Pi;
template <> const double CMath<double>::InvPi = 1.0 / CMath<double>::Pi;
template <> const double CMath<double>::InvTwoPi = 1.0 / CMath<double>::TwoPi;
template <> const double CMath<double>::DegToRad = CMath<double>::Pi*(1.0 / 180.0);
template <> const double CMath<double>::RadToDeg = 180.0 / CMath<double>::Pi;
template <> const double CMath<double>::Epsilon = DBL_EPSILON;
template <> const double CMath<double>::MaxReal = DBL_MAX;

namespace {
// Every coefficient passes through the instance's precision before use.
template <class Real> Real Horner(Real x, std::initializer_list<double> highToLow) {
    // Coefficients run from the highest power down: {a, b, c} gives (a*x + b)*x + c, and an empty
    // list gives 0.
    Real r = Real(0);
    for (double c : highToLow)
        r = r * x + Real(c);
    return r;
}

// Both incomplete gamma forms share these: at most 100 terms or steps, stopping once the relative
// change drops below 3e-7.
constexpr int kMaxIterations = 100;
constexpr double kTolerance = 3e-7;
} // namespace

template <class Real> Real CMath<Real>::Random01(Real seed) {
    // The seed is truncated to an integer, so a seed of 0.5 reseeds with 0 and 7.9 reseeds with 7.
    if (seed > Real(0)) plat::Srand(static_cast<uint32_t>(seed));
    return Real(plat::Rand()) / Real(plat::kRandMax);
}

template <class Real> Real CMath<Real>::RandomSigned(Real seed) {
    if (seed > Real(0)) plat::Srand(static_cast<uint32_t>(seed));
    // Rand() over kRandMax, doubled and shifted down by 1.
    return Real(2) * Real(plat::Rand()) / Real(plat::kRandMax) - Real(1);
}

template <class Real> Real CMath<Real>::RandomRange(Real min, Real max, Real seed) {
    if (seed > Real(0)) plat::Srand(static_cast<uint32_t>(seed));
    // Scales the same ratio onto the span; with min greater than max the span is negative and the
    // result runs downward from min.
    return min + (max - min) * Real(plat::Rand()) / Real(plat::kRandMax);
}

template <class Real> Real CMath<Real>::SinFast(Real x) {
    // Only even powers go into the polynomial and the result is multiplied by x, so SinFast(-x) is
    // -SinFast(x) and SinFast(0) is 0.
    const Real s = x * x;
    return x * Horner<Real>(s, {0.00761, -0.16605, 1.0});
}

template <class Real> Real CMath<Real>::SinFastPrecise(Real x) {
    const Real s = x * x;
    return x * Horner<Real>(s, {-0.0000000239, 0.0000027526, -0.000198409, 0.0083333315, -0.1666666664, 1.0});
}

template <class Real> Real CMath<Real>::CosFast(Real x) {
    // The constant term is 1.0, so CosFast(0) returns exactly 1.
    return Horner<Real>(x * x, {0.03705, -0.4967, 1.0});
}

template <class Real> Real CMath<Real>::CosFastPrecise(Real x) {
    return Horner<Real>(x * x,
                        {-0.0000002605, 0.0000247609, -0.0013888397, 0.0416666418, -0.4999999963, 1.0});
}

template <class Real> Real CMath<Real>::TanFast(Real x) {
    return x * Horner<Real>(x * x, {0.2033, 0.31755, 1.0});
}

template <class Real> Real CMath<Real>::TanFastPrecise(Real x) {
    return x * Horner<Real>(x * x, {0.0095168091, 0.002900525, 0.0245650893, 0.0533740603, 0.1333923995,
                                    0.3333314036, 1.0});
}

template <class Real> Real CMath<Real>::ArcSinFast(Real x) {
    // This is HalfPi minus ArcCosFast's formula. At x = 1 the square root is 0, giving HalfPi; at
    // x = 0 it gives HalfPi - 1.5707288.
    return HalfPi - std::sqrt(Real(1) - x) * Horner<Real>(x, {-0.0187293, 0.074261, -0.2121144, 1.5707288});
}

template <class Real> Real CMath<Real>::ArcCosFast(Real x) {
    return std::sqrt(Real(1) - x) * Horner<Real>(x, {-0.0187293, 0.074261, -0.2121144, 1.5707288});
}

template <class Real> Real CMath<Real>::ArcTanFast(Real x) {
    // Odd in x like SinFast, so ArcTanFast(-x) is -ArcTanFast(x).
    return x * Horner<Real>(x * x, {0.0208351, -0.085133, 0.180141, -0.3302995, 0.999866});
}

template <class Real> Real CMath<Real>::ArcTanFastPrecise(Real x) {
    return x * Horner<Real>(x * x, {0.0028662257, -0.0161657367, 0.0429096138, -0.07528964, 0.1065626393,
                                    -0.1420889944, 0.1999355085, -0.3333314528, 1.0});
}

template <class Real> Real CMath<Real>::InvSqrtFast(Real x) {
    // The estimate is always formed in float, so the double instantiation also starts from a
    // single-precision guess.
    const float xf = static_cast<float>(x);
    uint32_t bits;
    std::memcpy(&bits, &xf, sizeof(bits));
    bits = 0x5F3759DFu - (bits >> 1);
    float yf;
    std::memcpy(&yf, &bits, sizeof(yf));
    const Real y = yf;
    // One Newton-Raphson step for 1/sqrt(x) refines the bit-level estimate; the step itself runs
    // at Real precision.
    return y * (Real(1.5) - Real(0.5) * x * y * y);
}

template <class Real> Real CMath<Real>::LogGamma(Real x) {
    // Initialised once per instantiation and rounded to that precision.
    static const Real c[6] = {Real(76.18009173),  Real(-86.50532033),  Real(24.01409822),
                              Real(-1.231739516), Real(0.00120858003), Real(-0.00000536382)};
    // The sum is built around y = x - 1: each term divides by y + j + 1, so for x = 1 the
    // denominators are 1 through 6.
    const Real y = x - Real(1);
    const Real t = (y + Real(5.5)) - (y + Real(0.5)) * std::log(y + Real(5.5));
    Real s = Real(1);
    for (int j = 0; j < 6; ++j)
        s += c[j] / (y + Real(j + 1));
    return std::log(Real(2.50662827465) * s) - t;
}

template <class Real> Real CMath<Real>::IncompleteGammaSeries(Real a, Real x) {
    // For x = 0 the sum is 0, and this return also keeps log(0) out of the prefactor below.
    if (x == Real(0)) return Real(0);
    if (x < Real(0)) return MaxReal;
    Real term = Real(1) / a;
    Real sum = term;
    for (int n = 1; n <= kMaxIterations; ++n) {
        // Each term is the previous one times x / (a + n), so term n is x^n / (a (a+1) ... (a+n)).
        term *= x / (a + Real(n));
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * Real(kTolerance))
            return sum * std::exp(-x + a * std::log(x) - LogGamma(a));
    }
    return MaxReal;
}

template <class Real> Real CMath<Real>::IncompleteGammaFraction(Real a, Real x) {
    // a and b are recurrence pairs for the numerator and denominator of the continued fraction.
    // gOld starts at 0, so the first relative change is 1 and at least two steps are needed before
    // it can stop.
    Real a0 = Real(1), a1 = x, b0 = Real(0), b1 = Real(1), f = Real(1), gOld = Real(0);
    for (int n = 1; n <= kMaxIterations; ++n) {
        const Real rn = Real(n);
        a0 = (a1 + (rn - a) * a0) * f;
        b0 = (b1 + (rn - a) * b0) * f;
        a1 = x * a0 + rn * f * a1;
        b1 = x * b0 + rn * f * b1;
        if (a1 != Real(0)) {
            // Rescaling by 1/a1 after each step keeps the recurrences from overflowing; the
            // convergent b1/a1 stays the same.
            f = Real(1) / a1;
            const Real g = b1 * f;
            if (std::fabs((g - gOld) / g) < Real(kTolerance))
                return g * std::exp(-x + a * std::log(x) - LogGamma(a));
            gOld = g;
        }
    }
    return MaxReal;
}

template <class Real> Real CMath<Real>::IncompleteGamma(Real a, Real x) {
    // For large x the fraction converges faster, and its result is the upper function, hence 1
    // minus it. Example: a = 2, x = 5 takes this branch, while a = 2, x = 1 uses the series.
    if (x >= a + Real(1)) return Real(1) - IncompleteGammaFraction(a, x);
    if (x > Real(0)) return IncompleteGammaSeries(a, x);
    if (x == Real(0)) return Real(0);
    return MaxReal;
}

template <class Real> Real CMath<Real>::Erfc(Real x) {
    // t depends only on |x|; for x = 0, t = 1.
    const Real t = Real(1) / (Real(1) + Real(0.5) * std::fabs(x));
    const Real p = Horner<Real>(t, {0.17087277, -0.82215223, 1.48851587, -1.13520398, 0.27886807, -0.18628806,
                                    0.09678418, 0.37409196, 1.00002368, -1.26551223});
    const Real r = t * std::exp(-x * x + p);
    // Negative arguments use the reflection erfc(-x) = 2 - erfc(x).
    return x >= Real(0) ? r : Real(2) - r;
}

template <class Real> Real CMath<Real>::BesselI0(Real x) {
    const Real k = Real(1.0 / 3.75);
    const Real ax = std::fabs(x);
    // Two regimes split at |x| = 3.75: a polynomial in (x/3.75)^2 below it, and exp(|x|)/sqrt(|x|)
    // times a polynomial in 3.75/|x| above it.
    if (ax <= Real(3.75)) {
        const Real y = (ax * k) * (ax * k);
        // Even in x through fabs, and BesselI0(0) is the constant term 1.0.
        return Horner<Real>(y, {0.0045813, 0.0360768, 0.2659732, 1.2067492, 3.0899424, 3.5156229, 1.0});
    }
    const Real y = Real(1) / (ax * k);
    return std::exp(ax) / std::sqrt(ax) *
           Horner<Real>(y, {0.00392377, -0.01647633, 0.02635537, -0.02057706, 0.00916281, -0.00157565,
                            0.00225319, 0.01328592, 0.39894228});
}

template <class Real> Real CMath<Real>::BesselI1(Real x) {
    // BesselI1 is odd: the sign is stripped for evaluation and reapplied to each branch's result.
    if (x == Real(0)) return Real(0);
    const Real k = Real(1.0 / 3.75);
    const Real ax = std::fabs(x);
    const Real sign = x < Real(0) ? Real(-1) : Real(1);
    if (ax <= Real(3.75)) {
        const Real y = (ax * k) * (ax * k);
        return sign * ax *
               Horner<Real>(y, {0.00032411, 0.00301532, 0.02658733, 0.15084934, 0.51498869, 0.87890549, 0.5});
    }
    const Real y = Real(1) / (ax * k);
    return sign * std::exp(ax) / std::sqrt(ax) *
           Horner<Real>(y, {-0.00420059, 0.01787654, -0.02895312, 0.02282967, -0.01031555, 0.00163801,
                            -0.00362018, -0.03988024, 0.39894228});
}

// These explicit instantiations provide the code that the header's extern template declarations
// point to.
template class CMath<float>;
template class CMath<double>;
