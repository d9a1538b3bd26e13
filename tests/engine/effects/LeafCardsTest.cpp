/*
 * Checks the leaf-card loader and renderer: ParseLeafFile and EncodeLeafFile handle the three file
 * versions, CMeshTreeLeaves::Create turns the parsed anchors into sized and shaded cards, and Draw
 * sways the cards and submits them. Before each test the fixture sets the view and projection to
 * identity and zeroes the frame counters, so positions and counts can be worked out by hand. After
 * each test it releases the cards. Each test encodes a file through LeafFile, writes it under the
 * data root and calls Create on it; a refused Create must keep the cards an earlier Create made.
 */
#include "engine/effects/LeafCards.h"

#include "engine/gfx/FontTexture.h"
#include "engine/gfx/GfxFixture.h"

#include <cmath>

using namespace gfxtest;

namespace {

// Builds a leaf file with a fixed texture name, which version 1 files do not store; the first of
// each leaf's four floats reads back as anchorX.
SLeafFile LeafFile(int version, std::vector<std::array<float, 4>> leaves) {
    SLeafFile f;
    f.version = version;
    f.textureName = "leaf.tga";
    f.leaves = std::move(leaves);
    return f;
}

class LeafCardsTest : public GfxTest {
protected:
    CMeshTreeLeaves leaves;
    void SetUp() override {
        GfxTest::SetUp();
        g_matView = g_matProj = MatrixIdentity();
        g_FrameVertexCount = g_FramePrimitiveCount = 0;
    }
    void TearDown() override {
        leaves.Release();
        GfxTest::TearDown();
    }
    // Each call writes the bytes over the same tree.leaves file and loads it into the fixture's
    // cards, so a later call replaces the earlier cards or, on failure, must keep them.
    bool Create(const std::vector<uint8_t>& bytes, float w = 1.0f, float h = 1.0f) {
        Data("tree.leaves", bytes);
        return leaves.Create(g_DataRoot + L"tree.leaves", w, h, L"");
    }
};

TEST_F(LeafCardsTest, ReadsEveryVersionsLayout) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        // Worked size for two leaves: version 3 gives 4 + 9 + 2 + 4 + 2 x 4 x 4 = 51 bytes, and
        // version 1 gives 4 + 4 + 32 = 40 bytes.
        const std::vector<uint8_t> bytes = EncodeLeafFile(LeafFile(version, {{1, 2, 3, 9}, {4, 5, 6, 9}}));
        // Version 1 has no strings before the count; 2 the texture name; 3 two more strings before it.
        EXPECT_EQ(bytes.size(), 4u + (version >= 2 ? 9u : 0u) + (version > 2 ? 2u : 0u) + 4u + 32u);
        const SLeafFile f = ParseLeafFile(bytes);
        // With no texture name in the file, the parser falls back to the default name.
        EXPECT_EQ(f.textureName, version >= 2 ? "leaf.tga" : "DefaultLeaves.tga");
        ASSERT_EQ(f.leaves.size(), 2u);
        EXPECT_EQ(f.leaves[1][2], 6.0f);
        ASSERT_TRUE(Create(bytes));
        EXPECT_EQ(leaves.LeafCount(), 2);
        EXPECT_EQ(leaves.Leaves()[1].anchorX, 4.0f);
    }
}

TEST_F(LeafCardsTest, DamagedFilesAreRefusedWithNothingKept) {
    const std::vector<uint8_t> good = EncodeLeafFile(LeafFile(3, {{1, 2, 3, 0}}));
    std::vector<uint8_t> hugeCount = EncodeLeafFile(LeafFile(1, {{1, 2, 3, 0}}));
    // Bytes 4 to 7 of a version 1 file are the leaf count; the little-endian FF FF FF 0F makes it
    // 268435455, far more leaves than the file holds.
    hugeCount[4] = 0xFF, hugeCount[5] = 0xFF, hugeCount[6] = 0xFF, hugeCount[7] = 0x0F;
    std::vector<uint8_t> negativeCount = hugeCount;
    // Setting the top byte to 0xFF makes the same count negative.
    negativeCount[7] = 0xFF;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short version", {1, 0}},
        {"string without its end", {3, 0, 0, 0, 'a', 'b'}},
        {"count past the file", hugeCount},
        {"negative count", negativeCount},
        {"leaf cut short", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"not a number", EncodeLeafFile(LeafFile(1, {{1, std::nanf(""), 3, 0}}))},
        {"infinite", EncodeLeafFile(LeafFile(1, {{1, 2, 3, INFINITY}}))},
    };
    // A good set of cards is made first, so that each refused file can be shown to leave it
    // untouched.
    ASSERT_TRUE(Create(good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ParseLeafFile(c.bytes), plat::ReadError);
        EXPECT_FALSE(Create(c.bytes));
        EXPECT_TRUE(leaves.IsCreated()); // the cards made before stay as they were
        EXPECT_EQ(leaves.LeafCount(), 1);
    }
    EXPECT_FALSE(leaves.Create(g_DataRoot + L"none.leaves", 1, 1, L""));
}

TEST_F(LeafCardsTest, CardsAreSizedAroundTheBaseAndShadedByDistance) {
    std::vector<std::array<float, 4>> anchors;
    for (int i = 0; i < 40; ++i)
        anchors.push_back({0, 10 - float(i) * 0.25f, 5, 0}); // distance i x 0.25 from the reference point
    // The forty anchors span distances of 0 to 9.75, which gives the shading a full range to
    // spread over.
    ASSERT_TRUE(Create(EncodeLeafFile(LeafFile(1, anchors))));
    float lowest = 1, highest = 0;
    for (const SLeafCard& l : leaves.Leaves()) {
        const auto& v = l.vertices;
        // Vertex 0 lies left of vertex 2 and below vertex 1; each side must be 2 units, give or
        // take 20 percent.
        const float width = v[2].x - v[0].x, height = v[1].y - v[0].y;
        EXPECT_GE(width, 1.6f - 1e-5f);
        EXPECT_LE(width, 2.4f + 1e-5f);
        EXPECT_GE(height, 1.6f - 1e-5f);
        EXPECT_LE(height, 2.4f + 1e-5f);
        // With the anchor at 0, the bottom lies three times as far below as the top lies above: a
        // height of 2 puts the top at 0.5 and the bottom at -1.5.
        EXPECT_NEAR(v[0].y, -3.0f * v[1].y, 1e-5f); // hanging mostly below the anchor
        lowest = std::min(lowest, l.shade);
        highest = std::max(highest, l.shade);
        // Farther leaves are darker: grey 255 - 140 x (shade +- 0.25), alpha byte 0.
        const uint32_t g = v[0].color & 0xFF;
        EXPECT_EQ(v[0].color, (g << 16) | (g << 8) | g);
        const float a = std::clamp(l.shade, 0.0f, 1.0f);
        // Example: shade 1 allows g between 80 and 150, because 255 - 140 x 1.25 = 80 and 255 -
        // 140 x 0.75 = 150.
        EXPECT_LE(std::abs(float(255 - int(g)) / 140.0f - a), 0.25f + 1.0f / 140.0f);
        EXPECT_EQ(v[0].u, 1.0f);
        EXPECT_EQ(v[3].v, 0.0f);
    }
    // The nearest leaf gets shade 0 and the farthest gets shade 1.
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    EXPECT_FLOAT_EQ(highest, 1.0f);

    // Anchors whose distance overflows a float count as near.
    ASSERT_TRUE(Create(EncodeLeafFile(LeafFile(1, {{3e38f, 3e38f, 0, 0}, {0, 0, 0, 0}}))));
    for (const SLeafCard& l : leaves.Leaves()) {
        EXPECT_EQ(l.shade, 0.0f);
        // Alpha is zero, so shifting right by 16 leaves only the red byte, which is compared with
        // the blue byte.
        EXPECT_EQ(l.vertices[0].color & 0xFF, l.vertices[0].color >> 16); // a grey, whatever its shade
    }

    // All leaves at one distance: nothing to spread, no division by zero.
    ASSERT_TRUE(Create(EncodeLeafFile(LeafFile(1, {{0, 0, 0, 0}, {0, 0, 0, 0}}))));
    for (const SLeafCard& l : leaves.Leaves())
        EXPECT_EQ(l.shade, 0.0f);
}

TEST_F(LeafCardsTest, SwingGoesFromMinusToPlusTwentyAndBack) {
    // A triangle wave with a period of 80: -20 at phase 0, through 0 at 20, up to +20 at 40, back
    // through 0 at 60, and nearly -20 again at 79.9.
    const struct { float phase, degrees; } cases[] = {{0, -20}, {20, 0}, {40, 20}, {60, 0}, {79.9f, -19.9f}};
    for (const auto& c : cases)
        EXPECT_NEAR(CMeshTreeLeaves::SwingDegrees(c.phase), c.degrees, 1e-4f) << c.phase;
}

TEST_F(LeafCardsTest, DrawSwaysTheLowerCornersAndDrawsEveryCardTwice) {
    ASSERT_TRUE(Create(EncodeLeafFile(LeafFile(1, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}))));
    SLeafCard& first = leaves.Leaves()[0];
    first.swaySpeed = 10.0f;
    first.swayPhase = 75.0f;
    const auto rest = first.vertices;
    g_FrameTime = 0.5f; // 75 + 5 wraps to 0: swing -20 degrees
    // The position given to Draw becomes the world translation of the first, indexed pass.
    leaves.Draw({100, 0, 0});
    EXPECT_NEAR(first.swayPhase, 0.0f, 1e-4f);

    const auto& draws = dev->Draws();
    ASSERT_EQ(draws.size(), 4u); // one indexed list, then one strip per card
    EXPECT_EQ(draws[0].call, Call::DrawIndexedPrimitive);
    // Three cards of two triangles each make 6 primitives; this pass writes no depth, while each
    // per-card strip after it does.
    EXPECT_EQ(draws[0].primitiveCount, 6u);
    EXPECT_EQ(draws[0].state.Rs(RS::ZWriteEnable), 0u);
    EXPECT_EQ(draws[0].state.Transform(TransformState::World).m[3][0], 100.0f);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(draws[i].type, PrimitiveType::TriangleStrip);
        EXPECT_EQ(draws[i].startVertex, uint32_t(i - 1) * 4);
        EXPECT_EQ(draws[i].state.Rs(RS::ZWriteEnable), 1u);
    }
    // The counters count each card once, 3 x 4 vertices and 3 x 2 triangles, even though every
    // card is drawn twice.
    EXPECT_EQ(g_FrameVertexCount, 12u);
    EXPECT_EQ(g_FramePrimitiveCount, 6u);

    // Identity view: the upper corners only rise by 0.2 and move to the anchor; the lower ones turn.
    const float c = std::cos(-20.0f * 0.017453292f), s = std::sin(-20.0f * 0.017453292f);
    const DrawRecord& strip = draws[1];
    // The first card's anchor (1, 2) is added to every corner, and the upper corners gain only the
    // 0.2 lift.
    EXPECT_NEAR(strip.VertexFloat(1, declusage::Position, 0, 0), rest[1].x + 1.0f, 1e-5f);
    EXPECT_NEAR(strip.VertexFloat(1, declusage::Position, 0, 1), rest[1].y + 0.2f + 2.0f, 1e-5f);
    // The lower corner turns by -20 degrees about the anchor before the anchor and the lift are
    // added; 0.017453292 converts degrees to radians.
    EXPECT_NEAR(strip.VertexFloat(0, declusage::Position, 0, 0), rest[0].x * c - rest[0].y * s + 1.0f, 1e-4f);
    EXPECT_NEAR(strip.VertexFloat(0, declusage::Position, 0, 1), rest[0].x * s + rest[0].y * c + 2.2f, 1e-4f);
}

} // namespace
