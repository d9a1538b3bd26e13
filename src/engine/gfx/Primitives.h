// Immediate drawing outside the mesh and effect pipeline: filled rectangles in the virtual 1024 x 768
// screen, coloured triangles and lines in the world (debug overlays), a plane, and a few mesh queries.
// Every call draws at once; nothing is batched. 2D positions become back-buffer pixels by
// x / 1024 x width and y / 768 x height, without rounding.
#pragma once

#include "engine/core/Math.h"
#include "platform/Result.h"
#include "platform/gfx/Device.h"
#include "platform/mesh/Mesh.h"

#include <cstdint>
#include <memory>

// Maps clip-space x, y in [-1, 1] to texture u, v in [0, 1] (v down); mesh drawing multiplies it onto
// world x view x projection for projected texture coordinates.
extern SMatrix g_ClipToTexture;
// Sets the texture point that the centre of clip space maps to, in u and v alike (the matrix's
// translation); InitMeshGlobals sets 0.5, the middle of the texture. The scale stays as it is.
void SetClipToTextureOffset(float offset);
// The four screen vertices of DrawQuad2D, made on its first call and kept (a managed buffer).
extern std::shared_ptr<plat::gfx::VertexBuffer> g_Quad2DVertexBuffer;

inline constexpr uint32_t kMaxLinePoints = 10000;

void InitMeshGlobals();

// Fills the rectangle (virtual screen); depth testing is off for the draw and on afterwards.
HRESULT DrawQuad2D(float left, float top, float right, float bottom, uint32_t color);
// One line in back-buffer pixels.
void DrawLine2D(float x0, float y0, float x1, float y1, uint32_t color);
void DrawTriangle3D(const SVec3& a, const SVec3& b, const SVec3& c, uint32_t color);
void DrawLine3D(const SVec3& a, const SVec3& b, uint32_t color);
// count / 2 separate lines; at most kMaxLinePoints points.
void DrawLines3D(const SVec3* points, uint32_t count, uint32_t color);
// A connected strip through the points; at most kMaxLinePoints - 1 points.
void DrawLineStrip3D(const SVec3* points, uint32_t count, uint32_t color);
void DrawBox3D(const SVec3& minimum, const SVec3& maximum, uint32_t color);
// The plane as two white triangles over x and z from -1000 to 1000.
void DrawPlane(const SVec3& point, const SVec3& normal);
void DrawPlaneFromEquation(float nx, float ny, float nz, float d);

// The mesh cache and model drawing install these; without them the mesh drawers below draw nothing.
// The shared primitive mesh of a kind (kSharedSphere, kSharedCylinder), or null while it is not loaded.
inline constexpr int kSharedSphere = 0, kSharedCylinder = 1;
extern plat::mesh::Mesh* (*g_pfnSharedPrimitiveMesh)(int kind);
// True when the mesh cache holds a loaded model at the index.
extern bool (*g_pfnIsMeshLoaded)(int32_t index);
// Draws the cached model at the index with the current transforms in one of the model's draw passes (0
// opaque, 1 blended, 3 the overlay with the set glow parameters).
extern void (*g_pfnDrawCachedMesh)(int32_t index, int32_t pass);

// The shared sphere scaled by `size` at the centre, drawn with the effect (debug markers).
void DrawMarkerMesh(float x, float y, float z, float size, int32_t effect);
// The shared cylinder standing upright on the base point.
void DrawMarkerMeshRotated(float x, float y, float z, float radius, float height);
// A cached model drawn as a small 3D figure at a point of the 2D layout (item icons, menus); x, y virtual.
void DrawMeshAtScreenPoint(int32_t meshIndex, float x, float y, float depth, float scale, float rotX,
                           float rotY, float rotZ, float lift, bool blend, bool nearPlane);
// The same placement drawn in any pass of the model; pass 1 blends as the blend flag above does.
void DrawMeshAtScreenPointPass(int32_t meshIndex, float x, float y, float depth, float scale, float rotX,
                               float rotY, float rotZ, float lift, int32_t pass, bool nearPlane);

// One triangle of a mesh (three indices from `startIndex`) in the mesh's own vertex layout.
void DrawMeshTriangle(const plat::mesh::Mesh& mesh, uint32_t startIndex);
// Axis-aligned bounds of the vertex positions, transformed by `matrix` first when one is given.
HRESULT GetMeshBoundingBox(const plat::mesh::Mesh& mesh, SVec3& minimum, SVec3& maximum,
                           const SMatrix* matrix = nullptr);
HRESULT GetMeshCenter(const plat::mesh::Mesh& mesh, SVec3& centre);
HRESULT GetFacePositions(const plat::mesh::Mesh& mesh, uint32_t face, SVec3 out[3]);
HRESULT GetFaceTexCoords(const plat::mesh::Mesh& mesh, uint32_t face, uint32_t texCoordSet, SVec2 out[3]);
// point + normalised direction x distance.
HRESULT PointAlong(const SVec3& point, const SVec3& direction, float distance, SVec3& out);
