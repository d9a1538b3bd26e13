/*
 * Reads ".camera" files into the global path slots, plays a path back, and writes the same layout
 * out again. Load clears the slot and hands the file's bytes to ReadFrom, which keeps its results
 * in local vectors and stores them only after every point has been read. The player sets rate,
 * scale and turns on the slot and then calls Evaluate once a frame. Evaluate adds the frame time
 * to the path's own time, turns it into a position in points, and blends four neighbouring points
 * with Catmull-Rom. Every caller shares the same CCameraPath object in g_CameraPaths, so callers
 * naming one slot share its time.
 */
#include "game/world/CameraPath.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

std::array<CCameraPath, kCameraPathSlots> g_CameraPaths;

namespace {

constexpr float kCamPathDegToRad = 0.017453292f;

} // namespace

bool CCameraPath::ReadFrom(const std::vector<uint8_t>& bytes, std::wstring& why) {
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        if (version < kCameraPathFileVersion) {
            why = L"is obsolete";
            return false;
        }
        const int32_t count = ar.I32();
        const int32_t pointRate = ar.I32();
        if (count < 0) ar.Fail("negative point count");
        // The point count is checked together with the 24 bytes each point takes before any vector
        // is reserved for it.
        ar.Count(uint32_t(count), 6 * sizeof(float));
        // The end of play is three points before the last one: a shorter path has nothing to play.
        if (count < 3) {
            why = L"holds fewer than three points";
            return false;
        }
        std::vector<SVec3> eye, target;
        eye.reserve(size_t(count) + 1);
        target.reserve(size_t(count) + 1);
        for (int32_t i = 0; i < count; ++i) {
            eye.push_back(ReadVec3FromArchive(ar));
            target.push_back(ReadVec3FromArchive(ar));
        }
        // The copy of the first point makes each vector pointCount + 1 long; Evaluate's modulo
        // index never reaches it.
        eye.push_back(eye.front());
        target.push_back(target.front());
        fileVersion = version;
        pointCount = count;
        rate = float(pointRate);
        time = 0.0f;
        eyePoints = std::move(eye);
        targetPoints = std::move(target);
        return true;
    } catch (const plat::ReadError& e) {
        why = L"is damaged (" + plat::Utf8ToWide(e.what()) + L")";
        return false;
    }
}

HRESULT CCameraPath::Load(const std::wstring& name) {
    // Clearing first means that a missing, obsolete or damaged file leaves the slot empty, not
    // holding the previous path.
    Clear();
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(g_DataRoot + kCameraFolder + name + L".camera", bytes)) return E_FAIL;
    std::wstring why;
    if (!ReadFrom(bytes, why)) return LOG_ERROR(L"Camera path file: >" + name + L".camera< " + why, E_FAIL);
    pathName = name;
    return S_OK;
}

void CCameraPath::Clear() {
    eyePoints = {};
    targetPoints = {};
    pathName.clear();
    time = 0.0f;
    fileVersion = 0;
    pointCount = 0;
    rate = 0.0f;
}

void CCameraPath::ApplyTransform(SVec3& eye, SVec3& target) const {
    // With row vectors the scale acts before the rotation; the angles are stored in degrees and
    // turned into radians here.
    const SMatrix m = MatrixScaling(scale.x, scale.y, scale.z) *
                      MatrixRotationYawPitchRoll(turnYaw * kCamPathDegToRad, turnPitch * kCamPathDegToRad,
                                                 turnRoll * kCamPathDegToRad);
    eye = TransformCoord(eye, m);
    target = TransformCoord(target, m);
}

bool CCameraPath::Evaluate(SVec3& eye, SVec3& target) {
    if (IsEmpty() || pointCount < 3) {
        eye = target = SVec3(0.0f, 0.0f, 0.0f);
        return false;
    }
    // The time advances even on a frame that ends up holding, so an ended path keeps counting up.
    time += g_FrameTime;
    const auto holdAtEnd = [&] {
        eye = eyePoints[size_t(pointCount - 3)];
        target = targetPoints[size_t(pointCount - 3)];
        ApplyTransform(eye, target);
        return false;
    };
    // A path without a forward rate never gets anywhere: it counts as ended rather than holding the
    // camera for ever.
    if (!(rate > 0.0f) || !std::isfinite(time)) return holdAtEnd();
    // The position in points, for example 2.5 s at rate 4 gives 10.0: segment 10 at fraction 0.
    double at = double(time) * double(rate);
    if (loop != 0 && at >= double(pointCount)) {
        // The loop period is pointCount / rate seconds, for example 20 points at rate 4 make 5 s,
        // so a time of 6.2 s wraps to 1.2 s and a position of 4.8.
        time = float(std::fmod(double(time), double(pointCount) / double(rate)));
        at = double(time) * double(rate);
    }
    if (at < 0.0) at = 0.0; // time wound back below the start
    // A path that does not loop ends once the segment would need points past the last one, for
    // example with 10 points it plays while at < 7, and the last segment reads points 6..9.
    if (loop == 0 && at + 3.0 >= double(pointCount)) return holdAtEnd();
    const int32_t i = int32_t(at);
    const float s = float(at - double(i));
    // A looping path reads its last segments across the wrap back to the first points.
    const auto index = [&](int32_t j) { return size_t((i + j) % pointCount); };
    eye = CatmullRom(eyePoints[index(0)], eyePoints[index(1)], eyePoints[index(2)], eyePoints[index(3)], s);
    target = CatmullRom(targetPoints[index(0)], targetPoints[index(1)], targetPoints[index(2)],
                        targetPoints[index(3)], s);
    ApplyTransform(eye, target);
    return true;
}

// Slot 0 gives "move01" and slot 11 gives "move12"; one-digit numbers get a leading zero.
std::wstring StartupCameraPathName(int slot) {
    if (slot >= 0 && slot < 12) {
        const std::wstring digits = std::to_wstring(slot + 1);
        return L"move" + (digits.size() < 2 ? L"0" + digits : digits);
    }
    if (slot == 12) return L"round01";
    if (slot == 13) return L"round02";
    return {};
}

int LoadStartupCameraPaths() {
    int loaded = 0;
    for (int slot = 0; slot < kStartupCameraPaths; ++slot)
        if (g_CameraPaths[size_t(slot)].Load(StartupCameraPathName(slot)) == S_OK) ++loaded;
    return loaded;
}

void ClearCameraPaths() {
    for (CCameraPath& path : g_CameraPaths)
        path.Clear();
}

std::vector<uint8_t> EncodeCameraPath(int32_t version, int32_t pointRate, const std::vector<SVec3>& eye,
                                      const std::vector<SVec3>& target) {
    plat::BinaryWriter ar;
    // Only as many points as both lists hold are written, so a longer list is cut to the shorter
    // one.
    const size_t count = std::min(eye.size(), target.size());
    ar.I32(version);
    // The reader refuses fewer than three points, so encoding a shorter path gives a file that
    // Load rejects.
    ar.I32(int32_t(count));
    ar.I32(pointRate);
    for (size_t i = 0; i < count; ++i) {
        WriteVec3ToArchive(ar, eye[i]);
        WriteVec3ToArchive(ar, target[i]);
    }
    return ar.Buffer();
}
