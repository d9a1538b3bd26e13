// The demo's sprite sheets and leaf cards as the game loads them, and world-map icons drawn by the
// OpenGL device (offscreen Mesa) at their hot spots.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/effects/LeafCards.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/world/SceneEffects.h"
#include "platform/gfx/Sprite.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::gfx;

constexpr uint32_t kFxShotW = 256, kFxShotH = 128;

class DemoEffectsShot : public DemoGlTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"effects shot", kFxShotW, kFxShotH, false));
        g_pSprite = std::make_unique<Sprite>(*g_pDevice);
        LoadGameSpriteSheets();
    }
    void TearDown() override {
        ReleaseGameSpriteSheets();
        g_pSprite.reset();
        g_ManagedTextures.Clear();
        CloseDemoDevice();
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        g_Html = CHtml();
    }
};

TEST_F(DemoEffectsShot, SheetsLoadAndIconsLandOnTheirHotSpots) {
    EXPECT_EQ(g_SpriteSheets[kSheetEffects].frameCount, 64);
    EXPECT_EQ(g_SpriteSheets[kSheetCityIcons].frameCount, 28);
    EXPECT_GT(g_SpriteSheets[kSheetEffects2].frameCount, 0);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear({}, clear::Target, 0xFF000000u, 1.0f, 0);
    EXPECT_TRUE(DrawSpriteFrame(25, kSheetCityIcons, 40.0f, 40.0f, 0, 0.0f));  // a person: a blue disc
    EXPECT_TRUE(DrawSpriteFrame(27, kSheetCityIcons, 120.0f, 40.0f, 2, 0.0f)); // a trader, darkened
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<uint32_t> px = ReadBackBuffer();
    auto at = [&](int x, int y) { return px[size_t(y) * kFxShotW + size_t(x)]; };
    const uint32_t person = at(40, 40);
    EXPECT_GT(person & 0xFF, 200u);         // blue
    EXPECT_LT((person >> 16) & 0xFF, 100u); // little red
    const uint32_t trader = at(120, 40);    // gold centre at half brightness
    EXPECT_NEAR(double((trader >> 16) & 0xFF), 128.0, 12.0);
    EXPECT_LT(trader & 0xFF, 40u);
    EXPECT_EQ(at(40, 100) & 0xFFFFFFu, 0u); // nothing drawn far from the icons
    EXPECT_EQ(at(80, 40) & 0xFFFFFFu, 0u);  // the discs' clear corners stay clear
}

TEST_F(DemoEffectsShot, TheDemoTreeHasLeafCards) {
    CMeshTreeLeaves leaves;
    ASSERT_TRUE(leaves.Create(g_DataRoot + L"1ObjectsOnScene\\demo\\tree.leaves", 0.25f, 0.3f,
                              g_DataRoot + L"1ObjectsOnScene\\demo\\demo_leaf.tga"));
    EXPECT_EQ(leaves.LeafCount(), 48);
    for (const SLeafCard& l : leaves.Leaves())
        EXPECT_TRUE(l.anchorY > 2.5f && l.anchorY < 6.5f);
}

} // namespace
