// Lines, rays and segments against a finite cylinder whose axis may point anywhere, with or without
// end discs, in single and double precision; and RayHitsCylinder, the picking test against an upright
// capped cylinder standing on a base point.
#pragma once

#include "engine/core/MathLib.h"

// The point at parameter t is origin + t * direction. A line takes every t, a ray t >= 0, a segment
// 0 <= t <= 1 (its direction spans the whole segment).
template <class Real> struct SLine3 {
    SVector3<Real> origin = SVector3<Real>::Zero;
    SVector3<Real> direction = SVector3<Real>::Zero;
    SLine3() = default;
    SLine3(const SVector3<Real>& o, const SVector3<Real>& d) : origin(o), direction(d) {}
};
template <class Real> struct SRay3 : SLine3<Real> { using SLine3<Real>::SLine3; };
template <class Real> struct SSegment3 : SLine3<Real> { using SLine3<Real>::SLine3; };

template <class Real> struct SCylinder {
    SVector3<Real> centre = SVector3<Real>::Zero; // middle of the axis
    SVector3<Real> axis = SVector3<Real>::Zero;   // unit direction; nothing normalises it
    SVector3<Real> first = SVector3<Real>::Zero;  // frame around the axis, filled by MakeFrame only
    SVector3<Real> second = SVector3<Real>::Zero;
    Real height = Real(0); // full length; the end discs lie at +-height/2 from the centre
    Real radius = Real(0);
    bool capped = false; // true: solid with both end discs; false: an open tube

    SVector3<Real>& Centre() { return centre; }
    const SVector3<Real>& Centre() const { return centre; }
    SVector3<Real>& Axis() { return axis; }
    const SVector3<Real>& Axis() const { return axis; }
    SVector3<Real>& First() { return first; }
    const SVector3<Real>& First() const { return first; }
    SVector3<Real>& Second() { return second; }
    const SVector3<Real>& Second() const { return second; }
    Real& Height() { return height; }
    Real Height() const { return height; }
    Real& Radius() { return radius; }
    Real Radius() const { return radius; }
    bool& Capped() { return capped; }
    bool Capped() const { return capped; }

    SSegment3<Real> GetAxisSegment() const {
        return SSegment3<Real>(centre - axis * (height * Real(0.5)), axis * height);
    }
    void MakeFrame() { SVector3<Real>::MakeOrthonormalBasis(first, second, axis, true); }
};

using SLine3f = SLine3<float>;
using SRay3f = SRay3<float>;
using SSegment3f = SSegment3<float>;
using SCylinderf = SCylinder<float>;
using SLine3d = SLine3<double>;
using SRay3d = SRay3<double>;
using SSegment3d = SSegment3<double>;
using SCylinderd = SCylinder<double>;

// The parameters (in units of `direction`) where the line meets the cylinder: 0, 1 or 2 of them, in the
// order top disc, bottom disc, then wall roots; not sorted by distance. The capped form counts the end
// discs; the open form only the wall between the end planes.
template <class Real>
int FindCylinderParametersCapped(const SVector3<Real>& origin, const SVector3<Real>& direction,
                                 const SCylinder<Real>& cylinder, Real t[2]);
template <class Real>
int FindCylinderParametersOpen(const SVector3<Real>& origin, const SVector3<Real>& direction,
                               const SCylinder<Real>& cylinder, Real t[2]);
// The form that matches the cylinder's capped flag.
template <class Real>
int FindCylinderParameters(const SVector3<Real>& origin, const SVector3<Real>& direction,
                           const SCylinder<Real>& cylinder, Real t[2]) {
    return cylinder.capped ? FindCylinderParametersCapped(origin, direction, cylinder, t)
                           : FindCylinderParametersOpen(origin, direction, cylinder, t);
}

// Keep the parameters the primitive admits, write their points, set count; true when count > 0.
template <class Real>
bool IntersectLineCylinder(const SLine3<Real>& line, const SCylinder<Real>& cylinder, int& count,
                           SVector3<Real> points[2]);
template <class Real>
bool IntersectRayCylinder(const SRay3<Real>& ray, const SCylinder<Real>& cylinder, int& count,
                          SVector3<Real> points[2]);
template <class Real>
bool IntersectSegmentCylinder(const SSegment3<Real>& segment, const SCylinder<Real>& cylinder, int& count,
                              SVector3<Real> points[2]);

// A ray (origin, direction; not necessarily unit) against the capped upright cylinder standing on the
// base point and reaching `height` up.
bool RayHitsCylinder(float ox, float oy, float oz, float dx, float dy, float dz, float bx, float by, float bz,
                     float radius, float height);
