// The sprite-particle system: particles and flipbooks over time, the batch and line caps, and the two
// batched draws on the recording device.
#include "engine/effects/AnimSprite.h"

#include "engine/gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

class AnimSpriteTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        // Identity matrices let vertex positions be checked against particle positions directly,
        // as in 5 − 1 = 4 for a corner.
        g_matWorld = g_matView = g_matProj = MatrixIdentity();
        // The system is a global, so every test starts from an empty one.
        g_AnimSprite.Clear();
    }
    void TearDown() override {
        // Releasing also drops particles and batch counts, leaving nothing for the next test.
        g_AnimSprite.ReleaseBuffers();
        GfxTest::TearDown();
    }
    static SSpriteParticle* Particle(float delay, float speed, float travel) {
        auto p = std::make_unique<SSpriteParticle>();
        p->delay = delay;
        p->velocity = {speed, 0, 0};
        p->travel = travel;
        p->halfWidth = p->halfHeight = 1.0f;
        SSpriteParticle* raw = p.get();
        // Ownership moves to the system; the raw pointer stays usable until the system removes the
        // particle.
        g_AnimSprite.AddParticle(std::move(p));
        return raw;
    }
    static void Step(float dt, int n = 1) {
        g_FrameTime = dt;
        for (int i = 0; i < n; ++i) {
            // Batches are reset before each update, so the counts hold only the last frame's
            // quads.
            g_AnimSprite.ResetBatches();
            g_AnimSprite.Update();
        }
    }
};

TEST_F(AnimSpriteTest, ADelayedParticleStartsWithTheTimeBeyondItsDelay) {
    SSpriteParticle* p = Particle(0.5f, 4.0f, 100.0f);
    Step(0.3f);
    // Only 0.3 of the 0.5 s delay has passed, so the particle has not moved.
    EXPECT_EQ(p->position.x, 0.0f);
    EXPECT_EQ(g_AnimSprite.countA, 0); // waiting particles are not drawn
    Step(0.3f);
    // After 0.6 s the particle is 0.1 s past its delay, so it has moved 4 × 0.1.
    EXPECT_NEAR(p->position.x, 0.4f, 1e-5f);
    EXPECT_NEAR(p->age, 0.1f, 1e-5f);
    // One live particle without depth test adds four vertices to batch A.
    EXPECT_EQ(g_AnimSprite.countA, 4);
}

TEST_F(AnimSpriteTest, AParticleEndsWhenItHasTravelledItsDistance) {
    Particle(0.0f, 5.0f, 10.0f);
    Step(0.5f, 3);
    // After 1.5 s it has moved 7.5 of its 10 units.
    EXPECT_EQ(g_AnimSprite.particles.size(), 1u);
    Step(0.5f);
    // The fourth step reaches 10 units and removes the particle.
    EXPECT_TRUE(g_AnimSprite.particles.empty());
    // Acceleration adds age x acceleration x velocity to each step.
    SSpriteParticle* fast = Particle(0.0f, 1.0f, 100.0f);
    fast->acceleration = 2.0f;
    Step(0.5f);
    // At age 0.5 the step is 1 × 0.5 of plain motion plus 0.5 × 2 × 1, giving 1.5.
    EXPECT_NEAR(fast->position.x, 0.5f + 0.5f * 2.0f, 1e-5f);
}

TEST_F(AnimSpriteTest, AFlipbookRunsItsFramesForItsLoops) {
    auto f = std::make_unique<SSpriteFlipbook>();
    f->firstFrame = 0;
    // Frames run from 0 to 3; endFrame itself is never shown.
    f->endFrame = 4;
    f->frameDuration = f->frameTimer = 0.1f;
    f->loopsLeft = 2;
    f->halfSize = 1.0f;
    SSpriteFlipbook* book = f.get();
    ASSERT_TRUE(g_AnimSprite.AddFlipbook(std::move(f)));
    std::vector<int> shown = {book->frame};
    for (int i = 0; i < 7; ++i) {
        // A step slightly longer than the frame duration advances exactly one frame despite float
        // rounding.
        Step(0.1001f);
        ASSERT_EQ(g_AnimSprite.flipbooks.size(), 1u) << i;
        shown.push_back(book->frame);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    Step(0.1001f);
    // The eighth step ends the second loop and removes the flipbook.
    EXPECT_TRUE(g_AnimSprite.flipbooks.empty());

    // Shrinking to nothing ends one too; and at most 1500 live at once.
    auto s = std::make_unique<SSpriteFlipbook>();
    s->halfSize = 0.2f;
    s->sizeRate = -1.0f;
    s->endFrame = 1;
    s->frameDuration = s->frameTimer = 1.0f;
    g_AnimSprite.AddFlipbook(std::move(s));
    // A half size of 0.2 shrinking by 1 per second goes below zero within 0.3 s.
    Step(0.3f);
    EXPECT_TRUE(g_AnimSprite.flipbooks.empty());
    for (int i = 0; i < CAnimSprite::kMaxFlipbooks; ++i)
        ASSERT_TRUE(g_AnimSprite.AddFlipbook(std::make_unique<SSpriteFlipbook>()));
    EXPECT_FALSE(g_AnimSprite.AddFlipbook(std::make_unique<SSpriteFlipbook>()));
}

TEST_F(AnimSpriteTest, BatchesAndLineListsDropWhatDoesNotFit) {
    for (int i = 0; i < 2999; ++i)
        g_AnimSprite.AddQuad({0, 0, 0}, 0, 0, 1.0f, 0, 0xFFFFFFFF, true);
    // 11992 vertices is 2998 quads of four, so the last quad did not fit and was dropped.
    EXPECT_EQ(g_AnimSprite.countB, 11992);
    EXPECT_EQ(g_AnimSprite.countA, 0);

    for (int i = 0; i < 5996; ++i)
        g_AnimSprite.AddScreenLine({0, 0}, {10, 10}, 0xFFFFFFFF, false);
    // 11990 is 5995 lines of two vertices; the last line was dropped and nothing was drawn.
    EXPECT_EQ(g_AnimSprite.screenLineCount, 11990);
    EXPECT_TRUE(dev->Draws().empty());
    // With the flush flag the full list is drawn and emptied, and the line goes into the empty list.
    g_AnimSprite.AddScreenLine({1, 2}, {3, 4}, 0xFF00FF00, true);
    EXPECT_EQ(g_AnimSprite.screenLineCount, 2);
    ASSERT_EQ(dev->Draws().size(), 1u);
    EXPECT_EQ(dev->Draws()[0].type, PrimitiveType::LineList);
    // Only the full list is drawn, before the new line starts the emptied one.
    EXPECT_EQ(dev->Draws()[0].primitiveCount, 5995u);
    EXPECT_EQ(g_AnimSprite.screenLines[0].x, 1.0f);
}

TEST_F(AnimSpriteTest, TheFramesQuadsAreDrawnInTwoBatchedCalls) {
    // Buffers must exist before Draw can copy the batches into them.
    ASSERT_EQ(g_AnimSprite.CreateBuffers(), S_OK);
    Particle(0.0f, 0.0f, 1.0f)->position = {5, 0, 0}; // batch A: no depth test
    Particle(0.0f, 0.0f, 1.0f)->depthTested = true;
    // Effect quads come first (the effect list runs before the sprite update), then the particles.
    g_AnimSprite.AddQuad({0, 0, 9}, 0, 0, 0.5f, 0, 0x80FFFFFF, true);
    g_FrameTime = 0.01f;
    g_AnimSprite.Update();
    g_AnimSprite.AddLine3D({0, 0, 0}, {1, 1, 1}, 0xFFFF0000);
    g_AnimSprite.Draw();
    ASSERT_EQ(dev->Draws().size(), 3u);
    const DrawRecord& a = dev->Draws()[0];
    const DrawRecord& b = dev->Draws()[1];
    EXPECT_EQ(a.call, Call::DrawIndexedPrimitive);
    EXPECT_EQ(a.numVertices, 4u);
    EXPECT_EQ(a.primitiveCount, 2u);
    EXPECT_EQ(a.state.Rs(RS::ZEnable), 0u);
    EXPECT_EQ(a.state.Rs(RS::ZWriteEnable), 0u);
    EXPECT_EQ(a.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(a.state.Rs(RS::DestBlend), blend::DestAlpha);
    EXPECT_EQ(a.state.Rs(RS::AlphaRef), 10u);
    EXPECT_EQ(a.stride, 24u);
    // The two triangles share the quad's middle edge.
    EXPECT_EQ(a.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_FLOAT_EQ(a.VertexFloat(0, declusage::Position, 0, 0), 4.0f); // 5 - half width
    // Batch B holds the effect quad and then the depth-tested particle, giving eight vertices and
    // four triangles.
    EXPECT_EQ(b.numVertices, 8u);
    EXPECT_EQ(b.primitiveCount, 4u);
    EXPECT_EQ(b.state.Rs(RS::ZEnable), 1u);
    EXPECT_EQ(b.VertexColor(0), 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(b.VertexFloat(0, declusage::Position, 0, 2), 9.0f);
    EXPECT_EQ(b.VertexColor(4), 0xFFFFFFFFu);
    const DrawRecord& lines = dev->Draws()[2];
    EXPECT_EQ(lines.type, PrimitiveType::LineList);
    EXPECT_EQ(lines.state.Rs(RS::ZEnable), 0u);
    // Drawing empties the 3D line list.
    EXPECT_EQ(g_AnimSprite.lineCount3D, 0);
    // Afterwards: depth on, blending and alpha test off.
    EXPECT_EQ(dev->State().Rs(RS::ZWriteEnable), 1u);
    EXPECT_EQ(dev->State().Rs(RS::AlphaBlendEnable), 0u);
    // Releasing the buffers drops every particle.
    g_AnimSprite.ReleaseBuffers();
    EXPECT_TRUE(g_AnimSprite.particles.empty());
    EXPECT_EQ(g_AnimSprite.countB, 0);
}

TEST_F(AnimSpriteTest, BufferFailuresAreReported) {
    dev->FailNext(Fail::CreateIndexBuffer);
    // An injected failure affects only the next creation call, and its error is returned; the
    // final call with no injected failure succeeds, so an earlier failure does not block a later
    // attempt.
    EXPECT_TRUE(Failed(g_AnimSprite.CreateBuffers()));
    dev->FailNext(Fail::CreateVertexBuffer);
    EXPECT_TRUE(Failed(g_AnimSprite.CreateBuffers()));
    EXPECT_EQ(g_AnimSprite.CreateBuffers(), S_OK);
}

} // namespace
