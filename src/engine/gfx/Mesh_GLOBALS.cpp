/*
 * Defines the shared skin, pose and influence buffers the header declares, and builds the tangent
 * vertex layout once on first request.
 */
#include "engine/gfx/Mesh_GLOBALS.h"

#include "platform/mesh/Mesh.h"

SMatrix g_SkinMatrices[kPoseMatrixCount];
SMatrix g_PoseMatrices[kPoseMatrixCount];
uint32_t g_InfluenceVertices[kMaxInfluences];
float g_InfluenceWeights[kMaxInfluences];

const std::vector<plat::gfx::VertexElement>& TangentVertexDeclaration() {
    static const std::vector<plat::gfx::VertexElement> decl = plat::mesh::TangentDeclaration();
    return decl;
}
