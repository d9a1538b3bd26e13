// Shared working state of model posing and loading. Posing is not reentrant: one model is posed and its
// vertices updated before the next is posed.
#pragma once

#include "engine/core/Math.h"
#include "platform/gfx/Device.h"

#include <cstdint>
#include <vector>

inline constexpr int32_t kPoseMatrixCount = 500;
inline constexpr int32_t kMaxInfluences = 30000;

// Per-bone transforms handed to the skin (also scratch while blending), and the per-bone pose that
// CMesh::GetBoneMatrix reads.
extern SMatrix g_SkinMatrices[kPoseMatrixCount];
extern SMatrix g_PoseMatrices[kPoseMatrixCount];
// Read buffers for one bone's influences while loading.
extern uint32_t g_InfluenceVertices[kMaxInfluences];
extern float g_InfluenceWeights[kMaxInfluences];

// The 64-byte tangent layout of water models.
const std::vector<plat::gfx::VertexElement>& TangentVertexDeclaration();
