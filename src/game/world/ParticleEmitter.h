// Particle emitters: scene objects (kind 6) that replay the key rows of a particle definition as
// camera-facing quads textured with frames of a sprite sheet (fountains, smoke, fire, falling leaves).
//
// An emitter's look comes from its parameter record (a ".t" file of the particles folder, or the record
// inside the scene's "00.Emitters.bin"), the particle definition named there and a sprite sheet. Particles
// are simulated on the processor into a system-memory copy and uploaded once per frame.
//
// Parameter record (".t", version 9, little-endian): int version; byte emission mode (0 cycles, 1 stream;
// other values keep the mode); birth rate, step rate, speed spread; byte size from keys; size factor,
// width base, height base; from version 4 width and height spread; scale x, y, z, uniform scale; from 5
// byte local space; from 8 byte follow camera; variant weights x3, cycle step; from 4 loop start step and
// cycle length; from 7 the spawn box; string definition name; rotation pitch, yaw, roll; spare vector B;
// three strings (dropped); int blend mode; from 6 int sprite sheet; frame mode, first and last frame;
// float frame rate; from 9 fade step and fade length.
//
// Emitter record (after the transform and size in "00.Emitters.bin"), version 6: int version; string
// parameter file; string emitter name; the parameter record; spare vector A; int particle count and that
// many 68-byte particles (before version 6 without their origin).
#pragma once

#include "engine/core/Math.h"
#include "engine/effects/SpriteSheets.h"
#include "game/world/GameObj.h"
#include "platform/Binary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CParticleDef;
class CRohozkaTrack;

inline constexpr int32_t kEmitterParamsVersion = 9;
inline constexpr int32_t kEmitterRecordVersion = 6;
inline constexpr int32_t kEmitterFileVersion = 2;
// A stream emitter never holds more particles than this.
inline constexpr int32_t kMaxStreamParticles = 650;
// The parameter file name that means the built-in defaults.
inline constexpr const wchar_t* kNewEmitterName = L"New Emitter";

// One live particle; stored field by field in the emitter record (68 bytes).
struct SEmitterParticle {
    int32_t variant = 0;
    float extraStepRate = 0;
    float width = 0, height = 0; // random half-size parts
    int32_t row = 0;             // definition row
    float keyTime = 0;
    float uMin = 0, uMax = 0, vMin = 0, vMax = 0;
    int32_t firstFrame = 0, lastFrame = 0, frame = 0;
    float frameTime = 0;
    SVec3 origin;

    void Write(plat::BinaryWriter& ar, bool withOrigin) const;
    void Read(plat::BinaryReader& ar, bool withOrigin);
};
inline constexpr size_t kEmitterParticleBytes = 68;

// The parameters a ".t" file holds (and the middle of the emitter record).
struct SEmitterParams {
    int32_t mode = 0; // 0 cycles, 1 stream
    float birthRate = 0.0f;
    float stepRate = 1.0f;
    float speedSpread = 0.0f;
    uint8_t sizeFromKeys = 1;
    float sizeFactor = 1.0f;
    float widthBase = 0.0f, heightBase = 0.0f;
    float widthSpread = 0.0f, heightSpread = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f, uniformScale = 1.0f;
    uint8_t localSpace = 1;
    uint8_t followCamera = 0;
    int32_t variantWeights[3] = {1, 0, 0};
    int32_t cycleStep = 0;
    int32_t loopStartStep = 0;
    int32_t cycleLength = 0;
    SVec3 spawnBox;
    std::wstring defName;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f; // radians
    SVec3 spareB;
    int32_t blendMode = 0;
    int32_t sheet = 0;
    int32_t frameMode = 0; // 0 one frame, 1 a random frame per particle, 2 animated
    int32_t firstFrame = 0, lastFrame = 0;
    float frameRate = 0.0f;
    int32_t fadeStep = 0, fadeLength = 0;

    void Write(plat::BinaryWriter& ar) const;
    // Fields missing from older versions take their defaults. Throws plat::ReadError on a short record.
    void Read(plat::BinaryReader& ar);
};

// Reads a ".t" file's bytes whole; throws plat::ReadError on a short record.
SEmitterParams ParseEmitterParams(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> EncodeEmitterParams(const SEmitterParams& params);

class CParticleEmitter : public CGameObj {
public:
    CParticleDef* def = nullptr; // not owned
    std::wstring emitterName;
    std::wstring paramFile;
    SEmitterParams params;
    SVec3 spareA;
    float birthAccumulator = 0.0f;
    int32_t capacity = 0;
    std::vector<SEmitterParticle> particles;
    int32_t vertexCount = 0;
    uint8_t oneShot = 0; // ends when a cycle ends instead of starting the next

    CParticleEmitter();
    ~CParticleEmitter() override;

    bool Update() override;
    HRESULT Render(int32_t pass) override;
    virtual HRESULT Create(const std::wstring& emitterFile, float x, float y, float z, float pitch, float yaw,
                           float roll, float objSize);

    // Names, defaults, position; the parameters of "..\data\particles\" + name + ".t" (or the built-in
    // "New Emitter" ones); with buffers also the particle definition and the buffers.
    bool Init(const std::wstring& emitterFile, float x, float y, float z, bool withBuffers);
    // Finds the definition, sizes the particle slots and makes the buffers; E_FAIL without a definition.
    HRESULT SetParticleDef(const std::wstring& defName);
    void ReleaseBuffers();
    bool HasBuffers() const { return vertexBuffer != nullptr && indexBuffer != nullptr; }

    // The emitter record; reading throws plat::ReadError on a short record (the emitter keeps what it read).
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar);
    // The parameter record; reading also turns the emitter by the stored rotation.
    void SerializeParams(plat::BinaryWriter& ar) const;
    void SerializeParams(plat::BinaryReader& ar);

    // Births: one = false starts a new cycle (every row reborn), one = true appends one stream particle.
    void Emit(bool one);

    const std::vector<SSpriteQuadVertex>& Vertices() const { return vertexCopy; }
    int32_t CycleStep() const { return params.cycleStep; }

private:
    friend void ReleaseEmitterBuffersForReset();
    friend void RestoreEmitterBuffersAfterReset();

    // The pixel rectangle of a sprite-sheet frame as texture coordinates; false when the sheet has none.
    bool FrameRect(int32_t frame, float rect[4]) const;
    // Its buffers were let go for a device reset and are made again after it.
    bool buffersAfterReset_ = false;

    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer;
    std::shared_ptr<plat::gfx::IndexBuffer> indexBuffer;
    std::vector<SSpriteQuadVertex> vertexCopy;
    float sharedRect[4] = {0, 0, 0, 0};
};

// A new emitter from the parameter file `name`, placed and turned, in the scene; none (logged) when it
// cannot be allocated.
CParticleEmitter* CreateEmitter(const std::wstring& name, float x, float y, float z, float pitch, float yaw,
                                float roll, float size, const std::wstring& sceneName);

// Starts the one-shot emitter an effect track names at a point and puts it into the current scene
// (nothing for a disabled track, start false or an empty name).
void CreateAttachedEmitter(CRohozkaTrack& track, const SVec3& position, bool start);
// Destroys a game object held by an effect track (the track holds it as a CGameObj pointer).
void DestroyGameObjByPointer(void* object);
// Start-up fills the effect templates' emitter hooks; shut-down empties them.
void InstallEmitterHooks();
void RemoveEmitterHooks();

// A device reset refuses to keep the default pool, where every emitter's buffers live: the buffers of
// every emitter alive, wherever it is held, are let go before it and made again after it.
void ReleaseEmitterBuffersForReset();
void RestoreEmitterBuffersAfterReset();
// Every emitter alive, wherever it is held (the list the two above walk), in no particular order.
const std::vector<CParticleEmitter*>& EveryLiveEmitter();

// Sets the device's source and destination blend factors.
void SetBlendModes(uint32_t source, uint32_t destination);
