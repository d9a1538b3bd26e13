// Particle emitters: their parameter files (".t" below the particle folder) and their records as the
// scene's emitter file holds them. The first byte picks the reader. What reads must write, read back
// whole and write the same bytes again; an emitter that read must then run and draw without fault.
#include "RecordFuzz.h"

#include "engine/core/Mover.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Particle.h"
#include "engine/gfx/Renderer.h"
#include "game/world/ParticleEmitter.h"
#include "platform/gfx/RecordingDevice.h"

namespace {

// A definition "fuzz" with a short and a long row, and a small effects sheet, so that the emitters that
// read find what they name.
void SetupEmitterFuzz() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::Setup();
    auto* def = new CParticleDef;
    def->name = L"fuzz";
    for (int32_t row = 0; row < 2; ++row) {
        SParticleTrack t;
        t.firstFrame = row;
        t.endFrame = row + 3 + 5 * row;
        for (int32_t k = t.firstFrame; k < t.endFrame; ++k) {
            t.keys.push_back({float(k), float(row), 0.5f});
            t.values.push_back(k % 3);
        }
        def->tracks.push_back(std::move(t));
    }
    def->trackCount = 2;
    g_ParticleDefs[0] = def;
    SSpriteSheet& sheet = g_SpriteSheets[0];
    sheet.width = 32;
    sheet.height = 16;
    sheet.frames = {{16, 16, 0, 0, 8, 8}, {16, 16, 16, 0, 8, 8}};
    sheet.frameCount = 2;
}

void RunEmitter(CParticleEmitter& e) {
    const float times[] = {0.0f, 0.05f, 0.1f, 0.3f};
    for (float t : times) {
        g_FrameTime = t;
        if (e.Update()) break;
        e.Render(1);
    }
    g_FrameTime = 0.0f;
}

void DestroyFuzzEmitter(CParticleEmitter* e) {
    CGameObj* slot = e;
    DestroyGameObj(slot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupEmitterFuzz();
    if (size == 0) return 0;
    if (auto* recording = dynamic_cast<plat::gfx::RecordingDevice*>(g_pDevice)) recording->ClearRecording();
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if (data[0] % 2 == 0) {
        fuzz::RecordRoundTrip<SEmitterParams>(
            body, length,
            [](SEmitterParams& p, plat::BinaryReader& ar) {
                p.Read(ar);
                return true;
            },
            [](SEmitterParams& p, plat::BinaryWriter& ar) { p.Write(ar); });
        // The same bytes as a parameter file: a damaged one leaves the defaults, any other runs.
        fuzz::PutData("particles/fuzz.t", body, length);
        CParticleEmitter* e = CreateEmitter(L"fuzz", 1, 2, 3, 0, 0, 0, 1.0f, L"fuzz");
        if (!e) fuzz::Broken("an emitter could not be made");
        RunEmitter(*e);
        DestroyFuzzEmitter(e);
        return 0;
    }
    // An emitter record, as read after the placement in the scene's emitter file.
    CParticleEmitter* e = CreateEmitter(L"", 1, 2, 3, 0, 0, 0, 1.0f, L"fuzz");
    if (!e) fuzz::Broken("an emitter could not be made");
    plat::BinaryReader ar(body, length);
    bool accepted = true;
    try {
        e->Serialize(ar);
    } catch (const plat::ReadError&) {
        accepted = false;
        if (!e->particles.empty() || !e->paramFile.empty())
            fuzz::Broken("a refused record changed the emitter");
    }
    if (accepted) {
        plat::BinaryWriter out;
        e->Serialize(out);
        CParticleEmitter* back = CreateEmitter(L"", 1, 2, 3, 0, 0, 0, 1.0f, L"fuzz");
        if (!back) fuzz::Broken("an emitter could not be made");
        plat::BinaryReader again(out.Buffer());
        try {
            back->Serialize(again);
        } catch (const plat::ReadError&) {
            fuzz::Broken("a written emitter record does not read back");
        }
        if (!again.AtEnd()) fuzz::Broken("a written emitter record is not read to its end");
        plat::BinaryWriter twice;
        back->Serialize(twice);
        if (twice.Buffer() != out.Buffer()) fuzz::Broken("an emitter record changed on its round trip");
        DestroyFuzzEmitter(back);
        RunEmitter(*e);
    }
    DestroyFuzzEmitter(e);
    return 0;
}
