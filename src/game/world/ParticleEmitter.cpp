/*
 * Runs particle emitters: reads their parameter records, spawns particles, moves them along a
 * particle definition's tracks and draws them as camera-facing quads. Init or Create loads the
 * parameters, and SetParticleDef then finds the definition and sizes the buffers. Each frame
 * Update spawns particles, rebuilds the quads in a CPU copy and uploads them, and Render draws
 * them in pass 1. Mode 1 streams new particles at a birth rate up to a capacity, while other modes
 * keep one particle per track and rebirth them all each cycle. Every emitter registers itself in a
 * shared list so a device reset can release and rebuild all buffers.
 */
#include "game/world/ParticleEmitter.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/FontTexture.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Particle.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/world/Camera.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "game/world/Weather.h"
#include "platform/Fs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace gfx = plat::gfx;

namespace {

// Vertices of a freshly built buffer carry this colour until Update writes them.
constexpr uint32_t kEmitterStartColor = 0x55FFFFFFu;
// 16-bit indices reach 65536 vertices: four per particle.
constexpr int32_t kEmitterMaxQuads = 65536 / 4;
// Whole steps one update works through at most; a frame time or rate from a damaged file could ask for
// more than the frame can ever finish.
constexpr int64_t kEmitterMaxStepsPerUpdate = 1024;

const wchar_t* const kEmitterParticleFolder = L"..\\data\\particles";

// Clamps a value into RandomInt's bound range: -5 gives 0 and 70000 gives 65535.
uint16_t EmitterRandomBound(int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// Whole steps taken from an accumulator that is above 1: one per whole unit above 1, the accumulator
// keeping what is left (at most 1). Not-finite accumulators count as too many steps.
int64_t EmitterTakeSteps(float& accumulator) {
    // Example: 3.4 gives ceil(2.4) = 3 steps and keeps 0.4; exactly 2.0 gives 1 step and keeps
    // 1.0; 1.0 or less gives none.
    if (!(accumulator > 1.0f)) return 0;
    if (!std::isfinite(accumulator) || accumulator > 1.0e9f) {
        accumulator = 0.0f;
        return kEmitterMaxStepsPerUpdate;
    }
    const double steps = std::ceil(static_cast<double>(accumulator) - 1.0);
    accumulator = static_cast<float>(static_cast<double>(accumulator) - steps);
    return static_cast<int64_t>(steps);
}

// The frame after `steps` steps of an animated particle: each step goes on to the next frame, and back
// to the first once it reaches the last (which is never shown). Worked out at once, so a frame range or
// step count from a damaged file costs no more than a sane one.
int32_t EmitterAdvanceFrame(int32_t frame, int32_t first, int32_t last, int64_t steps) {
    if (steps <= 0) return frame;
    int64_t f = frame;
    // Steps until a step wraps to the first frame: from below the last frame it walks up to it.
    const int64_t toWrap = f < last ? int64_t(last) - f : 1;
    if (steps < toWrap) return static_cast<int32_t>(f + steps);
    steps -= toWrap;
    // This covers ranges of one frame or less, where the period would be zero or negative.
    if (first >= int64_t(last) - 1) return first; // every step lands on the first frame again
    const int64_t period = int64_t(last) - first;
    return static_cast<int32_t>(first + steps % period);
}

std::wstring EmitterNameWithoutExtension(const std::wstring& name) {
    const size_t dot = name.find_last_of(L'.');
    const size_t slash = name.find_last_of(L"\\/");
    // Only a dot after the last slash counts: "fire.t" gives "fire", while "a.b\\fire" is returned
    // as it is.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

} // namespace

// ---- records ---------------------------------------------------------------------------------------------

void SEmitterParticle::Write(plat::BinaryWriter& ar, bool withOrigin) const {
    ar.I32(variant);
    ar.F32(extraStepRate);
    ar.F32(width);
    ar.F32(height);
    ar.I32(row);
    ar.F32(keyTime);
    ar.F32(uMin);
    ar.F32(uMax);
    ar.F32(vMin);
    ar.F32(vMax);
    ar.I32(firstFrame);
    ar.I32(lastFrame);
    ar.I32(frame);
    ar.F32(frameTime);
    // The origin is three floats (12 bytes), which the emitter record only stores from version 6
    // on.
    if (withOrigin) WriteVec3ToArchive(ar, origin);
}

void SEmitterParticle::Read(plat::BinaryReader& ar, bool withOrigin) {
    variant = ar.I32();
    extraStepRate = ar.F32();
    width = ar.F32();
    height = ar.F32();
    row = ar.I32();
    keyTime = ar.F32();
    uMin = ar.F32();
    uMax = ar.F32();
    vMin = ar.F32();
    vMax = ar.F32();
    firstFrame = ar.I32();
    lastFrame = ar.I32();
    frame = ar.I32();
    frameTime = ar.F32();
    if (withOrigin) origin = ReadVec3FromArchive(ar);
}

void SEmitterParams::Write(plat::BinaryWriter& ar) const {
    // The field order here must match Read exactly; the three empty strings fill slots that Read
    // skips.
    ar.I32(kEmitterParamsVersion);
    ar.U8(static_cast<uint8_t>(mode));
    ar.F32(birthRate);
    ar.F32(stepRate);
    ar.F32(speedSpread);
    ar.U8(sizeFromKeys);
    ar.F32(sizeFactor);
    ar.F32(widthBase);
    ar.F32(heightBase);
    ar.F32(widthSpread);
    ar.F32(heightSpread);
    ar.F32(scaleX);
    ar.F32(scaleY);
    ar.F32(scaleZ);
    ar.F32(uniformScale);
    ar.U8(localSpace);
    ar.U8(followCamera);
    for (int32_t w : variantWeights)
        ar.I32(w);
    ar.I32(cycleStep);
    ar.I32(loopStartStep);
    ar.I32(cycleLength);
    WriteVec3ToArchive(ar, spawnBox);
    ar.String(defName);
    ar.F32(pitch);
    ar.F32(yaw);
    ar.F32(roll);
    WriteVec3ToArchive(ar, spareB);
    for (int i = 0; i < 3; ++i)
        ar.String(L"");
    ar.I32(blendMode);
    ar.I32(sheet);
    ar.I32(frameMode);
    ar.I32(firstFrame);
    ar.I32(lastFrame);
    ar.F32(frameRate);
    ar.I32(fadeStep);
    ar.I32(fadeLength);
}

void SEmitterParams::Read(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    const uint8_t storedMode = ar.U8();
    // A stored mode above 1 is ignored, and the mode the params already had stays.
    if (storedMode <= 1) mode = storedMode;
    birthRate = ar.F32();
    stepRate = ar.F32();
    speedSpread = ar.F32();
    sizeFromKeys = ar.U8();
    sizeFactor = ar.F32();
    widthBase = ar.F32();
    heightBase = ar.F32();
    if (version >= 4) {
        widthSpread = ar.F32();
        heightSpread = ar.F32();
    } else {
        widthSpread = heightSpread = 0.0f;
    }
    scaleX = ar.F32();
    scaleY = ar.F32();
    scaleZ = ar.F32();
    uniformScale = ar.F32();
    // Before version 5 emitters were always in local space.
    localSpace = version >= 5 ? ar.U8() : 1;
    followCamera = version >= 8 ? ar.U8() : 0;
    for (int32_t& w : variantWeights)
        w = ar.I32();
    cycleStep = ar.I32();
    if (version >= 4) {
        loopStartStep = ar.I32();
        cycleLength = ar.I32();
    } else {
        loopStartStep = cycleLength = 0;
    }
    spawnBox = version >= 7 ? ReadVec3FromArchive(ar) : SVec3();
    defName = ar.String();
    pitch = ar.F32();
    yaw = ar.F32();
    roll = ar.F32();
    spareB = ReadVec3FromArchive(ar);
    for (int i = 0; i < 3; ++i)
        ar.String();
    blendMode = ar.I32();
    sheet = version >= 6 ? ar.I32() : 0;
    frameMode = ar.I32();
    firstFrame = ar.I32();
    lastFrame = ar.I32();
    frameRate = ar.F32();
    // Before version 9 the fade fields keep the values the params already had.
    if (version >= 9) {
        fadeStep = ar.I32();
        fadeLength = ar.I32();
    }
}

SEmitterParams ParseEmitterParams(const std::vector<uint8_t>& bytes) {
    // Starts from default params; any read error from the reader reaches the caller.
    SEmitterParams params;
    plat::BinaryReader ar(bytes);
    params.Read(ar);
    return params;
}

std::vector<uint8_t> EncodeEmitterParams(const SEmitterParams& params) {
    plat::BinaryWriter ar;
    params.Write(ar);
    return ar.Buffer();
}

// ---- the emitter -----------------------------------------------------------------------------------------

namespace {

// Every emitter alive, wherever it is held: a scene's list, a falling fire shot, an effect's track. The
// device reset reaches their buffers here.
std::vector<CParticleEmitter*>& LiveEmitters() {
    // A function-local static, so the list exists before the first emitter is constructed,
    // whatever the order of static initialisation.
    static std::vector<CParticleEmitter*> emitters;
    return emitters;
}

} // namespace

CParticleEmitter::CParticleEmitter() {
    LiveEmitters().push_back(this);
}

CParticleEmitter::~CParticleEmitter() {
    std::vector<CParticleEmitter*>& live = LiveEmitters();
    // The search runs from the back, and the entry is replaced by the last one, so the list's
    // order is not kept.
    if (const auto it = std::find(live.rbegin(), live.rend(), this); it != live.rend()) {
        *it = live.back();
        live.pop_back();
    }
    ReleaseBuffers();
    emitterName.clear();
    paramFile.clear();
    particles.clear();
}

HRESULT CParticleEmitter::Create(const std::wstring& emitterFile, float x, float y, float z, float pitch,
                                 float yaw, float roll, float objSize) {
    // Create always returns 0; Init's loading problems are only logged.
    InitFromName(L"emitter", x, y, z, pitch, yaw, roll, objSize, kObjEmitter);
    Init(emitterFile, x, y, z, true);
    return 0;
}

bool CParticleEmitter::Init(const std::wstring& emitterFile, float x, float y, float z, bool withBuffers) {
    emitterName = emitterFile;
    paramFile = emitterFile;
    def = nullptr;
    // Everything is reset before loading, so a missing file silently leaves default params and no
    // particles.
    params = SEmitterParams();
    spareA = SVec3();
    birthAccumulator = 0.0f;
    capacity = 0;
    particles.clear();
    vertexCount = 0;
    oneShot = 0;
    SetPosition(x, y, z);
    // The new-emitter name gets a working stream setup without any file: 10 births per unit of
    // time on the "fountain" definition.
    if (emitterFile == kNewEmitterName) {
        params.mode = 1;
        params.birthRate = 10.0f;
        params.stepRate = 1.0f;
        params.defName = L"fountain";
    } else if (!emitterFile.empty()) {
        // The name comes from scene and effect data: it stays inside the particles folder.
        const auto path = plat::fs::JoinInside(kEmitterParticleFolder, emitterFile + L".t");
        std::vector<uint8_t> bytes;
        if (!path) {
            LOG_ERROR(L"Emitter name leaves the particles folder: '" + emitterFile + L"'", E_FAIL);
        } else if (LoadDataFile(*path, bytes)) {
            try {
                plat::BinaryReader ar(bytes);
                SerializeParams(ar);
            } catch (const plat::ReadError&) {
                // A partly read record is dropped for the defaults rather than kept half-filled.
                params = SEmitterParams();
                LOG_ERROR(L"Damaged emitter parameters '" + *path + L"'", E_FAIL);
            }
        }
    }
    // Without buffers the emitter has no definition, so Update and Render do nothing until
    // SetParticleDef is called.
    if (withBuffers) SetParticleDef(params.defName);
    return true;
}

HRESULT CParticleEmitter::SetParticleDef(const std::wstring& defName) {
    params.defName = defName;
    // The old buffers go first; if the definition is unknown the emitter is left with none.
    ReleaseBuffers();
    def = FindParticleDef(defName);
    if (!def) return E_FAIL;
    if (params.mode == 0) {
        // Cyclic modes draw one quad per track, capped so that 16-bit indices still reach every
        // vertex (16384 quads).
        capacity = std::clamp<int32_t>(def->trackCount, 0, kEmitterMaxQuads);
    } else {
        // Example: step rate 1, birth rate 10 and a longest row of 20 keys give 1000 particles,
        // capped at kMaxStreamParticles.
        const double wanted = std::floor(static_cast<double>(params.stepRate) * params.birthRate *
                                         def->GetMaxRowLength() * 5.0);
        // A negative or not-a-number product from a damaged file makes no particles.
        capacity = wanted > 0.0 ? static_cast<int32_t>(std::min<double>(wanted, kMaxStreamParticles)) : 0;
    }
    // Clearing the cycle step lets the next Update emit the first cycle at once.
    params.cycleStep = 0;
    const uint32_t quads = static_cast<uint32_t>(capacity);
    HRESULT hr = D3DERR_INVALIDCALL;
    // With zero capacity no buffer is created, and hr stays D3DERR_INVALIDCALL, so the call fails
    // and logs.
    if (g_pDevice && quads > 0)
        hr = g_pDevice->CreateVertexBuffer(quads * 4 * sizeof(SSpriteQuadVertex),
                                           gfx::usage::Dynamic | gfx::usage::WriteOnly, kQuadVertexFvf,
                                           gfx::Pool::Default, vertexBuffer);
    if (Failed(hr) || !vertexBuffer) {
        vertexBuffer.reset();
        return LOG_ERROR(L"Cannot create vertex buffer for the emitter particles!", Failed(hr) ? hr : E_FAIL);
    }
    indexBuffer = CreateQuadIndexBuffer(quads, gfx::usage::WriteOnly, hr);
    if (!indexBuffer) {
        vertexBuffer.reset();
        return LOG_ERROR(L"Cannot create index buffer for the emitter particles!", hr);
    }
    SSpriteQuadVertex start;
    start.color = kEmitterStartColor;
    // Four vertices per quad; Update writes into this copy and then uploads it.
    vertexCopy.assign(static_cast<size_t>(quads) * 4, start);
    return 0;
}

void CParticleEmitter::ReleaseBuffers() {
    vertexCopy.clear();
    vertexCopy.shrink_to_fit();
    vertexBuffer.reset();
    indexBuffer.reset();
}

void ReleaseEmitterBuffersForReset() {
    for (CParticleEmitter* e : LiveEmitters())
        if (e->HasBuffers()) {
            e->ReleaseBuffers();
            // Marks the emitter so the restore pass knows which ones had buffers before the reset.
            e->buffersAfterReset_ = true;
        }
}

void RestoreEmitterBuffersAfterReset() {
    for (CParticleEmitter* e : LiveEmitters())
        if (e->buffersAfterReset_) {
            e->buffersAfterReset_ = false;
            // Rebuilding through SetParticleDef also finds the definition again and sets the cycle
            // step back to 0.
            e->SetParticleDef(e->params.defName);
        }
}

const std::vector<CParticleEmitter*>& EveryLiveEmitter() {
    return LiveEmitters();
}

void CParticleEmitter::SerializeParams(plat::BinaryWriter& ar) const {
    SEmitterParams stored = params;
    // The stored angles come from the current transform, not from the params' own copies.
    stored.pitch = transform.pitch;
    stored.yaw = transform.yaw;
    stored.roll = transform.roll;
    stored.Write(ar);
}

void CParticleEmitter::SerializeParams(plat::BinaryReader& ar) {
    // Reading into a copy keeps the params unchanged if the record is short.
    SEmitterParams read = params;
    read.Read(ar);
    params = std::move(read);
    SetRotation(params.pitch, params.yaw, params.roll);
}

void CParticleEmitter::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kEmitterRecordVersion);
    ar.String(paramFile);
    ar.String(emitterName);
    SerializeParams(ar);
    WriteVec3ToArchive(ar, spareA);
    ar.I32(static_cast<int32_t>(particles.size()));
    for (const SEmitterParticle& p : particles)
        p.Write(ar, true);
}

void CParticleEmitter::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    std::wstring file = ar.String();
    std::wstring name = ar.String();
    SEmitterParams read = params;
    read.Read(ar);
    const SVec3 vectorA = ReadVec3FromArchive(ar);
    // Records before version 6 lack particle origins, so those particles take the emitter's
    // current position.
    const bool withOrigin = version >= 6;
    // The per-particle size passed here is 12 bytes smaller when there is no origin.
    const uint32_t count = ar.ReadCount(withOrigin ? kEmitterParticleBytes : kEmitterParticleBytes - 12);
    std::vector<SEmitterParticle> read_particles(count);
    for (SEmitterParticle& p : read_particles) {
        p.Read(ar, withOrigin);
        if (!withOrigin) p.origin = transform.position;
    }
    // The whole record was there: it replaces what the emitter had.
    paramFile = std::move(file);
    emitterName = std::move(name);
    params = std::move(read);
    SetRotation(params.pitch, params.yaw, params.roll);
    // Rebuilds the buffers for the read definition and sets the cycle step to 0.
    SetParticleDef(params.defName);
    spareA = vectorA;
    particles = std::move(read_particles);
}

bool CParticleEmitter::FrameRect(int32_t frame, float rect[4]) const {
    if (params.sheet < 0 || params.sheet >= kSpriteSheetSlots) return false;
    const SSpriteSheet& s = g_SpriteSheets[static_cast<size_t>(params.sheet)];
    if (s.frames.empty() || s.width <= 0 || s.height <= 0) return false;
    // An out-of-range frame is clamped to the sheet's first or last frame.
    frame = std::clamp(frame, 0, static_cast<int32_t>(s.frames.size()) - 1);
    const SSpriteFrame& f = s.frames[static_cast<size_t>(frame)];
    const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    // The rectangle is u-min, u-max, v-min, v-max in 0..1. Example: a frame at x 32, 32 wide on a
    // 128-wide sheet gives u from 0.25 to 0.5. The sums are done in 64 bits.
    rect[0] = static_cast<float>(f.x) / w;
    rect[1] = static_cast<float>(int64_t(f.x) + f.width) / w;
    rect[2] = static_cast<float>(f.y) / h;
    rect[3] = static_cast<float>(int64_t(f.y) + f.height) / h;
    return true;
}

void CParticleEmitter::Emit(bool one) {
    if (!def) return;
    auto born = [this](SEmitterParticle& p) {
        const SVec3& box = params.spawnBox;
        // The origin is a random point in the box of half-sizes spawnBox; a world-space emitter
        // adds its own position here, and a local one adds it per frame in Update.
        p.origin = SVec3{RandomFloat(-box.x, box.x), RandomFloat(-box.y, box.y), RandomFloat(-box.z, box.z)};
        if (!params.localSpace) p.origin = p.origin + transform.position;
        p.keyTime = 0.0f;
        p.width = RandomFloat(params.widthBase, params.widthBase + params.widthSpread);
        p.height = RandomFloat(params.heightBase, params.heightBase + params.heightSpread);
        const int64_t w0 = params.variantWeights[0], w1 = params.variantWeights[1];
        const int64_t sum = w0 + w1 + params.variantWeights[2];
        const int64_t r = RandomInt(0, EmitterRandomBound(sum));
        // Weighted choice. Example: weights 2, 3 and 5 give a sum of 10, so r 0..1 picks 0, 2..4
        // picks 1 and 5..9 picks 2. An r at or above the sum falls back to 0.
        p.variant = r < w0 ? 0 : r < w0 + w1 ? 1 : r < sum ? 2 : 0;
        p.firstFrame = params.firstFrame;
        p.lastFrame = params.lastFrame;
        p.frame = params.frameMode == 0 ? params.firstFrame
                                        : RandomInt(EmitterRandomBound(params.firstFrame),
                                                    EmitterRandomBound(params.lastFrame));
        p.frameTime = 0.0f;
        float rect[4];
        // When the sheet gives no rectangle, the particle keeps the texture coordinates it had.
        if (FrameRect(p.frame, rect)) {
            p.uMin = rect[0];
            p.uMax = rect[1];
            p.vMin = rect[2];
            p.vMax = rect[3];
        }
    };
    // Cyclic rebirth: one particle per definition track, with row i on track i and no extra speed,
    // all restarted together.
    if (!one) {
        const size_t rows = static_cast<size_t>(std::max(0, def->trackCount));
        if (particles.size() != rows) particles.resize(rows);
        for (size_t i = 0; i < particles.size(); ++i) {
            SEmitterParticle& p = particles[i];
            p.row = static_cast<int32_t>(i);
            p.extraStepRate = 0.0f;
            born(p);
        }
        return;
    }
    SEmitterParticle p;
    // A stream particle runs along a random track with an extra speed of up to speedSpread.
    p.row = RandomInt(0, EmitterRandomBound(int64_t(def->trackCount) - 1));
    p.extraStepRate = RandomFloat(0.0f, params.speedSpread);
    born(p);
    particles.push_back(p);
}

bool CParticleEmitter::Update() {
    // Returns true when there is nothing to run, or when a one-shot emitter has ended its cycle;
    // otherwise it returns false after building the frame's quads.
    if (!def || !HasBuffers()) return true;
    const float t = g_FrameTime;
    // Frame mode 0 shares one rectangle among all particles, taken from the first frame.
    if (params.frameMode == 0) FrameRect(params.firstFrame, sharedRect);

    const SVec3 savedPosition = transform.position;
    if (params.followCamera) {
        float ground = 0.0f;
        int32_t cellX = 0, cellZ = 0;
        if (g_CurrentTerrain &&
            !g_CurrentTerrain->GetHeight(savedPosition.x, savedPosition.z, ground, cellX, cellZ))
            ground = 0.0f;
        // Follows the camera while keeping the emitter's height above the ground relative to the
        // eye. Example: emitter y 12 over ground 10, with the eye at y 30, gives y 32. If the
        // terrain gives no height, the ground counts as 0.
        SetPosition(g_Camera.eye.x, savedPosition.y - ground + g_Camera.eye.y, g_Camera.eye.z);
    }
    // Puts the stored position back on every return, the one-shot return included, so following
    // the camera never moves the emitter for good.
    struct SPositionRestore {
        CParticleEmitter& self;
        SVec3 position;
        bool active;
        ~SPositionRestore() {
            if (active) self.SetPosition(position.x, position.y, position.z);
        }
    } restore{*this, savedPosition, params.followCamera != 0};

    SMatrix rotation = transform.world;
    // Only rotation is kept: key offsets are scaled per axis, then uniformly, then rotated, and
    // translation is added separately.
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    const SMatrix keyMatrix = MatrixScaling(params.scaleX, params.scaleY, params.scaleZ) *
                              MatrixScaling(params.uniformScale, params.uniformScale, params.uniformScale) *
                              rotation;

    if (params.mode == 1) {
        birthAccumulator += t * params.birthRate;
        const int64_t steps = EmitterTakeSteps(birthAccumulator);
        // Births stop at the capacity; the steps are used up all the same.
        const int64_t room = std::max<int64_t>(0, int64_t(capacity) - int64_t(particles.size()));
        for (int64_t i = 0; i < std::min(steps, room); ++i)
            Emit(true);
    } else {
        // This is true only before the first step after setup, so the first cycle is emitted at
        // once.
        if (birthAccumulator == 0.0f && params.cycleStep == 0) Emit(false);
        birthAccumulator += t * params.stepRate;
        const int64_t steps = std::min(EmitterTakeSteps(birthAccumulator), kEmitterMaxStepsPerUpdate);
        for (int64_t i = 0; i < steps; ++i) {
            // The cycle step is capped at INT32_MAX, so the increment cannot overflow.
            if (params.cycleStep < INT32_MAX) ++params.cycleStep;
            if (params.cycleStep == params.cycleLength) {
                // A one-shot emitter stops at the end of its first cycle without rebirth.
                if (oneShot) return true;
                // After a loop the cycle starts again at loopStartStep, with all rows reborn.
                params.cycleStep = params.loopStartStep;
                Emit(false);
            }
        }
    }

    vertexCount = 0;
    const SMatrix billboard = ViewBillboardMatrix(g_matView);
    const size_t maxDrawn = vertexCopy.size() / 4;
    size_t drawn = 0;
    for (size_t i = 0; i < particles.size();) {
        SEmitterParticle& p = particles[i];
        p.keyTime += (p.extraStepRate + params.stepRate) * t;
        // Key times past the 32-bit range have no key.
        int64_t k = std::isfinite(p.keyTime) && std::fabs(p.keyTime) < 2.0e9f
                        ? static_cast<int64_t>(p.keyTime)
                        : INT64_MIN;
        const float f = k == INT64_MIN ? 0.0f : p.keyTime - static_cast<float>(k);
        // Stream particles start at their track's first frame.
        if (k != INT64_MIN && params.mode == 1 && p.row >= 0 && p.row < def->trackCount &&
            static_cast<size_t>(p.row) < def->tracks.size())
            k += def->tracks[static_cast<size_t>(p.row)].firstFrame;
        float key[3] = {0, 0, 0};
        int32_t keyValue = 0;
        const bool has =
            k > INT32_MIN && k <= INT32_MAX && def->GetKey(p.row, static_cast<int32_t>(k), key, keyValue);
        if (!has) {
            // A stream particle past its track's keys is removed, and i stays on the next one; a
            // cyclic particle stays alive but is not drawn.
            if (params.mode == 1)
                particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
            continue;
        }
        float extra = static_cast<float>(keyValue);
        float before[3];
        int32_t beforeValue = 0;
        // The position and key value are blended from the key before towards this key by the
        // fraction; at key 0 no earlier key exists and the key is used as it is.
        if (def->GetKey(p.row, static_cast<int32_t>(k - 1), before, beforeValue)) {
            for (int a = 0; a < 3; ++a)
                key[a] = before[a] + (key[a] - before[a]) * f;
            extra = static_cast<float>(beforeValue) + (extra - static_cast<float>(beforeValue)) * f;
        }
        SVec3 position = TransformCoord(SVec3{key[0], key[1], key[2]}, keyMatrix) + p.origin;
        // A local-space emitter carries its particles with it, because the position is added every
        // frame.
        if (params.localSpace) position = position + transform.position;

        if (params.frameMode == 2) {
            p.frameTime += t * params.frameRate;
            const int64_t frameSteps = EmitterTakeSteps(p.frameTime);
            p.frame = EmitterAdvanceFrame(p.frame, p.firstFrame, p.lastFrame, frameSteps);
            if (frameSteps > 0) {
                float rect[4];
                if (FrameRect(p.frame, rect)) {
                    p.uMin = rect[0];
                    p.uMax = rect[1];
                    p.vMin = rect[2];
                    p.vMax = rect[3];
                }
            }
        }
        const float ownRect[4] = {p.uMin, p.uMax, p.vMin, p.vMax};
        // Modes 1 and 2 use each particle's own rectangle, and any other mode uses the shared one.
        const float* uv = params.frameMode == 1 || params.frameMode == 2 ? ownRect : sharedRect;

        // Quads beyond the buffer's capacity are still simulated but not drawn.
        if (drawn < maxDrawn) {
            // The values are half-sizes: the quad spans 2w by 2h. With sizeFromKeys the key value
            // is added to the particle's size.
            const float w = (params.sizeFromKeys ? extra + p.width : p.width) * params.sizeFactor;
            const float h = (params.sizeFromKeys ? extra + p.height : p.height) * params.sizeFactor;
            const SVec3 corners[4] = {{-w, -h, 0}, {-w, h, 0}, {w, -h, 0}, {w, h, 0}};
            const float us[4] = {uv[1], uv[1], uv[0], uv[0]};
            const float vs[4] = {uv[3], uv[2], uv[3], uv[2]};
            int64_t brightness = 255;
            // Fades over the last fadeLength steps of the cycle. Example: cycle length 100, fade
            // length 10, fade step 20 and key 95 leave 5 steps, so brightness is 255 - 5 * 20 =
            // 155; the result is kept within 0..255.
            if (params.fadeLength > 0 && int64_t(params.cycleLength) - k < params.fadeLength)
                brightness = std::max<int64_t>(
                    0,
                    255 - (int64_t(params.fadeLength) - (int64_t(params.cycleLength) - k)) * params.fadeStep);
            brightness = std::min<int64_t>(brightness, 255);
            const uint32_t b = static_cast<uint32_t>(brightness);
            // The same value goes into alpha and into all three colour channels.
            const uint32_t color = b << 24 | b << 16 | b << 8 | b;
            SSpriteQuadVertex* v = &vertexCopy[drawn * 4];
            for (int c = 0; c < 4; ++c) {
                // The corners are turned to face the view, so each quad is a billboard in world
                // space.
                const SVec3 corner = TransformNormal(corners[c], billboard) + position;
                v[c].x = corner.x;
                v[c].y = corner.y;
                v[c].z = corner.z;
                v[c].color = color;
                v[c].u = us[c];
                v[c].v = vs[c];
            }
            ++drawn;
            vertexCount += 4;
        }
        ++i;
    }

    if (vertexCount > 0) {
        void* bits = nullptr;
        // Discard hands back a fresh buffer; if the lock fails, this frame's upload is skipped and
        // the buffer keeps its old contents.
        if (!Failed(vertexBuffer->Lock(0, 0, &bits, gfx::lock::Discard)) && bits) {
            std::memcpy(bits, vertexCopy.data(),
                        static_cast<size_t>(vertexCount) * sizeof(SSpriteQuadVertex));
            vertexBuffer->Unlock();
        }
    }
    return false;
}

HRESULT CParticleEmitter::Render(int32_t pass) {
    // Particles draw only in pass 1, and only when Update has written vertices.
    if (pass != 1 || vertexCount <= 0 || !HasBuffers() || !g_pDevice) return 0;
    gfx::Device& d = *g_pDevice;
    const bool reflection = g_RenderPass == 2;
    // The vertices are already in world space; the reflection pass mirrors them and flips the cull
    // order.
    SetEffectWorldMatrix(reflection ? g_ReflectionMatrix : MatrixIdentity());
    d.SetRenderState(gfx::RS::FogEnable, 0);
    ApplyEffect(g_Effects[kGuiEffect], kQuadVertexFvf, {});
    std::shared_ptr<gfx::Texture> texture;
    if (params.sheet >= 0 && params.sheet < kSpriteSheetSlots)
        texture = g_SpriteSheets[static_cast<size_t>(params.sheet)].texture;
    g_ManagedTextures.SetTextureDirect(texture, 0);
    d.SetRenderState(gfx::RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef + 8));
    d.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    SetBlendModes(gfx::blend::SrcAlpha, gfx::blend::InvSrcAlpha);
    d.SetRenderState(gfx::RS::AlphaTestEnable, 1);
    d.SetRenderState(gfx::RS::AlphaFunc, gfx::cmp::GreaterEqual);
    // Depth writes stay off while the particles draw and are switched back on afterwards.
    d.SetRenderState(gfx::RS::ZWriteEnable, 0);
    uint32_t source = 0, destination = 0;
    // The default alpha blend is kept unless the blend mode maps to its own factors.
    if (GetAlphaMixingFactors(params.blendMode, source, destination)) SetBlendModes(source, destination);
    d.SetRenderState(gfx::RS::CullMode, reflection ? gfx::cull::CW : gfx::cull::CCW);
    d.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::top::Modulate);
    d.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::ta::Texture);
    d.SetTextureStageState(0, gfx::TSS::ColorArg2, gfx::ta::Diffuse);
    d.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::top::Modulate);
    d.SetTextureStageState(0, gfx::TSS::AlphaArg1, gfx::ta::Texture);
    d.SetTextureStageState(0, gfx::TSS::AlphaArg2, gfx::ta::Diffuse);
    d.SetFVF(kQuadVertexFvf);
    d.SetStreamSource(0, vertexBuffer, 0, sizeof(SSpriteQuadVertex));
    d.SetIndices(indexBuffer);
    const uint32_t vertices = static_cast<uint32_t>(vertexCount);
    // Four vertices per quad make two triangles, so the triangle count is half the vertex count.
    d.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, vertices, 0, vertices / 2);
    g_FrameVertexCount += vertices;
    g_FramePrimitiveCount += vertices / 2;
    d.SetRenderState(gfx::RS::ZWriteEnable, 1);
    d.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    d.SetRenderState(gfx::RS::AlphaTestEnable, 0);
    SetBlendModes(gfx::blend::SrcAlpha, gfx::blend::InvSrcAlpha);
    ApplyWeatherFog(); // not in the map view
    return 0;
}

// ---- creation --------------------------------------------------------------------------------------------

CParticleEmitter* CreateEmitter(const std::wstring& name, float x, float y, float z, float pitch, float yaw,
                                float roll, float size, const std::wstring& sceneName) {
    auto* emitter = new (std::nothrow) CParticleEmitter();
    if (!emitter) {
        LOG_ERROR(L"Not enought memory to create game object (emitter) named :" + name, E_FAIL);
        return nullptr;
    }
    // Create's result is ignored, so an unknown definition still returns an emitter that does
    // nothing.
    emitter->Create(name, x, y, z, pitch, yaw, roll, size);
    emitter->sceneName = sceneName;
    return emitter;
}

void CreateAttachedEmitter(CRohozkaTrack& track, const SVec3& position, bool start) {
    // Only enabled tracks with a start and some text create an emitter, and the text's extension
    // is removed to form the emitter name.
    if (track.disabled || !start || track.text.empty()) return;
    CParticleEmitter* emitter = CreateEmitter(EmitterNameWithoutExtension(track.text), position.x, position.y,
                                              position.z, 0.0f, 0.0f, 0.0f, 1.0f, g_CurrentSceneName);
    if (!emitter) return;
    // The emitter reports that it has finished after its first cycle.
    emitter->oneShot = 1;
    // When the scene does not take the emitter, it is destroyed at once.
    if (!AddObjectToScene(emitter)) {
        CGameObj* slot = emitter;
        DestroyGameObj(slot);
    }
}

void DestroyGameObjByPointer(void* object) {
    // The hook passes the object as void*; the cast gives DestroyGameObj the pointer variable it
    // takes.
    CGameObj* slot = static_cast<CGameObj*>(object);
    DestroyGameObj(slot);
}

void InstallEmitterHooks() {
    g_pfnCreateAttachedEmitter = CreateAttachedEmitter;
    g_pfnDestroyAttachedObject = DestroyGameObjByPointer;
}

void RemoveEmitterHooks() {
    g_pfnCreateAttachedEmitter = nullptr;
    g_pfnDestroyAttachedObject = nullptr;
}

void SetBlendModes(uint32_t source, uint32_t destination) {
    // Without a device there is nothing to set.
    if (!g_pDevice) return;
    g_pDevice->SetRenderState(gfx::RS::SrcBlend, source);
    g_pDevice->SetRenderState(gfx::RS::DestBlend, destination);
}
