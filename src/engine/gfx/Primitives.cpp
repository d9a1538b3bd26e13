/*
 * Draws immediately, outside the mesh and effect pipeline: screen rectangles and lines,
 * world-space triangles, lines, boxes and planes, marker meshes, and cached models placed at
 * points of the 2D layout. It also answers geometry queries on meshes. All world drawers go
 * through DrawWorld. DrawWorld sets the world transform to identity, both in g_matWorld and in
 * vertex constants c0..c3, then draws from user memory. The marker and screen-point drawers save
 * the transforms they replace and restore them afterwards. They draw nothing until the mesh cache
 * installs the function pointers. The queries check face, index and vertex ranges and return
 * E_FAIL when data falls outside them.
 */
#include "engine/gfx/Primitives.h"

#include "engine/core/Collision.h"
#include "engine/core/Html.h"
#include "engine/gfx/DrawMaterial.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Renderer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace plat::gfx;

SMatrix g_ClipToTexture;
std::shared_ptr<VertexBuffer> g_Quad2DVertexBuffer;
plat::mesh::Mesh* (*g_pfnSharedPrimitiveMesh)(int kind) = nullptr;
bool (*g_pfnIsMeshLoaded)(int32_t index) = nullptr;
void (*g_pfnDrawCachedMesh)(int32_t index, int32_t pass) = nullptr;

namespace {

// Screen vertices carry rhw and are already transformed, so the device skips world, view and
// projection for them. World vertices go through those transforms.
constexpr uint32_t kFvfScreen = fvf::XYZRHW | fvf::Diffuse; // 0x44
constexpr uint32_t kFvfWorld = fvf::XYZ | fvf::Diffuse;     // 0x42
// Effect indices: 1 and 47 are the positions of "LoadDiffuse" and "LoadGui" in g_EffectNames.
constexpr int kEffectDiffuse = 1, kEffectGui = 47;

struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
};
struct SWorldVertex {
    float x, y, z;
    uint32_t color;
};
// These sizes are the strides passed to the draws, and they must match the FVF layouts: four or
// three floats plus a 32-bit colour.
static_assert(sizeof(SScreenVertex) == 20 && sizeof(SWorldVertex) == 16);

// Example: x 512 on a 1920-pixel-wide back buffer gives 960.
float ToPixelX(float x) {
    return x / 1024.0f * static_cast<float>(g_ScreenWidth);
}
float ToPixelY(float y) {
    return y / 768.0f * static_cast<float>(g_ScreenHeight);
}

// World := identity on the device and in g_matWorld; c0..c3 := transpose(world x view x projection).
void IdentityWorld() {
    g_matWorld = MatrixIdentity();
    g_pDevice->SetTransform(TransformState::World, ToDeviceMatrix(g_matWorld));
    const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
}

// Built on first use and shared by every world drawer.
CDrawMaterial& WorldLineMaterial() {
    static CDrawMaterial material(kEffectDiffuse, kFvfWorld, false, true);
    return material;
}

// The common preamble of the world-space drawers, then one user-memory draw.
void DrawWorld(PrimitiveType type, uint32_t primitives, const std::vector<SWorldVertex>& v) {
    // Zero primitives draws nothing and leaves all state untouched, for example DrawLines3D with
    // one point.
    if (!g_pDevice || primitives == 0) return;
    IdentityWorld();
    g_ManagedResources.SetFvf(kFvfWorld);
    // -1 selects no shader, as ApplyEffect does for effects without one, so the vertices are drawn
    // with the FVF set above.
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedResources.SetVertexShader(-1);
    WorldLineMaterial().Apply();
    g_pDevice->DrawPrimitiveUP(type, primitives, v.data(), sizeof(SWorldVertex));
}

SWorldVertex W(const SVec3& p, uint32_t color) {
    return {p.x, p.y, p.z, color};
}

} // namespace

void InitMeshGlobals() {
    // Row-vector layout: x is scaled by 0.5, y by -0.5, and 0.5 is added to both in the fourth
    // row. Clip (-1, 1) lands on texture (0, 0), and clip (1, -1) on (1, 1).
    g_ClipToTexture = SMatrix(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
}

// Writes only the translation row. Passing 0.5 restores the value InitMeshGlobals set.
void SetClipToTextureOffset(float offset) {
    g_ClipToTexture.m[3][0] = offset;
    g_ClipToTexture.m[3][1] = offset;
}

HRESULT DrawQuad2D(float left, float top, float right, float bottom, uint32_t color) {
    if (!g_pDevice) return E_FAIL;
    const float l = ToPixelX(left), t = ToPixelY(top), r = ToPixelX(right), b = ToPixelY(bottom);
    static CDrawMaterial material(kEffectDiffuse, kFvfScreen, true, true);
    // The buffer is created once. On failure the pointer is cleared, so the next call tries again.
    if (!g_Quad2DVertexBuffer) {
        const HRESULT hr = g_pDevice->CreateVertexBuffer(4 * sizeof(SScreenVertex), usage::WriteOnly,
                                                         kFvfScreen, Pool::Managed, g_Quad2DVertexBuffer);
        if (Failed(hr)) {
            g_Quad2DVertexBuffer.reset();
            LOG_ERROR(L"cannon create 2d font texture vertex buffer!", hr);
            return hr;
        }
    }
    IdentityWorld();
    void* p = nullptr;
    // If the lock fails, the write is skipped and the draw below uses whatever the buffer already
    // holds.
    if (Succeeded(g_Quad2DVertexBuffer->Lock(0, 0, &p, 0)) && p) {
        const SScreenVertex v[4] = {
            {l, t, 0, 0, color}, {r, t, 0, 0, color}, {l, b, 0, 0, color}, {r, b, 0, 0, color}};
        std::memcpy(p, v, sizeof v);
        g_Quad2DVertexBuffer->Unlock();
    }
    material.Apply();
    // Depth testing is turned off only around the draw and back on afterwards, so the quad lies
    // over everything drawn before it.
    g_pDevice->SetRenderState(RS::ZEnable, 0);
    g_ManagedResources.SetFvf(kFvfScreen);
    g_pDevice->SetStreamSource(0, g_Quad2DVertexBuffer, 0, sizeof(SScreenVertex));
    g_pDevice->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    return S_OK;
}

// Takes back-buffer pixels directly, without the virtual-screen scaling of DrawQuad2D. The world
// transform is not reset, because pre-transformed vertices do not use it.
void DrawLine2D(float x0, float y0, float x1, float y1, uint32_t color) {
    if (!g_pDevice) return;
    static CDrawMaterial material(kEffectDiffuse, kFvfScreen, true, true);
    g_pDevice->SetRenderState(RS::ZEnable, 0);
    material.Apply();
    const SScreenVertex v[2] = {{x0, y0, 1.0f, 0, color}, {x1, y1, 1.0f, 0, color}};
    g_ManagedResources.SetFvf(kFvfScreen);
    g_pDevice->DrawPrimitiveUP(PrimitiveType::LineList, 1, v, sizeof(SScreenVertex));
    g_pDevice->SetRenderState(RS::ZEnable, 1);
}

void DrawTriangle3D(const SVec3& a, const SVec3& b, const SVec3& c, uint32_t color) {
    DrawWorld(PrimitiveType::TriangleList, 1, {W(a, color), W(b, color), W(c, color)});
}

void DrawLine3D(const SVec3& a, const SVec3& b, uint32_t color) {
    DrawWorld(PrimitiveType::LineList, 1, {W(a, color), W(b, color)});
}

// An odd count drops the last point: 5 points make 2 lines. kMaxLinePoints caps the temporary
// vertex copy.
void DrawLines3D(const SVec3* points, uint32_t count, uint32_t color) {
    if (!points || count > kMaxLinePoints) return;
    std::vector<SWorldVertex> v;
    v.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        v.push_back(W(points[i], color));
    DrawWorld(PrimitiveType::LineList, count / 2, v);
}

void DrawLineStrip3D(const SVec3* points, uint32_t count, uint32_t color) {
    if (!points || count == 0 || count > kMaxLinePoints - 1) return;
    std::vector<SWorldVertex> v;
    v.reserve(count + 1);
    for (uint32_t i = 0; i < count; ++i)
        v.push_back(W(points[i], color));
    v.push_back(v.back()); // the last segment has zero length, as the strip always had one point more
    // A strip of count primitives reads count + 1 vertices, and the duplicate supplies the last
    // one. Three points give segments p0-p1, p1-p2 and p2-p2.
    DrawWorld(PrimitiveType::LineStrip, count, v);
}

void DrawBox3D(const SVec3& lo, const SVec3& hi, uint32_t color) {
    // Corners 0 to 3 form the lo.y face and corners 4 to 7 the hi.y face. The 12 edges become 24
    // points, drawn as separate lines.
    const SVec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                        {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    SVec3 points[24];
    for (int e = 0; e < 12; ++e) {
        points[2 * e] = c[edges[e][0]];
        points[2 * e + 1] = c[edges[e][1]];
    }
    DrawLines3D(points, 24, color);
}

void DrawPlane(const SVec3& point, const SVec3& normal) {
    if (!g_pDevice) return;
    const SPlane plane = PlaneFromPointNormal(point, normal);
    // A vertical plane has no height over x and z to draw.
    if (std::fabs(plane.b) < 1e-12f) return;
    static CDrawMaterial material(kEffectGui, kFvfWorld, false, true);
    material.Apply();
    // Solves a x + b y + c z + d = 0 for y. For the plane (0, 1, 0, -5), every corner gets y = 5.
    auto at = [&](float x, float z) { return SVec3{x, -(plane.a * x + plane.c * z + plane.d) / plane.b, z}; };
    // The corners are (-,-), (+,-), (-,+) and (+,+) in x and z. The triangles p0 p1 p2 and p2 p1
    // p3 cover the square between them.
    const SVec3 p0 = at(-1000, -1000), p1 = at(1000, -1000), p2 = at(-1000, 1000), p3 = at(1000, 1000);
    DrawTriangle3D(p0, p1, p2, 0xFFFFFFFFu);
    DrawTriangle3D(p2, p1, p3, 0xFFFFFFFFu);
}

void DrawPlaneFromEquation(float nx, float ny, float nz, float d) {
    const float length = Length(SVec3{nx, ny, nz});
    // A zero or NaN normal length fails this test and draws nothing.
    if (!(length > 0.0f)) return;
    // The distance is scaled with the normal so that the point found lies on the plane given.
    const SVec3 n{nx / length, ny / length, nz / length};
    d /= length;
    SVec3 point{1, 1, 1};
    // Two coordinates stay at 1, and the equation is solved for the axis DominantAxis picks.
    // Example: (0, 2, 0, -4) normalises to n = (0, 1, 0) with d = -2, and the axis is y. Then y =
    // (0 - 0 + 2) / 1 = 2, which lies on 2y - 4 = 0.
    switch (DominantAxis(n.x, n.y, n.z, true)) {
    case 0:
        point.x = (-n.y - n.z - d) / n.x;
        break;
    case 1:
        point.y = (-n.x - n.z - d) / n.y;
        break;
    default:
        point.z = (-n.x - n.y - d) / n.z;
        break;
    }
    DrawPlane(point, n);
}

// ---- models ----------------------------------------------------------------------------------------

namespace {

void SetWorld(const SMatrix& world) {
    g_matWorld = world;
    g_pDevice->SetTransform(TransformState::World, ToDeviceMatrix(g_matWorld));
    const SMatrix wvp = MatrixTranspose(g_matWorld * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);
}

const std::array<int32_t, 10> kNoTextures{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

} // namespace

void DrawMarkerMesh(float x, float y, float z, float size, int32_t effect) {
    plat::mesh::Mesh* sphere = g_pfnSharedPrimitiveMesh ? g_pfnSharedPrimitiveMesh(kSharedSphere) : nullptr;
    if (!g_pDevice || !sphere || effect < 0 || effect >= kEffectCount) return;
    // The caller's world matrix is restored after the draw. The depth-write and cull states set
    // here are not restored.
    const SMatrix saved = g_matWorld;
    SetWorld(MatrixScaling(size, size, size) * MatrixTranslation(x, y, z));
    ApplyEffect(g_Effects[effect], fvf::XYZ, kNoTextures);
    g_ManagedResources.SetFvf(fvf::XYZ);
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    g_pDevice->SetRenderState(RS::ZWriteEnable, 0);
    g_pDevice->SetRenderState(RS::CullMode, cull::None);
    sphere->DrawSubset(0);
    SetWorld(saved);
}

void DrawMarkerMeshRotated(float x, float y, float z, float radius, float height) {
    plat::mesh::Mesh* cylinder =
        g_pfnSharedPrimitiveMesh ? g_pfnSharedPrimitiveMesh(kSharedCylinder) : nullptr;
    if (!g_pDevice || !cylinder) return;
    const SMatrix saved = g_matWorld;
    // A cylinder modelled along z becomes a pillar from the base point upwards.
    SetWorld(MatrixScaling(radius, radius, height) * MatrixRotationX(-3.14159265f / 2.0f) *
             MatrixTranslation(0.0f, height / 2.0f, 0.0f) * MatrixTranslation(x, y, z));
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    g_pDevice->SetRenderState(RS::ZWriteEnable, 1);
    g_pDevice->SetRenderState(RS::CullMode, cull::None);
    // ApplyEffect runs after the render states here, so an effect with its own cullMode replaces
    // cull::None. DrawMarkerMesh applies its effect before its states.
    ApplyEffect(g_Effects[47], cylinder->Fvf(), kNoTextures);
    cylinder->DrawSubset(0);
    SetWorld(saved);
}

void DrawMeshAtScreenPoint(int32_t meshIndex, float x, float y, float depth, float scale, float rotX,
                           float rotY, float rotZ, float lift, bool blend, bool nearPlane) {
    // The flag maps to pass 1 when set and pass 0 otherwise.
    DrawMeshAtScreenPointPass(meshIndex, x, y, depth, scale, rotX, rotY, rotZ, lift, blend ? 1 : 0,
                              nearPlane);
}

void DrawMeshAtScreenPointPass(int32_t meshIndex, float x, float y, float depth, float scale, float rotX,
                               float rotY, float rotZ, float lift, int32_t pass, bool nearPlane) {
    const bool blend = pass == 1;
    // A meshIndex of -1 means no model. The cache must also report the index loaded.
    if (!g_pDevice || meshIndex == -1 || !g_pfnIsMeshLoaded || !g_pfnIsMeshLoaded(meshIndex)) return;
    const SMatrix savedView = g_matView, savedProj = g_matProj;
    Viewport vp;
    g_pDevice->GetViewport(vp);
    // A zero-height viewport falls back to aspect 1 instead of dividing by zero.
    const float aspect = vp.height ? static_cast<float>(vp.width) / static_cast<float>(vp.height) : 1.0f;
    if (nearPlane) scale *= 0.55f;
    // The narrow field of view is pi / 32. With nearPlane, the near distance halves to 0.005 and
    // the model shrinks to 0.55 of its scale.
    g_matProj = MatrixPerspectiveFovLH(3.14159265f / 32.0f, aspect, nearPlane ? 0.005f : 0.01f, 1000.0f);
    g_pDevice->SetTransform(TransformState::Projection, ToDeviceMatrix(g_matProj));

    // With identity view and world, Unproject turns the virtual point and depth into a
    // camera-space position under that pixel.
    g_matView = MatrixIdentity();
    g_matWorld = MatrixIdentity();
    const SViewport view{vp.x, vp.y, vp.width, vp.height, vp.minZ, vp.maxZ};
    const SVec3 at =
        Unproject(SVec3{ToPixelX(x), ToPixelY(y), depth}, view, g_matProj, g_matView, g_matWorld);
    g_pDevice->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    // Applied in order: lift in y, uniform scale times 0.005, rotations about z then y then x,
    // then the move to the unprojected point.
    SetWorld(MatrixTranslation(0.0f, lift, 0.0f) * MatrixScaling(scale, scale, scale) *
             MatrixScaling(0.005f, 0.005f, 0.005f) * MatrixRotationZ(rotZ) * MatrixRotationY(rotY) *
             MatrixRotationX(rotX) * MatrixTranslation(at.x, at.y, at.z));
    if (blend) {
        // Pass 1 raises the alpha reference 8 above the base and turns on standard alpha blending.
        // Neither g_AlphaRef nor these blend states are restored after the draw.
        g_AlphaRef = g_AlphaRefBase + 8;
        g_pDevice->SetRenderState(RS::AlphaBlendEnable, 1);
        g_pDevice->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        g_pDevice->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
        g_pDevice->SetRenderState(RS::AlphaTestEnable, 1);
        g_pDevice->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
        g_pDevice->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
    }
    if (g_pfnDrawCachedMesh) g_pfnDrawCachedMesh(meshIndex, pass);
    // View and projection are restored in the globals and on the device. The world transform is
    // left as the model was placed.
    g_matView = savedView;
    g_matProj = savedProj;
    g_pDevice->SetTransform(TransformState::View, ToDeviceMatrix(g_matView));
    g_pDevice->SetTransform(TransformState::Projection, ToDeviceMatrix(g_matProj));
}

// ---- mesh queries -------------------------------------------------------------------------------------

void DrawMeshTriangle(const plat::mesh::Mesh& mesh, uint32_t startIndex) {
    if (!g_pDevice) return;
    // Copies the three vertices into a local buffer, so the draw takes user memory and the mesh
    // buffers are not bound.
    const auto indices = mesh.Indices();
    const auto vertices = mesh.Vertices();
    const uint32_t stride = mesh.NumBytesPerVertex();
    // The sum is taken in 64 bits, so a startIndex near UINT32_MAX cannot wrap past the check.
    if (stride == 0 || static_cast<uint64_t>(startIndex) + 3 > indices.size()) return;
    std::vector<uint8_t> v(3 * stride);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t index = indices[startIndex + k];
        // Each vertex must lie wholly inside the vertex data. Otherwise nothing is drawn.
        if (static_cast<uint64_t>(index + 1) * stride > vertices.size()) return;
        std::memcpy(&v[k * stride], &vertices[static_cast<size_t>(index) * stride], stride);
    }
    // Meshes with an FVF set it. Others get a new declaration built from the mesh's elements on
    // every call, and a failure to create it skips the draw.
    if (mesh.Fvf()) {
        g_ManagedResources.SetFvf(mesh.Fvf());
    } else {
        std::shared_ptr<VertexDeclaration> decl;
        if (Failed(g_pDevice->CreateVertexDeclaration(mesh.Declaration(), decl))) return;
        g_pDevice->SetVertexDeclaration(decl);
    }
    g_pDevice->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v.data(), stride);
}

HRESULT GetMeshBoundingBox(const plat::mesh::Mesh& mesh, SVec3& minimum, SVec3& maximum,
                           const SMatrix* matrix) {
    // The box starts inverted at ±1e7. A mesh with no vertices returns lo 1e7 and hi -1e7 with
    // S_OK.
    SVec3 lo{1e7f, 1e7f, 1e7f}, hi{-1e7f, -1e7f, -1e7f};
    for (uint32_t i = 0; i < mesh.NumVertices(); ++i) {
        const float* p = mesh.Position(i);
        if (!p) return E_FAIL;
        SVec3 v{p[0], p[1], p[2]};
        if (matrix) v = TransformCoord(v, *matrix);
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    minimum = lo;
    maximum = hi;
    return S_OK;
}

HRESULT GetMeshCenter(const plat::mesh::Mesh& mesh, SVec3& centre) {
    SVec3 lo, hi;
    const HRESULT hr = GetMeshBoundingBox(mesh, lo, hi);
    if (Failed(hr)) return hr;
    // Example: a box from (0, 0, 0) to (2, 4, 6) has its centre at (1, 2, 3).
    centre = (lo + hi) * 0.5f;
    return S_OK;
}

namespace {
// A face is valid when its three indices lie inside the index data and each one names an existing
// vertex.
bool FaceIndices(const plat::mesh::Mesh& mesh, uint32_t face, uint32_t out[3]) {
    if (face >= mesh.NumFaces() || static_cast<uint64_t>(face) * 3 + 3 > mesh.Indices().size()) return false;
    for (int k = 0; k < 3; ++k) {
        out[k] = mesh.Indices()[face * 3 + k];
        if (out[k] >= mesh.NumVertices()) return false;
    }
    return true;
}
} // namespace

HRESULT GetFacePositions(const plat::mesh::Mesh& mesh, uint32_t face, SVec3 out[3]) {
    uint32_t idx[3];
    if (!FaceIndices(mesh, face, idx)) return E_FAIL;
    for (int k = 0; k < 3; ++k) {
        const float* p = mesh.Position(idx[k]);
        if (!p) return E_FAIL;
        out[k] = {p[0], p[1], p[2]};
    }
    return S_OK;
}

HRESULT GetFaceTexCoords(const plat::mesh::Mesh& mesh, uint32_t face, uint32_t texCoordSet, SVec2 out[3]) {
    uint32_t idx[3];
    if (!FaceIndices(mesh, face, idx)) return E_FAIL;
    const VertexElement* element = nullptr;
    uint32_t seen = 0, walked = 0;
    for (const VertexElement& e : mesh.Declaration()) {
        // The scan stops after 20 elements or at the end marker, whose stream is 0xFF.
        if (++walked > 20 || e.stream == 0xFF) break;
        if (e.usage != declusage::TexCoord) continue;
        // texCoordSet counts TexCoord elements in declaration order, so set 1 is the second one
        // met.
        if (seen++ == texCoordSet) {
            element = &e;
            break;
        }
    }
    // An element at offset 0 is treated as not found, as is a set the declaration does not have.
    if (!element || element->offset == 0) return E_FAIL;
    const uint32_t stride = mesh.NumBytesPerVertex();
    const auto vertices = mesh.Vertices();
    for (int k = 0; k < 3; ++k) {
        const size_t at = static_cast<size_t>(idx[k]) * stride + element->offset;
        // Each u, v pair is 8 bytes, copied as two floats with memcpy, which has no alignment
        // need.
        if (at + 8 > vertices.size()) return E_FAIL;
        std::memcpy(&out[k].x, &vertices[at], 4);
        std::memcpy(&out[k].y, &vertices[at + 4], 4);
    }
    return S_OK;
}

HRESULT PointAlong(const SVec3& point, const SVec3& direction, float distance, SVec3& out) {
    // Returns S_OK in every case.
    out = point + Normalize(direction) * distance;
    return S_OK;
}
