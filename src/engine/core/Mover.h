// The placement record of every object that stands or moves in the world: position, pitch, yaw and roll,
// the world matrix built from them, a changed flag for the scene pass, and the memory of the last
// movement target. It turns an object toward a point at a limited angular speed and walks it toward a
// target step by step with arrival and overshoot detection.
//
// Conventions: y is up; an object faces along its local +x axis; the yaw that faces a point (tx, tz)
// from (x, z) is -atan2(tz - z, tx - x). Angles are radians kept in [0, 2 pi) by WrapAngle.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"

#include <cstdint>

// Seconds since the previous frame (at most 0.1, times the game speed; 0 while the world stands still).
// The game shell writes it once per frame; every turning speed is scaled by it.
extern float g_FrameTime;

// The same angle in [0, 2 pi): an angle already in range is returned unchanged; an exact multiple of
// 2 pi becomes 0.
float WrapAngle(float angle);

struct SMover {
    SVec3 position;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    SMatrix world = MatrixIdentity();
    uint8_t changed = 0; // set whenever the matrix is rebuilt; the scene pass clears it
    SVec3 lastTarget;
    float lastDistance = 0.0f; // -1 after the target changed

    SMover() = default;

    // Position, angles and matrix; not the changed flag or the target memory.
    SMover& Assign(const SMover& other);
    int Copy(const SMover& other) {
        Assign(other);
        return 0;
    }

    // Version 1: an int32 version, then x, y, z, pitch, yaw, roll as 32-bit floats. Loading rebuilds the
    // matrix; the stored version is not checked. Throws plat::ReadError on a short record.
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar);
    // The older form without the version.
    void SerializeOld(plat::BinaryWriter& ar) const;
    void SerializeOld(plat::BinaryReader& ar);

    // The matrix from the angles with the position as translation; sets the changed flag.
    void UpdateMatrix();

    // Faces the point at once (pitch and roll become 0); returns 1.
    int FacePoint(float tx, float ty, float tz);
    // Turns the yaw the shorter way toward the point by at most turnSpeed degrees per second of frame
    // time, never past it. Returns 1 (nothing changed) when already facing it within 0.001 radians, else 0.
    // `outAngle` receives the remaining angle (0..pi) before this turn.
    int TurnToward(float tx, float ty, float tz, float turnSpeed, float* outAngle = nullptr);
    // As TurnToward with the target yaw -angle.
    int TurnToAngle(float angle, float turnSpeed, float* outAngle = nullptr);
    // As TurnToward with three times the speed.
    int TurnTowardFast(float tx, float ty, float tz, float turnSpeed, float* outAngle = nullptr);
    // One step of a walk toward the target; true when no step was taken (arrived, overshot, or still
    // turning more than 45 degrees off). turnMode 0 faces the target at once.
    bool MoveToward(float tx, float ty, float tz, float arrivalRadius, int turnMode, float stepLength,
                    float turnSpeed, bool snapToTarget);
    // One straight step of `stepLength` toward the target, height and angles unchanged; true when the step
    // reached or passed the target.
    bool Step(float tx, float ty, float tz, float stepLength);
    // Follows the Hermite curve from p0 (tangent t0) to p1 (tangent t1): for 0 < s < 1 turns toward the
    // curve point and moves onto it once within 5 degrees (1); 0 while still turning; 1 for s outside.
    int FollowCurve(const SVec3& p0, const SVec3& t0, const SVec3& p1, const SVec3& t1, float s,
                    float turnSpeed);

private:
    // The overshoot memory shared by MoveToward and Step; true when the caller should stop (arrived
    // exactly or moving away).
    bool CheckTarget(float tx, float ty, float tz);
    // Turns the yaw toward `targetYaw` by at most `step` radians (the shorter way, never past it).
    void TurnYawBy(float targetYaw, float step);
};
