/*
 * Tests a device that keeps its graphics state in memory and logs the calls made on it, without
 * drawing anything. Setters change the DeviceState read back through State(). Each call, queries
 * included, lands in Calls(). Buffer and texture unlocks land in Locks(). Each draw stores a
 * DrawRecord holding a copy of the state, the bound texture ids, the render target and the
 * vertices and indices it read. Created resources stay listed after release, so their lifetime can
 * be checked. Scripted hooks set caps, memory, display modes, device loss and forced failures of
 * chosen calls, so the tests can drive the failure paths.
 */
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat::gfx;

namespace {

// Pre-transformed vertex laid out as XYZRHW | Diffuse: four floats then a packed colour, 20 bytes,
// matching the stride given to the draw below.
struct TLVertex {
    float x, y, z, rhw;
    uint32_t color;
};

// Returns the bit pattern of a float, since float-valued render and sampler states travel as
// uint32 values; memcpy avoids the aliasing a pointer cast would bring.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

// Sizes add up per component: XYZ is 12 bytes, XYZRHW 16, a normal 12, a colour 4 and each
// two-float texture set 8. So XYZ | Normal | Tex(8) gives 12 + 12 + 64 = 88, and a third
// coordinate on set 0 turns its 8 into 12 for the last case (36).
TEST(VertexFormat, SizesAndLayoutsOfTheFormatsInUse) {
    struct Case {
        uint32_t fvf, size;
    } cases[] = {
        {fvf::XYZRHW | fvf::Diffuse, 20},
        {fvf::XYZ | fvf::Diffuse, 16},
        {fvf::XYZRHW | fvf::Diffuse | fvf::Tex(1), 28},
        {fvf::XYZ | fvf::Diffuse | fvf::Tex(1), 24},
        {fvf::XYZ, 12},
        {fvf::XYZRHW | fvf::Tex(1), 24},
        {fvf::XYZ | fvf::Normal | fvf::Tex(2), 40},
        {fvf::XYZ | fvf::Tex(1), 20},
        {fvf::XYZ | fvf::Normal | fvf::Tex(8), 88},
        {fvf::XYZ | fvf::Normal | fvf::Tex(1) | fvf::TexCoordSize3(0), 36},
    };
    for (const auto& c : cases) {
        // The FVF is streamed in hex so a failing case names its flags.
        EXPECT_EQ(FvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
        // Every FVF maps to a declaration and back to itself.
        EXPECT_EQ(DeclarationToFvf(FvfToDeclaration(c.fvf)), c.fvf) << std::hex << c.fvf;
    }
    // Nine texture sets is more than FvfVertexSize accepts, so it returns 0 instead of a size.
    EXPECT_EQ(FvfVertexSize(fvf::XYZ | fvf::Tex(9)), 0u);
    EXPECT_EQ(FvfVertexSize(0x001 | fvf::XYZ), 0u); // a bit no format defines

    // The declaration lists elements in vertex order: position at offset 0, the colour right after
    // the 12 position bytes, then the coordinates after the 4 colour bytes.
    const auto decl = FvfToDeclaration(fvf::XYZ | fvf::Diffuse | fvf::Tex(1));
    ASSERT_EQ(decl.size(), 3u);
    EXPECT_EQ(decl[1].usage, declusage::Color);
    EXPECT_EQ(decl[1].offset, 12);
    EXPECT_EQ(decl[2].usage, declusage::TexCoord);
    EXPECT_EQ(decl[2].offset, 16);
}

TEST(VertexFormat, PrimitiveVertexCounts) {
    // Counts follow each topology: a strip needs n + 2 vertices (2 triangles → 4), a list 3n (6),
    // a line strip n + 1 (4), a line list 2n (6), and no primitives need no vertices.
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::TriangleStrip, 2), 4u);
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::TriangleList, 2), 6u);
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::LineStrip, 3), 4u);
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::LineList, 3), 6u);
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::TriangleFan, 0), 0u);
}

// Pins the values a freshly made device reports before any setter runs; the reset test further
// down expects the same values to come back.
TEST(RecordingDevice, StartsWithTheOriginalDefaults) {
    RecordingDevice dev;
    const DeviceState& s = dev.State();
    EXPECT_EQ(s.Rs(RS::CullMode), cull::CCW);
    EXPECT_EQ(s.Rs(RS::Lighting), 1u);
    EXPECT_EQ(s.Rs(RS::ZEnable), zb::True);
    EXPECT_EQ(s.Rs(RS::ZWriteEnable), 1u);
    EXPECT_EQ(s.Rs(RS::SrcBlend), blend::One);
    EXPECT_EQ(s.Rs(RS::DestBlend), blend::Zero);
    EXPECT_EQ(s.Rs(RS::AlphaFunc), cmp::Always);
    EXPECT_EQ(s.Rs(RS::ColorWriteEnable), 0xFu);
    EXPECT_FLOAT_EQ(s.RsFloat(RS::FogEnd), 1.0f);
    EXPECT_EQ(s.Tss(0, TSS::ColorOp), top::Modulate);
    EXPECT_EQ(s.Tss(1, TSS::ColorOp), top::Disable);
    EXPECT_EQ(s.Tss(0, TSS::AlphaOp), top::SelectArg1);
    // Each stage's coordinate index starts at its own stage number, so stage 3 reads set 3.
    EXPECT_EQ(s.Tss(3, TSS::TexCoordIndex), 3u);
    EXPECT_EQ(s.Tss(2, TSS::ColorArg1), ta::Texture);
    EXPECT_EQ(s.Tss(2, TSS::ColorArg2), ta::Current);
    // Samplers 0, 7 and 19 probe both ends of the sampler range; 19 is also the last index
    // SetTexture accepts further down.
    for (uint32_t i : {0u, 7u, 19u}) {
        EXPECT_EQ(s.Ss(i, SS::MinFilter), filter::Point);
        EXPECT_EQ(s.Ss(i, SS::MagFilter), filter::Point);
        EXPECT_EQ(s.Ss(i, SS::MipFilter), filter::None);
        EXPECT_EQ(s.Ss(i, SS::AddressU), address::Wrap);
    }
    EXPECT_EQ(s.Transform(TransformState::World), Matrix::Identity());
    // The viewport covers the default 1024 x 768 back buffer with depth 0 to 1.
    EXPECT_EQ(s.viewport, (Viewport{0, 0, 1024, 768, 0, 1}));
}

// The record is a snapshot taken at the draw: the state change made after it must not reach the
// record's own copy of the state.
TEST(RecordingDevice, SnapshotsTheBoundStateAndVerticesAtAnUpDraw) {
    RecordingDevice dev;
    std::shared_ptr<Texture> tex;
    ASSERT_EQ(dev.CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), D3D_OK);
    dev.SetTexture(0, tex);
    dev.SetRenderState(RS::ZEnable, 0);
    // Float sampler states are passed as their raw bits, so the record is compared against
    // FloatBits of the same value.
    dev.SetSamplerState(1, SS::MipMapLodBias, FloatBits(-0.6f));
    dev.SetTextureStageState(0, TSS::TextureTransformFlags, ttff::Count3 | ttff::Projected);
    const float c51[4] = {0.5f, 0.25f, 1, 1};
    dev.SetVertexShaderConstantF(51, c51, 1);
    dev.SetFVF(fvf::XYZRHW | fvf::Diffuse);
    const TLVertex quad[4] = {{0, 0, 1, 1, 0x80FF0000},
                              {1024, 0, 1, 1, 0x80FF0000},
                              {0, 768, 1, 1, 0x80FF0000},
                              {1024, 768, 1, 1, 0x80FF0000}};
    // Stride is sizeof(TLVertex), 20 bytes, and a strip of 2 triangles reads 4 vertices.
    ASSERT_EQ(dev.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(TLVertex)), D3D_OK);
    dev.SetRenderState(RS::ZEnable, 1); // after the draw: must not show in the snapshot

    ASSERT_EQ(dev.Draws().size(), 1u);
    const DrawRecord& d = dev.Draws()[0];
    EXPECT_EQ(d.type, PrimitiveType::TriangleStrip);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.state.Rs(RS::ZEnable), 0u);
    EXPECT_EQ(d.textureIds[0], tex->Id());
    // Stage 1 has no texture bound and records 0.
    EXPECT_EQ(d.textureIds[1], 0u);
    // 259 is the numeric value of the Count3 | Projected flags set before the draw.
    EXPECT_EQ(d.state.Tss(0, TSS::TextureTransformFlags), 259u);
    EXPECT_EQ(d.state.Ss(1, SS::MipMapLodBias), FloatBits(-0.6f));
    EXPECT_EQ(d.state.vsConstants[51][1], 0.25f);
    // 0x44 is the FVF set before the draw, XYZRHW | Diffuse, written as a number.
    EXPECT_EQ(d.state.fvf, 0x44u);
    ASSERT_EQ(d.VertexCount(), 4u);
    // The last argument picks the component, 0 for x and 1 for y; vertex 3 is the bottom-right
    // corner (1024, 768).
    EXPECT_EQ(d.VertexFloat(3, declusage::PositionT, 0, 0), 1024.0f);
    EXPECT_EQ(d.VertexFloat(3, declusage::PositionT, 0, 1), 768.0f);
    EXPECT_EQ(d.VertexColor(2), 0x80FF0000u);
    // The draw's own call entry sits second from the end because one SetRenderState follows it; it
    // is expected to carry 0, the position of its record in Draws().
    EXPECT_EQ(dev.Calls()[static_cast<size_t>(dev.Calls().size() - 2)].draw, 0);
}

TEST(RecordingDevice, CountsRawCallsIncludingQueries) {
    RecordingDevice dev;
    EXPECT_EQ(dev.RawCallCount(), 0u);
    uint32_t v;
    // Queries count as calls too, which is why three calls are counted though only one of them is
    // a setter.
    dev.GetRenderState(RS::CullMode, v);
    dev.SetRenderState(RS::CullMode, cull::None);
    Viewport vp;
    dev.GetViewport(vp);
    EXPECT_EQ(dev.RawCallCount(), 3u);
    EXPECT_EQ(dev.CountCalls(Call::SetRenderState), 1u);
    // Entry 1 is the setter: a holds the state id and b the value.
    EXPECT_EQ(dev.Calls()[1].a, static_cast<uint32_t>(RS::CullMode));
    EXPECT_EQ(dev.Calls()[1].b, cull::None);
    // ClearRecording drops the log only; the device state built up so far stays.
    dev.ClearRecording();
    EXPECT_EQ(dev.RawCallCount(), 0u);
    EXPECT_EQ(dev.State().Rs(RS::CullMode), cull::None); // the state survives
}

TEST(RecordingDevice, RejectsOutOfRangeArguments) {
    RecordingDevice dev;
    // A zeroed buffer large enough for 100 four-float constants.
    float zero[4 * 100] = {};
    EXPECT_EQ(dev.SetVertexShaderConstantF(0, zero, 100), D3D_OK);
    EXPECT_EQ(dev.SetPixelShaderConstantF(0, zero, 100), D3D_OK);
    // Registers 200 through 256 run past the end of the vertex shader constants, so the whole call
    // is refused.
    EXPECT_EQ(dev.SetVertexShaderConstantF(200, zero, 57), D3DERR_INVALIDCALL);
    // Samplers run 0 to 19: index 20 is refused, while a null texture at 19 is accepted as an
    // unbind.
    EXPECT_EQ(dev.SetTexture(20, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.SetTexture(19, nullptr), D3D_OK);
    EXPECT_EQ(dev.SetRenderState(static_cast<RS>(400), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.SetTextureStageState(8, TSS::ColorOp, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.SetTransform(static_cast<TransformState>(99), Matrix::Identity()), D3DERR_INVALIDCALL);
    // 2000 pixels wide does not fit the 1024-wide back buffer.
    EXPECT_EQ(dev.SetViewport(Viewport{0, 0, 2000, 10, 0, 1}), D3DERR_INVALIDCALL);
}

TEST(RecordingDevice, BufferDrawsRecordLockedBytesAndCheckRanges) {
    RecordingDevice dev;
    std::shared_ptr<VertexBuffer> vb;
    // 64 bytes hold four 16-byte XYZ | Diffuse vertices.
    ASSERT_EQ(dev.CreateVertexBuffer(4 * 16, usage::WriteOnly, fvf::XYZ | fvf::Diffuse, Pool::Managed, vb),
              D3D_OK);
    float* p = nullptr;
    // Locks bytes 16 to 47, vertices 1 and 2. p points at byte 16, so p[0] is vertex 1's x and
    // p[4], 16 bytes further on, is vertex 2's x.
    ASSERT_EQ(vb->Lock(16, 32, reinterpret_cast<void**>(&p), 0), D3D_OK);
    EXPECT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&p), 0), D3DERR_INVALIDCALL); // already locked
    p[0] = 7.0f;
    p[4] = 9.0f;
    // The unlock is what records the lock, with its offset and the 32 bytes written.
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev.Locks().size(), 1u);
    EXPECT_EQ(dev.Locks()[0].offset, 16u);
    EXPECT_EQ(dev.Locks()[0].bytes.size(), 32u);
    float first;
    std::memcpy(&first, dev.Locks()[0].bytes.data(), 4);
    EXPECT_EQ(first, 7.0f);

    dev.SetFVF(fvf::XYZ | fvf::Diffuse);
    dev.SetStreamSource(0, vb, 0, 16);
    // A LineStrip from vertex 1 with one line reads vertices 1 and 2, so the record's vertices 0
    // and 1 hold the values written through the lock.
    ASSERT_EQ(dev.DrawPrimitive(PrimitiveType::LineStrip, 1, 2), D3D_OK);
    EXPECT_EQ(dev.Draws().back().VertexFloat(0, declusage::Position, 0, 0), 7.0f);
    EXPECT_EQ(dev.Draws().back().VertexFloat(1, declusage::Position, 0, 0), 9.0f);
    // Reading past the end of the buffer is refused and draws nothing.
    EXPECT_EQ(dev.DrawPrimitive(PrimitiveType::LineStrip, 1, 3), D3DERR_INVALIDCALL);
    // The refused draw with 3 lines would read vertices 1 to 4, one past the four the buffer
    // holds, and adds no record.
    EXPECT_EQ(dev.Draws().size(), 1u);

    std::shared_ptr<IndexBuffer> ib;
    // Twelve bytes hold six 16-bit indices, two triangles.
    ASSERT_EQ(dev.CreateIndexBuffer(6 * 2, 0, Format::Index16, Pool::Managed, ib), D3D_OK);
    uint16_t* idx = nullptr;
    // A lock with offset 0 and size 0 spans the whole buffer here, since all 12 bytes are written
    // through it.
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    const uint16_t tri[6] = {0, 1, 2, 1, 2, 3};
    std::memcpy(idx, tri, sizeof tri);
    ib->Unlock();
    dev.SetIndices(ib);
    // Arguments are base vertex 0, lowest index 0, four vertices in range, start index 0 and two
    // triangles; the record keeps the six indices it read.
    ASSERT_EQ(dev.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(dev.Draws().back().indices, std::vector<uint16_t>(tri, tri + 6));
    // Index 3 lies outside the declared range 0..2.
    EXPECT_EQ(dev.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 2), D3DERR_INVALIDCALL);
}

TEST(RecordingDevice, RecordsResourcesAndTheirRelease) {
    RecordingDevice dev;
    uint64_t id;
    {
        std::shared_ptr<Texture> t;
        // A level count of 0 asks for the full chain: 256 x 128 halves down to 1 x 1 in nine
        // levels, the height staying at 1 from level 7 on.
        ASSERT_EQ(dev.CreateTexture(256, 128, 0, 0, Format::Dxt3, Pool::Managed, t), D3D_OK);
        id = t->Id();
        EXPECT_EQ(t->GetLevelCount(), 9u);
        SurfaceDesc d;
        t->GetLevelDesc(8, d);
        EXPECT_EQ(d.width, 1u);
        EXPECT_EQ(d.height, 1u);
        // The record mirrors the creation arguments and the resolved level count.
        const ResourceRecord* r = dev.FindResource(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, ResourceType::Texture);
        EXPECT_EQ(r->format, Format::Dxt3);
        EXPECT_EQ(r->levels, 9u);
        EXPECT_EQ(r->pool, Pool::Managed);
        EXPECT_FALSE(r->released);
    }
    // The record outlives the texture: once t goes out of scope the record is kept and marked
    // released.
    EXPECT_TRUE(dev.FindResource(id)->released);
}

TEST(RecordingDevice, TextureLockRules) {
    RecordingDevice dev;
    std::shared_ptr<Texture> rt, video, dxt;
    ASSERT_EQ(dev.CreateTexture(64, 64, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, rt), D3D_OK);
    ASSERT_EQ(dev.CreateTexture(64, 64, 1, usage::Dynamic, Format::X8R8G8B8, Pool::Default, video), D3D_OK);
    ASSERT_EQ(dev.CreateTexture(16, 16, 1, 0, Format::Dxt1, Pool::Managed, dxt), D3D_OK);
    LockedRect lr;
    // A non-dynamic default-pool texture is refused even without Discard.
    EXPECT_EQ(rt->LockRect(0, lr, nullptr, 0), D3DERR_INVALIDCALL); // default pool, not dynamic
    ASSERT_EQ(video->LockRect(0, lr, nullptr, lock::Discard), D3D_OK);
    // Pitch is 64 texels of 4 bytes.
    EXPECT_EQ(lr.pitch, 256);
    static_cast<uint32_t*>(lr.bits)[1] = 0x00112233;
    video->UnlockRect(0);
    // A Discard lock of the whole level records all 64 x 64 x 4 bytes together with its flags.
    EXPECT_EQ(dev.Locks().back().bytes.size(), 64u * 64u * 4u);
    EXPECT_EQ(dev.Locks().back().flags, lock::Discard);

    Rect half{4, 4, 8, 8};
    ASSERT_EQ(dxt->LockRect(0, lr, &half, 0), D3D_OK);
    EXPECT_EQ(lr.pitch, 32); // four blocks of 8 bytes per row of blocks
    dxt->UnlockRect(0);
    // Starting at x = 2 splits a 4 x 4 block, so the lock is refused.
    Rect odd{2, 0, 8, 4};
    EXPECT_EQ(dxt->LockRect(0, lr, &odd, 0), D3DERR_INVALIDCALL);
}

TEST(RecordingDevice, ScriptedCapsModesMemoryAndFailures) {
    RecordingDevice dev;
    dev.SetPixelShaderVersion(1, 1);
    // These setters script what GetDeviceCaps, GetAvailableTextureMem and GetDisplayMode report
    // next.
    dev.SetAvailableTextureMem(15);
    dev.SetDisplayMode(DisplayMode{800, 600, 75, Format::X8R8G8B8});
    Caps caps;
    dev.GetDeviceCaps(caps);
    EXPECT_EQ(caps.pixelShaderVersion, PixelShaderVersion(1, 1));
    // Shader versions compare in order, so 1.1 sorts below 1.4.
    EXPECT_LT(caps.pixelShaderVersion, PixelShaderVersion(1, 4));
    EXPECT_EQ(dev.GetAvailableTextureMem(), 15u);
    DisplayMode mode;
    dev.GetDisplayMode(mode);
    EXPECT_EQ(mode.width, 800u);
    EXPECT_FALSE(dev.ListDisplayModes(Format::X8R8G8B8).empty());

    // A render-target failure once: the retry without the usage works.
    dev.FailNext(Fail::CreateRenderTargetTexture);
    std::shared_ptr<Texture> t;
    EXPECT_TRUE(
        Failed(dev.CreateTexture(128, 128, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, t)));
    // A failed create leaves the out pointer null.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(dev.CreateTexture(128, 128, 1, 0, Format::X8R8G8B8, Pool::Default, t), D3D_OK);
    // The single forced failure was used up by the first call, so a render target now succeeds.
    EXPECT_EQ(dev.CreateTexture(128, 128, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, t),
              D3D_OK);

    const uint8_t code[] = {1, 2, 3};
    std::shared_ptr<PixelShader> ps;
    // A count of 2 makes the next two calls fail and the third succeed.
    dev.FailNext(Fail::CreatePixelShader, 2);
    EXPECT_TRUE(Failed(dev.CreatePixelShader(code, ps)));
    EXPECT_TRUE(Failed(dev.CreatePixelShader(code, ps)));
    EXPECT_EQ(dev.CreatePixelShader(code, ps), D3D_OK);
    EXPECT_EQ(ps->Code().size(), 3u);
    dev.SetPixelShaderVersion(0, 0);
    // Version 0.0 makes CreatePixelShader fail with no scripted failure pending.
    EXPECT_TRUE(Failed(dev.CreatePixelShader(code, ps))); // no pixel shaders on this device

    std::shared_ptr<VertexBuffer> vb;
    // A count of -1 keeps failing until FailNone clears it.
    dev.FailNext(Fail::CreateVertexBuffer, -1);
    EXPECT_TRUE(Failed(dev.CreateVertexBuffer(64, 0, 0, Pool::Managed, vb)));
    EXPECT_TRUE(Failed(dev.CreateVertexBuffer(64, 0, 0, Pool::Managed, vb)));
    dev.FailNone();
    EXPECT_EQ(dev.CreateVertexBuffer(64, 0, 0, Pool::Managed, vb), D3D_OK);
}

TEST(RecordingDevice, LossAndResetFollowTheOriginalRules) {
    RecordingDevice dev;
    std::shared_ptr<Texture> target;
    ASSERT_EQ(dev.CreateTexture(512, 512, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, target),
              D3D_OK);
    std::shared_ptr<Surface> level0;
    target->GetSurfaceLevel(0, level0);
    dev.SetTexture(3, target);
    dev.SetRenderState(RS::CullMode, cull::None);

    dev.LoseDevice();
    EXPECT_EQ(dev.TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev.Present(), D3DERR_DEVICELOST);
    // While lost, Reset is refused like Present until MakeResettable moves the device to the
    // not-reset state.
    EXPECT_EQ(dev.Reset(dev.GetPresentParameters()), D3DERR_DEVICELOST);
    dev.MakeResettable();
    EXPECT_EQ(dev.TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // The surface still holds the default-pool texture: the reset must fail.
    target.reset();
    // The texture's own pointer is gone, but level0 still holds its surface, which keeps the
    // default-pool resource alive and the reset refused.
    EXPECT_EQ(dev.Reset(dev.GetPresentParameters()), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.LiveDefaultPoolResources().size(), 1u);
    level0.reset();
    // Releasing the surface frees the texture too, leaving no live default-pool resource.
    EXPECT_TRUE(dev.LiveDefaultPoolResources().empty());

    dev.FailNext(Fail::Reset);
    // The scripted failure makes this reset fail though nothing else blocks it.
    EXPECT_TRUE(Failed(dev.Reset(dev.GetPresentParameters())));
    PresentParameters pp = dev.GetPresentParameters();
    pp.backBufferWidth = 800;
    pp.backBufferHeight = 600;
    ASSERT_EQ(dev.Reset(pp), D3D_OK);
    EXPECT_EQ(dev.TestCooperativeLevel(), D3D_OK);
    // Only the successful reset is counted; the refused and failed ones are not.
    EXPECT_EQ(dev.ResetCount(), 1);
    // A reset brings states back to their defaults, unbinds textures and sizes the viewport to the
    // new 800 x 600 back buffer.
    EXPECT_EQ(dev.State().Rs(RS::CullMode), cull::CCW);
    EXPECT_EQ(dev.State().textures[3], nullptr);
    EXPECT_EQ(dev.State().viewport.width, 800u);
    EXPECT_EQ(dev.Present(), D3D_OK);
}

TEST(RecordingDevice, StateBlocksRecordCaptureAndApply) {
    RecordingDevice dev;
    ASSERT_EQ(dev.BeginStateBlock(), D3D_OK);
    dev.SetRenderState(RS::AlphaRef, 8);
    dev.SetTextureStageState(1, TSS::ColorOp, top::Disable);
    dev.SetSamplerState(0, SS::MinFilter, filter::Point);
    std::shared_ptr<StateBlock> block;
    ASSERT_EQ(dev.EndStateBlock(block), D3D_OK);
    // Between Begin and End the setters only go into the block, so the device keeps AlphaRef at
    // its default 0.
    EXPECT_EQ(dev.State().Rs(RS::AlphaRef), 0u); // recording leaves the device alone

    dev.SetRenderState(RS::AlphaRef, 50);
    dev.SetRenderState(RS::CullMode, cull::None);
    // Capture refreshes the recorded states from the device, so AlphaRef in the block becomes 50.
    block->Capture(dev);
    dev.SetRenderState(RS::AlphaRef, 99);
    block->Apply(dev);
    EXPECT_EQ(dev.State().Rs(RS::AlphaRef), 50u);
    EXPECT_EQ(dev.State().Rs(RS::CullMode), cull::None); // not in the block

    std::shared_ptr<StateBlock> all;
    // An All block captures the whole current state at creation, here cull None and a zero clip
    // plane 0.
    ASSERT_EQ(dev.CreateStateBlock(StateBlockType::All, all), D3D_OK);
    dev.SetRenderState(RS::CullMode, cull::CW);
    const float plane[4] = {0, 1, 0, -2};
    dev.SetClipPlane(0, plane);
    all->Apply(dev);
    EXPECT_EQ(dev.State().Rs(RS::CullMode), cull::None);
    // Applying it puts back the zero plane that was there before.
    EXPECT_EQ(dev.State().clipPlanes[0][3], 0.0f);
}

TEST(RecordingDevice, ClearPresentAndFrontBufferReadBack) {
    PresentParameters pp = RecordingDevice::DefaultParameters();
    pp.backBufferWidth = 8;
    pp.backBufferHeight = 4;
    RecordingDevice dev(pp);
    // An empty span clears the whole back buffer.
    ASSERT_EQ(dev.Clear({}, clear::Target | clear::ZBuffer, 0xFF000000, 1.0f, 0), D3D_OK);
    const Rect r{2, 1, 4, 3};
    // Rect right and bottom are exclusive: {2,1,4,3} clears x 2..3 and y 1..2, so (3,2) is cleared
    // and (4,2) is not.
    ASSERT_EQ(dev.Clear({&r, 1}, clear::Target, 0x00336699, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev.Present(), D3D_OK);

    std::shared_ptr<Surface> shot;
    ASSERT_EQ(dev.CreateOffscreenPlainSurface(8, 4, Format::A8R8G8B8, Pool::Scratch, shot), D3D_OK);
    // Copies what the last present showed into the scratch surface.
    ASSERT_EQ(dev.GetFrontBufferData(*shot), D3D_OK);
    LockedRect lr;
    ASSERT_EQ(shot->LockRect(lr, nullptr, lock::ReadOnly), D3D_OK);
    // Pitch is in bytes, so pitch / 4 gives texels per row.
    auto at = [&](int x, int y) { return static_cast<const uint32_t*>(lr.bits)[y * (lr.pitch / 4) + x]; };
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    // The clear colour had alpha 0, yet the read-back pixel carries alpha 0xFF.
    EXPECT_EQ(at(2, 1), 0xFF336699u);
    EXPECT_EQ(at(3, 2), 0xFF336699u);
    EXPECT_EQ(at(4, 2), 0xFF000000u);
    shot->UnlockRect();
}

TEST(RecordingDevice, RenderTargetSetsTheViewportAndIsRecordedAtDraws) {
    RecordingDevice dev;
    std::shared_ptr<Texture> shadow;
    ASSERT_EQ(dev.CreateTexture(256, 128, 1, usage::RenderTarget, Format::A8R8G8B8, Pool::Default, shadow),
              D3D_OK);
    std::shared_ptr<Surface> surface, back;
    shadow->GetSurfaceLevel(0, surface);
    dev.GetRenderTarget(0, back);
    // Binding a 256 x 128 target resets the viewport to cover it.
    ASSERT_EQ(dev.SetRenderTarget(0, surface), D3D_OK);
    EXPECT_EQ(dev.State().viewport, (Viewport{0, 0, 256, 128, 0, 1}));
    dev.SetFVF(fvf::XYZ);
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    dev.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, 12);
    // The draw records the surface id of the target bound at that moment.
    EXPECT_EQ(dev.Draws().back().renderTarget, surface->Id());
    dev.SetRenderTarget(0, back);
    // Switching back to the back buffer brings the 1024-wide viewport back.
    EXPECT_EQ(dev.State().viewport.width, 1024u);
    // A plain texture's surface cannot be a render target.
    std::shared_ptr<Texture> plain;
    dev.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, plain);
    std::shared_ptr<Surface> plainSurface;
    plain->GetSurfaceLevel(0, plainSurface);
    EXPECT_EQ(dev.SetRenderTarget(0, plainSurface), D3DERR_INVALIDCALL);
}

TEST(RecordingDevice, SceneAndGammaCalls) {
    RecordingDevice dev;
    // Ending a scene that was never begun is refused, and so is beginning one twice.
    EXPECT_EQ(dev.EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev.BeginScene(), D3D_OK);
    EXPECT_EQ(dev.BeginScene(), D3DERR_INVALIDCALL);
    dev.SetFVF(fvf::XYZ);
    const float tri[9] = {};
    dev.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, 12);
    // Draws made between BeginScene and EndScene are flagged as in a scene.
    EXPECT_TRUE(dev.Draws().back().inScene);
    ASSERT_EQ(dev.EndScene(), D3D_OK);

    GammaRamp ramp;
    dev.GetGammaRamp(ramp);
    // The default ramp is the identity, reaching 65535 at entry 255.
    EXPECT_EQ(ramp.red[255], 65535);
    ramp.green[10] = 1234;
    dev.SetGammaRamp(gammaflag::Calibrate, ramp);
    GammaRamp back;
    dev.GetGammaRamp(back);
    EXPECT_EQ(back.green[10], 1234);
    // The setter's entry is second from the end since a GetGammaRamp follows it; a holds its
    // flags.
    EXPECT_EQ(dev.Calls()[dev.Calls().size() - 2].a, gammaflag::Calibrate);
}
