// The camera sequences file ("camera.sequences"). A refused file leaves the table as it was; a table
// that reads must write and read back the same; and every sequence must start and play in every mode
// whatever its subsequences name (path slots, play indices, hold times).
#include "FuzzSupport.h"

#include "engine/core/Mover.h"
#include "game/world/Camera.h"
#include "game/world/CameraPath.h"
#include "game/world/CameraSequences.h"
#include "platform/Binary.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    static bool pathLoaded = false;
    if (!pathLoaded) {
        std::vector<SVec3> eye, target;
        for (int k = 0; k < 6; ++k) {
            eye.emplace_back(float(k), 2.0f, 1.0f);
            target.emplace_back(float(k), 0.0f, 0.0f);
        }
        std::wstring why;
        g_CameraPaths[0].ReadFrom(EncodeCameraPath(2, 10, eye, target), why);
        pathLoaded = true;
    }

    ResetCameraSequenceTable();
    plat::BinaryWriter before;
    EncodeCameraSequences(before);
    std::wstring why;
    if (!DecodeCameraSequences(std::vector<uint8_t>(data, data + size), why)) {
        plat::BinaryWriter after;
        EncodeCameraSequences(after);
        if (after.Buffer() != before.Buffer()) fuzz::Broken("a refused file changed the sequences");
        return 0;
    }
    plat::BinaryWriter out;
    EncodeCameraSequences(out);
    const auto first = std::make_unique<std::array<SCameraSequence, kCameraSequenceCount>>(g_CameraSequences);
    ResetCameraSequenceTable();
    if (!DecodeCameraSequences(out.Buffer(), why)) fuzz::Broken("a written file cannot be read back");
    plat::BinaryWriter again;
    EncodeCameraSequences(again);
    if (again.Buffer() != out.Buffer()) fuzz::Broken("the sequences changed on their round trip");

    const float savedFrameTime = g_FrameTime;
    g_FrameTime = 0.3f;
    for (int32_t id = 1; id <= 8; ++id)
        for (int32_t mode = 0; mode <= 3; ++mode) {
            StartCameraSequenceFromScript(id, mode, id % 11 - 1);
            for (int frame = 0; frame < 8; ++frame)
                UpdateCameraSequence(SVec3(1, 0, 1));
        }
    ResetCameraSequence();
    g_Camera = CCamera();
    g_FrameTime = savedFrameTime;
    return 0;
}
