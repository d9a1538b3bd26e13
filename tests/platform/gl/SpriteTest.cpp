/*
 * Checks the sprite batcher and the render-to-surface helper on two devices: a RecordingDevice,
 * whose captured draws show exact corner positions, texture coordinates, colours and render
 * states, and the GL fixture, whose read-back pixels show what was rasterised. The sprite tests
 * run Begin, Draw and End, then check the caller's states. The render-to-surface test nests its
 * scene inside the device's own scene and checks that the target, depth surface and viewport are
 * put back.
 */
#include "GlTestSupport.h"

#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/RenderToSurface.h"
#include "platform/gfx/Sprite.h"

#include <numbers>

namespace gltest {
namespace {

struct Corner {
    float x, y, u, v;
};

// Flattens each recorded vertex into its first two position and texture-coordinate components, in
// vertex order, so the tests can index corners 0 to 3 directly.
std::vector<Corner> Corners(const DrawRecord& d) {
    std::vector<Corner> out;
    for (uint32_t i = 0; i < d.VertexCount(); ++i)
        out.push_back(
            {d.VertexFloat(i, declusage::PositionT, 0, 0), d.VertexFloat(i, declusage::PositionT, 0, 1),
             d.VertexFloat(i, declusage::TexCoord, 0, 0), d.VertexFloat(i, declusage::TexCoord, 0, 1)});
    return out;
}

// Clockwise culling and depth are set before Begin. The batch overrides them and must put them
// back after End, which is how the test tells saving from restoring.
TEST(Sprite, PlacesScaledRotatedRectanglesAndRestoresTheState) {
    RecordingDevice dev;
    std::shared_ptr<Texture> tex;
    ASSERT_EQ(dev.CreateTexture(16, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), D3D_OK);
    dev.SetRenderState(RS::CullMode, cull::CW);
    dev.SetRenderState(RS::ZEnable, zb::True);

    Sprite sprite(dev);
    ASSERT_EQ(sprite.Begin(spriteflag::AlphaBlend), D3D_OK);
    // A second Begin while a batch is open is refused.
    EXPECT_EQ(sprite.Begin(0), D3DERR_INVALIDCALL);
    // The source rectangle is 8 x 4 texels (10 - 2 by 8 - 4) of the 16 x 8 texture, and the
    // rotated draw reuses it.
    Rect src{2, 4, 10, 8};
    SpriteTransform mirrored;
    mirrored.scaleX = 2;
    mirrored.scaleY = -1;
    mirrored.x = 100;
    mirrored.y = 50;
    ASSERT_EQ(sprite.Draw(tex, &src, mirrored, 0x80FFFFFF), D3D_OK);
    SpriteTransform turned;
    turned.centerX = 4;
    turned.centerY = 2;
    turned.rotation = std::numbers::pi_v<float> / 2;
    ASSERT_EQ(sprite.Draw(tex, &src, turned, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite.End(), D3D_OK);

    ASSERT_EQ(dev.Draws().size(), 2u);
    const DrawRecord& a = dev.Draws()[0];
    EXPECT_EQ(a.state.Rs(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(a.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(a.state.Rs(RS::CullMode), cull::None);
    EXPECT_EQ(a.state.Rs(RS::ZEnable), zb::False);
    EXPECT_EQ(a.textureIds[0], tex->Id());
    EXPECT_EQ(a.VertexColor(0), 0x80FFFFFFu);
    auto c = Corners(a);
    ASSERT_EQ(c.size(), 4u);
    // 8 x 4 source, doubled across and mirrored upward from (100, 50); edges half a pixel before centres.
    EXPECT_FLOAT_EQ(c[0].x, 99.5f);
    EXPECT_FLOAT_EQ(c[0].y, 49.5f);
    EXPECT_FLOAT_EQ(c[3].x, 115.5f);
    EXPECT_FLOAT_EQ(c[3].y, 45.5f);
    // Texture coordinates are the source edges divided by the texture size: u runs from 2 / 16 to
    // 10 / 16 and v from 4 / 8 to 8 / 8, which is why the last v is exactly 1.
    EXPECT_FLOAT_EQ(c[0].u, 2.0f / 16);
    EXPECT_FLOAT_EQ(c[0].v, 4.0f / 8);
    EXPECT_FLOAT_EQ(c[3].u, 10.0f / 16);
    EXPECT_FLOAT_EQ(c[3].v, 1.0f);
    // A quarter turn clockwise about (4, 2): the top-left corner goes to (6, -2).
    auto t = Corners(dev.Draws()[1]);
    EXPECT_NEAR(t[0].x, 5.5f, 1e-5);
    EXPECT_NEAR(t[0].y, -2.5f, 1e-5);
    EXPECT_NEAR(t[1].x, 5.5f, 1e-5); // the top-right corner (8, 0) goes to (6, 6)
    EXPECT_NEAR(t[1].y, 5.5f, 1e-5);

    // The caller's states are back.
    EXPECT_EQ(dev.State().Rs(RS::CullMode), cull::CW);
    EXPECT_EQ(dev.State().Rs(RS::ZEnable), zb::True);
    // Alpha blending was off before Begin and the texture slot was empty, so both must return to
    // that.
    EXPECT_EQ(dev.State().Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_FALSE(dev.State().textures[0]);
    EXPECT_EQ(sprite.Draw(tex, nullptr, turned, 0), D3DERR_INVALIDCALL); // outside Begin/End
}

// With DoNotSaveState and no AlphaBlend flag, states set after Begin reach the draw unchanged and
// End resets nothing.
TEST(Sprite, KeepsTheCallersBlendStatesWithoutTheFlag) {
    RecordingDevice dev;
    std::shared_ptr<Texture> tex;
    ASSERT_EQ(dev.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), D3D_OK);
    Sprite sprite(dev);
    ASSERT_EQ(sprite.Begin(spriteflag::DoNotSaveState), D3D_OK);
    dev.SetRenderState(RS::AlphaTestEnable, 1);
    dev.SetRenderState(RS::AlphaBlendEnable, 1);
    dev.SetRenderState(RS::DestBlend, blend::One);
    ASSERT_EQ(sprite.Draw(tex, nullptr, {}, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite.End(), D3D_OK);
    EXPECT_EQ(dev.Draws()[0].state.Rs(RS::DestBlend), blend::One);
    EXPECT_EQ(dev.Draws()[0].state.Rs(RS::AlphaTestEnable), 1u);
    EXPECT_EQ(dev.State().Rs(RS::AlphaTestEnable), 1u); // nothing restored
}

// A 2 x 2 texture scaled by 4 at (10, 6) covers pixels 10 to 17 across and 6 to 13 down, one 4 x 4
// block per texel: red at 10..13 x 6..9, green from x 14, blue from y 10, white in the far corner.
// The 0xFF808080 tint halves each channel to about 128. The black pixels just outside on every
// side must match with zero tolerance, so no texel bleeds past the edge.
TEST_F(GlDeviceTest, SpriteDrawsTexelsOneToOneAndTinted) {
    auto tex = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    ClearTo(0xFF000000);
    plat::gfx::Sprite sprite(*dev);
    ASSERT_EQ(sprite.Begin(spriteflag::AlphaBlend), D3D_OK);
    SpriteTransform w;
    w.scaleX = w.scaleY = 4;
    w.x = 10;
    w.y = 6;
    ASSERT_EQ(sprite.Draw(tex, nullptr, w, 0xFF808080), D3D_OK);
    ASSERT_EQ(sprite.End(), D3D_OK);
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 10, 6), {128, 0, 0}, 2));
    EXPECT_TRUE(Near(At(px, 13, 9), {128, 0, 0}, 2));
    EXPECT_TRUE(Near(At(px, 14, 6), {0, 128, 0}, 2));
    EXPECT_TRUE(Near(At(px, 10, 10), {0, 0, 128}, 2));
    EXPECT_TRUE(Near(At(px, 17, 13), {128, 128, 128}, 2));
    EXPECT_TRUE(Near(At(px, 18, 13), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 9, 6), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 17, 14), {0, 0, 0}, 0));
}

TEST_F(GlDeviceTest, RenderToSurfaceDrawsIntoATextureAndPutsTheTargetBack) {
    std::shared_ptr<Texture> tex, wrong;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, tex),
              D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, usage::RenderTarget, Format::X8R8G8B8, Pool::Default, wrong),
              D3D_OK);
    std::shared_ptr<Surface> surface, wrongSurface, back, depth;
    tex->GetSurfaceLevel(0, surface);
    wrong->GetSurfaceLevel(0, wrongSurface);
    dev->GetBackBuffer(back);
    dev->GetDepthStencilSurface(depth);
    std::unique_ptr<RenderToSurface> rts;
    ASSERT_EQ(RenderToSurface::Create(*dev, {16, 16, Format::X8R8G8B8, true, Format::D24S8}, rts), D3D_OK);
    // The 8 x 8 surface does not match the 16 x 16 description given to Create, so BeginScene on
    // it is refused.
    EXPECT_EQ(rts->BeginScene(wrongSurface, nullptr), D3DERR_INVALIDCALL);

    // Inside the frame's scene, as the water passes draw.
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(rts->BeginScene(surface, nullptr), D3D_OK);
    std::shared_ptr<Surface> current;
    dev->GetRenderTarget(0, current);
    EXPECT_EQ(current, surface);
    ASSERT_EQ(dev->Clear({}, clear::Target | clear::ZBuffer, 0xFF00FF00, 1.0f, 0), D3D_OK);
    // The rectangle from -0.5 to 3.5 covers pixel centres 0 to 3 each way, so (1, 1) is red while
    // (8, 8) keeps the green clear colour.
    FillRect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFF0000);
    ASSERT_EQ(rts->EndScene(0), D3D_OK);
    dev->GetRenderTarget(0, current);
    EXPECT_EQ(current, back);
    std::shared_ptr<Surface> currentDepth;
    dev->GetDepthStencilSurface(currentDepth);
    EXPECT_EQ(currentDepth, depth);
    Viewport vp;
    dev->GetViewport(vp);
    // The viewport is back to the back buffer's width W, not the 16-pixel target's.
    EXPECT_EQ(vp.width, W);
    EXPECT_EQ(dev->EndScene(), D3D_OK); // the frame's scene was left alone

    auto px = Read(surface);
    EXPECT_TRUE(Near(At(px, 1, 1), {255, 0, 0}, 0));
    EXPECT_TRUE(Near(At(px, 8, 8), {0, 255, 0}, 0));

    // Nothing is held between scenes: with the objects gone the device can be reset.
    rts.reset();
    surface.reset();
    wrongSurface.reset();
    tex.reset();
    wrong.reset();
    EXPECT_EQ(dev->Reset(dev->GetPresentParameters()), D3D_OK);
}

} // namespace
} // namespace gltest
