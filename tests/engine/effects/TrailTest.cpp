#include "engine/effects/Trail.h"

#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

class TrailTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        g_TrailBatch.Reset();
        g_matView = g_matProj = MatrixIdentity();
    }
    void TearDown() override {
        g_TrailBatch.Release();
        ReleaseSpriteSheet(kSheetEffects);
        GfxTest::TearDown();
    }
    // Sheet 0 with one frame covering x 8..16, y 0..4 of a 32 x 8 texture.
    void OneFrameSheet() {
        SSpriteSheetImage image;
        image.width = 32;
        image.height = 8;
        image.frames = {{8, 4, 8, 0, 0, 0}};
        image.pixels.assign(32 * 8, 0xFFFFFFFFu);
        Data("fx.spr", EncodeSpriteSheet(image));
        ASSERT_TRUE(LoadSpriteSheet(g_DataRoot + L"fx.spr", kSheetEffects));
    }
    // A trail with `pairs` pairs laid out along z, each living `life` seconds.
    static CTrail Straight(int pairs, float life) {
        CTrail t;
        for (int i = 0; i < pairs; ++i)
            t.AddPair({0, 0, float(i)}, {1, 0, float(i)}, life);
        return t;
    }
};

TEST_F(TrailTest, SamplesEveryFiveMillisecondsBetweenLastAndThisFramesMatrix) {
    CTrail t;
    g_FrameTime = 0.02f;
    t.AddSamples(MatrixTranslation(0, 0, 0), 0.5f, 2.0f, 0.3f);
    ASSERT_EQ(t.points.size(), 2u); // the first sample: one pair at the matrix
    t.AddSamples(MatrixTranslation(0, 0, 0), 0.5f, 2.0f, 0.3f);
    ASSERT_EQ(t.points.size(), 4u); // still only one pair before it: one more at the matrix

    g_FrameTime = 0.0125f;
    t.AddSamples(MatrixTranslation(0, 10, 0), 0.5f, 2.0f, 0.3f);
    ASSERT_EQ(t.points.size(), 10u); // at 0.005, 0.010 and 0.0125 into the frame
    const float at[3] = {0.005f, 0.010f, 0.0125f};
    for (int i = 0; i < 3; ++i) {
        const STrailPoint& inner = t.points[size_t(4 + 2 * i)];
        const STrailPoint& outer = t.points[size_t(5 + 2 * i)];
        EXPECT_NEAR(inner.x, 0.5f, 1e-6f);
        EXPECT_NEAR(outer.x, 2.0f, 1e-6f);
        EXPECT_NEAR(inner.y, 10.0f * at[i] / 0.0125f, 1e-4f);
        EXPECT_NEAR(inner.life, 0.0125f + 0.3f + at[i], 1e-6f);
        EXPECT_EQ(inner.life, outer.life);
    }
    EXPECT_EQ(t.previous.m[3][1], 10.0f);

    // A sample 0.005 s into a frame of 0.02 s with life 0.3 lives 0.325 s.
    g_FrameTime = 0.02f;
    t.AddSamples(MatrixTranslation(0, 10, 0), 0.5f, 2.0f, 0.3f);
    EXPECT_NEAR(t.points[10].life, 0.325f, 1e-6f);

    const size_t held = t.points.size();
    g_FrameTime = 0.0f;
    t.AddSamples(MatrixTranslation(5, 5, 5), 0.5f, 2.0f, 0.3f);
    EXPECT_EQ(t.points.size(), held);
    EXPECT_EQ(t.previous.m[3][0], 0.0f); // a paused frame does not move the previous matrix
}

TEST_F(TrailTest, HoldsAtMost288PointsDroppingTheOldestPair) {
    CTrail t = Straight(144, 1.0f);
    ASSERT_EQ(t.points.size(), 288u);
    t.AddPair({0, 0, 500}, {1, 0, 500}, 1.0f);
    ASSERT_EQ(t.points.size(), 288u);
    EXPECT_EQ(t.points.front().z, 1.0f);
    EXPECT_EQ(t.points.back().z, 500.0f);
}

TEST_F(TrailTest, BuildAgesPairsAndAppendsTwoTrianglesPerSegment) {
    OneFrameSheet();
    g_FrameTime = 0.0f;
    CTrail t = Straight(3, 0.5f);
    t.points[0].life = t.points[1].life = 0.05f; // the oldest pair expires this frame
    g_FrameTime = 0.1f;
    t.Build(0);
    ASSERT_EQ(t.points.size(), 4u);
    EXPECT_EQ(t.points[0].z, 1.0f);
    EXPECT_NEAR(t.points[0].life, 0.4f, 1e-6f);
    EXPECT_NEAR(t.points[1].life, 0.5f, 1e-6f); // only a pair's first point is aged
    ASSERT_EQ(g_TrailBatch.count, 6);
    // Vertices 0, 1, 2 and 1, 3, 2 of the points; u from the frame's left edge to near its middle.
    const int order[6] = {0, 1, 2, 1, 3, 2};
    const float u[4] = {0.25f, 0.25f, 0.25f + 0.5f * 0.125f, 0.25f + 0.5f * 0.125f};
    const float v[4] = {0.0f, 0.5f, 0.0f, 0.5f};
    for (int i = 0; i < 6; ++i) {
        const STrailVertex& vx = g_TrailBatch.vertices[size_t(i)];
        EXPECT_EQ(vx.z, t.points[size_t(order[i])].z);
        EXPECT_EQ(vx.x, t.points[size_t(order[i])].x);
        EXPECT_FLOAT_EQ(vx.u, u[order[i]]);
        EXPECT_FLOAT_EQ(vx.v, v[order[i]]);
    }

    CTrail single = Straight(1, 1.0f);
    single.Build(0);
    EXPECT_EQ(g_TrailBatch.count, 6); // one pair: no segment
}

TEST_F(TrailTest, BatchStopsAt1788Vertices) {
    g_FrameTime = 0.01f;
    CTrail a = Straight(144, 1.0f), b = Straight(144, 1.0f), c = Straight(144, 1.0f);
    a.Build(0);
    b.Build(0);
    EXPECT_EQ(g_TrailBatch.count, 2 * 143 * 6);
    c.Build(0);
    EXPECT_EQ(g_TrailBatch.count, CTrailBatch::kBuildLimit);
    g_TrailBatch.Reset();
    EXPECT_EQ(g_TrailBatch.count, 0);
}

TEST_F(TrailTest, BatchDrawsOneListFromSevenVerticesOn) {
    OneFrameSheet();
    ASSERT_EQ(g_TrailBatch.CreateBuffer(), S_OK);
    g_FrameTime = 0.01f;
    CTrail one = Straight(2, 1.0f);
    one.Build(0);
    g_TrailBatch.Upload();
    g_TrailBatch.Draw();
    EXPECT_TRUE(dev->Draws().empty()); // a single quad is not drawn

    CTrail more = Straight(2, 1.0f);
    more.Build(0);
    g_TrailBatch.Upload();
    g_TrailBatch.Draw();
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws().back();
    EXPECT_EQ(d.type, PrimitiveType::TriangleList);
    EXPECT_EQ(d.primitiveCount, 4u);
    EXPECT_EQ(d.stride, 20u);
    EXPECT_EQ(d.state.Rs(RS::ZWriteEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(d.state.Rs(RS::DestBlend), blend::DestAlpha);
    EXPECT_EQ(IdAt(d, 0), IdOf(g_SpriteSheets[kSheetEffects].texture));
    EXPECT_FLOAT_EQ(d.VertexFloat(6, declusage::Position, 0, 2), 0.0f); // the second trail's first point
    EXPECT_EQ(dev->State().Rs(RS::ZWriteEnable), 1u);
}

TEST_F(TrailTest, BufferFailureIsReportedAndNothingIsDrawn) {
    g_Html.enabled = true;
    dev->FailNext(Fail::CreateVertexBuffer);
    EXPECT_TRUE(Failed(g_TrailBatch.CreateBuffer()));
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Cannot create vertex buffer for the Trail!"),
              std::wstring::npos);
    g_FrameTime = 0.01f;
    CTrail t = Straight(5, 1.0f);
    t.Build(0);
    g_TrailBatch.Upload();
    g_TrailBatch.Draw();
    EXPECT_TRUE(dev->Draws().empty());
}

} // namespace
