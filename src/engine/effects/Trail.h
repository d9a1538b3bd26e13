// Weapon trails: the ribbon of textured triangles a swung blade leaves behind.
//
// A trail is sampled from the blade's world matrix: every 0.005 s of game time one pair of points (the
// inner and the outer offset along the blade's x axis), interpolated between last frame's matrix and this
// one. Points age with the frame time; every frame each trail builds its triangles into the one shared
// batch, g_TrailBatch, which the scene pass uploads and draws in a single call. Texture coordinates come
// from a frame of sprite sheet 0: the oldest pair at the frame's left edge, the newest near its middle.
#pragma once

#include "engine/core/Math.h"
#include "engine/gfx/Material.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct STrailPoint {
    float x = 0, y = 0, z = 0;
    float life = 0; // seconds left; only the first point of a pair is aged
};

class CTrail {
public:
    // Points held after any addition at most (the oldest pair goes when a pair would make 290).
    static constexpr size_t kMaxPoints = 288;
    static constexpr float kSampleStep = 0.005f;

    SMatrix previous;                // last frame's matrix (zero until the first sample)
    std::vector<STrailPoint> points; // pairs: inner, outer
    // The sprite frame the holder last asked for (its trail setting).
    int32_t setting = 0;

    // This frame's samples from `matrix`: pairs at (inner, 0, 0) and (outer, 0, 0), living `life` s plus
    // their place in the frame. Nothing while the frame time is 0.
    void AddSamples(const SMatrix& matrix, float inner, float outer, float life);
    void AddPair(const SVec3& inner, const SVec3& outer, float life);
    // Ages the points by the frame time, drops expired pairs and appends the ribbon to g_TrailBatch with
    // the texture coordinates of frame `frame` of sprite sheet 0.
    void Build(int32_t frame);
    // The trail vanishes at once.
    void Clear() { points.clear(); }
};

struct STrailVertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};
static_assert(sizeof(STrailVertex) == 20);

class CTrailBatch {
public:
    static constexpr int32_t kMaxVertices = 1800;
    // The trails stop adding triangles at this count.
    static constexpr int32_t kBuildLimit = 1788;
    static constexpr uint32_t kFvf = plat::gfx::fvf::XYZ | plat::gfx::fvf::Tex(1);

    CMaterial material;
    std::shared_ptr<plat::gfx::VertexBuffer> buffer;
    int32_t count = 0;
    // kMaxVertices from the first trail on (empty until then, so that the program does not fill it at
    // load); only the part below count is read.
    std::vector<STrailVertex> vertices;

    // Makes the vertex buffer (after releasing it) and sets the material; the failure is logged and
    // returned. Start-up and after a device reset.
    HRESULT CreateBuffer();
    // Before a device reset: the buffer goes and the batch is emptied.
    void Release();
    // Start of every frame.
    void Reset() { count = 0; }
    // Copies the batch into the buffer (discarding lock).
    void Upload();
    // One triangle list of the batch; nothing with fewer than 7 vertices.
    void Draw();
};

extern CTrailBatch g_TrailBatch;
