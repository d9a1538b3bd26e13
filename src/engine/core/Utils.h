// Free functions shared by the whole program: the pick ray of a screen point, colour packing, the random
// numbers, conversions between a direction and its angles, and a few small vector functions.
// None of them keeps state between calls.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The camera-space direction through pixel (x, y) of a back buffer of width x height pixels under the
// projection `proj` (only its _11 and _22 are used); z is 1.
void ScreenToViewDir(int x, int y, int width, int height, const SMatrix& proj, SVec3& out);
// The world-space pick ray through pixel (x, y): the origin is the camera position, the direction is
// normalised.
void ScreenToRay(int x, int y, int width, int height, const SMatrix& proj, const SMatrix& view, SVec3& origin,
                 SVec3& direction);

// Alpha in the top byte, then red, green, blue; each value is cut to its place.
uint32_t PackArgb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue);
uint32_t UnpackArgb(uint32_t colour, uint8_t& alpha, uint8_t& red, uint8_t& green, uint8_t& blue);

// The run time's generator (plat::Rand, 0..32767), seeded once at start-up.
// 0 for n = 0, else rand() % n.
uint16_t RandomBelow(uint16_t n);
// Bounds ordered so that lo <= hi; equal bounds give that bound; otherwise lo + rand() % (hi - lo), so
// the upper bound itself is never returned.
uint16_t RandomInt(uint16_t a, uint16_t b);
// Bounds ordered; equal bounds give lo; an upper bound of exactly 0 gives 0; otherwise
// lo + rand() / 32767 * (hi - lo), both bounds reachable.
float RandomFloat(float a, float b);

// First output: the angle of (x, z) from +x towards +z in [0, 2 pi); second: atan2(y, x) in [0, 2 pi).
void DirectionToAngles(float x, float y, float z, float& first, float& second);
// Yaw (negative when z > 0, so that it can be used as an object's yaw) and pitch (negative when the
// direction points down) of a direction. A vertical direction has the yaw pi / 2.
void DirectionToYawPitch(float x, float y, float z, float& yaw, float& pitch);
// Yaw from +x towards +z in (-pi, pi] and pitch in [-pi/2, pi/2], worked out in whole degrees' terms.
void DirectionToAnglesDegrees(float x, float y, float z, float& yaw, float& pitch);
// `current` moved by at most `step` towards `target` the shorter way (angles in [0, 2 pi)).
float TurnAngleTowards(float step, float current, float target);
// acos of the dot product of two unit vectors.
float AngleBetweenUnit(const SVec3& a, const SVec3& b);
float Distance3(const SVec3& a, const SVec3& b);
// True when x and z (and y) differ by less than 1e-6 each.
bool SamePointXZ(const SVec3& a, const SVec3& b);
bool SamePoint(const SVec3& a, const SVec3& b);
// value x factor^n truncated towards zero (n <= 0 gives the value); saturates at the int range.
int PowerScale(int n, int value, float factor);
// (1, 0, 0) transformed by the matrix (or as is without one), plus (x, y, z).
SVec3& OffsetPoint(SVec3& out, float x, float y, float z, const SMatrix* matrix = nullptr);

// The folder of the save games.
inline constexpr std::wstring_view kSavesFolder = L"..\\saves\\";
// "..\saves\" + name + extension for a save name the player typed or a script gave; nullopt for a name
// that is empty or would reach outside the folder (separators, drive letters, "..").
std::optional<std::wstring> SaveGamePath(std::wstring_view name, std::wstring_view extension);
