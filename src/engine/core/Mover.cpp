/*
 * Implements the placement record. Every change to yaw or position is followed by UpdateMatrix,
 * which rebuilds the world matrix and sets the changed flag. The turning calls compute a target
 * yaw as -atan2 of the offset and move toward it through TurnYawBy by a step scaled by
 * g_FrameTime. MoveToward and Step first consult CheckTarget, which keeps the last target and
 * distance between calls to notice an overshoot. That memory only works when the same target is
 * passed frame after frame.
 */
#include "engine/core/Mover.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

// Starts at 0, so no turn moves at all until the game shell first writes a frame time.
float g_FrameTime = 0.0f;

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kPiF = 3.1415927f;
constexpr float kDegToRad = 0.017453292f;
// Radians; TurnToAngle reports facing below this remaining angle.
constexpr float kFacingTolerance = 0.001f;
constexpr float kWalkTurnDegrees = 75.0f;   // walking turns 75 degrees per unit of turn speed
constexpr float kBehindAngle = 1.75f;       // beyond it the walking turn is three times as fast
constexpr float kMaxWalkAngle = 0.7853982f; // more than 45 degrees off: turn before stepping
constexpr float kCurveAngle = 0.0872665f;   // 5 degrees

// Into [0, 2 pi), then onto [0, pi] by the shorter way round.
float Fold(float angle) {
    const float a = WrapAngle(angle);
    // Example: -pi/2 wraps to 3pi/2, which folds to pi/2; an angle and its negative therefore fold
    // to the same value.
    return a > kPiF ? kTwoPi - a : a;
}

bool SignChanged(float before, float after) {
    // Zero on either side does not count: 0 then -1 is no change, unlike the crosses test in
    // MoveToward.
    return (before > 0.0f && after < 0.0f) || (before < 0.0f && after > 0.0f);
}
} // namespace

float WrapAngle(float angle) {
    if (angle >= 0.0f && angle < kTwoPi) return angle;
    // Example: -1 gives fmod 1, and then 2pi - 1.
    float r = std::fmod(std::fabs(angle), kTwoPi);
    if (angle < 0.0f) r = kTwoPi - r;
    // A negative exact multiple gives fmod 0, and 2pi - 0 lands here; for example, -2pi returns 0.
    if (r == kTwoPi || r == -kTwoPi) return 0.0f;
    return r;
}

SMover& SMover::Assign(const SMover& other) {
    position = other.position;
    pitch = other.pitch;
    yaw = other.yaw;
    roll = other.roll;
    world = other.world;
    return *this;
}

void SMover::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(1);
    SerializeOld(ar);
}

void SMover::Serialize(plat::BinaryReader& ar) {
    ar.I32(); // the version is not checked: there has only ever been one
    SerializeOld(ar);
}

void SMover::SerializeOld(plat::BinaryWriter& ar) const {
    for (float v : {position.x, position.y, position.z, pitch, yaw, roll})
        ar.F32(v);
}

void SMover::SerializeOld(plat::BinaryReader& ar) {
    // Read everything before changing anything, so a short record leaves the placement as it was.
    float v[6];
    for (float& f : v)
        f = ar.F32();
    position = {v[0], v[1], v[2]};
    pitch = v[3];
    yaw = v[4];
    roll = v[5];
    // Rebuilds the matrix so it agrees with the loaded angles, which also marks the object
    // changed.
    UpdateMatrix();
}

void SMover::UpdateMatrix() {
    world = MatrixRotationYawPitchRoll(yaw, pitch, roll);
    // The translation goes into the fourth row, _41 to _43.
    world._41 = position.x;
    world._42 = position.y;
    world._43 = position.z;
    changed = 1;
}

int SMover::FacePoint(float tx, float, float tz) {
    pitch = 0.0f;
    roll = 0.0f;
    // ty is ignored. A point straight along +z gives atan2 = pi/2 and yaw -pi/2, which is left
    // unwrapped.
    yaw = -std::atan2(tz - position.z, tx - position.x);
    UpdateMatrix();
    return 1;
}

void SMover::TurnYawBy(float targetYaw, float step) {
    const float a = WrapAngle(yaw), b = WrapAngle(targetYaw);
    // d is in [0, 2pi). When it exceeds pi the shorter way crosses 0, so the direction flips.
    // Example: a = 0.1, b = 6.0 gives d = 5.9 and a remaining turn of about 0.383, and yaw
    // decreases past 0.
    const float d = std::fabs(a - b);
    if (d == 0.0f) {
        yaw = b;
        return;
    }
    // Clipping to the remaining angle is what keeps the turn from passing the target.
    step = std::min(step, d > kPiF ? kTwoPi - d : d);
    const bool increase = d <= kPiF ? a < b : !(a < b);
    yaw = WrapAngle(increase ? a + step : a - step);
}

namespace {
float RemainingTurn(float targetYaw, float yaw) {
    // The remaining angle folded onto [0, pi], whichever side it lies on.
    const float diff = WrapAngle(targetYaw - yaw);
    return diff > kPiF ? kTwoPi - diff : diff;
}
} // namespace

int SMover::TurnToAngle(float angle, float turnSpeed, float* outAngle) {
    const float target = -angle;
    const float diff = RemainingTurn(target, yaw);
    if (outAngle) *outAngle = diff;
    // Already facing: neither yaw nor the matrix is touched.
    if (diff < kFacingTolerance) return 1;
    // Degrees per second times frame time, in radians. Example: 0.02 s at 90 gives 1.8 degrees,
    // about 0.0314.
    TurnYawBy(target, WrapAngle(g_FrameTime * turnSpeed * kDegToRad));
    UpdateMatrix();
    return 0;
}

int SMover::TurnToward(float tx, float, float tz, float turnSpeed, float* outAngle) {
    return TurnToAngle(std::atan2(tz - position.z, tx - position.x), turnSpeed, outAngle);
}

int SMover::TurnTowardFast(float tx, float ty, float tz, float turnSpeed, float* outAngle) {
    return TurnToward(tx, ty, tz, turnSpeed * 3.0f, outAngle);
}

bool SMover::CheckTarget(float tx, float ty, float tz) {
    const SVec3 target{tx, ty, tz};
    if (position == target) return true;
    if (target != lastTarget) {
        lastTarget = target;
        // -1 makes the first call for a new target unable to report an overshoot.
        lastDistance = -1.0f;
    }
    const float dist = Length(target - position);
    // Example: distances 5, 4, then 4.5 return false, false, true.
    if (lastDistance > 0.0f && dist > lastDistance) return true; // moving away: overshot
    lastDistance = dist;
    return false;
}

bool SMover::MoveToward(float tx, float ty, float tz, float arrivalRadius, int turnMode, float stepLength,
                        float turnSpeed, bool snapToTarget) {
    if (CheckTarget(tx, ty, tz)) return true;

    // h is the direction to the target in the xz plane; the facing yaw is -h.
    const float h = std::atan2(tz - position.z, tx - position.x);
    float turnDegrees = g_FrameTime * turnSpeed * kWalkTurnDegrees;
    // The threefold speed is chosen from the target direction h folded onto [0, pi], not from its
    // angle to the current yaw.
    if (Fold(h) > kBehindAngle) turnDegrees *= 3.0f;
    if (turnMode == 0)
        yaw = -h;
    else
        TurnYawBy(-h, WrapAngle(turnDegrees * kDegToRad));
    // Fold treats h and -h alike, so a yaw of exactly -h leaves 0. This is measured after the turn
    // and decides the 45-degree test below.
    const float remaining = std::fabs(Fold(h) - Fold(yaw));
    UpdateMatrix();

    // A trial step along h, used only to test arrival and crossing; the real step is taken further
    // down.
    const float nx = position.x + stepLength * std::cos(h);
    const float nz = position.z + stepLength * std::sin(h);
    const float oldDx = position.x - tx, oldDz = position.z - tz;
    const float newDx = nx - tx, newDz = nz - tz;
    auto arrive = [&] {
        if (snapToTarget) {
            position = {tx, ty, tz};
            UpdateMatrix();
        }
        return true;
    };
    if (arrivalRadius == 0.0f) {
        // With a zero radius, arriving means passing the target on either axis.
        if (SignChanged(oldDx, newDx) || SignChanged(oldDz, newDz)) return arrive();
    } else {
        if ((tx - nx) * (tx - nx) + (tz - nz) * (tz - nz) <= arrivalRadius * arrivalRadius) return arrive();
        auto crosses = [](float before, float after) {
            return (before >= 0.0f && after < 0.0f) || (before < 0.0f && after >= 0.0f);
        };
        // Crossing an axis outside the radius puts the object on the target but does not end the
        // call, so the step below still follows.
        if (crosses(oldDx, newDx) || crosses(oldDz, newDz)) {
            position = {tx, ty, tz};
            UpdateMatrix();
        }
    }

    if (remaining > kMaxWalkAngle) return true; // turn first

    // s units along the object's own facing (its local +x axis).
    const SMatrix moved = MatrixTranslation(stepLength, 0.0f, 0.0f) * world;
    // The new position is read back from the translation row.
    position = moved.Row3(3);
    UpdateMatrix();
    return false;
}

bool SMover::Step(float tx, float ty, float tz, float stepLength) {
    if (CheckTarget(tx, ty, tz)) return true;
    const float h = std::atan2(tz - position.z, tx - position.x);
    const float nx = position.x + stepLength * std::cos(h);
    const float nz = position.z + stepLength * std::sin(h);
    // The position moves even when the target is passed, so the return value reports a step
    // already taken.
    const bool passed = SignChanged(position.x - tx, nx - tx) || SignChanged(position.z - tz, nz - tz);
    position.x = nx;
    position.z = nz;
    UpdateMatrix();
    return passed;
}

int SMover::FollowCurve(const SVec3& p0, const SVec3& t0, const SVec3& p1, const SVec3& t1, float s,
                        float turnSpeed) {
    // Also returns 1 for a NaN s, since both comparisons fail.
    if (!(s > 0.0f && s < 1.0f)) return 1;
    const SVec3 point = Hermite(p0, t0, p1, t1, s);
    float remaining = 0.0f;
    TurnToward(point.x, point.y, point.z, turnSpeed, &remaining);
    // The remaining angle is measured before this frame's turn, so the move onto the point waits
    // at least one frame after the facing comes within 5 degrees.
    if (remaining > kCurveAngle) return 0;
    position = point;
    UpdateMatrix();
    return 1;
}
