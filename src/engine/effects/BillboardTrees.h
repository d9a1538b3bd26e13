// The camera-facing tree cards of one terrain sector.
//
// Distant trees are flat cards turning about the vertical axis to face the camera: every tree of a sector
// in one vertex buffer and one draw call. The sector adds its trees when it is set up and makes the
// buffers; every frame the cards are rebuilt (tinted with the scene light) and drawn. The picture
// "Strom1 OP.tga" holds two trees side by side: picture 0 is the left half, any other the right half.
#pragma once

#include "engine/core/Math.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Material.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBillboardTrees {
public:
    static constexpr size_t kMaxTrees = 8000;
    static constexpr const wchar_t* kTexture = L"Strom1 OP.tga";

    struct STree {
        SVec3 position;      // the foot of the tree
        float value = 0.0f;  // the tree's height
        int32_t picture = 0; // 0 the left half of the picture, other values the right half
    };

    CBillboardTrees() = default;
    ~CBillboardTrees() { Release(); }
    CBillboardTrees(const CBillboardTrees&) = delete;
    CBillboardTrees& operator=(const CBillboardTrees&) = delete;

    // Ignored when 8000 trees are held.
    void Add(const SVec3& position, float value, int32_t picture) {
        if (trees.size() < kMaxTrees) trees.push_back({position, value, picture});
    }
    // Makes the buffers for the trees held (nothing without trees); a failure is logged and returned.
    HRESULT CreateBuffers();
    // Frees the buffers, the vertex copy and the picture, and empties the tree list (the sector adds its
    // trees again when it rebuilds the batch).
    void Release();
    // Rebuilds the cards facing a camera with this yaw (radians), tinted with the scene light.
    void Update(float cameraYaw);
    // One indexed draw of the cards; in the water's reflection pass `reflection` is the world matrix.
    void Draw(const SMatrix& reflection);

    const std::vector<STree>& Trees() const { return trees; }
    bool BuffersBuilt() const { return vertexBuffer != nullptr && indexBuffer != nullptr; }
    int32_t TreeCount() const { return treeCount; }
    int32_t VertexCount() const { return vertexCount; }
    const std::vector<SSpriteQuadVertex>& Vertices() const { return vertexCopy; }

    // The scene light's colour as the cards' ARGB tint.
    static uint32_t TintFromLight(float r, float g, float b, float a);

private:
    std::vector<STree> trees;
    CMaterial material;
    std::shared_ptr<plat::gfx::VertexBuffer> vertexBuffer;
    std::shared_ptr<plat::gfx::IndexBuffer> indexBuffer;
    std::vector<SSpriteQuadVertex> vertexCopy;
    int32_t vertexCount = 0;
    int32_t treeCount = 0;
};
