// A numeric library over the real type, in single and double precision: a 3-component vector with its
// orthonormalisation, scalar functions (clamped inverse trigonometry, random numbers, fast polynomial
// approximations, the gamma family, the error function, modified Bessel functions) and their constants.
//
// The rendering code uses the float types of Math.h; this library serves the cylinder intersection and
// any code that wants the same rules in double precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

template <class Real> class CMath {
public:
    // Set during static initialisation (see MathLib.cpp for the order); never changed afterwards.
    static const Real Pi;
    static const Real TwoPi;
    static const Real HalfPi;
    static const Real InvPi;
    static const Real InvTwoPi;
    static const Real DegToRad;
    static const Real RadToDeg;
    static const Real Epsilon;
    static const Real MaxReal;

    // Clamped at the ends of [-1, 1], so rounding never produces a NaN.
    static Real ArcCos(Real x) {
        if (x <= Real(-1)) return Pi;
        if (x >= Real(1)) return Real(0);
        return std::acos(x);
    }
    static Real ArcSin(Real x) {
        if (x <= Real(-1)) return -HalfPi;
        if (x >= Real(1)) return HalfPi;
        return std::asin(x);
    }
    static Real ArcTan(Real x) { return std::atan2(x, Real(1)); }
    static Real ArcTan2(Real y, Real x) { return std::atan2(y, x); }
    static Real Ceil(Real x) { return std::ceil(x); }
    static Real Floor(Real x) { return std::floor(x); }
    static Real Sin(Real x) { return std::sin(x); }
    static Real Cos(Real x) { return std::cos(x); }
    static Real Tan(Real x) { return std::tan(x); }
    static Real Exp(Real x) { return std::exp(x); }
    static Real Log(Real x) { return std::log(x); }
    static Real Pow(Real x, Real y) { return std::pow(x, y); }
    static Real Mod(Real x, Real y) { return std::fmod(x, y); }
    static Real Abs(Real x) { return std::fabs(x); }
    static Real Sqrt(Real x) { return std::sqrt(x); }
    static Real Square(Real x) { return x * x; }
    static Real InvSqrt(Real x) { return Real(1) / std::sqrt(x); }
    static Real Sign(Real x) { return x > Real(0) ? Real(1) : (x < Real(0) ? Real(-1) : Real(0)); }
    static int Sign(int x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

    // The process-wide run-time generator; a positive seed reseeds it first.
    static Real Random01(Real seed = Real(0));
    static Real RandomSigned(Real seed = Real(0));
    static Real RandomRange(Real min, Real max, Real seed = Real(0));

    // Polynomial approximations without range reduction: meant for small arguments
    // (the sine and cosine for [0, pi/2], the tangent for [0, pi/4], the arc functions for [0, 1]).
    static Real SinFast(Real x);
    static Real SinFastPrecise(Real x);
    static Real CosFast(Real x);
    static Real CosFastPrecise(Real x);
    static Real TanFast(Real x);
    static Real TanFastPrecise(Real x);
    static Real ArcSinFast(Real x);
    static Real ArcCosFast(Real x);
    static Real ArcTanFast(Real x);
    static Real ArcTanFastPrecise(Real x);
    static Real InvSqrtFast(Real x);

    static Real LogGamma(Real x);
    static Real Gamma(Real x) { return std::exp(LogGamma(x)); }
    // The regularised lower incomplete gamma function and its two evaluation forms; MaxReal when the
    // iteration does not settle within 100 steps or x is negative.
    static Real IncompleteGammaSeries(Real a, Real x);
    static Real IncompleteGammaFraction(Real a, Real x);
    static Real IncompleteGamma(Real a, Real x);
    static Real Erf(Real x) { return Real(1) - Erfc(x); }
    static Real Erfc(Real x);
    static Real BesselI0(Real x);
    static Real BesselI1(Real x);
};

using CMathf = CMath<float>;
using CMathd = CMath<double>;

template <class Real> struct SVector3 {
    Real x, y, z; // left undefined by the default constructor, as a plain value type

    static const SVector3 Zero;
    static const SVector3 UnitX;
    static const SVector3 UnitY;
    static const SVector3 UnitZ;

    SVector3() = default;
    SVector3(Real x_, Real y_, Real z_) : x(x_), y(y_), z(z_) {}

    Real& operator[](int i) { return (&x)[i]; }
    Real operator[](int i) const { return (&x)[i]; }
    Real* Data() { return &x; }
    const Real* Data() const { return &x; }

    // Bitwise: +0 and -0 differ, an identical NaN is equal.
    bool operator==(const SVector3& v) const { return std::memcmp(&x, &v.x, 3 * sizeof(Real)) == 0; }
    bool operator!=(const SVector3& v) const { return !(*this == v); }
    // An order on the components' bit patterns (the first 32-bit word of each), good for sorting and
    // de-duplicating, not the numeric order.
    bool operator<(const SVector3& v) const { return Compare(v) < 0; }
    bool operator<=(const SVector3& v) const { return Compare(v) <= 0; }
    bool operator>(const SVector3& v) const { return Compare(v) > 0; }
    bool operator>=(const SVector3& v) const { return Compare(v) >= 0; }

    SVector3 operator+(const SVector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    SVector3 operator-(const SVector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    SVector3 operator-() const { return {-x, -y, -z}; }
    SVector3 operator*(Real s) const { return {x * s, y * s, z * s}; }
    friend SVector3 operator*(Real s, const SVector3& v) { return v * s; }
    SVector3 operator/(Real s) const {
        if (s == Real(0)) return {CMath<Real>::MaxReal, CMath<Real>::MaxReal, CMath<Real>::MaxReal};
        const Real i = Real(1) / s;
        return {x * i, y * i, z * i};
    }
    SVector3& operator+=(const SVector3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    SVector3& operator-=(const SVector3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    SVector3& operator*=(Real s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    SVector3& operator/=(Real s) { return *this = *this / s; }

    Real Length() const { return std::sqrt(x * x + y * y + z * z); }
    Real SquaredLength() const { return x * x + y * y + z * z; }
    Real Dot(const SVector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Makes the vector unit length and returns its former length; a vector no longer than Epsilon
    // becomes zero and 0 is returned.
    Real Normalize() {
        const Real l = Length();
        if (l > CMath<Real>::Epsilon) {
            const Real i = Real(1) / l;
            x *= i;
            y *= i;
            z *= i;
            return l;
        }
        x = y = z = Real(0);
        return Real(0);
    }
    SVector3 Cross(const SVector3& v) const {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    SVector3 NormalizedCross(const SVector3& v) const {
        SVector3 c = Cross(v);
        c.Normalize();
        return c;
    }

    // Gram-Schmidt in place: a, then b against a, then c against a and b.
    static void Orthonormalize(SVector3& a, SVector3& b, SVector3& c) {
        a.Normalize();
        b -= a * a.Dot(b);
        b.Normalize();
        c -= a * a.Dot(c) + b * b.Dot(c);
        c.Normalize();
    }
    static void Orthonormalize(SVector3 v[3]) { Orthonormalize(v[0], v[1], v[2]); }

    // U and V complete W to a right-handed frame (V = W x U); W is normalised first unless it is unit.
    static void MakeOrthonormalBasis(SVector3& u, SVector3& v, SVector3& w, bool wIsUnit) {
        if (!wIsUnit) w.Normalize();
        if (CMath<Real>::Abs(w.x) >= CMath<Real>::Abs(w.y)) {
            const Real s = CMath<Real>::InvSqrt(w.x * w.x + w.z * w.z);
            u = {-w.z * s, Real(0), w.x * s};
        } else {
            const Real s = CMath<Real>::InvSqrt(w.y * w.y + w.z * w.z);
            u = {Real(0), w.z * s, -w.y * s};
        }
        v = w.Cross(u);
    }

private:
    static uint32_t Word(const Real& r) {
        uint32_t w;
        std::memcpy(&w, &r, sizeof(w)); // the low word of a double on this little-endian layout
        return w;
    }
    int Compare(const SVector3& v) const {
        for (int i = 0; i < 3; ++i) {
            const uint32_t a = Word((*this)[i]), b = Word(v[i]);
            if (a != b) return a < b ? -1 : 1;
        }
        return 0;
    }
};

using SVector3f = SVector3<float>;
using SVector3d = SVector3<double>;

template <class Real>
inline void MakeOrthonormalBasis(SVector3<Real>& u, SVector3<Real>& v, SVector3<Real>& w, bool wIsUnit) {
    SVector3<Real>::MakeOrthonormalBasis(u, v, w, wIsUnit);
}

// The constants are defined, in a fixed order, in MathLib.cpp.
template <> const SVector3<float> SVector3<float>::Zero;
template <> const SVector3<float> SVector3<float>::UnitX;
template <> const SVector3<float> SVector3<float>::UnitY;
template <> const SVector3<float> SVector3<float>::UnitZ;
template <> const SVector3<double> SVector3<double>::Zero;
template <> const SVector3<double> SVector3<double>::UnitX;
template <> const SVector3<double> SVector3<double>::UnitY;
template <> const SVector3<double> SVector3<double>::UnitZ;
template <> const float CMath<float>::Pi;
template <> const float CMath<float>::TwoPi;
template <> const float CMath<float>::HalfPi;
template <> const float CMath<float>::InvPi;
template <> const float CMath<float>::InvTwoPi;
template <> const float CMath<float>::DegToRad;
template <> const float CMath<float>::RadToDeg;
template <> const float CMath<float>::Epsilon;
template <> const float CMath<float>::MaxReal;
template <> const double CMath<double>::Pi;
template <> const double CMath<double>::TwoPi;
template <> const double CMath<double>::HalfPi;
template <> const double CMath<double>::InvPi;
template <> const double CMath<double>::InvTwoPi;
template <> const double CMath<double>::DegToRad;
template <> const double CMath<double>::RadToDeg;
template <> const double CMath<double>::Epsilon;
template <> const double CMath<double>::MaxReal;

extern template class CMath<float>;
extern template class CMath<double>;
