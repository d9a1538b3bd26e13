/*
 * Tests the immediate-mode drawing helpers and the mesh geometry queries against the fake device
 * from GfxFixture, which records each draw together with the render state and vertices it used.
 * The tests call the global matrices and the shared quad vertex buffer directly, so the fixture
 * resets them around each test. Several tests check that a helper changes render state only for
 * its own draw and then puts it back. Callbacks for cached meshes and shared primitive meshes are
 * installed through global function hooks and cleared at the end of the tests that use them.
 */
#include "engine/gfx/Primitives.h"

#include "GfxFixture.h"

using namespace gfxtest;

namespace {

class PrimitivesTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        // The quad buffer is created lazily on first use, so it is dropped here to make every test
        // start with a fresh creation.
        g_Quad2DVertexBuffer.reset();
        g_matWorld = g_matView = g_matProj = MatrixIdentity();
    }
    void TearDown() override {
        g_Quad2DVertexBuffer.reset();
        GfxTest::TearDown();
    }
    // Reads component 0 (and, in Y, component 1) of vertex v under the given usage, which defaults
    // to pre-transformed screen positions.
    static float X(const DrawRecord& d, uint32_t v, uint8_t use = declusage::PositionT) {
        return d.VertexFloat(v, use, 0, 0);
    }
    static float Y(const DrawRecord& d, uint32_t v, uint8_t use = declusage::PositionT) {
        return d.VertexFloat(v, use, 0, 1);
    }
};

} // namespace

TEST_F(PrimitivesTest, Quad2DCoversTheBackBufferAtAnyResolution) {
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    dev->SetRenderState(RS::ZEnable, 0);
    // Coordinates are given in a 1024 by 768 space and scaled to the back buffer, so with an 800
    // by 600 screen the full rectangle maps to 0..800 and 0..600.
    ASSERT_EQ(DrawQuad2D(0, 0, 1024, 768, 0xBB000000), S_OK);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws().back();
    EXPECT_EQ(d.type, PrimitiveType::TriangleStrip);
    EXPECT_EQ(d.state.fvf, 0x44u);
    EXPECT_EQ(d.state.Rs(RS::ZEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::None);
    const float xs[4] = {0, 800, 0, 800}, ys[4] = {0, 0, 600, 600};
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(X(d, v), xs[v]);
        EXPECT_EQ(Y(d, v), ys[v]);
        EXPECT_EQ(d.VertexFloat(v, declusage::PositionT, 0, 3), 0.0f); // rhw 0
        EXPECT_EQ(d.VertexColor(v), 0xBB000000u);
    }
    // Depth testing is on afterwards even though it was off before.
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), 1u);
    // No rounding; a flipped rectangle is drawn all the same.
    DrawQuad2D(100, 10, 50, 5, 0xFFFFFFFF);
    // That is 100 / 1024 * 800 = 78.125 with no rounding. The right edge comes out at 39.0625,
    // left of the first x.
    EXPECT_FLOAT_EQ(X(dev->Draws().back(), 0), 100.0f / 1024.0f * 800.0f);
    EXPECT_FLOAT_EQ(X(dev->Draws().back(), 1), 50.0f / 1024.0f * 800.0f);
}

TEST_F(PrimitivesTest, Quad2DBufferFailureIsReturnedAndRetried) {
    dev->FailNext(Fail::CreateVertexBuffer);
    // The failed creation is returned to the caller, nothing is drawn, and the next call tries to
    // create the buffer again.
    EXPECT_TRUE(Failed(DrawQuad2D(0, 0, 10, 10, 0xFFFFFFFF)));
    EXPECT_TRUE(dev->Draws().empty());
    EXPECT_EQ(DrawQuad2D(0, 0, 10, 10, 0xFFFFFFFF), S_OK);
    const auto buffer = g_Quad2DVertexBuffer;
    DrawQuad2D(0, 0, 10, 10, 0xFFFFFFFF);
    EXPECT_EQ(g_Quad2DVertexBuffer, buffer); // made once and kept
    EXPECT_EQ(dev->Draws().size(), 2u);
}

TEST_F(PrimitivesTest, WorldLinesAndStrips) {
    const SVec3 p[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    DrawLines3D(p, 5, 0xFF00FF00);
    ASSERT_EQ(dev->Draws().size(), 1u);
    EXPECT_EQ(dev->Draws().back().type, PrimitiveType::LineList);
    // Points are taken in pairs, so 5 points give 2 lines. With 0 or 1 point no draw is issued at
    // all.
    EXPECT_EQ(dev->Draws().back().primitiveCount, 2u); // the odd point is ignored
    EXPECT_EQ(dev->Draws().back().state.fvf, 0x42u);
    DrawLines3D(p, 0, 0xFF00FF00);
    DrawLines3D(p, 1, 0xFF00FF00);
    EXPECT_EQ(dev->Draws().size(), 1u);

    DrawLineStrip3D(p, 4, 0xFFFFFFFF);
    const DrawRecord& s = dev->Draws().back();
    EXPECT_EQ(s.type, PrimitiveType::LineStrip);
    EXPECT_EQ(s.primitiveCount, 4u);
    ASSERT_EQ(s.VertexCount(), 5u); // the last point once more: a zero-length last segment
    EXPECT_EQ(X(s, 4, declusage::Position), 0.0f);
    EXPECT_EQ(Y(s, 4, declusage::Position), 1.0f);

    DrawBox3D({0, 0, 0}, {1, 2, 3}, 0xFFFFFFFF);
    // A box is drawn as its 12 edges.
    EXPECT_EQ(dev->Draws().back().primitiveCount, 12u);

    DrawTriangle3D(p[0], p[1], p[2], 0xFF0000FF);
    const DrawRecord& t = dev->Draws().back();
    EXPECT_EQ(t.type, PrimitiveType::TriangleList);
    EXPECT_EQ(t.VertexColor(2), 0xFF0000FFu);
    EXPECT_EQ(t.state.Rs(RS::AlphaBlendEnable), 0u);
    // The triangle is drawn with blending off and leaves the world matrix unchanged.
    EXPECT_EQ(MatrixIsIdentity(g_matWorld), true);

    std::vector<SVec3> many(kMaxLinePoints + 1);
    const size_t before = dev->Draws().size();
    DrawLines3D(many.data(), kMaxLinePoints + 1, 0);
    DrawLineStrip3D(many.data(), kMaxLinePoints, 0);
    // A list longer than kMaxLinePoints is refused, and so is a strip of exactly kMaxLinePoints
    // points.
    EXPECT_EQ(dev->Draws().size(), before);
}

TEST_F(PrimitivesTest, Line2DAndPlane) {
    DrawLine2D(1, 2, 3, 4, 0xFFFFFFFF);
    const DrawRecord& l = dev->Draws().back();
    EXPECT_EQ(l.type, PrimitiveType::LineList);
    EXPECT_EQ(l.state.Rs(RS::ZEnable), 0u);
    // Component 2 of the second vertex, its depth, is 1.
    EXPECT_EQ(l.VertexFloat(1, declusage::PositionT, 0, 2), 1.0f);
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), 1u);

    // For 0x + 2y + 0z - 4 = 0, y = 2. The plane adds two draws, bringing the count to three after
    // the single line.
    DrawPlaneFromEquation(0, 2, 0, -4); // y = 2
    ASSERT_EQ(dev->Draws().size(), 3u);
    const DrawRecord& t = dev->Draws().back();
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_NEAR(Y(t, v, declusage::Position), 2.0f, 1e-4f);
    EXPECT_EQ(t.VertexColor(0), 0xFFFFFFFFu);
    // With no y term the plane cannot be solved for y over x and z, so no draw is made.
    DrawPlaneFromEquation(1, 0, 0, 0); // vertical: nothing to draw over x and z
    EXPECT_EQ(dev->Draws().size(), 3u);
}

TEST_F(PrimitivesTest, MeshQueries) {
    std::shared_ptr<plat::mesh::Mesh> mesh;
    ASSERT_EQ(plat::mesh::Mesh::Create(2, 4, 0, fvf::XYZ | fvf::Tex(2), nullptr, mesh), S_OK);
    struct V {
        float x, y, z, u0, v0, u1, v1;
    };
    const V verts[4] = {
        {0, 0, 0, 0, 0, 5, 6}, {2, 0, 0, 1, 0, 7, 8}, {0, 3, 0, 0, 1, 9, 10}, {2, 3, -1, 1, 1, 0, 0}};
    std::memcpy(mesh->Vertices().data(), verts, sizeof verts);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(mesh->Indices().data(), idx, sizeof idx);

    SVec3 lo, hi;
    ASSERT_EQ(GetMeshBoundingBox(*mesh, lo, hi), S_OK);
    EXPECT_EQ(lo, (SVec3{0, 0, -1}));
    EXPECT_EQ(hi, (SVec3{2, 3, 0}));
    // With a matrix: the bounds of the turned points, not the turned box.
    const SMatrix turn = MatrixRotationZ(3.14159265f / 4);
    ASSERT_EQ(GetMeshBoundingBox(*mesh, lo, hi, &turn), S_OK);
    float minX = 1e9f;
    for (const V& v : verts)
        minX = std::min(minX, TransformCoord(SVec3{v.x, v.y, v.z}, turn).x);
    EXPECT_FLOAT_EQ(lo.x, minX);
    SVec3 centre;
    ASSERT_EQ(GetMeshCenter(*mesh, centre), S_OK);
    // This is the middle of the untransformed box from (0, 0, -1) to (2, 3, 0).
    EXPECT_EQ(centre, (SVec3{1, 1.5f, -0.5f}));

    SVec3 face[3];
    ASSERT_EQ(GetFacePositions(*mesh, 1, face), S_OK);
    // Face 1 uses indices 2, 1 and 3, so its third corner is vertex 3.
    EXPECT_EQ(face[2], (SVec3{2, 3, -1}));
    EXPECT_EQ(GetFacePositions(*mesh, 2, face), E_FAIL);
    SVec2 uv[3];
    ASSERT_EQ(GetFaceTexCoords(*mesh, 0, 1, uv), S_OK);
    // Set 1 of face 0 reads vertices 0, 1 and 2, giving (5, 6), (7, 8) and (9, 10); set 2 does not
    // exist and fails.
    EXPECT_EQ(uv[1].x, 7.0f);
    EXPECT_EQ(uv[2].y, 10.0f);
    EXPECT_EQ(GetFaceTexCoords(*mesh, 0, 2, uv), E_FAIL);

    // The argument is the first index: indices 3, 4 and 5 are vertices 2, 1 and 3, so draw vertex
    // 2 is at x = 2. Starting at 4 would need a seventh index.
    DrawMeshTriangle(*mesh, 3);
    ASSERT_EQ(dev->Draws().size(), 1u);
    EXPECT_EQ(dev->Draws().back().state.fvf, fvf::XYZ | fvf::Tex(2));
    EXPECT_EQ(X(dev->Draws().back(), 2, declusage::Position), 2.0f);
    DrawMeshTriangle(*mesh, 4); // past the indices
    EXPECT_EQ(dev->Draws().size(), 1u);

    SVec3 out;
    // The point moves 2 units along a direction of length 10, giving z = 1 + 2 = 3 rather than 1 +
    // 2 * 10.
    PointAlong({1, 1, 1}, {0, 0, 10}, 2, out);
    EXPECT_EQ(out, (SVec3{1, 1, 3}));
    InitMeshGlobals();
    // Clip space x -1..1 maps to texture 0..1 and y 1..-1 maps to 0..1, so y is flipped.
    EXPECT_EQ(TransformCoord(SVec3{-1, 1, 0}, g_ClipToTexture), (SVec3{0, 0, 0}));
    EXPECT_EQ(TransformCoord(SVec3{1, -1, 0}, g_ClipToTexture), (SVec3{1, 1, 0}));
}

namespace {
// The hooks below capture nothing, so they report what they saw through these globals.
SMatrix g_SeenWorld, g_SeenProj;
int g_SeenDraws = 0;
std::shared_ptr<plat::mesh::Mesh> g_Sphere;
} // namespace

TEST_F(PrimitivesTest, ModelAtAScreenPoint) {
    g_pfnIsMeshLoaded = [](int32_t index) { return index == 3; };
    g_pfnDrawCachedMesh = [](int32_t, int32_t) {
        g_SeenWorld = g_matWorld;
        g_SeenProj = g_matProj;
        ++g_SeenDraws;
    };
    g_SeenDraws = 0;
    const size_t calls = dev->Calls().size();
    DrawMeshAtScreenPoint(-1, 512, 384, 0.5f, 1, 0, 0, 0, 0, true, false);
    DrawMeshAtScreenPoint(7, 512, 384, 0.5f, 1, 0, 0, 0, 0, true, false);
    // Index -1 and an index the hook reports as not loaded both return before touching the device.
    EXPECT_EQ(dev->Calls().size(), calls); // nothing to draw: no device call at all
    EXPECT_EQ(g_SeenDraws, 0);

    const SMatrix view = MatrixTranslation(0, 0, 5), proj = MatrixPerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f);
    g_matView = view;
    g_matProj = proj;
    g_AlphaRef = 50;
    DrawMeshAtScreenPoint(3, 512, 384, 0.5f, 2, 0, 0, 0, 0, true, false);
    ASSERT_EQ(g_SeenDraws, 1);
    // Centre of the screen: the model sits on the view axis, scaled by 2 x 0.005.
    EXPECT_NEAR(g_SeenWorld._41, 0.0f, 1e-4f);
    EXPECT_NEAR(g_SeenWorld._42, 0.0f, 1e-4f);
    EXPECT_GT(g_SeenWorld._43, 0.01f);
    // The world scale is 2 * 0.005 = 0.01.
    EXPECT_NEAR(g_SeenWorld._11, 0.01f, 1e-6f);
    EXPECT_EQ(g_SeenProj, MatrixPerspectiveFovLH(3.14159265f / 32.0f, 1024.0f / 768.0f, 0.01f, 1000.0f));
    // The alpha reference stays at 10 after the call, both in the global and on the device.
    EXPECT_EQ(g_AlphaRef, 10);
    EXPECT_EQ(dev->State().Rs(RS::AlphaRef), 10u);
    // View and projection come back; the world stays as set.
    EXPECT_EQ(g_matView, view);
    EXPECT_EQ(g_matProj, proj);
    EXPECT_EQ(dev->State().Transform(TransformState::Projection), ToDeviceMatrix(proj));
    g_pfnIsMeshLoaded = nullptr;
    g_pfnDrawCachedMesh = nullptr;
}

TEST_F(PrimitivesTest, MarkerMeshes) {
    DrawMarkerMesh(1, 2, 3, 4, 1); // no shared sphere: nothing
    EXPECT_TRUE(dev->Draws().empty());
    ASSERT_EQ(plat::mesh::Mesh::Create(1, 3, 0, fvf::XYZ, dev.get(), g_Sphere), S_OK);
    g_pfnSharedPrimitiveMesh = [](int) { return g_Sphere.get(); };
    g_matWorld = MatrixTranslation(9, 9, 9);
    // The marker is placed with the device's world transform only; g_matWorld itself keeps the
    // translation set above.
    DrawMarkerMesh(1, 2, 3, 4, 1);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws().back();
    EXPECT_EQ(d.state.Transform(TransformState::World),
              ToDeviceMatrix(MatrixScaling(4, 4, 4) * MatrixTranslation(1, 2, 3)));
    // Plain markers are drawn without depth writes and without culling; the rotated one below
    // writes depth.
    EXPECT_EQ(d.state.Rs(RS::ZWriteEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::None);
    EXPECT_EQ(g_matWorld, MatrixTranslation(9, 9, 9));

    DrawMarkerMeshRotated(0, 1, 0, 2, 6);
    const DrawRecord& c = dev->Draws().back();
    // The cylinder's z axis (0..1 after scaling by the height) points up from the base.
    const SMatrix w = MatrixScaling(2, 2, 6) * MatrixRotationX(-3.14159265f / 2) *
                      MatrixTranslation(0, 3, 0) * MatrixTranslation(0, 1, 0);
    EXPECT_EQ(c.state.Transform(TransformState::World), ToDeviceMatrix(w));
    // The midpoint of the z axis, 0.5, is scaled to 3 by the height of 6 and turned onto y, then
    // moved up by 3 and 1, ending at y = 7.
    EXPECT_NEAR(TransformCoord(SVec3{0, 0, 0.5f}, w).y, 7.0f, 1e-4f);
    EXPECT_EQ(c.state.Rs(RS::ZWriteEnable), 1u);
    g_pfnSharedPrimitiveMesh = nullptr;
    g_Sphere.reset();
}
