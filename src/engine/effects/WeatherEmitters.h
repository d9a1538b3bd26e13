// Falling weather (rain, snow, petals): two particle emitters that live around the camera.
//
// CSnow draws single camera-facing quads; CSnowLayer draws pairs of crossed quads that keep the direction
// they fall in (streaks). Each keeps its particles in a box above and around the camera, moves them every
// frame, puts those that fell more than 10 units below the eye back at the top of the box, and draws the
// batch nine times with small offsets so a few hundred particles fill nine times the volume. Their
// settings are the scene weather's; their pictures are frames of sprite sheet 0.
#pragma once

#include "engine/core/Math.h"
#include "engine/effects/SpriteSheets.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct SWeatherEmitterSettings {
    bool enabled = false;
    int32_t count = 600;
    float boxHeight = 20.0f, boxHalfWidth = 20.0f;
    float speedMin = 2.0f, speedMax = 3.0f;
    float tiltMin = -20.0f, tiltMax = 20.0f; // degrees
    float sizeMin = 0.2f, sizeMax = 0.2f;    // CSnowLayer: half width, half height
    int32_t frame = 0;                       // of sprite sheet 0
    int32_t blendMode = 2;                   // 0..9 as the effect table's alpha mixing types
    // CSnow only: a drift added to x and z (half of it per second), and the share of the particles that
    // move and show (0..1).
    float wind = 0.0f;
    float density = 1.0f;
};

// Particles falling this far below the eye start again at the top of the box.
inline constexpr float kWeatherFallBelowEye = 10.0f;
// The nine places each batch is drawn at.
extern const std::array<SVec3, 9> kWeatherDrawOffsets;

class CSnow {
public:
    struct SParticle {
        SVec3 position, velocity;
        float halfWidth = 0, halfHeight = 0;
    };

    SWeatherEmitterSettings settings;

    // Makes the buffers and places every particle around `centre`; nothing (0) when disabled or without
    // particles. A failure is logged and returned.
    HRESULT Create(const SVec3& centre);
    void Release();
    void Respawn(SParticle& p, const SVec3& centre) const;
    // Moves the particles, respawns the fallen ones around the eye and refills the vertex buffer.
    void Update(const SVec3& eye);
    void Draw();

    int32_t Count() const { return count; }
    // The particles that move and show: count x density.
    int32_t ActiveCount() const;
    bool Created() const { return vertexBuffer != nullptr; }
    const std::vector<SParticle>& Particles() const { return particles; }
    std::vector<SParticle>& Particles() { return particles; }
    const std::vector<SSpriteQuadVertex>& Vertices() const { return vertexCopy; }

private:
    std::vector<SParticle> particles;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer;
    std::shared_ptr<plat::gfx::IndexBuffer> indexBuffer;
    std::vector<SSpriteQuadVertex> vertexCopy;
    int32_t count = 0;
    float boxHeight = 0, boxHalfWidth = 0;
};

class CSnowLayer {
public:
    struct SParticle {
        std::array<SVec3, 8> corners; // two crossed quads
        SVec3 velocity;
    };

    SWeatherEmitterSettings settings;

    // Nothing (0) when disabled; the count is not tested, so no particles make the buffer creation fail
    // (logged and returned).
    HRESULT Create(const SVec3& centre);
    void Release();
    void Respawn(SParticle& p, const SVec3& centre) const;
    void Update(const SVec3& eye);
    void Draw();

    int32_t QuadCount() const { return quadCount; }
    bool Created() const { return vertexBuffer != nullptr; }
    const std::vector<SParticle>& Particles() const { return particles; }
    std::vector<SParticle>& Particles() { return particles; }
    const std::vector<SSpriteQuadVertex>& Vertices() const { return vertexCopy; }

private:
    std::vector<SParticle> particles;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer;
    std::shared_ptr<plat::gfx::IndexBuffer> indexBuffer;
    std::vector<SSpriteQuadVertex> vertexCopy;
    int32_t quadCount = 0;
    float boxHeight = 0, boxHalfWidth = 0;
};

extern CSnow g_Snow;
extern CSnowLayer g_SnowLayer;
