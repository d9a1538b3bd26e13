// Recorded camera paths (".camera"). A refused file leaves the path as it was; a path that reads must
// write and read back the same, and playing it (looping or not, at any rate) must stay inside its points.
#include "RecordFuzz.h"

#include "engine/core/Mover.h"
#include "game/world/CameraPath.h"

#include <algorithm>
#include <vector>

namespace {

bool ReadCameraPathInput(CCameraPath& path, plat::BinaryReader& ar) {
    std::vector<uint8_t> bytes(ar.Data(), ar.Data() + ar.Size());
    std::wstring why;
    if (!path.ReadFrom(bytes, why)) return false;
    ar.Skip(ar.Remaining()); // trailing bytes are not part of the path
    return true;
}

void WriteCameraPathRecord(CCameraPath& path, plat::BinaryWriter& ar) {
    if (path.IsEmpty()) {
        ar.I32(0);
        return;
    }
    const std::vector<SVec3> eye(path.eyePoints.begin(), path.eyePoints.end() - 1);
    const std::vector<SVec3> target(path.targetPoints.begin(), path.targetPoints.end() - 1);
    const std::vector<uint8_t> bytes = EncodeCameraPath(
        path.fileVersion, int32_t(std::clamp(path.rate, -2147483648.0f, 2147483520.0f)), eye, target);
    ar.WriteBytes(bytes.data(), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CCameraPath>(data, size, ReadCameraPathInput, WriteCameraPathRecord, true);

    CCameraPath path;
    std::wstring why;
    if (!path.ReadFrom(std::vector<uint8_t>(data, data + size), why)) return 0;
    if (path.eyePoints.size() != size_t(path.pointCount) + 1)
        fuzz::Broken("the point arrays have the wrong size");
    const float savedFrameTime = g_FrameTime;
    for (const int32_t loop : {0, 1}) {
        for (const float rate : {path.rate, 0.5f, -3.0f, 1e9f}) {
            path.time = 0.0f;
            path.loop = loop;
            path.rate = rate;
            for (const float frame : {0.0f, 0.01f, 0.5f, 7.0f, 1e6f}) {
                g_FrameTime = frame;
                SVec3 eye, target;
                path.Evaluate(eye, target);
            }
        }
    }
    g_FrameTime = savedFrameTime;
    return 0;
}
