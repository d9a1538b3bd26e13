#include "DemoCamera.h"

#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

constexpr float kDemoCamPi = 3.14159265f;
constexpr int32_t kDemoCamRate = 10;
// The recorded path slot (move01) that holds the command menu's shot.
constexpr int kDemoSelectionSlot = 0;

void DemoWriteCameraFile(const stdfs::path& root, const std::string& name,
                         const std::vector<uint8_t>& bytes) {
    const stdfs::path folder = root / "Camera";
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    const std::wstring path = plat::fs::FromNative((folder / name).string());
    if (!plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write Camera/" + name);
}

// The round paths circle the battle's focus, which may be any fighter: the farthest other fighter
// stands about 5 units from it. At radius 12 and height 5 a fighter that far to the side still stands
// inside the picture, and one between the eye and the focus shows down to its feet.
constexpr float kDemoRoundRadius = 12.0f, kDemoRoundHeight = 5.0f;

// A circle of radius kDemoRoundRadius at height kDemoRoundHeight around the origin, looking at the
// origin 1 unit up; `turn` +1 or -1 gives the direction, `start` the first angle in radians. 37 points:
// a full turn in 3.6 s.
std::vector<uint8_t> DemoRoundPath(float turn, float start) {
    std::vector<SVec3> eye, target;
    for (int k = 0; k <= 36; ++k) {
        const float a = start + turn * float(k) * (2.0f * kDemoCamPi / 36.0f);
        eye.emplace_back(kDemoRoundRadius * std::cos(a), kDemoRoundHeight, kDemoRoundRadius * std::sin(a));
        target.emplace_back(0.0f, 1.0f, 0.0f);
    }
    return EncodeCameraPath(kCameraPathFileVersion, kDemoCamRate, eye, target);
}

// A short straight move: 12 points, the eye sliding 3 units sideways at 6 units from the origin (in the
// direction of `angle`) and rising from 2 to 3, looking at the origin 1 unit up; 0.9 s of play.
std::vector<uint8_t> DemoMovePath(float angle) {
    std::vector<SVec3> eye, target;
    const float cx = 6.0f * std::cos(angle), cz = 6.0f * std::sin(angle);
    const float sx = -std::sin(angle), sz = std::cos(angle); // sideways
    for (int k = 0; k < 12; ++k) {
        const float u = float(k) / 11.0f;
        const float side = -1.5f + 3.0f * u;
        eye.emplace_back(cx + sx * side, 2.0f + u, cz + sz * side);
        target.emplace_back(0.0f, 1.0f, 0.0f);
    }
    return EncodeCameraPath(kCameraPathFileVersion, kDemoCamRate, eye, target);
}

// The command menu's shot: high above and behind the anchor, easing in a little, looking down at the
// arena's middle so that both sides of the fight stand in view whichever way the battle turns it.
std::vector<uint8_t> DemoSelectionPath() {
    std::vector<SVec3> eye, target;
    for (int k = 0; k < 12; ++k) {
        const float u = float(k) / 11.0f;
        eye.emplace_back(0.0f, 8.0f - u, 13.0f - u);
        target.emplace_back(0.0f, 0.5f, 0.0f);
    }
    return EncodeCameraPath(kCameraPathFileVersion, kDemoCamRate, eye, target);
}

void DemoEnableShot(int32_t sequence, int32_t shot, int32_t slot, float hold) {
    SCameraSubsequence& s = g_CameraSequences[size_t(sequence)].subsequences[size_t(shot)];
    s.enabled = true;
    s.pathSlot = slot;
    s.rate = float(kDemoCamRate);
    s.holdTime = hold;
}

} // namespace

void WriteDemoCamera(const stdfs::path& root) {
    for (int slot = 0; slot < 12; ++slot)
        DemoWriteCameraFile(root, plat::WideToUtf8(StartupCameraPathName(slot)) + ".camera",
                            slot == kDemoSelectionSlot ? DemoSelectionPath()
                                                       : DemoMovePath(float(slot) * kDemoCamPi / 6.0f));
    DemoWriteCameraFile(root, "round01.camera", DemoRoundPath(1.0f, 0.0f));
    DemoWriteCameraFile(root, "round02.camera", DemoRoundPath(-1.0f, kDemoCamPi));

    // The battle's moments on the two round paths; the flight sequence (trigger camera flights) has a
    // shot on each of them as shots 0 and 1. Selection repeats its shot 1; the command menu plays its
    // shot 8 once and holds it (the battle asks for that shot by number).
    ResetCameraSequenceTable();
    DemoEnableShot(kSeqEnterBattle, 0, 12, 0.5f);
    DemoEnableShot(kSeqSelection, 1, 13, 0.0f);
    DemoEnableShot(kSeqSelection, 8, kDemoSelectionSlot, 0.0f);
    DemoEnableShot(kSeqMagic, 0, 12, 0.5f);
    DemoEnableShot(kSeqMagic, 1, 13, 0.5f);
    DemoEnableShot(kSeqDamage, 0, 13, 0.3f);
    DemoEnableShot(kSeqDead, 0, 12, 1.0f);
    DemoEnableShot(kSeqYourParty, 0, 13, 0.5f);
    plat::BinaryWriter ar;
    EncodeCameraSequences(ar);
    ResetCameraSequenceTable();
    DemoWriteCameraFile(root, "camera.sequences", ar.Buffer());
}
