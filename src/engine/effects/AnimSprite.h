// The sprite-particle system: every small camera-facing textured quad of the effects (burst particles,
// flipbooks left by trails, the per-frame quads that effect nodes put on mesh vertices) and two plain line
// lists, coloured 3D lines and coloured screen lines (the world map draws its paths with the latter).
//
// Quads go into two batches of at most 11990 vertices that are rebuilt every frame and copied into two
// dynamic vertex buffers sharing one static index buffer (0, 1, 2, 2, 1, 3 per quad): batch A is drawn
// without depth testing, batch B with it. A full batch or line list drops what does not fit.
//
// Once a world frame: Update (advance particles and flipbooks, build the batches) during the world update,
// Draw inside the scene pass; the world frame sets both batch counts back to 0 at its end.
#pragma once

#include "engine/core/Math.h"
#include "platform/gfx/Device.h"

#include <cstdint>
#include <memory>
#include <vector>

// Position, ARGB colour, one texture-coordinate pair: 24 bytes.
struct SQuadVertex {
    float x = 0, y = 0, z = 0;
    uint32_t color = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(SQuadVertex) == 24);

// Pre-transformed position (pixels, z = rhw = 1) and colour: 20 bytes.
struct SScreenLineVertex {
    float x = 0, y = 0, z = 1.0f, rhw = 1.0f;
    uint32_t color = 0;
};
static_assert(sizeof(SScreenLineVertex) == 20);

struct SSpriteParticle {
    SVec3 position;
    float halfWidth = 0, halfHeight = 0;
    SVec3 velocity;                     // per second
    float pitch = 0, yaw = 0, roll = 0; // degrees
    float delay = 0;                    // seconds before it starts
    int16_t frame = 0;
    uint8_t sheet = 0;
    uint8_t spareByte = 0;
    float travel = 0; // distance it may still travel
    float spareFloat = 0;
    bool cameraFacing = false;
    uint8_t alpha = 255;
    bool depthTested = false; // batch B when set, else batch A
    float age = 0;
    float acceleration = 0;

    // Advances by dt; true when it is finished.
    bool Update(float dt);
    // The quad's four vertices (the particle must have started).
    void BuildQuad(SQuadVertex out[4], const SMatrix& billboard) const;
};

struct SSpriteFlipbook {
    SVec3 position;
    float halfSize = 0;
    float sizeRate = 0; // per second
    uint8_t sheet = 0;
    int16_t firstFrame = 0;
    int16_t endFrame = 0; // exclusive
    int16_t frame = 0;
    float frameTimer = 0;
    float frameDuration = 0;
    uint8_t loopsLeft = 0; // 0 counts down from 256
    uint8_t spareByte = 0;
    uint8_t alpha = 255;

    bool Update(float dt);
    void BuildQuad(SQuadVertex out[4], const SMatrix& billboard) const;
};

class CAnimSprite {
public:
    static constexpr int32_t kMaxFlipbooks = 1500;
    static constexpr int32_t kBatchVertices = 12000;
    static constexpr int32_t kBatchLimit = 11990; // a batch accepts 4 more while its count is below
    static constexpr int32_t kQuadIndices = 3000 * 6;

    std::vector<std::unique_ptr<SSpriteFlipbook>> flipbooks;
    std::vector<std::unique_ptr<SSpriteParticle>> particles;
    std::shared_ptr<plat::gfx::IndexBuffer> indexBuffer;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBufferA, vertexBufferB;
    int32_t countA = 0, countB = 0;
    // The batches and line lists hold kBatchVertices each from their first use on (empty until then, so
    // that the program does not fill them at load); only the part below their counts is read.
    std::vector<SQuadVertex> verticesA, verticesB;
    std::vector<SQuadVertex> lines3D; // two a line; only position and colour are read
    int32_t lineCount3D = 0;
    std::vector<SScreenLineVertex> screenLines;
    int32_t screenLineCount = 0;

    template <class Vertex> static void Ready(std::vector<Vertex>& list) {
        if (list.empty()) list.resize(kBatchVertices);
    }

    // Releases everything, then makes the index buffer and both vertex buffers. Failures are logged and
    // returned.
    HRESULT CreateBuffers();
    // Releases the buffers and clears every particle, flipbook and count.
    void ReleaseBuffers();
    void Clear();

    void Update();
    void Draw();

    // One camera-facing quad into batch B (depth tested) or A; dropped when the batch is full.
    void AddQuad(const SVec3& position, int32_t sheet, int32_t frame, float halfSize, int32_t spare,
                 uint32_t color, bool depthTested);
    // Appends a flipbook unless 1500 live; true when it was taken.
    bool AddFlipbook(std::unique_ptr<SSpriteFlipbook> flipbook);
    void AddParticle(std::unique_ptr<SSpriteParticle> particle);

    void AddLine3D(const SVec3& from, const SVec3& to, uint32_t color);
    // From and to in back-buffer pixels. A full list is drawn and emptied first when `flush` is set,
    // otherwise the line is dropped.
    void AddScreenLine(const SVec2& from, const SVec2& to, uint32_t color, bool flush);
    void FlushScreenLines();
    void DrawLines3D();

    // The world frame's end: both batch counts back to 0.
    void ResetBatches() {
        countA = 0;
        countB = 0;
    }
};

extern CAnimSprite g_AnimSprite;
