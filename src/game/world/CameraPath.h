// Recorded camera paths: eye and target points sampled at a fixed rate and played back as a smooth
// Catmull-Rom curve, scaled and turned by the camera sequence that plays them.
//
// ".camera" files below the camera folder hold, as little-endian 4-byte values: the version (2 or more),
// the point count, the rate in points per second and then six floats a point (eye x, y, z, target x, y,
// z). The loader appends a copy of the first point after the last.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kCameraPathSlots = 30;
inline constexpr int kStartupCameraPaths = 14;
inline constexpr int32_t kCameraPathFileVersion = 2;
// The camera folder below the data root.
inline constexpr wchar_t kCameraFolder[] = L"Camera\\";

class CCameraPath {
public:
    float time = 0.0f; // seconds played
    int32_t pointCount = 0;
    float rate = 0.0f; // points per second; the playing sequence sets its own
    // pointCount + 1 points each (the last repeats the first); empty while the path is cleared.
    std::vector<SVec3> eyePoints, targetPoints;
    std::wstring pathName;
    int32_t fileVersion = 0;
    int32_t loop = 0; // wraps around instead of ending; every sequence start clears it
    SVec3 scale{1.0f, 1.0f, 1.0f};
    float turnPitch = 0.0f, turnYaw = 0.0f, turnRoll = 0.0f; // degrees

    // Clears the path and reads "<camera folder><name>.camera". 0 when it was read; E_FAIL (logged) for
    // a missing, obsolete or damaged file or a path too short to play, which leaves the path cleared.
    HRESULT Load(const std::wstring& name);
    // The file's bytes: false (with the reason) for damage, an obsolete version or fewer than three
    // points; the path is then unchanged.
    bool ReadFrom(const std::vector<uint8_t>& bytes, std::wstring& why);
    // Frees the points and clears time, version, count, rate and name; the transform stays.
    void Clear();
    bool IsEmpty() const { return eyePoints.empty() || targetPoints.empty(); }

    // Advances the time by the world's frame time and gives the played points: true while the path
    // plays, false once it has ended (holding at point count - 3) or when it holds no points (both
    // points then 0).
    bool Evaluate(SVec3& eye, SVec3& target);
    // Scales, then turns by yaw, pitch and roll, both points.
    void ApplyTransform(SVec3& eye, SVec3& target) const;
};

extern std::array<CCameraPath, kCameraPathSlots> g_CameraPaths;

// The start-up paths: "move01".."move12" into slots 0..11, "round01" and "round02" into 12 and 13.
// Returns how many were read; a slot whose file failed stays empty.
int LoadStartupCameraPaths();
void ClearCameraPaths();
// The start-up name of a slot (empty for slots 14..29).
std::wstring StartupCameraPathName(int slot);

// The bytes of a ".camera" file (the demo tool and tests write paths with it).
std::vector<uint8_t> EncodeCameraPath(int32_t version, int32_t rate, const std::vector<SVec3>& eye,
                                      const std::vector<SVec3>& target);
