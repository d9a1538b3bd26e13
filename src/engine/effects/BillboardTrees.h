// The camera-facing tree cards of one terrain sector.
//
// Least form until the visual-effects subsystem exists: it keeps the list of trees (at most 8000) that the
// sector gives it; building and drawing the cards come with that subsystem.
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <vector>

class CBillboardTrees {
public:
    static constexpr size_t kMaxTrees = 8000;

    struct STree {
        SVec3 position;
        float value = 0.0f;
        int32_t picture = 0; // 1 the right half of the billboard picture, 0 the left half
    };

    // Empties the tree list (and would release the buffers).
    void Release() {
        trees.clear();
        buffersBuilt = false;
    }
    // Ignored when 8000 trees are held.
    void Add(const SVec3& position, float value, int32_t picture) {
        if (trees.size() < kMaxTrees) trees.push_back({position, value, picture});
    }
    void CreateBuffers() { buffersBuilt = !trees.empty(); }

    const std::vector<STree>& Trees() const { return trees; }
    bool BuffersBuilt() const { return buffersBuilt; }

private:
    std::vector<STree> trees;
    bool buffersBuilt = false;
};
