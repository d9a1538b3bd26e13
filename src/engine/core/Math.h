// The engine's vector, matrix, quaternion and plane types.
//
// Conventions everywhere in the engine: row vectors (a point is transformed as p * M, so the translation
// sits in the fourth row, elements _41, _42, _43), a left-handed space with y up, angles in radians, and
// the yaw-pitch-roll rotation order roll (about z), then pitch (about x), then yaw (about y). The stored
// files and the effect shaders rely on this layout, so the element order of SMatrix is fixed.
//
// Everything here is plain data with inline operations: no allocation, no hidden state.
#pragma once

#include <cmath>
#include <cstdint>

// ---- vectors ---------------------------------------------------------------------------------------

struct SVec2 {
    float x = 0.0f, y = 0.0f;

    constexpr SVec2() = default;
    constexpr SVec2(float x_, float y_) : x(x_), y(y_) {}
    explicit SVec2(const float* p) : x(p[0]), y(p[1]) {}

    float* Data() { return &x; }
    const float* Data() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    SVec2& operator+=(const SVec2& v) {
        x += v.x;
        y += v.y;
        return *this;
    }
    SVec2& operator-=(const SVec2& v) {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    SVec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    SVec2& operator/=(float s) {
        const float i = 1.0f / s;
        x *= i;
        y *= i;
        return *this;
    }
};

inline SVec2 operator+(const SVec2& a, const SVec2& b) {
    return {a.x + b.x, a.y + b.y};
}
inline SVec2 operator-(const SVec2& a, const SVec2& b) {
    return {a.x - b.x, a.y - b.y};
}
inline SVec2 operator-(const SVec2& a) {
    return {-a.x, -a.y};
}
inline SVec2 operator*(const SVec2& a, float s) {
    return {a.x * s, a.y * s};
}
inline SVec2 operator*(float s, const SVec2& a) {
    return {a.x * s, a.y * s};
}
inline SVec2 operator/(const SVec2& a, float s) {
    const float i = 1.0f / s;
    return {a.x * i, a.y * i};
}
inline bool operator==(const SVec2& a, const SVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const SVec2& a, const SVec2& b) {
    return !(a == b);
}

struct SVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr SVec3() = default;
    constexpr SVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    explicit SVec3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}

    float* Data() { return &x; }
    const float* Data() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }

    SVec3& operator+=(const SVec3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    SVec3& operator-=(const SVec3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    SVec3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    SVec3& operator/=(float s) {
        const float i = 1.0f / s;
        x *= i;
        y *= i;
        z *= i;
        return *this;
    }
};

inline SVec3 operator+(const SVec3& a, const SVec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline SVec3 operator-(const SVec3& a, const SVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline SVec3 operator-(const SVec3& a) {
    return {-a.x, -a.y, -a.z};
}
inline SVec3 operator*(const SVec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline SVec3 operator*(float s, const SVec3& a) {
    return {a.x * s, a.y * s, a.z * s};
}
inline SVec3 operator/(const SVec3& a, float s) {
    const float i = 1.0f / s;
    return {a.x * i, a.y * i, a.z * i};
}
inline bool operator==(const SVec3& a, const SVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const SVec3& a, const SVec3& b) {
    return !(a == b);
}

struct SVec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr SVec4() = default;
    constexpr SVec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr SVec4(const SVec3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    explicit SVec4(const float* p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}

    float* Data() { return &x; }
    const float* Data() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    SVec3 Xyz() const { return {x, y, z}; }

    SVec4& operator+=(const SVec4& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    SVec4& operator-=(const SVec4& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    SVec4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    SVec4& operator/=(float s) {
        const float i = 1.0f / s;
        return *this *= i;
    }
};

inline SVec4 operator+(const SVec4& a, const SVec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline SVec4 operator-(const SVec4& a, const SVec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline SVec4 operator-(const SVec4& a) {
    return {-a.x, -a.y, -a.z, -a.w};
}
inline SVec4 operator*(const SVec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline SVec4 operator*(float s, const SVec4& a) {
    return a * s;
}
inline SVec4 operator/(const SVec4& a, float s) {
    return a * (1.0f / s);
}
inline bool operator==(const SVec4& a, const SVec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline bool operator!=(const SVec4& a, const SVec4& b) {
    return !(a == b);
}

// ---- matrix, quaternion, plane, viewport -----------------------------------------------------------

struct SMatrix {
    union {
        float m[4][4];
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
    };

    // Zero; use MatrixIdentity() for the identity.
    constexpr SMatrix() : m{} {}
    constexpr SMatrix(float a11, float a12, float a13, float a14, float a21, float a22, float a23, float a24,
                      float a31, float a32, float a33, float a34, float a41, float a42, float a43, float a44)
        : m{{a11, a12, a13, a14}, {a21, a22, a23, a24}, {a31, a32, a33, a34}, {a41, a42, a43, a44}} {}
    explicit SMatrix(const float* p) {
        for (int i = 0; i < 16; ++i)
            m[i / 4][i % 4] = p[i];
    }

    float* Data() { return &m[0][0]; }
    const float* Data() const { return &m[0][0]; }
    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
    SVec3 Row3(int row) const { return {m[row][0], m[row][1], m[row][2]}; }
    void SetRow3(int row, const SVec3& v) {
        m[row][0] = v.x;
        m[row][1] = v.y;
        m[row][2] = v.z;
    }
};

// x, y, z the vector part, w the scalar part.
struct SQuat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr SQuat() = default;
    constexpr SQuat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

inline SQuat operator+(const SQuat& a, const SQuat& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline SQuat operator-(const SQuat& a, const SQuat& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline SQuat operator-(const SQuat& a) {
    return {-a.x, -a.y, -a.z, -a.w};
}
inline SQuat operator*(const SQuat& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline SQuat operator*(float s, const SQuat& a) {
    return a * s;
}
inline bool operator==(const SQuat& a, const SQuat& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline bool operator!=(const SQuat& a, const SQuat& b) {
    return !(a == b);
}

// a x + b y + c z + d = 0.
struct SPlane {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

    constexpr SPlane() = default;
    constexpr SPlane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    SVec3 Normal() const { return {a, b, c}; }
};
inline bool operator==(const SPlane& p, const SPlane& q) {
    return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d;
}

// A viewport in pixels with its depth range.
struct SViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// A colour as four floats, 1.0 full intensity; converts to and from 32-bit ARGB (alpha in the top byte).
struct SColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr SColor() = default;
    constexpr SColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    explicit constexpr SColor(uint32_t argb)
        : r(static_cast<float>((argb >> 16) & 0xFF) / 255.0f),
          g(static_cast<float>((argb >> 8) & 0xFF) / 255.0f), b(static_cast<float>(argb & 0xFF) / 255.0f),
          a(static_cast<float>(argb >> 24) / 255.0f) {}

    // Each channel clamped to 0..1 and rounded to the nearest of 256 steps.
    static constexpr uint32_t Channel(float v) {
        return v >= 1.0f ? 0xFFu : (v <= 0.0f ? 0u : static_cast<uint32_t>(v * 255.0f + 0.5f));
    }
    constexpr uint32_t ToArgb() const {
        return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
    }
};
inline bool operator==(const SColor& p, const SColor& q) {
    return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
}
inline SColor operator+(const SColor& p, const SColor& q) {
    return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a};
}
inline SColor operator-(const SColor& p, const SColor& q) {
    return {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a};
}
inline SColor operator*(const SColor& p, float s) {
    return {p.r * s, p.g * s, p.b * s, p.a * s};
}
inline SColor operator*(float s, const SColor& p) {
    return p * s;
}
// Channel-wise product.
inline SColor Modulate(const SColor& p, const SColor& q) {
    return {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a};
}
inline SColor Lerp(const SColor& p, const SColor& q, float s) {
    return p + (q - p) * s;
}

inline constexpr float kPi = 3.141592654f;

// ---- 2D vector functions ---------------------------------------------------------------------------

inline float Dot(const SVec2& a, const SVec2& b) {
    return a.x * b.x + a.y * b.y;
}
inline float LengthSq(const SVec2& v) {
    return v.x * v.x + v.y * v.y;
}
inline float Length(const SVec2& v) {
    return std::sqrt(LengthSq(v));
}
// The z component of the 3D cross product: positive when b lies counter-clockwise of a.
inline float Ccw(const SVec2& a, const SVec2& b) {
    return a.x * b.y - a.y * b.x;
}
// A zero vector stays zero.
inline SVec2 Normalize(const SVec2& v) {
    const float l = Length(v);
    return l == 0.0f ? SVec2{} : v * (1.0f / l);
}
inline SVec2 Minimize(const SVec2& a, const SVec2& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y)};
}
inline SVec2 Maximize(const SVec2& a, const SVec2& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}
inline SVec2 Lerp(const SVec2& a, const SVec2& b, float s) {
    return a + (b - a) * s;
}

// ---- 3D vector functions ---------------------------------------------------------------------------

inline float Dot(const SVec3& a, const SVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline SVec3 Cross(const SVec3& a, const SVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const SVec3& v) {
    return Dot(v, v);
}
inline float Length(const SVec3& v) {
    return std::sqrt(LengthSq(v));
}
inline SVec3 Normalize(const SVec3& v) {
    const float l = Length(v);
    return l == 0.0f ? SVec3{} : v * (1.0f / l);
}
inline SVec3 Minimize(const SVec3& a, const SVec3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
inline SVec3 Maximize(const SVec3& a, const SVec3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}
inline SVec3 Lerp(const SVec3& a, const SVec3& b, float s) {
    return a + (b - a) * s;
}

// ---- 4D vector functions ---------------------------------------------------------------------------

inline float Dot(const SVec4& a, const SVec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float LengthSq(const SVec4& v) {
    return Dot(v, v);
}
inline float Length(const SVec4& v) {
    return std::sqrt(LengthSq(v));
}
inline SVec4 Normalize(const SVec4& v) {
    const float l = Length(v);
    return l == 0.0f ? SVec4{} : v * (1.0f / l);
}
inline SVec4 Minimize(const SVec4& a, const SVec4& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
}
inline SVec4 Maximize(const SVec4& a, const SVec4& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
}
inline SVec4 Lerp(const SVec4& a, const SVec4& b, float s) {
    return a + (b - a) * s;
}
// The 4D cross product of three vectors (the vector orthogonal to all three).
SVec4 Cross(const SVec4& u, const SVec4& v, const SVec4& w);

// ---- curves (every vector type) --------------------------------------------------------------------

// Hermite spline from position a with tangent ta to position b with tangent tb; s = 0 gives a, 1 gives b.
template <class V> inline V Hermite(const V& a, const V& ta, const V& b, const V& tb, float s) {
    const float s2 = s * s, s3 = s2 * s;
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = s3 - 2.0f * s2 + s;
    const float h3 = -2.0f * s3 + 3.0f * s2;
    const float h4 = s3 - s2;
    return a * h1 + ta * h2 + b * h3 + tb * h4;
}

// Catmull-Rom spline through p1 (s = 0) and p2 (s = 1), shaped by the neighbours p0 and p3.
template <class V> inline V CatmullRom(const V& p0, const V& p1, const V& p2, const V& p3, float s) {
    const float s2 = s * s, s3 = s2 * s;
    return (p1 * 2.0f + (p2 - p0) * s + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * s2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * s3) *
           0.5f;
}

// a + f (b - a) + g (c - a).
template <class V> inline V BaryCentric(const V& a, const V& b, const V& c, float f, float g) {
    return a + (b - a) * f + (c - a) * g;
}

// ---- transforms of vectors by matrices -------------------------------------------------------------

// (v.x, v.y, 0, 1) * m.
inline SVec4 Transform(const SVec2& v, const SMatrix& m) {
    return {v.x * m._11 + v.y * m._21 + m._41, v.x * m._12 + v.y * m._22 + m._42,
            v.x * m._13 + v.y * m._23 + m._43, v.x * m._14 + v.y * m._24 + m._44};
}
// (v, 1) * m, divided by the resulting w.
inline SVec2 TransformCoord(const SVec2& v, const SMatrix& m) {
    const SVec4 r = Transform(v, m);
    const float iw = 1.0f / r.w;
    return {r.x * iw, r.y * iw};
}
// (v, 0) * m: directions, without translation.
inline SVec2 TransformNormal(const SVec2& v, const SMatrix& m) {
    return {v.x * m._11 + v.y * m._21, v.x * m._12 + v.y * m._22};
}

// (v, 1) * m.
inline SVec4 Transform(const SVec3& v, const SMatrix& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43, v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44};
}
// (v, 1) * m with the projection divide by the resulting w.
inline SVec3 TransformCoord(const SVec3& v, const SMatrix& m) {
    const SVec4 r = Transform(v, m);
    const float iw = 1.0f / r.w;
    return {r.x * iw, r.y * iw, r.z * iw};
}
// (v, 0) * m: directions and normals (pass the inverse transpose for normals under non-uniform scale).
inline SVec3 TransformNormal(const SVec3& v, const SMatrix& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}
inline SVec4 Transform(const SVec4& v, const SMatrix& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + v.w * m._41,
            v.x * m._12 + v.y * m._22 + v.z * m._32 + v.w * m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + v.w * m._43,
            v.x * m._14 + v.y * m._24 + v.z * m._34 + v.w * m._44};
}

// Array forms: `count` elements read every `inStride` bytes and written every `outStride` bytes.
void TransformCoordArray(SVec3* out, size_t outStride, const SVec3* in, size_t inStride, const SMatrix& m,
                         size_t count);
void TransformNormalArray(SVec3* out, size_t outStride, const SVec3* in, size_t inStride, const SMatrix& m,
                          size_t count);

// ---- matrices --------------------------------------------------------------------------------------

inline SMatrix MatrixIdentity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
inline bool MatrixIsIdentity(const SMatrix& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
}

// a * b: the transform a followed by b.
inline SMatrix MatrixMultiply(const SMatrix& a, const SMatrix& b) {
    SMatrix r;
    for (int i = 0; i < 4; ++i) {
        const float a0 = a.m[i][0], a1 = a.m[i][1], a2 = a.m[i][2], a3 = a.m[i][3];
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a0 * b.m[0][j] + a1 * b.m[1][j] + a2 * b.m[2][j] + a3 * b.m[3][j];
    }
    return r;
}
inline SMatrix operator*(const SMatrix& a, const SMatrix& b) {
    return MatrixMultiply(a, b);
}
inline SMatrix& operator*=(SMatrix& a, const SMatrix& b) {
    return a = MatrixMultiply(a, b);
}
inline bool operator==(const SMatrix& a, const SMatrix& b) {
    for (int i = 0; i < 16; ++i)
        if (a.Data()[i] != b.Data()[i]) return false;
    return true;
}
inline bool operator!=(const SMatrix& a, const SMatrix& b) {
    return !(a == b);
}

inline SMatrix MatrixTranspose(const SMatrix& a) {
    SMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}
// transpose(a * b), the form shader constants take.
inline SMatrix MatrixMultiplyTranspose(const SMatrix& a, const SMatrix& b) {
    return MatrixTranspose(MatrixMultiply(a, b));
}

float MatrixDeterminant(const SMatrix& m);
// The inverse of m into `out`; false (out untouched) when m is singular. `det` receives the determinant.
bool MatrixInverse(SMatrix& out, const SMatrix& m, float* det = nullptr);

inline SMatrix MatrixTranslation(float x, float y, float z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
inline SMatrix MatrixScaling(float x, float y, float z) {
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}
// Rotations by `angle` radians, clockwise when looking along the axis towards the origin
// (the left-handed sense).
inline SMatrix MatrixRotationX(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}
inline SMatrix MatrixRotationY(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}
inline SMatrix MatrixRotationZ(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
// Rotation about an arbitrary axis (normalised here).
SMatrix MatrixRotationAxis(const SVec3& axis, float angle);
// Roll about z, then pitch about x, then yaw about y.
SMatrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);
SMatrix MatrixRotationQuaternion(const SQuat& q);

// View matrices: the camera at `eye` looking at `at`.
SMatrix MatrixLookAtLH(const SVec3& eye, const SVec3& at, const SVec3& up);
SMatrix MatrixLookAtRH(const SVec3& eye, const SVec3& at, const SVec3& up);
// Projections with depth 0 at the near plane and 1 at the far plane.
SMatrix MatrixPerspectiveLH(float width, float height, float zn, float zf);
SMatrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf);
SMatrix MatrixPerspectiveFovRH(float fovY, float aspect, float zn, float zf);
SMatrix MatrixPerspectiveOffCenterLH(float l, float r, float b, float t, float zn, float zf);
SMatrix MatrixOrthoLH(float width, float height, float zn, float zf);
SMatrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);

// Flattens geometry onto the plane as seen from the light (w = 0: a directional light).
SMatrix MatrixShadow(const SVec4& light, const SPlane& plane);
// Mirror image through the plane.
SMatrix MatrixReflect(const SPlane& plane);
// scaling * rotation about `rotationCenter` * translation.
SMatrix MatrixAffineTransformation(float scaling, const SVec3* rotationCenter, const SQuat* rotation,
                                   const SVec3* translation);
// Splits an affine matrix into scale, rotation and translation; false when a scale is 0.
bool MatrixDecompose(SVec3& scale, SQuat& rotation, SVec3& translation, const SMatrix& m);

// ---- quaternions -----------------------------------------------------------------------------------

inline SQuat QuatIdentity() {
    return {0, 0, 0, 1};
}
inline float Dot(const SQuat& a, const SQuat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float Length(const SQuat& q) {
    return std::sqrt(Dot(q, q));
}
inline SQuat Normalize(const SQuat& q) {
    const float l = Length(q);
    return l == 0.0f ? SQuat{0, 0, 0, 0} : q * (1.0f / l);
}
inline SQuat QuatConjugate(const SQuat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}
// The rotation a followed by b (so it composes in the same order as matrices: RotMatrix(a) * RotMatrix(b)).
inline SQuat QuatMultiply(const SQuat& a, const SQuat& b) {
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}
inline SQuat operator*(const SQuat& a, const SQuat& b) {
    return QuatMultiply(a, b);
}
// Conjugate over the squared length; zero stays zero.
inline SQuat QuatInverse(const SQuat& q) {
    const float l2 = Dot(q, q);
    return l2 == 0.0f ? SQuat{0, 0, 0, 0} : QuatConjugate(q) * (1.0f / l2);
}
SQuat QuatRotationAxis(const SVec3& axis, float angle);
SQuat QuatRotationYawPitchRoll(float yaw, float pitch, float roll);
// The rotation of an orthonormal matrix's upper 3 x 3.
SQuat QuatRotationMatrix(const SMatrix& m);
void QuatToAxisAngle(const SQuat& q, SVec3& axis, float& angle);
// Spherical interpolation along the shorter arc; t = 0 gives a, 1 gives b (or -b).
SQuat QuatSlerp(const SQuat& a, const SQuat& b, float t);
// Spherical quadrangle interpolation: slerp(slerp(q1, c, t), slerp(a, b, t), 2t(1 - t)).
SQuat QuatSquad(const SQuat& q1, const SQuat& a, const SQuat& b, const SQuat& c, float t);
// Natural logarithm and exponential of unit and pure quaternions.
SQuat QuatLn(const SQuat& q);
SQuat QuatExp(const SQuat& q);
// Rotates a vector by a unit quaternion.
inline SVec3 QuatRotate(const SQuat& q, const SVec3& v) {
    const SVec3 u{q.x, q.y, q.z};
    const SVec3 t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

// ---- planes ----------------------------------------------------------------------------------------

inline float PlaneDot(const SPlane& p, const SVec4& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d * v.w;
}
// Signed distance (times the normal's length) of a point.
inline float PlaneDotCoord(const SPlane& p, const SVec3& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}
inline float PlaneDotNormal(const SPlane& p, const SVec3& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z;
}
// Scales the whole equation so that the normal has unit length; a zero normal gives the zero plane.
inline SPlane PlaneNormalize(const SPlane& p) {
    const float l = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (l == 0.0f) return {};
    const float i = 1.0f / l;
    return {p.a * i, p.b * i, p.c * i, p.d * i};
}
inline SPlane PlaneFromPointNormal(const SVec3& point, const SVec3& normal) {
    return {normal.x, normal.y, normal.z, -Dot(point, normal)};
}
// The plane through three points with the unit normal (b - a) x (c - a).
inline SPlane PlaneFromPoints(const SVec3& a, const SVec3& b, const SVec3& c) {
    return PlaneFromPointNormal(a, Normalize(Cross(b - a, c - a)));
}
// Where the line through a and b meets the plane; false when the line is parallel to it.
bool PlaneIntersectLine(SVec3& out, const SPlane& p, const SVec3& a, const SVec3& b);
// Transforms a plane by the inverse transpose of the point transform (pass that matrix).
inline SPlane PlaneTransform(const SPlane& p, const SMatrix& m) {
    const SVec4 r = Transform(SVec4{p.a, p.b, p.c, p.d}, m);
    return {r.x, r.y, r.z, r.w};
}

// ---- screen projection and picking -----------------------------------------------------------------

// Object space to viewport pixels (x, y) and depth (z) through world, view and projection.
SVec3 Project(const SVec3& v, const SViewport& vp, const SMatrix& proj, const SMatrix& view,
              const SMatrix& world);
// Viewport pixels and depth back to object space; the inverse of Project.
SVec3 Unproject(const SVec3& v, const SViewport& vp, const SMatrix& proj, const SMatrix& view,
                const SMatrix& world);

// Double-sided ray-triangle test: true when origin + t * dir meets the triangle for some t >= 0. The hit
// point is p0 + u (p1 - p0) + v (p2 - p0); `dist` is t in units of dir.
bool IntersectTri(const SVec3& p0, const SVec3& p1, const SVec3& p2, const SVec3& origin, const SVec3& dir,
                  float* u = nullptr, float* v = nullptr, float* dist = nullptr);
// True when the ray (t >= 0) meets the sphere or starts inside it.
bool SphereBoundProbe(const SVec3& centre, float radius, const SVec3& origin, const SVec3& dir);
// True when the ray (t >= 0) meets the axis-aligned box or starts inside it.
bool BoxBoundProbe(const SVec3& min, const SVec3& max, const SVec3& origin, const SVec3& dir);
// Bounds of `count` points read every `stride` bytes; false for no points.
bool ComputeBoundingBox(const SVec3* first, size_t count, size_t stride, SVec3& min, SVec3& max);
// The sphere around the points' average with the largest distance as radius.
bool ComputeBoundingSphere(const SVec3* first, size_t count, size_t stride, SVec3& centre, float& radius);
