/*
 * Stateless helpers. A screen point becomes a camera-space or world-space ray through the
 * projection and the inverse view. Colours are packed and unpacked as 0xAARRGGBB. Random numbers
 * come from plat::Rand, reduced by modulo or scaled by 1/32767. Directions are turned into yaw and
 * pitch in three conventions, and there are also point comparisons, saturating power scaling and
 * save-file paths.
 */
#include "engine/core/Utils.h"

#include "engine/core/Collision.h"
#include "platform/Fs.h"
#include "platform/Random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kPiF = 3.1415927f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kSameTolerance = 1e-6f;
} // namespace

void ScreenToViewDir(int x, int y, int width, int height, const SMatrix& proj, SVec3& out) {
    // The pixel is mapped to normalised device coordinates and the projection's scale is then
    // undone: x = 0 of an 800-wide buffer gives -1 / _11. y is negated because pixel rows grow
    // downwards.
    out.x = (2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f) / proj._11;
    out.y = -(2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f) / proj._22;
    out.z = 1.0f;
}

void ScreenToRay(int x, int y, int width, int height, const SMatrix& proj, const SMatrix& view, SVec3& origin,
                 SVec3& direction) {
    SVec3 v;
    ScreenToViewDir(x, y, width, height, proj, v);
    SMatrix inv;
    // A view matrix is always invertible; a broken one gives the ray of an unmoved camera.
    if (!MatrixInverse(inv, view)) inv = MatrixIdentity();
    // Rows 0 to 2 of the inverse view are the camera's axes in world space and row 3 is its
    // position, so the view-space direction is rotated into the world by them.
    direction = Normalize(inv.Row3(0) * v.x + inv.Row3(1) * v.y + inv.Row3(2) * v.z);
    origin = inv.Row3(3);
}

uint32_t PackArgb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    // Example: PackArgb(0xFF, 0x10, 0x20, 0x30) gives 0xFF102030.
    return (alpha << 24) | ((red << 16) & 0x00FFFFFFu) | (((green << 8) | blue) & 0xFFFFu);
}

uint32_t UnpackArgb(uint32_t colour, uint8_t& alpha, uint8_t& red, uint8_t& green, uint8_t& blue) {
    alpha = static_cast<uint8_t>(colour >> 24);
    red = static_cast<uint8_t>(colour >> 16);
    green = static_cast<uint8_t>(colour >> 8);
    blue = static_cast<uint8_t>(colour);
    return colour;
}

uint16_t RandomBelow(uint16_t n) {
    // Guards the modulo against a division by zero.
    if (n == 0) return 0;
    return static_cast<uint16_t>(plat::Rand() % n);
}

uint16_t RandomInt(uint16_t a, uint16_t b) {
    uint16_t lo = a, hi = b;
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) return lo;
    if (hi == 0) return 0;
    // Example: (5, 2) is ordered to 2 and 5 and gives 2 + rand() % 3, a value from 2 to 4.
    return static_cast<uint16_t>(lo + plat::Rand() % (hi - lo));
}

float RandomFloat(float a, float b) {
    float lo = a, hi = b;
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) return lo;
    if (hi == 0.0f) return 0.0f;
    return lo + static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * (hi - lo);
}

void DirectionToAngles(float x, float y, float z, float& first, float& second) {
    first = kPiF / 2.0f - std::atan2(x, z);
    // atan2(x, z) is measured from +z towards +x, so pi/2 minus it is measured from +x. For x >= 0
    // and z < 0 the result lands in [-pi/2, 0] and is lifted by 2 pi: (1, 0, -1) gives -pi/4, then
    // 7 pi/4.
    if (x >= 0.0f && z < 0.0f) first += kTwoPi;
    second = std::atan2(y, x);
    if (y < 0.0f) second += kTwoPi;
}

void DirectionToYawPitch(float x, float y, float z, float& yaw, float& pitch) {
    const SVec3 h = Normalize(SVec3{x, 0.0f, z});
    // The clamp keeps rounding just beyond +-1 from making acos return NaN.
    yaw = std::acos(std::clamp(h.x, -1.0f, 1.0f));
    if (SideOfPlane(x, y, z, 0.0f, 0.0f, -1.0f, 0.0f) < 0) yaw = -yaw;
    // Turn the direction into the x-y plane and measure its elevation there.
    const SVec3 r = TransformNormal(SVec3{x, y, z}, MatrixRotationY(-yaw));
    const SVec3 p = Normalize(SVec3{r.x, r.y, 0.0f});
    pitch = std::acos(std::clamp(p.x, -1.0f, 1.0f));
    if (SideOfPlane(r.x, r.y, r.z, 0.0f, 1.0f, 0.0f, 0.0f) < 0) pitch = -pitch;
}

void DirectionToAnglesDegrees(float x, float y, float z, float& yaw, float& pitch) {
    float yd = 0.0f, pd = 0.0f;
    if (x == 0.0f && z == 0.0f) {
        yd = 0.0f;
        pd = y > 0.0f ? 90.0f : (y < 0.0f ? -90.0f : 0.0f);
    } else {
        if (x == 0.0f)
            yd = z > 0.0f ? 90.0f : 270.0f;
        else if (z == 0.0f)
            yd = x > 0.0f ? 0.0f : 180.0f;
        else {
            // The acute angle to the x axis is placed by quadrant: (-1, y, -1) gives 45, then 225,
            // which the wrap below turns into -135 degrees.
            const float base = std::atan(std::fabs(z) / std::fabs(x)) * kRadToDeg;
            if (x > 0.0f && z > 0.0f)
                yd = base;
            else if (x < 0.0f && z > 0.0f)
                yd = 180.0f - base;
            else if (x < 0.0f)
                yd = base + 180.0f;
            else
                yd = 360.0f - base;
        }
        // 360 - base reaches exactly 360 when base rounds to 0; that case counts as 0.
        if (yd == 360.0f) yd = 0.0f;
        pd = y == 0.0f ? 0.0f : std::atan(y / std::sqrt(x * x + z * z)) * kRadToDeg;
    }
    if (yd > 180.0f) yd -= 360.0f;
    yaw = yd * (kPiF / 180.0f);
    pitch = pd * (kPiF / 180.0f);
}

float TurnAngleTowards(float step, float current, float target) {
    const float d = current - target;
    // Snaps to the target when it is within one step, either directly or across the 0 / 2 pi seam.
    if (std::fabs(d) <= step || kTwoPi - std::fabs(d) <= step) return target;
    // Turning down is shorter when current is ahead by less than pi, or behind by more than pi
    // across the seam: current 0.1, target 6.2 and step 0.05 give d = -6.1 and the result 0.05.
    if ((d >= 0.0f && d < kPiF) || d < -kPiF) {
        const float r = current - step;
        return r < 0.0f ? r + kTwoPi : r;
    }
    const float r = current + step;
    return r >= kTwoPi ? r - kTwoPi : r;
}

float AngleBetweenUnit(const SVec3& a, const SVec3& b) {
    return std::acos(Dot(a, b));
}

float Distance3(const SVec3& a, const SVec3& b) {
    return Length(b - a);
}

bool SamePointXZ(const SVec3& a, const SVec3& b) {
    return std::fabs(a.x - b.x) < kSameTolerance && std::fabs(a.z - b.z) < kSameTolerance;
}

bool SamePoint(const SVec3& a, const SVec3& b) {
    return SamePointXZ(a, b) && std::fabs(a.y - b.y) < kSameTolerance;
}

int PowerScale(int n, int value, float factor) {
    if (n <= 0) return value;
    float f = 1.0f;
    // Stops early once f is 0 or no longer finite. Example: n 3, value 100 and factor 0.5 give
    // 12.5, truncated to 12.
    for (int i = 0; i < n && f != 0.0f && std::isfinite(f); ++i)
        f *= factor;
    const float r = static_cast<float>(value) * f;
    // Out-of-range results saturate instead of overflowing the conversion.
    if (std::isnan(r)) return 0;
    // 2^31 is the bound because INT_MAX has no exact float.
    if (r >= 2147483648.0f) return INT_MAX;
    if (r <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(r);
}

SVec3& OffsetPoint(SVec3& out, float x, float y, float z, const SMatrix* matrix) {
    SVec3 unit{1.0f, 0.0f, 0.0f};
    if (matrix) unit = TransformCoord(unit, *matrix);
    out = unit + SVec3{x, y, z};
    return out;
}

std::optional<std::wstring> SaveGamePath(std::wstring_view name, std::wstring_view extension) {
    // A save is one file directly in the folder: no sub-folders, no drive or stream names.
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring_view::npos) return std::nullopt;
    // Example: "slot1" with ".sav" becomes the file name "slot1.sav", joined inside kSavesFolder.
    std::wstring file(name);
    file += extension;
    return plat::fs::JoinInside(kSavesFolder, file);
}
