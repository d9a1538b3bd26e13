// vael: no-unity (file-local names shared with its unity neighbours)
// The same scene on both back ends: what the recording device saw, replayed call by call into the GL
// device, is accepted the same way and draws the same picture as the scene drawn on GL directly.
#include "GlTestSupport.h"

#include "platform/gfx/RecordingDevice.h"

#include <cmath>

namespace gltest {
namespace {

// A small frame: a cleared target, a lit-off transformed triangle under a projection, a fogged quad,
// a blended pre-transformed overlay and a viewport change.
void DrawScene(Device& d) {
    d.Clear({}, clear::Target | clear::ZBuffer, 0xFF102030, 1.0f, 0);
    d.BeginScene();
    d.SetRenderState(RS::Lighting, 0);
    d.SetRenderState(RS::CullMode, cull::None);
    Matrix proj = Matrix::Identity();
    proj.m[0][0] = 0.75f; // a narrower view across
    d.SetTransform(TransformState::Projection, proj);
    Matrix world = Matrix::Identity();
    world.m[3][0] = 0.2f; // moved right
    d.SetTransform(TransformState::World, world);
    d.SetFVF(kXyzColor);
    Vertex tri[3] = {
        {-0.5f, 0.5f, 0.3f, 0xFFFF0000}, {0.5f, 0.5f, 0.3f, 0xFF00FF00}, {0.0f, -0.5f, 0.3f, 0xFF0000FF}};
    d.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(Vertex));
    d.SetRenderState(RS::FogEnable, 1);
    d.SetRenderState(RS::FogVertexMode, fog::Linear);
    d.SetRenderState(RS::FogColor, 0xFFFFFF00);
    d.SetRenderState(RS::FogStart, FloatBits(0.0f));
    d.SetRenderState(RS::FogEnd, FloatBits(2.0f));
    d.SetTransform(TransformState::World, Matrix::Identity());
    Vertex quad[4] = {{-1, -0.6f, 0.5f, 0xFF000080},
                      {1, -0.6f, 0.5f, 0xFF000080},
                      {-1, -1, 0.5f, 0xFF000080},
                      {1, -1, 0.5f, 0xFF000080}};
    d.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex));
    d.SetRenderState(RS::FogEnable, 0);
    d.SetRenderState(RS::AlphaBlendEnable, 1);
    d.SetRenderState(RS::SrcBlend, blend::SrcAlpha);
    d.SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
    d.SetRenderState(RS::ZEnable, 0);
    d.SetFVF(kTl);
    TlVertex overlay[4] = {{-0.5f, -0.5f, 0, 1, 0x80FFFFFF},
                           {15.5f, -0.5f, 0, 1, 0x80FFFFFF},
                           {-0.5f, 7.5f, 0, 1, 0x80FFFFFF},
                           {15.5f, 7.5f, 0, 1, 0x80FFFFFF}};
    d.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, overlay, sizeof(TlVertex));
    d.SetViewport(Viewport{40, 30, 20, 10, 0, 1});
    d.Clear({}, clear::Target, 0xFF00FFFF, 1.0f, 0);
    d.EndScene();
}

HRESULT Replay(const RecordingDevice& rec, const CallRecord& c, Device& d) {
    auto matrix = [&] {
        Matrix m;
        std::memcpy(&m.m[0][0], c.floats.data(), 16 * sizeof(float));
        return m;
    };
    switch (c.call) {
    case Call::SetRenderState:
        return d.SetRenderState(RS(c.a), c.b);
    case Call::SetTextureStageState:
        return d.SetTextureStageState(c.a, TSS(c.b), c.c);
    case Call::SetSamplerState:
        return d.SetSamplerState(c.a, SS(c.b), c.c);
    case Call::SetTransform:
        return d.SetTransform(TransformState(c.a), matrix());
    case Call::SetFVF:
        return d.SetFVF(c.a);
    case Call::SetViewport:
        return d.SetViewport(Viewport{c.a, c.b, c.c, c.d, c.floats[0], c.floats[1]});
    case Call::Clear: {
        std::vector<Rect> rects;
        for (uint32_t i = 0; i < c.d; ++i)
            rects.push_back({int32_t(c.floats[1 + i * 4]), int32_t(c.floats[2 + i * 4]),
                             int32_t(c.floats[3 + i * 4]), int32_t(c.floats[4 + i * 4])});
        return d.Clear(rects, c.a, c.b, c.floats[0], c.c);
    }
    case Call::BeginScene:
        return d.BeginScene();
    case Call::EndScene:
        return d.EndScene();
    case Call::DrawPrimitiveUP: {
        const DrawRecord& draw = rec.Draws()[size_t(c.draw)];
        return d.DrawPrimitiveUP(draw.type, draw.primitiveCount, draw.vertices.data(), draw.stride);
    }
    default:
        ADD_FAILURE() << "no replay for " << CallName(c.call);
        return E_FAIL;
    }
}

TEST_F(GlDeviceTest, ARecordedSceneReplaysOnGlAsDrawnDirectly) {
    RecordingDevice rec(dev->GetPresentParameters());
    DrawScene(rec);
    ASSERT_GT(rec.Draws().size(), 2u);

    for (const CallRecord& c : rec.Calls()) {
        HRESULT hr = Replay(rec, c, *dev);
        EXPECT_EQ(hr, c.result) << CallName(c.call);
    }
    std::vector<uint32_t> replayed = Read();

    ASSERT_EQ(dev->Reset(dev->GetPresentParameters()), D3D_OK);
    DrawScene(*dev);
    std::vector<uint32_t> direct = Read();
    EXPECT_EQ(replayed, direct);

    // And the picture is the scene: the overlay, the fog band, the triangle and the second clear.
    EXPECT_TRUE(Near(At(direct, 2, 2), {0x88, 0x90, 0x98}, 2)); // white at half over the clear colour
    EXPECT_TRUE(Near(At(direct, 30, 46), {64, 64, 96}, 3));     // a quarter of the way toward yellow
    EXPECT_TRUE(Near(At(direct, 45, 35), {0, 255, 255}, 0));    // the viewport's clear
    Rgba centre = At(direct, 36, 20);                           // inside the triangle
    EXPECT_GT(centre.r + centre.g + centre.b, 200);
    EXPECT_TRUE(Near(At(direct, 4, 20), {0x10, 0x20, 0x30}, 0)); // left of it: the clear colour
}

} // namespace
} // namespace gltest
