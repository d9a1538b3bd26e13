// Item pictures and items held in the hand, drawn on the recording device.
#include "engine/gfx/Material.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/Item.h"
#include "game/persons/ItemCatalogue.h"
#include "game/world/WorldFixture.h"

#include <gtest/gtest.h>

namespace {

class ItemDrawTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        WriteBoxModel("items/sword", {-0.1f, 0, -0.1f}, {0.1f, 1, 0.1f});
        LoadCatalogues();
        ResetItemTypes();
        SItemDef& d = g_ItemDefs[40];
        d.modelName = g_DataRoot + L"1ObjectsOnScene\\items\\sword.mesh";
        d.modelScale = 2.0f;
        d.category = 8;
        LookFrom({0, 2, -20}, {0, 2, 0});
    }
    void TearDown() override {
        ResetItemTypes();
        WorldTest::TearDown();
    }
    const plat::gfx::Matrix& LastWorld() const {
        return dev->Draws().back().state.Transform(plat::gfx::TransformState::World);
    }
};

TEST_F(ItemDrawTest, HeldModelsDrawAtTheirModelMatrixWithTheirEffect) {
    CItem sword(40);
    const SMatrix world = MatrixTranslation(5, 0, 0);
    size_t before = dev->Draws().size();
    ASSERT_TRUE(sword.DrawModel(0, world, 1.0f, 0));
    ASSERT_GT(dev->Draws().size(), before);
    EXPECT_EQ(LastWorld(), ToDeviceMatrix(MatrixScaling(2, 2, 2) * world));
    EXPECT_TRUE(MatrixIsIdentity(g_matWorld * MatrixTranslation(-5, 0, 0) * MatrixScaling(0.5f, 0.5f, 0.5f)));

    // Any other selector than 0 and 2 draws nothing; without a model nothing is drawn and the answer is
    // false.
    before = dev->Draws().size();
    EXPECT_TRUE(sword.DrawModel(1, world, 1.0f, 0));
    EXPECT_EQ(dev->Draws().size(), before);
    CItem bread(60);
    EXPECT_FALSE(bread.DrawModel(0, world, 1.0f, 0));
    g_ItemDefs[40].effect = -1;
    before = dev->Draws().size();
    EXPECT_TRUE(sword.DrawModel(0, world, 1.0f, 0));
    EXPECT_EQ(dev->Draws().size(), before);
}

TEST_F(ItemDrawTest, PicturesDrawTheModelTwiceTheCrystalColourOnceAndTheCount) {
    static std::vector<int> counts;
    counts.clear();
    g_pfnDrawItemCount = [](int value, float, float, float, float) { counts.push_back(value); };
    CItem sword(40);
    size_t before = dev->Draws().size();
    sword.DrawIcon(100, 100, 150, 150, 0xFF203040u, 1.0f, 0.0f, 0, 1);
    // The background, then the opaque and the blended pass.
    EXPECT_GE(dev->Draws().size(), before + 2);
    EXPECT_TRUE(counts.empty()); // a count of 1 shows no digits
    sword.DrawIcon(100, 100, 0, 0, 0, 1.0f, 0.0f, 1, 7);
    EXPECT_EQ(counts, std::vector<int>{7});

    g_ItemDefs[17].category = 17;
    CItem crystal(17);
    // The colour last set outlives the test; another colour first makes the next one new.
    g_ItemDefs[17].crystalColour = 0xFF00FF00u;
    crystal.DrawIcon(0, 0, 10, 10, 0, 1.0f, 0.0f, 0, 1);
    g_ItemDefs[17].crystalColour = 0x80FF0000u;
    const size_t firstCall = dev->Calls().size();
    crystal.DrawIcon(0, 0, 10, 10, 0, 1.0f, 0.0f, 0, 1);
    crystal.DrawIcon(0, 0, 10, 10, 0, 1.0f, 0.0f, 0, 1);
    float c[4] = {};
    dev->GetPixelShaderConstantF(1, c, 1);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_NEAR(c[3], 128.0f / 255.0f, 1e-6f);
    size_t sets = 0;
    for (size_t i = firstCall; i < dev->Calls().size(); ++i)
        sets += dev->Calls()[i].call == plat::gfx::Call::SetPixelShaderConstantF ? 1 : 0;
    EXPECT_EQ(sets, 1u); // the same colour again is not set again
    g_pfnDrawItemCount = nullptr;
}

TEST_F(ItemDrawTest, TheCrystalColourIsSentAgainOnceTheConstantsWereZeroed) {
    g_ItemDefs[17].category = 17;
    g_ItemDefs[17].crystalColour = 0xFF00FF00u;
    CItem crystal(17);
    const auto green = [this] {
        float c[4] = {};
        dev->GetPixelShaderConstantF(1, c, 1);
        return c[0] == 0.0f && c[1] == 1.0f && c[2] == 0.0f && c[3] == 1.0f;
    };
    crystal.DrawIcon(0, 0, 10, 10, 0, 1.0f, 0.0f, 0, 1);
    ASSERT_TRUE(green());
    // Every frame starts with zeroed constants, and a device reset (which does the same) loses them.
    for (int frame = 0; frame < 2; ++frame) {
        ResetShaderConstants();
        ASSERT_FALSE(green());
        crystal.DrawIcon(0, 0, 10, 10, 0, 1.0f, 0.0f, 0, 1);
        EXPECT_TRUE(green()) << frame;
    }
}

TEST_F(ItemDrawTest, PicturesWithAnOverlayDrawAThirdPassWithItsGlowValues) {
    CItem sword(40);
    dev->ClearRecording();
    sword.DrawIcon(100, 100, 150, 150, 0, 1.0f, 0.0f, 0, 1);
    const size_t plain = dev->Draws().size();
    ASSERT_GT(plain, 0u);
    const plat::gfx::Matrix pictureWorld = LastWorld();

    SItemDef& d = g_ItemDefs[40];
    d.overlayEffect = 55;
    d.overlayByteA = 1;
    d.overlayByteB = 2;
    d.overlayValue = 0.75f;
    d.overlayFlag = 3;
    SetGlowParams({});
    dev->ClearRecording();
    sword.DrawIcon(100, 100, 150, 150, 0, 1.0f, 0.0f, 0, 1);
    // The opaque parts once more, at the picture's place, with the type's glow values set.
    ASSERT_EQ(dev->Draws().size(), 2 * plain);
    EXPECT_EQ(LastWorld(), pictureWorld);
    EXPECT_EQ(g_GlowParams.effect, 55);
    EXPECT_EQ(g_GlowParams.addressCode, 1);
    EXPECT_EQ(g_GlowParams.patternCode, 2);
    EXPECT_FLOAT_EQ(g_GlowParams.strength, 0.75f);
    EXPECT_EQ(g_GlowParams.blendCode, 3);
    SetGlowParams({});
}

} // namespace
