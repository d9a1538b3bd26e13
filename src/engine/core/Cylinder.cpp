/*
 * Finds where a line, ray or segment meets a finite cylinder, in float and double. Each query
 * first moves the line into a frame whose third axis is the cylinder's axis. It then solves for up
 * to two parameters along the caller's own direction: the end discs first when capped, then the
 * wall between the end planes. The Intersect helpers keep the parameters the line kind admits and
 * turn them into points. RayHitsCylinder wraps this for an upright capped cylinder given by its
 * base.
 */
#include "engine/core/Cylinder.h"

#include <initializer_list>

namespace {

// The line in the cylinder's own frame: the axis becomes the third coordinate.
template <class Real> struct SLocalLine {
    SVector3<Real> p; // origin relative to the centre
    SVector3<Real> d; // unit direction
    // Parameters are found along the unit direction d and multiplied by this, so that origin +
    // direction * t lands on the hit. Example: a direction of length 2 and a unit-direction
    // parameter of 4 give t = 2.
    Real invLength;   // 1 / the original direction's length, to give parameters in its units
};

template <class Real>
SLocalLine<Real> ToCylinderFrame(const SVector3<Real>& origin, const SVector3<Real>& direction,
                                 const SCylinder<Real>& cylinder) {
    SVector3<Real> u, v, w = cylinder.axis;
    // u and v complete w to an orthonormal frame, so the dot products below give coordinates in
    // which the cylinder's cross-section is the circle x^2 + y^2 = radius^2 and its ends are z =
    // ±height/2.
    SVector3<Real>::MakeOrthonormalBasis(u, v, w, true);
    SLocalLine<Real> r;
    r.d = SVector3<Real>(u.Dot(direction), v.Dot(direction), w.Dot(direction));
    const Real length = r.d.Normalize();
    r.invLength = Real(1) / length;
    const SVector3<Real> delta = origin - cylinder.centre;
    r.p = SVector3<Real>(u.Dot(delta), v.Dot(delta), w.Dot(delta));
    return r;
}

// A line perpendicular to the axis: only the wall can be met, and only within the end planes.
template <class Real> int PerpendicularCase(const SLocalLine<Real>& l, Real hh, Real r2, Real t[2]) {
    const SVector3<Real>& p = l.p;
    const SVector3<Real>& d = l.d;
    // With d.z near zero the line keeps its height, so a line above or below the slab between the
    // end planes misses the whole cylinder.
    if (CMath<Real>::Abs(p.z) > hh) return 0;
    // Solves a s^2 + 2 b s + c = 0 for the circle in x and y, with b already halved, so the
    // discriminant is b^2 - a c and the roots are (-b ± sqrt) / a.
    const Real a = d.x * d.x + d.y * d.y;
    const Real b = p.x * d.x + p.y * d.y;
    const Real c = p.x * p.x + p.y * p.y - r2;
    const Real disc = b * b - a * c;
    if (disc < Real(0)) return 0;
    if (disc > Real(0)) {
        const Real root = CMath<Real>::Sqrt(disc);
        const Real k = l.invLength / a;
        t[0] = (-b - root) * k;
        t[1] = (-b + root) * k;
        return 2;
    }
    // A zero discriminant means the line grazes the wall, giving one tangent parameter.
    t[0] = -(b * l.invLength) / a;
    return 1;
}

// Wall roots between the end planes T0 and T1 (parameters along the unit direction), appended to t.
template <class Real>
int WallRoots(const SLocalLine<Real>& l, Real r2, Real t0, Real t1, Real t[2], int found) {
    const SVector3<Real>& p = l.p;
    const SVector3<Real>& d = l.d;
    const Real a = d.x * d.x + d.y * d.y;
    const Real b = p.x * d.x + p.y * d.y;
    const Real c = p.x * p.x + p.y * p.y - r2;
    const Real disc = b * b - a * c;
    if (disc < Real(0)) return 0; // drops any disc parameter found before
    // The end-plane parameters come in either order, depending on the sign of d.z, so they are
    // sorted before the wall roots are range-checked.
    const Real lo = t0 <= t1 ? t0 : t1;
    const Real hi = t0 <= t1 ? t1 : t0;
    if (disc > Real(0)) {
        const Real root = CMath<Real>::Sqrt(disc);
        const Real inv = Real(1) / a;
        for (Real s : {(-b - root) * inv, (-b + root) * inv}) {
            if (lo <= s && s <= hi) {
                // Stops at two because the start of the array may already hold a disc hit. A line
                // meets a convex solid at most twice.
                t[found++] = s * l.invLength;
                if (found == 2) return 2;
            }
        }
        return found;
    }
    const Real s = -b / a;
    if (lo <= s && s <= hi) t[found++] = s * l.invLength;
    return found;
}

} // namespace

template <class Real>
int FindCylinderParametersCapped(const SVector3<Real>& origin, const SVector3<Real>& direction,
                                 const SCylinder<Real>& cylinder, Real t[2]) {
    const SLocalLine<Real> l = ToCylinderFrame(origin, direction, cylinder);
    const SVector3<Real>& p = l.p;
    const SVector3<Real>& d = l.d;
    const Real hh = cylinder.height * Real(0.5);
    const Real r2 = cylinder.radius * cylinder.radius;
    const Real eps = CMath<Real>::Epsilon;

    // Along the axis there is no wall crossing. A line inside the radius passes both discs: t[0]
    // is the top and t[1] the bottom. Example: p = (0, 0, 0), d.z = 1, half height 2 and invLength
    // 1 give 2 and -2.
    if (CMath<Real>::Abs(d.z) >= Real(1) - eps) { // along the axis: through both discs or nothing
        if (p.x * p.x + p.y * p.y > r2) return 0;
        const Real k = l.invLength / d.z;
        t[0] = (hh - p.z) * k;
        t[1] = (-hh - p.z) * k;
        return 2;
    }
    // Excluding the perpendicular case keeps the division by d.z below away from zero.
    if (CMath<Real>::Abs(d.z) <= eps) return PerpendicularCase(l, hh, r2, t);

    const Real q = Real(1) / d.z;
    const Real t0 = (hh - p.z) * q;  // top plane
    const Real t1 = (-hh - p.z) * q; // bottom plane
    int found = 0;
    for (Real s : {t0, t1}) {
        const Real x = p.x + s * d.x, y = p.y + s * d.y;
        // The disc is hit when the line's point on that end plane lies within the radius.
        if (x * x + y * y <= r2) t[found++] = s * l.invLength;
    }
    // Two disc hits already account for both crossings, so the wall is not searched.
    if (found == 2) return 2;
    return WallRoots(l, r2, t0, t1, t, found);
}

template <class Real>
int FindCylinderParametersOpen(const SVector3<Real>& origin, const SVector3<Real>& direction,
                               const SCylinder<Real>& cylinder, Real t[2]) {
    const SLocalLine<Real> l = ToCylinderFrame(origin, direction, cylinder);
    const SVector3<Real>& p = l.p;
    const SVector3<Real>& d = l.d;
    const Real hh = cylinder.height * Real(0.5);
    const Real r2 = cylinder.radius * cylinder.radius;
    const Real eps = CMath<Real>::Epsilon;

    if (CMath<Real>::Abs(d.z) >= Real(1) - eps) { // along the axis: only a line lying on the tube meets it
        // A tube with no end discs is met by an axial line only when the line lies exactly on the
        // wall. The comparison is exact.
        if (p.x * p.x + p.y * p.y != r2) return 0;
        const Real k = l.invLength / d.z;
        t[0] = (hh - p.z) * k;
        t[1] = (-hh - p.z) * k;
        return 2;
    }
    if (CMath<Real>::Abs(d.z) <= eps) return PerpendicularCase(l, hh, r2, t);

    const Real q = Real(1) / d.z;
    // Without discs only wall crossings between the two end planes count.
    return WallRoots(l, r2, (hh - p.z) * q, (-hh - p.z) * q, t, 0);
}

namespace {
template <class Real, class Admit>
bool Intersect(const SLine3<Real>& line, const SCylinder<Real>& cylinder, int& count,
               SVector3<Real> points[2], Admit admit) {
    Real t[2];
    const int n = FindCylinderParameters(line.origin, line.direction, cylinder, t);
    count = 0;
    for (int i = 0; i < n; ++i)
        if (admit(t[i])) points[count++] = line.origin + line.direction * t[i];
    return count > 0;
}
} // namespace

template <class Real>
bool IntersectLineCylinder(const SLine3<Real>& line, const SCylinder<Real>& cylinder, int& count,
                           SVector3<Real> points[2]) {
    return Intersect(line, cylinder, count, points, [](Real) { return true; });
}

template <class Real>
bool IntersectRayCylinder(const SRay3<Real>& ray, const SCylinder<Real>& cylinder, int& count,
                          SVector3<Real> points[2]) {
    // A NaN parameter fails the comparison and is dropped.
    return Intersect<Real>(ray, cylinder, count, points, [](Real s) { return s >= Real(0); });
}

template <class Real>
bool IntersectSegmentCylinder(const SSegment3<Real>& segment, const SCylinder<Real>& cylinder, int& count,
                              SVector3<Real> points[2]) {
    // Only parameters from 0 to 1 along the segment's direction are kept.
    return Intersect<Real>(segment, cylinder, count, points,
                           [](Real s) { return s >= Real(0) && s <= Real(1); });
}

bool RayHitsCylinder(float ox, float oy, float oz, float dx, float dy, float dz, float bx, float by, float bz,
                     float radius, float height) {
    SCylinderf cylinder;
    // The base point is the bottom of an upright cylinder, so the centre is raised by half the
    // height. Example: by = 0 and height 2 give centre y = 1 and a span from 0 to 2.
    cylinder.centre = SVector3f(bx, by + height * 0.5f, bz);
    cylinder.axis = SVector3f(0.0f, 1.0f, 0.0f);
    cylinder.radius = radius;
    cylinder.height = height;
    cylinder.capped = true;
    const SRay3f ray(SVector3f(ox, oy, oz), SVector3f(dx, dy, dz));
    int count = 0;
    SVector3f points[2];
    return IntersectRayCylinder(ray, cylinder, count, points);
}

// Explicit instantiations let the templates defined in this file be used from other files with
// float or double.
#define VAEL_CYLINDER_INSTANCES(Real)                                                                        \
    template int FindCylinderParametersCapped<Real>(const SVector3<Real>&, const SVector3<Real>&,            \
                                                    const SCylinder<Real>&, Real[2]);                        \
    template int FindCylinderParametersOpen<Real>(const SVector3<Real>&, const SVector3<Real>&,              \
                                                  const SCylinder<Real>&, Real[2]);                          \
    template bool IntersectLineCylinder<Real>(const SLine3<Real>&, const SCylinder<Real>&, int&,             \
                                              SVector3<Real>[2]);                                            \
    template bool IntersectRayCylinder<Real>(const SRay3<Real>&, const SCylinder<Real>&, int&,               \
                                             SVector3<Real>[2]);                                             \
    template bool IntersectSegmentCylinder<Real>(const SSegment3<Real>&, const SCylinder<Real>&, int&,       \
                                                 SVector3<Real>[2]);
VAEL_CYLINDER_INSTANCES(float)
VAEL_CYLINDER_INSTANCES(double)
