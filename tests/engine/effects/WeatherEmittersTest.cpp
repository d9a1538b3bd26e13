/*
 * Exercises the two weather emitters on the fake device from GfxTest: CSnow, which draws one quad
 * a particle, and CSnowLayer, which draws two crossed quads a particle. Each test sets `settings`
 * first, then calls Create with a centre point, then Update with an eye position (moving particles
 * by `g_FrameTime`), then Draw, whose calls the device records. SetUp puts identity view and
 * projection matrices in place, zeroes the frame counters and empties the HTML error log, so the
 * geometry, totals and errors each test reads come only from its own emitters. TearDown releases
 * both emitters and switches the error log off again.
 */
#include "engine/effects/WeatherEmitters.h"

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

// Density 1.0 keeps the whole count active; the density test shows that 0.55 of 10 particles
// leaves 5 moving and drawn.
SWeatherEmitterSettings Enabled(int count) {
    SWeatherEmitterSettings s;
    s.enabled = true;
    s.count = count;
    s.density = 1.0f;
    return s;
}

class WeatherEmitterTest : public GfxTest {
protected:
    CSnow snow;
    CSnowLayer layer;
    void SetUp() override {
        GfxTest::SetUp();
        // With identity matrices the camera-facing quads stand in the x-y plane, which the corner
        // tests rely on.
        g_matView = g_matProj = MatrixIdentity();
        // The 600-particle test checks these totals after nine draws, so they must start at zero.
        g_FrameVertexCount = g_FramePrimitiveCount = 0;
        g_Html.recentErrors.clear(); // the tests read the errors their own emitters report
    }
    void TearDown() override {
        // Releasing here frees whatever device resources a test's Create made, so the next test's
        // resource and draw lists start empty.
        snow.Release();
        layer.Release();
        g_Html.recentErrors.clear();
        g_Html.enabled = false;
        GfxTest::TearDown();
    }
    // The spawn box reaches boxHalfWidth either way on x and z and runs from the centre's height
    // up to boxHeight above it. For example, centre {100,0,100} with half width 3 and height 6
    // accepts x and z in [97,103] and y in [0,6].
    static bool InBox(const SVec3& p, const SVec3& centre, const SWeatherEmitterSettings& s) {
        return std::abs(p.x - centre.x) <= s.boxHalfWidth && std::abs(p.z - centre.z) <= s.boxHalfWidth &&
               p.y >= centre.y && p.y <= centre.y + s.boxHeight;
    }
};

// A disabled emitter or a CSnow with count 0 must return S_OK without creating anything,
// allocating anything or logging anything.
TEST_F(WeatherEmitterTest, SwitchedOffOrEmptyEmittersMakeNothing) {
    g_Html.enabled = true;
    snow.settings = Enabled(600);
    snow.settings.enabled = false;
    EXPECT_EQ(snow.Create({0, 0, 0}), S_OK);
    snow.settings = Enabled(0);
    EXPECT_EQ(snow.Create({0, 0, 0}), S_OK);
    layer.settings = Enabled(600);
    layer.settings.enabled = false;
    EXPECT_EQ(layer.Create({0, 0, 0}), S_OK);
    EXPECT_FALSE(snow.Created());
    EXPECT_FALSE(layer.Created());
    // No device resource exists, so neither Create call reached the buffer creation.
    EXPECT_TRUE(dev->Resources().empty());
    EXPECT_TRUE(g_Html.recentErrors.empty());

    // Emitter B does not test its count: without particles the buffer cannot be made, which is reported.
    layer.settings = Enabled(0);
    EXPECT_TRUE(Failed(layer.Create({0, 0, 0})));
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Cannot create vertex buffer for the emitter particles!"),
              std::wstring::npos);
    // Update and Draw on emitters that were never created must not draw.
    snow.Update({0, 0, 0});
    layer.Update({0, 0, 0});
    snow.Draw();
    layer.Draw();
    EXPECT_TRUE(dev->Draws().empty());
}

TEST_F(WeatherEmitterTest, FallenParticlesStartAgainInTheBoxAroundTheEye) {
    snow.settings = Enabled(50);
    snow.settings.boxHeight = 6.0f;
    snow.settings.boxHalfWidth = 3.0f;
    const SVec3 start{100, 0, 100};
    ASSERT_EQ(snow.Create(start), S_OK);
    for (const CSnow::SParticle& p : snow.Particles()) {
        EXPECT_TRUE(InBox(p.position, start, snow.settings));
        EXPECT_LT(p.velocity.y, 0.0f);
        // Each start speed is expected to lie within 0.5 of 2.5, pointing downward.
        EXPECT_NEAR(Length(p.velocity), 2.5f, 0.5f + 1e-4f);
    }
    // Half of them fell below the new eye's height minus 10.
    const SVec3 eye{-40, 50, 7};
    // The first 25 particles sit 10.5 below the eye, past the limit. The other 25 sit 9.0 below
    // it, inside the limit.
    for (size_t i = 0; i < 25; ++i)
        snow.Particles()[i].position = {0, eye.y - 10.5f, 0};
    for (size_t i = 25; i < 50; ++i)
        snow.Particles()[i].position = {0, eye.y - 9.0f, 0};
    // At 0.01 s a frame and a speed of at most 3, a particle moves at most 0.03. The second group
    // therefore stays above the limit and is only moved, not respawned.
    g_FrameTime = 0.01f;
    snow.Update(eye);
    for (size_t i = 0; i < 25; ++i)
        EXPECT_TRUE(InBox(snow.Particles()[i].position, eye, snow.settings)) << i;
    for (size_t i = 25; i < 50; ++i)
        EXPECT_LT(snow.Particles()[i].position.y, eye.y - 9.0f); // still falling
}

TEST_F(WeatherEmitterTest, LayerParticlesAreCrossedQuadsThatFallTogether) {
    layer.settings = Enabled(4);
    layer.settings.sizeMin = 0.5f; // half width
    layer.settings.sizeMax = 2.0f; // half height
    layer.settings.tiltMin = layer.settings.tiltMax = 0.0f;
    ASSERT_EQ(layer.Create({0, 0, 0}), S_OK);
    // Four particles with two quads each give 8 quads.
    EXPECT_EQ(layer.QuadCount(), 8);
    const CSnowLayer::SParticle p = layer.Particles()[0];
    // Untilted: the first quad in the x-y plane, the second in the y-z plane, both around one point.
    EXPECT_NEAR(p.corners[3].x - p.corners[0].x, 1.0f, 1e-5f);
    // Half height 2.0 makes the quad 4.0 tall; half width 0.5 makes it 1.0 wide.
    EXPECT_NEAR(p.corners[3].y - p.corners[0].y, 4.0f, 1e-5f);
    EXPECT_NEAR(p.corners[7].z - p.corners[4].z, 1.0f, 1e-5f);
    EXPECT_NEAR(p.corners[7].x, p.corners[4].x, 1e-5f);
    g_FrameTime = 0.5f;
    layer.Update({0, 0, 0});
    const CSnowLayer::SParticle& q = layer.Particles()[0];
    // Every one of the eight corners shifts by velocity.y times 0.5 s, so both quads of a particle
    // move as one.
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(q.corners[k].y - p.corners[k].y, p.velocity.y * 0.5f, 1e-4f);
    // Eight vertices a particle, in corner order, with the frame's coordinates on both quads.
    EXPECT_NEAR(layer.Vertices()[5].y, q.corners[5].y, 1e-6f);
}

TEST_F(WeatherEmitterTest, LayerOf600DrawsItsQuadsNineTimes) {
    // 600 particles times 2 quads is 1200 quads, which is 2400 triangles over 4800 vertices. Each
    // draw below repeats that buffer at one of the nine kWeatherDrawOffsets.
    layer.settings = Enabled(600);
    layer.settings.blendMode = 9;
    ASSERT_EQ(layer.Create({0, 0, 0}), S_OK);
    g_FrameTime = 0.02f;
    layer.Update({0, 0, 0});
    g_AlphaRef = 10;
    layer.Draw();
    ASSERT_EQ(dev->Draws().size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        const DrawRecord& d = dev->Draws()[i];
        EXPECT_EQ(d.primitiveCount, 2400u);
        EXPECT_EQ(d.numVertices, 4800u);
        EXPECT_EQ(d.state.Rs(RS::CullMode), cull::None);
        EXPECT_EQ(d.state.Rs(RS::ZWriteEnable), 0u);
        // The draws carry AlphaRef 18 although `g_AlphaRef` was set to 10, so the emitter sets its
        // own reference value.
        EXPECT_EQ(d.state.Rs(RS::AlphaRef), 18u);
        EXPECT_EQ(d.state.Rs(RS::SrcBlend), blend::SrcAlpha);
        EXPECT_EQ(d.state.Rs(RS::DestBlend), blend::InvSrcAlpha);
        const Matrix& w = d.state.Transform(TransformState::World);
        EXPECT_EQ(w.m[3][0], kWeatherDrawOffsets[i].x);
        EXPECT_EQ(w.m[3][2], kWeatherDrawOffsets[i].z);
    }
    // The frame counters add up all nine draws.
    EXPECT_EQ(g_FrameVertexCount, 9u * 4800u);
    EXPECT_EQ(g_FramePrimitiveCount, 9u * 2400u);
    // After Draw, depth writing is back on and alpha blending off.
    EXPECT_EQ(dev->State().Rs(RS::ZWriteEnable), 1u);
    EXPECT_EQ(dev->State().Rs(RS::AlphaBlendEnable), 0u);
}

TEST_F(WeatherEmitterTest, BlendModeZeroMultipliesWithTheBackground) {
    snow.settings = Enabled(10);
    snow.settings.blendMode = 0;
    ASSERT_EQ(snow.Create({0, 0, 0}), S_OK);
    snow.Update({0, 0, 0});
    snow.Draw();
    ASSERT_EQ(dev->Draws().size(), 9u);
    const DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(d.state.Rs(RS::DestBlend), blend::DestColor);
    // Ten particles at two triangles each give 20 primitives.
    EXPECT_EQ(d.primitiveCount, 20u);
}

TEST_F(WeatherEmitterTest, DensityAndWindShapeTheSingleQuads) {
    snow.settings = Enabled(10);
    snow.settings.density = 0.55f; // 5 particles move and show
    snow.settings.wind = 2.0f;     // one unit a second on x and z
    snow.settings.sizeMin = snow.settings.sizeMax = 0.5f;
    ASSERT_EQ(snow.Create({0, 0, 0}), S_OK);
    EXPECT_EQ(snow.ActiveCount(), 5);
    const std::vector<CSnow::SParticle> before = snow.Particles();
    g_FrameTime = 0.1f;
    snow.Update({0, 0, 0});
    for (size_t i = 0; i < 10; ++i) {
        const CSnow::SParticle& p = snow.Particles()[i];
        if (i < 5) {
            // Wind 2.0 adds 1.0 unit a second on x, so over 0.1 s an active particle moves (vx +
            // 1) × 0.1.
            EXPECT_NEAR(p.position.x - before[i].position.x, (before[i].velocity.x + 1.0f) * 0.1f, 1e-5f);
        } else {
            // Particles past the active count do not move at all.
            EXPECT_EQ(p.position.x, before[i].position.x);
        }
    }
    // Identity view: the quads stand in the x-y plane around each particle.
    const SSpriteQuadVertex* v = &snow.Vertices()[0];
    // Size 0.5 on both bounds gives quads 1.0 wide and 1.0 high.
    EXPECT_NEAR(v[3].x - v[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(v[3].y - v[0].y, 1.0f, 1e-5f);
    snow.Draw();
    ASSERT_EQ(dev->Draws().size(), 9u);
    // Ten primitives means only the five active particles are drawn, at two triangles each.
    EXPECT_EQ(dev->Draws()[0].primitiveCount, 10u);

    // Density is read again at Draw time, so setting it to zero after Create stops every draw.
    snow.settings.density = 0.0f; // nothing shows
    dev->ClearRecording();
    snow.Draw();
    EXPECT_TRUE(dev->Draws().empty());
}

} // namespace
