/*
 * Checks a per-sector batch of tree billboard cards on the recording device. Trees are added up to
 * a cap, CreateBuffers sizes the vertex and index buffers, Update rebuilds every card from the
 * camera yaw and the scene light, and Draw submits the batch. Draw records nothing until Update
 * has run since the buffers were built. The fixture resets view, projection and light colour
 * before each test and releases the batch after it.
 */
#include "engine/effects/BillboardTrees.h"

#include "engine/gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

class BillboardTreesTest : public GfxTest {
protected:
    CBillboardTrees trees;
    void SetUp() override {
        GfxTest::SetUp();
        // Identity view and projection make the card vertices read back in world units; the light
        // gets a known colour that the tint test overrides.
        g_matView = g_matProj = MatrixIdentity();
        g_LightColor = {1, 1, 1, 1};
    }
    void TearDown() override {
        // The batch is released before the base fixture's own teardown runs.
        trees.Release();
        GfxTest::TearDown();
    }
};

TEST_F(BillboardTreesTest, ASectorHoldsAtMost8000Trees) {
    // The 8005 adds go over the cap by five. The first 8000 trees are kept, so the last one stored
    // has x 7999.
    for (int i = 0; i < 8005; ++i)
        trees.Add({float(i), 0, 0}, 1.0f, 0);
    ASSERT_EQ(trees.Trees().size(), 8000u);
    EXPECT_EQ(trees.Trees().back().position.x, 7999.0f);
    ASSERT_EQ(trees.CreateBuffers(), S_OK);
    EXPECT_EQ(trees.TreeCount(), 8000);
    const ResourceRecord* vb = nullptr;
    for (const ResourceRecord& r : dev->Resources())
        if (r.type == ResourceType::VertexBuffer) vb = &r;
    ASSERT_NE(vb, nullptr);
    // 96 bytes per tree: two trees give 8 vertices (see the next test), so each tree is four
    // vertices of 24 bytes, and 8000 x 96 = 768000 bytes.
    EXPECT_EQ(vb->size, 8000u * 96u);
}

TEST_F(BillboardTreesTest, CardsStandOnTheirTreesFacingTheCamera) {
    trees.Add({10, 2, -5}, 9.0f, 0);
    trees.Add({0, 0, 0}, 3.0f, 1);
    ASSERT_EQ(trees.CreateBuffers(), S_OK);
    // At this yaw the card's width runs along x, so the corner differences below read straight off
    // x.
    trees.Update(1.5707964f); // the camera's yaw at which the cards lie in the x-y plane
    ASSERT_EQ(trees.VertexCount(), 8);
    const auto& v = trees.Vertices();
    // Height 9: 12 wide, 9 tall, standing on its foot.
    EXPECT_NEAR(v[2].x - v[0].x, 12.0f, 1e-4f);
    EXPECT_NEAR(v[1].y - v[0].y, 9.0f, 1e-4f);
    EXPECT_NEAR(v[0].y, 2.0f, 1e-5f);
    // The card is 4/3 as wide as it is tall (9 -> 12), centred on the tree's x and standing at the
    // tree's y: its corners lie at x 4 and 16.
    EXPECT_NEAR((v[0].x + v[2].x) / 2, 10.0f, 1e-4f);
    EXPECT_NEAR(v[0].z, -5.0f, 1e-4f);
    // Picture 0 the left half, others the right half.
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[2].u, 0.0f);
    EXPECT_EQ(v[4].u, 1.0f);
    EXPECT_EQ(v[6].u, 0.5f);
    EXPECT_EQ(v[1].v, 0.0f);
    EXPECT_EQ(v[0].v, 1.0f);

    trees.Update(0.0f); // a quarter turn later the cards lie in the y-z plane
    // At yaw 0 the width collapses off x and lies along z; the sign of that direction is not
    // checked, hence abs.
    EXPECT_NEAR(v[0].x, 10.0f, 1e-4f);
    EXPECT_NEAR(std::abs(v[2].z - v[0].z), 12.0f, 1e-4f);
}

TEST_F(BillboardTreesTest, CardsTakeTheSceneLightAsTheirTint) {
    trees.Add({0, 0, 0}, 1.0f, 0);
    ASSERT_EQ(trees.CreateBuffers(), S_OK);
    g_LightColor = {0.5f, 0.25f, 1.5f, 1.0f}; // dusk, with an out-of-range channel
    trees.Update(0.0f);
    // Light (0.5, 0.25, 1.5, 1.0) gives alpha FF, red 0x80, green 0x40, and blue held at FF
    // although 1.5 is out of range.
    EXPECT_EQ(trees.Vertices()[0].color, 0xFF8040FFu);
    // A negative channel and zero alpha give 0 for the whole tint.
    EXPECT_EQ(CBillboardTrees::TintFromLight(-1, 0, 0, 0), 0u);
}

TEST_F(BillboardTreesTest, DrawsOneIndexedListWithPointFilteringAndPutsTheFiltersBack) {
    trees.Add({0, 0, 0}, 1.0f, 0);
    trees.Add({5, 0, 0}, 1.0f, 0);
    ASSERT_EQ(trees.CreateBuffers(), S_OK);
    trees.Draw(MatrixIdentity());
    // Buffers alone are not enough; the cards must be built by Update first.
    EXPECT_TRUE(dev->Draws().empty()); // not built this frame yet
    trees.Update(0.0f);
    // The recorded draw has alpha reference 42, not this global's 10.
    g_AlphaRef = 10;
    trees.Draw(MatrixIdentity());
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.call, Call::DrawIndexedPrimitive);
    EXPECT_EQ(d.numVertices, 8u);
    // Two cards: 8 vertices, 4 triangles, 12 indices; index 6 is 4, so the second card's six
    // indices start at its own first vertex.
    EXPECT_EQ(d.primitiveCount, 4u);
    EXPECT_EQ(d.state.Rs(RS::AlphaRef), 42u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::CCW);
    EXPECT_EQ(d.state.Ss(0, SS::MinFilter), filter::Point);
    EXPECT_EQ(d.state.Ss(0, SS::MipFilter), filter::Point);
    ASSERT_EQ(d.indices.size(), 12u);
    EXPECT_EQ(d.indices[6], 4u);
    // After the draw the device's min filter is back to linear.
    EXPECT_EQ(dev->State().Ss(0, SS::MinFilter), filter::Linear);

    // The water's reflection pass draws mirrored, with culling turned round.
    g_RenderPass = 2;
    // In pass 2 culling is recorded as CW, and the matrix passed to Draw is what goes to the world
    // transform.
    trees.Draw(MatrixTranslation(0, -7, 0));
    const DrawRecord& m = dev->Draws().back();
    EXPECT_EQ(m.state.Rs(RS::CullMode), cull::CW);
    EXPECT_EQ(m.state.Transform(TransformState::World).m[3][1], -7.0f);
}

TEST_F(BillboardTreesTest, ReleaseEmptiesTheSectorsBatch) {
    trees.Add({0, 0, 0}, 1.0f, 0);
    ASSERT_EQ(trees.CreateBuffers(), S_OK);
    EXPECT_TRUE(trees.BuffersBuilt());
    // Release drops the trees as well as the buffers, so a later Update and Draw record nothing
    // and leave no default-pool resource.
    trees.Release();
    EXPECT_FALSE(trees.BuffersBuilt());
    EXPECT_TRUE(trees.Trees().empty());
    trees.Update(0.0f);
    trees.Draw(MatrixIdentity());
    EXPECT_TRUE(dev->Draws().empty());
    EXPECT_TRUE(dev->LiveDefaultPoolResources().empty());
}

} // namespace
