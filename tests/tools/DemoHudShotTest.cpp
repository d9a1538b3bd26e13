// The HUD and the quest window drawn by the OpenGL device (offscreen Mesa) from the files vael-demo
// writes: the portrait, the hero's bars, the clock and the gold at their layout places, and the demo's
// quest in the quest window.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Settings.h"
#include "game/persons/Person.h"
#include "game/shell/Game.h"
#include "game/story/Quests.h"
#include "game/ui/UI_InGameMenu.h"
#include "game/ui/UI_QuestMenu.h"
#include "game/world/Camera.h"
#include "game/world/GameTime.h"
#include "game/world/Scene.h"
#include "platform/Window.h"
#include "platform/gfx/Sprite.h"
#include "platform/gl/GlDevice.h"
#include "support/TempDir.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace plat::gfx;

// Half the design size: every layout place lands at half its coordinates.
constexpr uint32_t kHudShotW = 512, kHudShotH = 384;
constexpr uint32_t kHudClear = 0xFFFF00FFu; // nothing of the interface is magenta

struct SHudPixel {
    int r, g, b;
    bool IsClear() const { return r == 255 && g == 0 && b == 255; }
};

class DemoHudShot : public DemoGlTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"hud shot", kHudShotW, kHudShotH, false));
        g_TextureResolution = 0;
        g_FrameTime = 0.0f;
        ASSERT_TRUE(LoadEffects());
        ASSERT_TRUE(LoadTextTable(g_DataRoot + L"all_texts.texts", false));
        g_pSprite = std::make_unique<Sprite>(*g_pDevice);
        for (plat::font::FontPtr* f : {&g_hFont18, &g_hFont20, &g_hFont22, &g_hFont25, &g_hFont20Bold}) {
            plat::font::FontDesc d;
            d.face = L"DejaVu Sans";
            d.height = 18;
            *f = plat::font::CreateFont(d);
        }
        g_GameTime.NewGame();
        g_GameTime.hour = 9;
        // The HUD stands aside in the map view, where a game run earlier in the process may have left it.
        g_Camera = CCamera();
        hero = std::make_unique<CPerson>();
        hero->objectId = 0;
        hero->partySlot = 0;
        hero->stats.hits = 30;
        hero->stats.maxHits = 60;
        hero->stats.mana = 40;
        hero->stats.maxMana = 40;
        hero->stats.gold = 125;
        g_Party = {hero.get()};
        g_AllPersons = {hero.get()};
    }
    void TearDown() override {
        g_Party.clear();
        g_AllPersons.clear();
        hero.reset();
        g_Quests.Clear();
        g_QuestMenu.Hide(true);
        g_QuestMenu.listTexture.Release();
        g_QuestMenu.textTexture.Release();
        g_QuestMenu.title.Release();
        g_QuestMenu.inProgressPage.caption.reset();
        g_QuestMenu.finishedPage.caption.reset();
        g_QuestMenu.material = CMaterial();
        g_InGameMenu.clockText.Release();
        g_InGameMenu.goldText.Release();
        g_InGameMenu.goldBuilt = false;
        g_InGameMenu.clockHour = -1;
        g_InGameMenu.material = CMaterial();
        g_InGameMenu.loaded = false;
        for (auto& label : g_InGameMenu.labels)
            label.Release();
        ResetWindowSystem();
        for (plat::font::FontPtr* f : {&g_hFont18, &g_hFont20, &g_hFont22, &g_hFont25, &g_hFont20Bold})
            f->reset();
        g_pSprite.reset();
        ReleaseRenderTargets();
        g_ManagedTextures.Clear();
        ReleaseDemoEffects();
        CloseDemoDevice();
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        g_Html = CHtml();
    }

    // The HUD loaded from the demo's layout and drawn once over a clear world.
    void ShootHud(std::vector<uint32_t>& px) {
        ASSERT_EQ(g_InGameMenu.Load(), 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->Clear({}, clear::Target, kHudClear, 1.0f, 0);
        g_InGameMenu.Update();
        g_InGameMenu.Render();
        ASSERT_EQ(device->EndScene(), D3D_OK);
        px = ReadBackBuffer();
    }

    // The pixel at a design-space point.
    static SHudPixel At(const std::vector<uint32_t>& px, int x, int y) {
        const uint32_t c = px[size_t(y / 2) * kHudShotW + size_t(x / 2)];
        return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    }
    // Some bright text pixel inside a design-space rectangle (white by default; the quest window's
    // texts are pale yellow).
    static bool HasWhite(const std::vector<uint32_t>& px, int l, int t, int r, int b, int minBlue = 200) {
        for (int y = t; y < b; y += 2)
            for (int x = l; x < r; x += 2) {
                const SHudPixel p = At(px, x, y);
                if (p.r > 200 && p.g > 200 && p.b > minBlue && p.b < 256) return true;
            }
        return false;
    }

    std::unique_ptr<CPerson> hero;
};

TEST_F(DemoHudShot, PortraitBarsClockAndGoldAtTheirPlaces) {
    std::vector<uint32_t> px;
    ASSERT_NO_FATAL_FAILURE(ShootHud(px));

    // The world shows through away from the HUD; the portrait and the clock face cover their places.
    EXPECT_TRUE(At(px, 500, 300).IsClear());
    EXPECT_FALSE(At(px, 90, 640).IsClear());
    EXPECT_FALSE(At(px, 20, 20).IsClear());
    // The life bar at half: its left half shows the bar, its right half the portrait behind it.
    const SHudPixel lifeFull = At(px, 30, 746), lifeEmpty = At(px, 140, 746), portrait = At(px, 140, 736);
    EXPECT_FALSE(lifeFull.IsClear());
    EXPECT_GT(std::abs(lifeFull.r - lifeEmpty.r) + std::abs(lifeFull.g - lifeEmpty.g) +
                  std::abs(lifeFull.b - lifeEmpty.b),
              25);
    EXPECT_LT(std::abs(lifeEmpty.r - portrait.r) + std::abs(lifeEmpty.g - portrait.g) +
                  std::abs(lifeEmpty.b - portrait.b),
              40);
    // The full mana bar reaches its right end.
    const SHudPixel manaEnd = At(px, 160, 758), manaBehind = At(px, 160, 736);
    EXPECT_GT(std::abs(manaEnd.r - manaBehind.r) + std::abs(manaEnd.g - manaBehind.g) +
                  std::abs(manaEnd.b - manaBehind.b),
              25);
    // White text: the hour on the clock face, the gold at the lower right over the world (and not above
    // it, left of the menu buttons' pale icons).
    EXPECT_TRUE(HasWhite(px, 20, 30, 62, 62));
    EXPECT_TRUE(HasWhite(px, 905, 725, 1000, 760));
    EXPECT_FALSE(HasWhite(px, 905, 600, 966, 640));
}

// The six menu buttons have no caption (their label shows only on hover): each carries a pale icon on its
// coloured face, and no two icons are alike.
TEST_F(DemoHudShot, MenuButtonsCarryTheirIcons) {
    std::vector<uint32_t> px;
    ASSERT_NO_FATAL_FAILURE(ShootHud(px));

    const int buttons[6][2] = {{180, 600}, {180, 640}, {180, 680}, {970, 560}, {970, 600}, {970, 640}};
    std::vector<std::vector<bool>> icons;
    for (const auto& b : buttons) {
        std::vector<bool> ink;
        int inkCount = 0, face = 0;
        for (int y = b[1]; y < b[1] + 36; y += 2)
            for (int x = b[0]; x < b[0] + 40; x += 2) {
                const SHudPixel p = At(px, x, y);
                const bool pale = p.r > 200 && p.g > 190 && p.b > 130 && p.b < 230;
                ink.push_back(pale);
                inkCount += pale ? 1 : 0;
                face += !pale && !p.IsClear() ? 1 : 0;
            }
        EXPECT_GT(inkCount, 25) << "no icon on the button at (" << b[0] << ", " << b[1] << ")";
        EXPECT_GT(face, 100) << "no face behind the icon at (" << b[0] << ", " << b[1] << ")";
        icons.push_back(ink);
    }
    for (size_t i = 0; i < icons.size(); ++i)
        for (size_t j = i + 1; j < icons.size(); ++j)
            EXPECT_NE(icons[i], icons[j]) << "buttons " << i << " and " << j << " show the same icon";
}

TEST_F(DemoHudShot, TheElderQuestAppearsInTheQuestWindow) {
    ASSERT_TRUE(g_Quests.Load());
    ASSERT_NE(g_Quests.Find(1), nullptr);
    EXPECT_EQ(g_Quests.Find(1)->title, L"Fresh water");
    g_Quests.SetInProgress(1);
    ASSERT_EQ(g_QuestMenu.Load(182, 167), 0);
    g_QuestMenu.Show(true);
    ASSERT_TRUE(g_QuestMenu.loaded);
    ASSERT_TRUE(g_QuestMenu.IsVisible());
    ASSERT_TRUE(g_QuestMenu.IsRegistered());
    ASSERT_NE(UITexture(g_QuestMenu.material), nullptr);
    ASSERT_EQ(g_QuestMenu.entries.size(), 1u);
    EXPECT_EQ(g_QuestMenu.entries[0].title, L"Fresh water");
    EXPECT_EQ(g_QuestMenu.text, L"The elder asks you to look at the well.");

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear({}, clear::Target, kHudClear, 1.0f, 0);
    RenderAllWindows();
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<uint32_t> px = ReadBackBuffer();
    // The frame covers the window's place; the title and the quest's text stand in their panes.
    EXPECT_FALSE(At(px, 182 + 20, 167 + 20).IsClear());
    EXPECT_TRUE(At(px, 100, 100).IsClear());
    EXPECT_TRUE(HasWhite(px, 182 + 51, 167 + 115, 182 + 293, 167 + 140, 100));
    EXPECT_TRUE(HasWhite(px, 182 + 357, 167 + 115, 182 + 599, 167 + 140, 100));
    EXPECT_FALSE(HasWhite(px, 182 + 51, 167 + 200, 182 + 293, 167 + 240, 100));
}

} // namespace
