// Leaf cards on trees: small camera-facing quads hung at points stored in a ".leaves" file beside a tree
// model. They swing on their own timers and are shaded darker the farther they sit from a reference
// point of the tree.
//
// ".leaves" layout (little-endian): int32 version; when the version is above 2 two zero-terminated
// strings (ignored); from version 2 on a zero-terminated texture name (read, not used); int32 leaf count;
// per leaf four floats: anchor x, y, z (model space) and a spare.
#pragma once

#include "engine/core/Math.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Material.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SLeafCard {
    float anchorX = 0, anchorY = 0, anchorZ = 0;
    float spare = 0;
    float shade = 0;          // 0..1 once created: the distance from the reference point, normalised
    float swaySpeed = 0;      // phase units per second
    float swayPhase = 0;      // 0..80
    float cameraDistance = 0; // not used
    std::array<SSpriteQuadVertex, 4> vertices{};
};

// A ".leaves" file as read.
struct SLeafFile {
    int32_t version = 0;
    std::string textureName; // "DefaultLeaves.tga" before version 2
    std::vector<std::array<float, 4>> leaves;
};
// Throws plat::ReadError on a short or impossible file.
SLeafFile ParseLeafFile(const std::vector<uint8_t>& bytes);
// The file's bytes in the layout of its version (empty strings where a version has unused ones).
std::vector<uint8_t> EncodeLeafFile(const SLeafFile& file);

class CMeshTreeLeaves {
public:
    // The point of the tree from which the shading is measured.
    static constexpr float kShadeRefX = 0.0f, kShadeRefY = 10.0f, kShadeRefZ = 5.0f;
    static constexpr float kPhaseCycle = 80.0f;

    CMeshTreeLeaves() = default;
    ~CMeshTreeLeaves() { Release(); }
    CMeshTreeLeaves(const CMeshTreeLeaves&) = delete;
    CMeshTreeLeaves& operator=(const CMeshTreeLeaves&) = delete;

    // Reads the file and makes the cards; false when the file cannot be read or is damaged (nothing is
    // kept then). Buffer failures are logged and leave the cards undrawn.
    bool Create(const std::wstring& path, float width, float height, const std::wstring& texture);
    // Every card gets a new random size between 0.8 and 1.2 times the base size.
    void SetLeafSize(float width, float height);
    void SetTexture(const std::wstring& texture);
    // Sways the cards and draws them with the tree standing at `position`.
    void Draw(const SVec3& position);
    void Release();

    bool IsCreated() const { return created; }
    int32_t LeafCount() const { return leafCount; }
    const std::vector<SLeafCard>& Leaves() const { return leaves; }
    std::vector<SLeafCard>& Leaves() { return leaves; }
    // The swing of a sway phase in degrees about z: -20 .. +20 and back over one cycle.
    static float SwingDegrees(float phase);

private:
    std::vector<SLeafCard> leaves;
    float baseWidth = 0.6f, baseHeight = 0.6f;
    std::shared_ptr<plat::gfx::IndexBuffer> indexBuffer;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer;
    std::vector<SSpriteQuadVertex> vertexCopy;
    CMaterial material;
    bool created = false;
    int32_t leafCount = 0;
};
