/*
 * Implements vector, matrix, quaternion and ray helpers in the row-vector convention: a point is
 * multiplied as v * M, translation sits in elements 12 to 14, and MatrixAffineTransformation
 * composes left to right in the order the steps apply. The determinant and inverse share one pass
 * of 2 x 2 minors. The projection builders map view depth to 0..1. The rotation builders and
 * quaternion conversions use one element layout, so QuatRotationMatrix recovers the rotation that
 * MatrixRotationQuaternion builds from a unit quaternion. The array helpers take byte strides so
 * they can walk position fields inside larger vertex records.
 */
#include "engine/core/Math.h"

#include <algorithm>
#include <cfloat>

SVec4 Cross(const SVec4& u, const SVec4& v, const SVec4& w) {
    // Cofactor expansion of the 4 x 4 determinant with the unit vectors in the first row.
    const float a = v.x * w.y - v.y * w.x;
    const float b = v.x * w.z - v.z * w.x;
    const float c = v.x * w.w - v.w * w.x;
    const float d = v.y * w.z - v.z * w.y;
    const float e = v.y * w.w - v.w * w.y;
    const float f = v.z * w.w - v.w * w.z;
    // Each component is a signed 3 x 3 minor of u, v and w. Its dot product with any of the three
    // is therefore a determinant with two equal rows, so the result is orthogonal to all three.
    return {u.y * f - u.z * e + u.w * d, -(u.x * f - u.z * c + u.w * b), u.x * e - u.y * c + u.w * a,
            -(u.x * d - u.y * b + u.z * a)};
}

void TransformCoordArray(SVec3* out, size_t outStride, const SVec3* in, size_t inStride, const SMatrix& m,
                         size_t count) {
    // Strides are in bytes, so positions can be read from inside larger records. Each input is
    // copied into v before its output is written, so out may equal in when both strides match.
    auto* o = reinterpret_cast<unsigned char*>(out);
    auto* i = reinterpret_cast<const unsigned char*>(in);
    for (size_t n = 0; n < count; ++n, o += outStride, i += inStride) {
        SVec3 v;
        std::copy_n(reinterpret_cast<const float*>(i), 3, v.Data());
        const SVec3 r = TransformCoord(v, m);
        std::copy_n(r.Data(), 3, reinterpret_cast<float*>(o));
    }
}

void TransformNormalArray(SVec3* out, size_t outStride, const SVec3* in, size_t inStride, const SMatrix& m,
                          size_t count) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    auto* i = reinterpret_cast<const unsigned char*>(in);
    for (size_t n = 0; n < count; ++n, o += outStride, i += inStride) {
        SVec3 v;
        std::copy_n(reinterpret_cast<const float*>(i), 3, v.Data());
        const SVec3 r = TransformNormal(v, m);
        std::copy_n(r.Data(), 3, reinterpret_cast<float*>(o));
    }
}

namespace {
// The 2 x 2 sub-determinants of the lower two rows, shared by the determinant and the inverse.
struct SCofactors {
    float c[12];
    float det;
};

// The determinant is the Laplace expansion over complementary pairs of minors; for the identity
// only s0 and c5 are 1, giving 1. With inv set, the adjugate is also written, and MatrixInverse
// divides it by the determinant. Passing null computes the determinant only.
SCofactors Cofactors(const SMatrix& a, float inv[16]) {
    const float* m = a.Data();
    // Pairs of the first two rows and of the last two rows.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];
    SCofactors r{{s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5},
                 s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0};
    if (inv) {
        inv[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
        inv[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
        inv[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
        inv[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
        inv[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
        inv[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
        inv[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
        inv[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;
        inv[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
        inv[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
        inv[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
        inv[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
        inv[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
        inv[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
        inv[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
        inv[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;
    }
    return r;
}
} // namespace

float MatrixDeterminant(const SMatrix& m) {
    return Cofactors(m, nullptr).det;
}

bool MatrixInverse(SMatrix& out, const SMatrix& m, float* det) {
    float inv[16];
    const SCofactors c = Cofactors(m, inv);
    // det is written even when the inversion fails; out is then left unchanged. An infinite or NaN
    // determinant is refused like a zero one.
    if (det) *det = c.det;
    if (c.det == 0.0f || !std::isfinite(c.det)) return false;
    const float id = 1.0f / c.det;
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = inv[i] * id;
    return true;
}

SMatrix MatrixRotationAxis(const SVec3& axis, float angle) {
    // The axis is normalized here, so any non-zero length works. Example: angle pi/2 about (0, 0,
    // 1) gives s 1 and c 0, so _12 = 1 and _21 = -1, and the row vector (1, 0, 0) becomes (0, 1,
    // 0).
    const SVec3 n = Normalize(axis);
    const float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    SMatrix r = MatrixIdentity();
    r._11 = t * n.x * n.x + c;
    r._12 = t * n.x * n.y + s * n.z;
    r._13 = t * n.x * n.z - s * n.y;
    r._21 = t * n.x * n.y - s * n.z;
    r._22 = t * n.y * n.y + c;
    r._23 = t * n.y * n.z + s * n.x;
    r._31 = t * n.x * n.z + s * n.y;
    r._32 = t * n.y * n.z - s * n.x;
    r._33 = t * n.z * n.z + c;
    return r;
}

SMatrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
    // Rz(roll) * Rx(pitch) * Ry(yaw), written out.
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sr = std::sin(roll), cr = std::cos(roll);
    SMatrix r = MatrixIdentity();
    r._11 = cr * cy + sr * sp * sy;
    r._12 = sr * cp;
    r._13 = sr * sp * cy - cr * sy;
    r._21 = cr * sp * sy - sr * cy;
    r._22 = cr * cp;
    r._23 = sr * sy + cr * sp * cy;
    r._31 = cp * sy;
    r._32 = -sp;
    r._33 = cp * cy;
    return r;
}

SMatrix MatrixRotationQuaternion(const SQuat& q) {
    // The formula assumes a unit quaternion. Example: q = (0, 0, sin(pi/4), cos(pi/4)) gives _12 =
    // 2wz = 1, the same quarter turn about z that MatrixRotationAxis builds.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    SMatrix r = MatrixIdentity();
    r._11 = 1.0f - 2.0f * (yy + zz);
    r._12 = 2.0f * (xy + wz);
    r._13 = 2.0f * (xz - wy);
    r._21 = 2.0f * (xy - wz);
    r._22 = 1.0f - 2.0f * (xx + zz);
    r._23 = 2.0f * (yz + wx);
    r._31 = 2.0f * (xz + wy);
    r._32 = 2.0f * (yz - wx);
    r._33 = 1.0f - 2.0f * (xx + yy);
    return r;
}

namespace {
SMatrix LookAt(const SVec3& eye, const SVec3& zaxis, const SVec3& up) {
    // zaxis is the unit view direction. xaxis is normalized; yaxis needs no normalizing, being the
    // cross of two orthogonal unit vectors. If up is parallel to the view direction, the first
    // cross product is the zero vector. The last row's negated dots move the eye to the origin.
    const SVec3 xaxis = Normalize(Cross(up, zaxis));
    const SVec3 yaxis = Cross(zaxis, xaxis);
    return {xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y,          yaxis.y,          zaxis.y,          0,
            xaxis.z, yaxis.z, zaxis.z, 0, -Dot(xaxis, eye), -Dot(yaxis, eye), -Dot(zaxis, eye), 1};
}
} // namespace

SMatrix MatrixLookAtLH(const SVec3& eye, const SVec3& at, const SVec3& up) {
    return LookAt(eye, Normalize(at - eye), up);
}

SMatrix MatrixLookAtRH(const SVec3& eye, const SVec3& at, const SVec3& up) {
    return LookAt(eye, Normalize(eye - at), up);
}

SMatrix MatrixPerspectiveLH(float width, float height, float zn, float zf) {
    // With w = z, the depth (z - zn) * q / z is 0 at zn and 1 at zf. Example: zn 1 and zf 100 give
    // q = 100 / 99; at z 100 the depth is 99 * q / 100 = 1.
    const float q = zf / (zf - zn);
    return {2 * zn / width, 0, 0, 0, 0, 2 * zn / height, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0};
}

SMatrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float xs = ys / aspect;
    const float q = zf / (zf - zn);
    return {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0};
}

SMatrix MatrixPerspectiveFovRH(float fovY, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float xs = ys / aspect;
    // Right-handed: w = -z and q is negative, so z = -zn maps to depth 0 and z = -zf to depth 1.
    const float q = zf / (zn - zf);
    return {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, -1, 0, 0, zn * q, 0};
}

SMatrix MatrixPerspectiveOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
    const float q = zf / (zf - zn);
    return {2 * zn / (r - l),  0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (l - r),
            (t + b) / (b - t), q, 1, 0, 0, -zn * q,          0};
}

SMatrix MatrixOrthoLH(float width, float height, float zn, float zf) {
    return {2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1};
}

SMatrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
    // Example: l 0 and r 800 give a scale of 2 / 800 and an offset of -1, so x 0 maps to -1 and x
    // 800 to 1. Depth runs (z - zn) / (zf - zn), from 0 to 1.
    return {2 / (r - l),
            0,
            0,
            0,
            0,
            2 / (t - b),
            0,
            0,
            0,
            0,
            1 / (zf - zn),
            0,
            (l + r) / (l - r),
            (t + b) / (b - t),
            zn / (zn - zf),
            1};
}

SMatrix MatrixShadow(const SVec4& light, const SPlane& plane) {
    const SPlane p = PlaneNormalize(plane);
    // d is the plane applied to the light. Each row is d times the identity row minus pl[i] *
    // light, so v * M = d * v - plane(v) * light, whose plane value is d * plane(v) - plane(v) * d
    // = 0. Every point is therefore moved, along the line through it and the light, onto the
    // plane.
    const float d = p.a * light.x + p.b * light.y + p.c * light.z + p.d * light.w;
    const float pl[4] = {p.a, p.b, p.c, p.d};
    const float l[4] = {light.x, light.y, light.z, light.w};
    SMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = (i == j ? d : 0.0f) - pl[i] * l[j];
    return r;
}

SMatrix MatrixReflect(const SPlane& plane) {
    const SPlane p = PlaneNormalize(plane);
    // The result is v - 2 * (n.v + d) * n for the normalized plane, so a point on the plane maps
    // to itself and others go to their mirror image.
    return {1 - 2 * p.a * p.a, -2 * p.a * p.b,    -2 * p.a * p.c,    0,
            -2 * p.b * p.a,    1 - 2 * p.b * p.b, -2 * p.b * p.c,    0,
            -2 * p.c * p.a,    -2 * p.c * p.b,    1 - 2 * p.c * p.c, 0,
            -2 * p.d * p.a,    -2 * p.d * p.b,    -2 * p.d * p.c,    1};
}

SMatrix MatrixAffineTransformation(float scaling, const SVec3* rotationCenter, const SQuat* rotation,
                                   const SVec3* translation) {
    // The steps apply in order: uniform scale, a move of the rotation centre to the origin, the
    // rotation, the move back, then the translation. Without a rotation the centre is ignored, and
    // a null centre means the origin.
    SMatrix r = MatrixScaling(scaling, scaling, scaling);
    if (rotation) {
        const SVec3 c = rotationCenter ? *rotationCenter : SVec3{};
        r = r * MatrixTranslation(-c.x, -c.y, -c.z) * MatrixRotationQuaternion(*rotation) *
            MatrixTranslation(c.x, c.y, c.z);
    }
    if (translation) r = r * MatrixTranslation(translation->x, translation->y, translation->z);
    return r;
}

bool MatrixDecompose(SVec3& scale, SQuat& rotation, SVec3& translation, const SMatrix& m) {
    // The translation comes from the last row and each scale from the length of an upper row. On a
    // zero-length row the result is false, with scale and translation already written and rotation
    // untouched.
    translation = m.Row3(3);
    const SVec3 r0 = m.Row3(0), r1 = m.Row3(1), r2 = m.Row3(2);
    scale = {Length(r0), Length(r1), Length(r2)};
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) return false;
    SMatrix n = MatrixIdentity();
    n.SetRow3(0, r0 / scale.x);
    n.SetRow3(1, r1 / scale.y);
    n.SetRow3(2, r2 / scale.z);
    rotation = QuatRotationMatrix(n);
    return true;
}

SQuat QuatRotationAxis(const SVec3& axis, float angle) {
    const SVec3 n = Normalize(axis);
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

SQuat QuatRotationYawPitchRoll(float yaw, float pitch, float roll) {
    // The same order as the matrix form: roll, then pitch, then yaw.
    const SQuat qr{0, 0, std::sin(roll * 0.5f), std::cos(roll * 0.5f)};
    const SQuat qp{std::sin(pitch * 0.5f), 0, 0, std::cos(pitch * 0.5f)};
    const SQuat qy{0, std::sin(yaw * 0.5f), 0, std::cos(yaw * 0.5f)};
    return QuatMultiply(QuatMultiply(qr, qp), qy);
}

SQuat QuatRotationMatrix(const SMatrix& m) {
    // For a unit rotation this sum is 4w^2, so trace > 1 means w > 0.5 and s = 4w stays well away
    // from zero. The identity gives s 4 and q (0, 0, 0, 1). Otherwise the largest diagonal element
    // picks the component computed directly, keeping s from vanishing.
    const float trace = m._11 + m._22 + m._33 + 1.0f;
    SQuat q;
    if (trace > 1.0f) {
        const float s = 2.0f * std::sqrt(trace);
        q = {(m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s};
    } else if (m._11 >= m._22 && m._11 >= m._33) {
        const float s = 2.0f * std::sqrt(1.0f + m._11 - m._22 - m._33);
        q = {0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s};
    } else if (m._22 >= m._33) {
        const float s = 2.0f * std::sqrt(1.0f + m._22 - m._11 - m._33);
        q = {(m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m._33 - m._11 - m._22);
        q = {(m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s};
    }
    return q;
}

void QuatToAxisAngle(const SQuat& q, SVec3& axis, float& angle) {
    // The axis is the vector part unchanged, sin(angle / 2) times the unit axis, and is not
    // normalized. w is clamped so that rounding past 1 cannot make acos fail. The angle lies in
    // 0..2 pi.
    axis = {q.x, q.y, q.z};
    angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
}

SQuat QuatSlerp(const SQuat& a, const SQuat& b, float t) {
    float sign = 1.0f;
    float dot = Dot(a, b);
    // q and -q are the same rotation, so flipping b's sign when the dot product is negative takes
    // the shorter arc.
    if (dot < 0.0f) {
        sign = -1.0f;
        dot = -dot;
    }
    float wa = 1.0f - t, wb = t;
    // Nearly equal rotations fall back to the linear blend, where sin(theta) would vanish.
    if (1.0f - dot > 0.001f) {
        const float theta = std::acos(dot);
        const float is = 1.0f / std::sin(theta);
        wa = std::sin(theta * wa) * is;
        wb = std::sin(theta * wb) * is;
    }
    return a * wa + b * (sign * wb);
}

SQuat QuatSquad(const SQuat& q1, const SQuat& a, const SQuat& b, const SQuat& c, float t) {
    // The outer weight 2t(1 - t) is 0 at t 0 and t 1, so the curve passes through q1 and c.
    return QuatSlerp(QuatSlerp(q1, c, t), QuatSlerp(a, b, t), 2.0f * t * (1.0f - t));
}

SQuat QuatLn(const SQuat& q) {
    // A unit q = (sin(theta) * axis, cos(theta)) gives (theta * axis, 0), and atan2 keeps theta
    // right for negative w. QuatExp reverses this. A zero vector part gives the zero quaternion
    // here, and the identity there.
    const float v = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (v == 0.0f) return {0, 0, 0, 0};
    const float theta = std::atan2(v, q.w);
    const float k = theta / v;
    return {q.x * k, q.y * k, q.z * k, 0.0f};
}

SQuat QuatExp(const SQuat& q) {
    const float theta = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (theta == 0.0f) return {0, 0, 0, 1};
    const float k = std::sin(theta) / theta;
    return {q.x * k, q.y * k, q.z * k, std::cos(theta)};
}

bool PlaneIntersectLine(SVec3& out, const SPlane& p, const SVec3& a, const SVec3& b) {
    const SVec3 dir = b - a;
    const float den = PlaneDotNormal(p, dir);
    if (den == 0.0f) return false;
    // t = plane(a) / (n . dir), so a - dir * t has plane value zero. The line is unbounded: the
    // point may lie outside a..b. A direction parallel to the plane returns false with out
    // unchanged.
    const float t = PlaneDotCoord(p, a) / den;
    out = a - dir * t;
    return true;
}

SVec3 Project(const SVec3& v, const SViewport& vp, const SMatrix& proj, const SMatrix& view,
              const SMatrix& world) {
    // Clip-space x and y in -1..1 map onto the viewport, with y flipped so screen y grows
    // downward, and depth 0..1 maps to minZ..maxZ. Example: c.x 0 in an 800-wide viewport gives
    // vp.x + 400.
    const SVec3 c = TransformCoord(v, world * view * proj);
    return {static_cast<float>(vp.x) + (1.0f + c.x) * static_cast<float>(vp.width) * 0.5f,
            static_cast<float>(vp.y) + (1.0f - c.y) * static_cast<float>(vp.height) * 0.5f,
            vp.minZ + c.z * (vp.maxZ - vp.minZ)};
}

SVec3 Unproject(const SVec3& v, const SViewport& vp, const SMatrix& proj, const SMatrix& view,
                const SMatrix& world) {
    SMatrix inv;
    if (!MatrixInverse(inv, world * view * proj)) inv = MatrixIdentity();
    const SVec3 c{2.0f * (v.x - static_cast<float>(vp.x)) / static_cast<float>(vp.width) - 1.0f,
                  1.0f - 2.0f * (v.y - static_cast<float>(vp.y)) / static_cast<float>(vp.height),
                  (v.z - vp.minZ) / (vp.maxZ - vp.minZ)};
    return TransformCoord(c, inv);
}

bool IntersectTri(const SVec3& p0, const SVec3& p1, const SVec3& p2, const SVec3& origin, const SVec3& dir,
                  float* u, float* v, float* dist) {
    const SVec3 e1 = p1 - p0, e2 = p2 - p0;
    const SVec3 pv = Cross(dir, e2);
    const float det = Dot(e1, pv);
    // det 0 means the ray is parallel to the triangle's plane. Its sign is not tested, so hits
    // from either side count. The hit is p0 + u * e1 + v * e2, and dist is measured in multiples
    // of dir. The negated tests below also reject NaN, and the outputs are written only on a hit.
    if (det == 0.0f) return false;
    const float id = 1.0f / det;
    const SVec3 tv = origin - p0;
    const float uu = Dot(tv, pv) * id;
    if (!(uu >= 0.0f && uu <= 1.0f)) return false;
    const SVec3 qv = Cross(tv, e1);
    const float vv = Dot(dir, qv) * id;
    if (!(vv >= 0.0f && uu + vv <= 1.0f)) return false;
    const float t = Dot(e2, qv) * id;
    if (!(t >= 0.0f)) return false;
    if (u) *u = uu;
    if (v) *v = vv;
    if (dist) *dist = t;
    return true;
}

bool SphereBoundProbe(const SVec3& centre, float radius, const SVec3& origin, const SVec3& dir) {
    const SVec3 oc = origin - centre;
    const float c = Dot(oc, oc) - radius * radius;
    if (c <= 0.0f) return true;
    const float a = Dot(dir, dir);
    const float b = Dot(oc, dir);
    // From outside, b >= 0 means the ray does not head toward the centre. Otherwise a hit needs
    // b^2 - ac >= 0. Example: origin (0, 0, -5), dir (0, 0, 1) and radius 1 at the origin give c
    // 24, a 1 and b -5, so 25 - 24 = 1: a hit. An origin inside the sphere (c <= 0) already
    // counted as a hit.
    if (a == 0.0f || b >= 0.0f) return false;
    return b * b - a * c >= 0.0f;
}

bool BoxBoundProbe(const SVec3& min, const SVec3& max, const SVec3& origin, const SVec3& dir) {
    // t0..t1 is the part of the ray inside every slab so far. It starts at 0, so only points ahead
    // of the origin count. A ray parallel to an axis hits only if the origin lies between that
    // axis's planes.
    float t0 = 0.0f, t1 = FLT_MAX;
    for (int i = 0; i < 3; ++i) {
        if (dir[i] == 0.0f) {
            if (origin[i] < min[i] || origin[i] > max[i]) return false;
            continue;
        }
        const float inv = 1.0f / dir[i];
        float tn = (min[i] - origin[i]) * inv, tf = (max[i] - origin[i]) * inv;
        if (tn > tf) std::swap(tn, tf);
        t0 = std::max(t0, tn);
        t1 = std::min(t1, tf);
        if (t0 > t1) return false;
    }
    return true;
}

bool ComputeBoundingBox(const SVec3* first, size_t count, size_t stride, SVec3& min, SVec3& max) {
    if (!first || count == 0) return false;
    auto* p = reinterpret_cast<const unsigned char*>(first);
    SVec3 v;
    std::copy_n(reinterpret_cast<const float*>(p), 3, v.Data());
    min = max = v;
    for (size_t i = 1; i < count; ++i) {
        p += stride;
        std::copy_n(reinterpret_cast<const float*>(p), 3, v.Data());
        min = Minimize(min, v);
        max = Maximize(max, v);
    }
    return true;
}

bool ComputeBoundingSphere(const SVec3* first, size_t count, size_t stride, SVec3& centre, float& radius) {
    if (!first || count == 0) return false;
    auto* base = reinterpret_cast<const unsigned char*>(first);
    auto at = [&](size_t i) {
        SVec3 v;
        std::copy_n(reinterpret_cast<const float*>(base + i * stride), 3, v.Data());
        return v;
    };
    // Two passes over the points: the centre is their average, and the radius is the distance to
    // the farthest point from it. The sphere holds every point but is in general not the smallest
    // one that does.
    SVec3 sum;
    for (size_t i = 0; i < count; ++i)
        sum += at(i);
    centre = sum / static_cast<float>(count);
    float r2 = 0.0f;
    for (size_t i = 0; i < count; ++i)
        r2 = std::max(r2, LengthSq(at(i) - centre));
    radius = std::sqrt(r2);
    return true;
}
