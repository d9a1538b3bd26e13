// The demo's item pictures drawn by the OpenGL device (offscreen Mesa) from the files vael-demo writes:
// every item type with a model shows its picture inside the cells it takes in the backpack, and inside
// an equipment slot, without spilling over their edges.
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/screens/ItemGrid.h"
#include "game/world/ObjModel.h"
#include "tools/DemoGlFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace plat::gfx;

// Half the design size: a design unit is half a pixel.
constexpr uint32_t kPictureShotW = 512, kPictureShotH = 384;
constexpr uint32_t kPictureClear = 0xFFFF00FFu; // nothing of the items is magenta

struct SPictureBounds {
    int count = 0;
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1; // pixel centres, in design units
};

class DemoItemPictureShot : public DemoGlTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenDemoDevice(L"item picture shot", kPictureShotW, kPictureShotH, true));
        g_FrameTime = 0.0f;
        ASSERT_TRUE(LoadEffects());
        ASSERT_TRUE(LoadGameTables());
        g_ObjModelLibrary.LoadAll();
        g_ManagedMeshes.BuildList(0, false);
        g_ManagedMeshes.LoadAll();
    }
    void TearDown() override {
        ResetItemTypes();
        g_ManagedAnims.Clear();
        g_ManagedMeshes.Clear();
        g_ManagedTextures.Clear();
        g_ObjModelLibrary.Unload();
        ReleaseDemoEffects();
        CloseDemoDevice();
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
        g_Html = CHtml();
    }

    // Draws one picture on a cleared screen and returns the box of the pixels it covered.
    SPictureBounds Draw(const CItem& item, float l, float t, float r, float b, int placement) {
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        device->Clear({}, clear::Target | clear::ZBuffer, kPictureClear, 1.0f, 0);
        item.DrawIcon(l, t, r, b, 0, 1.0f, 0.0f, placement, 1);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        const std::vector<uint32_t> px = ReadBackBuffer();
        SPictureBounds box;
        for (uint32_t y = 0; y < kPictureShotH; ++y)
            for (uint32_t x = 0; x < kPictureShotW; ++x) {
                if ((px[size_t(y) * kPictureShotW + x] & 0xFFFFFFu) == (kPictureClear & 0xFFFFFFu)) continue;
                ++box.count;
                // Each pixel by its centre, in design units.
                const int cx = int(x) * 2 + 1, cy = int(y) * 2 + 1;
                box.left = std::min(box.left, cx);
                box.top = std::min(box.top, cy);
                box.right = std::max(box.right, cx);
                box.bottom = std::max(box.bottom, cy);
            }
        return box;
    }
};

TEST_F(DemoItemPictureShot, EveryModelledItemFillsItsCellsAndItsSlot) {
    int modelled = 0;
    for (int type = 0; type < kItemTypeCount; ++type) {
        if (g_ItemDefs[size_t(type)].modelName.empty()) continue;
        ++modelled;
        SCOPED_TRACE("item type " + std::to_string(type));
        const CItem item(type);
        int w = 1, h = 1;
        GetSizeClassCells(GetItemSizeClass(type), w, h);
        // A backpack place: the item's cells from (400, 300).
        const float l = 400.0f, t = 300.0f;
        const float r = l + float(w * kInventoryCellSize), b = t + float(h * kInventoryCellSize);
        const SPictureBounds cell = Draw(item, l, t, r, b, 0);
        // The picture covers a fair part of its cells and stays inside them.
        EXPECT_GT(cell.count, (w * kInventoryCellSize) * (h * kInventoryCellSize) / 4 / 8);
        EXPECT_GE(cell.left, int(l));
        EXPECT_GE(cell.top, int(t));
        EXPECT_LE(cell.right, int(r));
        EXPECT_LE(cell.bottom, int(b));
        // Its height reaches across most of the place, its middle near the place's middle.
        EXPECT_GT(cell.bottom - cell.top, int((b - t) / 3));
        EXPECT_NEAR((cell.left + cell.right) / 2, int((l + r) / 2), kInventoryCellSize / 3);
        EXPECT_NEAR((cell.top + cell.bottom) / 2, int((t + b) / 2), kInventoryCellSize / 3);

        // An equipment slot of 70 x 105 design units takes any of the demo's items.
        const SPictureBounds slot = Draw(item, 200.0f, 100.0f, 270.0f, 205.0f, 1);
        EXPECT_GT(slot.count, 0);
        EXPECT_GE(slot.left, 200);
        EXPECT_GE(slot.top, 100);
        EXPECT_LE(slot.right, 270);
        EXPECT_LE(slot.bottom, 205);
    }
    EXPECT_GE(modelled, 5);
}

} // namespace
