/*
 * Checks how CBoundingBox draws itself through the fake device. SetUp gives the box extents of ±1,
 * ±2 and ±3 and moves it by (10,20,30), so its world corners run from (9,18,27) to (11,22,33).
 * DrawSides draws directly, with its own vertex format and cull mode, and puts the caller's cull
 * mode back afterwards. The sphere and cylinder markers are drawn only through the
 * function-pointer hooks. TearDown clears those hooks so the fakes installed here do not reach
 * other tests.
 */
#include "engine/gfx/BoundingBoxDraw.h"

#include "GfxFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gfxtest;

class BoundingBoxDrawTest : public GfxTest {
protected:
    CBoundingBox box;
    void SetUp() override {
        GfxTest::SetUp();
        box.SetExtents(-1, -2, -3, 1, 2, 3);
        box.Transform(MatrixTranslation(10, 20, 30));
    }
    void TearDown() override {
        g_pfnDrawMarkerMesh = nullptr;
        g_pfnDrawMarkerMeshRotated = nullptr;
        GfxTest::TearDown();
    }
};

TEST_F(BoundingBoxDrawTest, SidesAreOneStripWithoutCullingThatRestoresTheCullMode) {
    // Clockwise culling and a textured vertex format are set first, so the test can see DrawSides
    // switch to position-only vertices with no culling and then restore clockwise culling.
    dev->SetRenderState(RS::CullMode, cull::CW);
    dev->SetFVF(fvf::XYZ | fvf::Normal | fvf::Tex(1));
    dev->ClearRecording();
    box.DrawSides();

    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.call, Call::DrawPrimitiveUP);
    EXPECT_EQ(d.type, PrimitiveType::TriangleStrip);
    // A strip of 8 vertices gives 6 triangles, covering three faces.
    EXPECT_EQ(d.primitiveCount, 6u);
    EXPECT_EQ(d.state.fvf, fvf::XYZ);
    // Three floats of position make a 12-byte stride.
    EXPECT_EQ(d.stride, 12u);
    EXPECT_EQ(d.vertexShaderId, 0u);
    EXPECT_EQ(d.pixelShaderId, 0u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::None);
    // Minimum-x face, top, maximum-x face.
    const int order[8] = {0, 3, 1, 2, 5, 6, 4, 7};
    ASSERT_EQ(d.VertexCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        const SVec3& want = box.worldCorners[order[i]];
        EXPECT_EQ(d.VertexFloat(i, declusage::Position, 0, 0), want.x) << i;
        EXPECT_EQ(d.VertexFloat(i, declusage::Position, 0, 1), want.y) << i;
        EXPECT_EQ(d.VertexFloat(i, declusage::Position, 0, 2), want.z) << i;
    }
    EXPECT_EQ(box.worldCorners[0], SVec3(9, 18, 27));
    EXPECT_EQ(dev->State().Rs(RS::CullMode), cull::CW);

    // Nothing happens without a device.
    g_pDevice = nullptr;
    const uint64_t calls = dev->RawCallCount();
    box.DrawSides();
    EXPECT_EQ(dev->RawCallCount(), calls);
}

struct MarkerCall {
    float x, y, z, size, extra;
};
// The fake hooks record each call's arguments here so the test can read what the box passed.
std::vector<MarkerCall> g_Spheres, g_Cylinders;

HRESULT FakeSphere(float x, float y, float z, float size, int32_t effect) {
    g_Spheres.push_back({x, y, z, size, float(effect)});
    return D3D_OK;
}
HRESULT FakeCylinder(float x, float y, float z, float radius, float height) {
    g_Cylinders.push_back({x, y, z, radius, height});
    return D3D_OK;
}

TEST_F(BoundingBoxDrawTest, MarkersGoThroughThePrimitiveHooks) {
    g_Spheres.clear();
    g_Cylinders.clear();
    // Without the hooks the markers draw nothing and nothing breaks.
    box.DrawSphere();
    box.DrawCylinder();

    g_pfnDrawMarkerMesh = &FakeSphere;
    g_pfnDrawMarkerMeshRotated = &FakeCylinder;
    box.radius = 5.0f;
    box.DrawSphere();
    box.DrawCylinder();
    // A radius of 20 draws no sphere while 19.9 does, so the size cutoff lies between them.
    box.radius = 20.0f; // too large for a sphere marker
    box.DrawSphere();
    box.radius = 19.9f;
    box.DrawSphere();

    ASSERT_EQ(g_Spheres.size(), 2u);
    EXPECT_EQ(g_Spheres[0].x, 10.0f);
    EXPECT_EQ(g_Spheres[0].y, 20.0f);
    EXPECT_EQ(g_Spheres[0].z, 30.0f);
    EXPECT_EQ(g_Spheres[0].size, 5.0f);
    EXPECT_EQ(g_Spheres[1].size, 19.9f);
    // The sphere hook receives the box's effect index kBoxSphereEffect as its last argument.
    EXPECT_EQ(g_Spheres[0].extra, float(kBoxSphereEffect));
    EXPECT_EQ(std::wstring(g_EffectNames[kBoxSphereEffect]), L"LoadGhost_Postavy_1t");

    ASSERT_EQ(g_Cylinders.size(), 1u);
    EXPECT_EQ(g_Cylinders[0].x, 10.0f);
    EXPECT_EQ(g_Cylinders[0].z, 30.0f);
    EXPECT_EQ(g_Cylinders[0].size, 5.0f);
    // The cylinder's height argument takes the first scale value.
    EXPECT_EQ(g_Cylinders[0].extra, 1.0f); // the first scale value, which Transform sets to 1
}

} // namespace
