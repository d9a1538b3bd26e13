#include "DemoEmitters.h"

#include "WorldData.h"

#include "engine/core/Mover.h"
#include "engine/gfx/Particle.h"
#include "game/world/ParticleEmitter.h"
#include "platform/Binary.h"

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kFountainRows = 16;
constexpr float kFountainKeysPerSecond = 12.0f;

// Row i: a jet leaving the well's top at an angle around the y axis, rising and falling back under
// gravity until it has dropped below the well's rim. Jets differ a little in strength so the spray
// does not look like a ring.
SParticleTrack FountainRow(int32_t i) {
    const float angle = 6.2831853f * float(i) / kFountainRows;
    const float spread = 0.35f + 0.15f * float(i % 3);
    const float rise = 2.2f + 0.3f * float((i * 5) % 4) / 3.0f;
    SParticleTrack t;
    t.firstFrame = 0;
    for (int32_t f = 0;; ++f) {
        const float s = float(f) / kFountainKeysPerSecond;
        const float y = rise * s - 2.45f * s * s;
        if (f > 0 && y < -0.9f) break;
        t.keys.push_back({std::cos(angle) * spread * s, y, std::sin(angle) * spread * s});
        t.values.push_back(0);
    }
    t.endFrame = int32_t(t.keys.size());
    return t;
}

SEmitterParams FountainParams() {
    SEmitterParams p;
    p.mode = 1;
    p.birthRate = 30.0f;
    p.stepRate = kFountainKeysPerSecond;
    p.speedSpread = 2.0f;
    p.sizeFromKeys = 0;
    p.sizeFactor = 1.0f;
    p.widthBase = p.heightBase = 0.05f;
    p.widthSpread = p.heightSpread = 0.03f;
    p.localSpace = 1;
    p.spawnBox = {0.15f, 0.0f, 0.15f};
    p.defName = L"fountain";
    p.blendMode = 9;
    p.sheet = 0;
    // The blue glows of the effects sheet, one picked per drop.
    p.frameMode = 1;
    p.firstFrame = 4;
    p.lastFrame = 6;
    return p;
}

} // namespace

void WriteDemoEmitters(const std::filesystem::path& root) {
    std::vector<SParticleTrack> rows;
    for (int32_t i = 0; i < kFountainRows; ++i)
        rows.push_back(FountainRow(i));
    DemoWriteFile(root, "particles\\fountain.2par", EncodeParticleDef(2, 0, 0, rows));
    DemoWriteFile(root, "particles\\fountain.t", EncodeEmitterParams(FountainParams()));

    // The scene file holds the emitter as the scene's writer stores it: placement, size, record.
    CParticleEmitter fountain;
    fountain.paramFile = L"fountain";
    fountain.emitterName = L"fountain";
    fountain.params = FountainParams();
    fountain.SetPosition(kDemoFountainX, kDemoFountainY, kDemoFountainZ);
    fountain.size = 1.0f;
    plat::BinaryWriter w;
    w.I32(kEmitterFileVersion);
    w.I32(1);
    fountain.transform.Serialize(w);
    w.F32(fountain.size);
    fountain.Serialize(w);
    DemoWriteFile(root, "1Scenes\\ludia05 town\\00.Emitters.bin", w.Buffer());
}
