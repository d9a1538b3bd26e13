#include "DemoWater.h"
#include "WorldData.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "game/world/ObjModel.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/gfx/RecordingDevice.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// Muddy brown: what the fixed-function form of the water effect shows. The shader form draws the two
// water pictures instead, so the pond looks like mud only on a device without shaders.
uint32_t PondTexel(uint32_t x, uint32_t y) {
    const uint32_t ripple = (x * 7 + y * 3) % 12;
    return 0xFF000000u | ((96 + ripple) << 16) | ((70 + ripple) << 8) | 40u;
}

// A flat square of side 2 x half in the ground plane at height 0, facing up (clockwise from above),
// split into 4 x 4 cells so that the clip planes and the fog see more than two triangles.
std::vector<uint8_t> PondMeshBytes(const std::wstring& path) {
    constexpr int kCells = 4;
    SMeshSource s;
    s.texSets.resize(1);
    for (int r = 0; r <= kCells; ++r)
        for (int c = 0; c <= kCells; ++c) {
            const float u = float(c) / kCells, v = float(r) / kCells;
            s.positions.push_back(
                {(u * 2.0f - 1.0f) * kDemoPondHalf, 0.0f, (v * 2.0f - 1.0f) * kDemoPondHalf});
            s.texSets[0].push_back({u * 2.0f, v * 2.0f});
        }
    for (int r = 0; r < kCells; ++r)
        for (int c = 0; c < kCells; ++c) {
            const auto at = [](int rr, int cc) { return static_cast<uint16_t>(rr * (kCells + 1) + cc); };
            for (uint16_t i :
                 {at(r, c), at(r + 1, c), at(r + 1, c + 1), at(r, c), at(r + 1, c + 1), at(r, c + 1)})
                s.indices.push_back(i);
        }
    return DemoTexturedMeshBytes(std::move(s), path, L"Voda", L"pond.tga", "pond");
}

// The pond's model record: animated, so that the water passes find it in view; no collision.
std::vector<uint8_t> PondModelBytes() {
    CObjModel m;
    m.lodMeshNames[0] = L"pond";
    m.lodDistances[0] = 400.0f;
    m.collisionKind = 0;
    m.animated = 1;
    m.secondColor = m.thirdColor = 0xFFFFFFFFu;
    plat::BinaryWriter w;
    m.Serialize(w);
    return w.Buffer();
}

} // namespace

void WriteDemoWater(const stdfs::path& root) {
    // The mesh writer and the texture names go through the engine's device.
    plat::gfx::RecordingDevice device;
    plat::gfx::Device* previous = g_pDevice;
    g_pDevice = &device;
    std::vector<uint32_t> texels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            texels[y * 64 + x] = PondTexel(x, y);
    if (!CTgaImage::Save(DemoNativePath(root, "1ObjectsOnScene\\voda\\pond.tga"), texels.data(), 64, 64))
        throw std::runtime_error("cannot write 1ObjectsOnScene\\voda\\pond.tga");
    DemoWriteFile(root, "1ObjectsOnScene\\voda\\pond.mesh",
                  PondMeshBytes(L"..\\data\\1ObjectsOnScene\\voda\\pond.mesh"));
    DemoWriteFile(root, "1ObjectsOnScene\\voda\\pond.obj_model", PondModelBytes());
    g_ManagedTextures.Clear();
    g_pDevice = previous;
}
