// The local map's markers: which persons and triggers get one, with which frame, turn and highlight,
// the mouse's hover square, and the frames drawn from the map icon sheet.
#include "game/ui/UI_LocalMap.h"
#include "UiFixture.h"
#include "engine/core/Tooltip.h"
#include "engine/effects/SpriteSheets.h"
#include "game/persons/Person.h"
#include "game/story/Triggers.h"
#include "game/world/Scene.h"

#include <algorithm>
#include <numbers>

using namespace uitest;

namespace {

// Each test starts with no persons, no active triggers and mark-all off. The same globals are
// cleared again in TearDown, along with the city-icon sheet and the tooltip.
class LocalMapTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_bMarkAllOnLocalMap = 0;
        g_AllPersons.clear();
        g_ScenePersons.clear();
        g_Triggers.active.items.clear();
        // With identity matrices a point's x and y are its clip coordinates: (0, 0) lands in the
        // middle of the 1024 x 768 viewport, x 0.5 at 768, y 0.5 at 192.
        view.viewport = {0, 0, 1024, 768, 0.0f, 1.0f};
        // Off the viewport, so no marker is hovered unless a test moves the mouse.
        view.mouseX = view.mouseY = -100;
    }
    void TearDown() override {
        g_AllPersons.clear();
        g_ScenePersons.clear();
        g_Triggers.active.items.clear();
        g_bMarkAllOnLocalMap = 0;
        g_SpriteSheets[kSheetCityIcons] = SSpriteSheet();
        ClearTooltip();
        UiTest::TearDown();
    }
    // The fixture owns each person through unique_ptr and registers the raw pointer in both
    // g_AllPersons and g_ScenePersons, which the marker collection reads.
    CPerson& Person(int id, float x, float y, bool trader, const wchar_t* name = L"") {
        auto& p = persons.emplace_back(std::make_unique<CPerson>());
        p->objectId = id;
        p->transform.position = {x, y, 0.0f};
        p->trader.trades = trader;
        p->customName = name;
        g_AllPersons.push_back(p.get());
        g_ScenePersons.push_back(p.get());
        return *p;
    }
    // Keeps the markers drawn with one sheet frame, in their original order.
    static std::vector<SLocalMapMarker> WithFrame(const SLocalMapFrame& f, int frame) {
        std::vector<SLocalMapMarker> out;
        std::copy_if(f.markers.begin(), f.markers.end(), std::back_inserter(out),
                     [&](const SLocalMapMarker& m) { return m.frame == frame; });
        return out;
    }
    SLocalMapView view;
    std::vector<std::unique_ptr<CPerson>> persons;
};

// (0.5, 0.5) maps to (768, 192) on the 1024 x 768 viewport. A yaw of pi/2 radians comes out as a
// marker angle of 90 degrees.
TEST_F(LocalMapTest, HeroIsMarkedAtHisPlaceTurnedByHisHeading) {
    CPerson& hero = Person(0, 0.5f, 0.5f, false);
    hero.partySlot = 0;
    hero.transform.yaw = std::numbers::pi_v<float> / 2;
    const SLocalMapFrame f = CollectLocalMapMarkers(view);
    ASSERT_EQ(f.markers.size(), 1u) << "the hero is in the party: no person marker besides his own";
    EXPECT_EQ(f.markers[0].frame, kMapMarkerHero);
    EXPECT_EQ(f.markers[0].x, 768);
    EXPECT_EQ(f.markers[0].y, 192);
    EXPECT_EQ(f.markers[0].mode, kMapMarkerPlain);
    EXPECT_NEAR(f.markers[0].angle, 90.0f, 1e-3f);
}

// By default only traders are marked: id 10 at x -0.5 gives (256, 384), with angle 0. Mark-all
// adds ordinary persons. Party members and persons with kMapUnmarkedTemplate never get a marker,
// even if they trade.
TEST_F(LocalMapTest, PersonModeChoosesTradersOrEveryone) {
    Person(10, -0.5f, 0.0f, true);
    Person(11, 0.5f, 0.0f, false);
    Person(12, 0.0f, 0.0f, false).partySlot = 1; // a companion: never
    Person(13, 0.0f, 0.5f, false).templateIndex = kMapUnmarkedTemplate;
    Person(14, 0.0f, -0.5f, true).templateIndex = kMapUnmarkedTemplate;

    const SLocalMapFrame traders = CollectLocalMapMarkers(view);
    ASSERT_EQ(traders.markers.size(), 1u);
    EXPECT_EQ(traders.markers[0].frame, kMapMarkerTrader);
    EXPECT_EQ(traders.markers[0].x, 256);
    EXPECT_EQ(traders.markers[0].y, 384);
    EXPECT_EQ(traders.markers[0].angle, 0.0f);

    g_bMarkAllOnLocalMap = 1;
    const SLocalMapFrame all = CollectLocalMapMarkers(view);
    ASSERT_EQ(all.markers.size(), 2u);
    EXPECT_EQ(WithFrame(all, kMapMarkerTrader).size(), 1u);
    const std::vector<SLocalMapMarker> others = WithFrame(all, kMapMarkerPerson);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].x, 768);
    EXPECT_FALSE(all.fingerCursor);
    EXPECT_FALSE(all.hasTooltip);
}

// Both persons sit at the centre (512, 384). The hover square runs from 10 px left/up to 9 px
// right/down of the marker: x 502..521 and y 374..393. Hovering highlights every marker under the
// mouse. The person collected later (Smith) writes the tooltip.
TEST_F(LocalMapTest, HoverSquareHighlightsAndTheLaterPersonSetsTheTooltip) {
    g_bMarkAllOnLocalMap = 1;
    Person(10, 0.0f, 0.0f, false, L"Miller");
    Person(11, 0.0f, 0.0f, false, L"Smith"); // on top of the first one
    // Left and top edges inside, right and bottom outside.
    struct Case {
        int mx, my;
        bool hovered;
    };
    const Case cases[] = {{512, 384, true},  {502, 374, true},  {521, 393, true},
                          {522, 384, false}, {512, 394, false}, {501, 384, false}};
    for (const Case& c : cases) {
        view.mouseX = c.mx;
        view.mouseY = c.my;
        const SLocalMapFrame f = CollectLocalMapMarkers(view);
        ASSERT_EQ(f.markers.size(), 2u);
        EXPECT_EQ(f.fingerCursor, c.hovered) << c.mx << "," << c.my;
        for (const SLocalMapMarker& m : f.markers)
            EXPECT_EQ(m.mode, c.hovered ? kMapMarkerHover : kMapMarkerPlain) << c.mx << "," << c.my;
        if (c.hovered) {
            EXPECT_TRUE(f.hasTooltip);
            EXPECT_NE(f.tooltip.find(L"Smith"), std::wstring::npos) << "the later person's name";
        }
    }
}

// Only a trigger with its flag set is marked, and at its first point a: (-0.5, 0.5) gives (256,
// 192).
TEST_F(LocalMapTest, MarkedTriggersShowAtTheirFirstPoint) {
    STrigger marked, plain;
    marked.flag = 1;
    marked.a = {-0.5f, 0.5f, 0.0f};
    marked.b = {0.5f, -0.5f, 0.0f};
    plain.a = {0.5f, 0.5f, 0.0f};
    g_Triggers.active.items = {plain, marked};
    const SLocalMapFrame f = CollectLocalMapMarkers(view);
    ASSERT_EQ(f.markers.size(), 1u);
    EXPECT_EQ(f.markers[0].frame, kMapMarkerTrigger);
    EXPECT_EQ(f.markers[0].x, 256);
    EXPECT_EQ(f.markers[0].y, 192);
}

// Under a perspective projection, x of the point behind the eye comes out on the other side of the
// centre, yet the marker is still collected.
TEST_F(LocalMapTest, PointsBehindTheCameraAreNotDropped) {
    g_bMarkAllOnLocalMap = 1;
    view.projection = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4, 4.0f / 3.0f, 1.0f, 100.0f);
    Person(10, 0.0f, 0.0f, false).transform.position = {1.0f, 0.0f, 10.0f};
    Person(11, 0.0f, 0.0f, false).transform.position = {1.0f, 0.0f, -10.0f};
    const SLocalMapFrame f = CollectLocalMapMarkers(view);
    ASSERT_EQ(f.markers.size(), 2u);
    EXPECT_GT(f.markers[0].x, 512);
    EXPECT_LT(f.markers[1].x, 512) << "behind the eye the projection flips, and the marker is still drawn";
}

// Renders with a 30-frame city-icon sheet and identity matrices. The unflagged-position trigger
// sits at (0, 0), the centre. Three quads share the sheet texture. The mouse at (768, 384) hovers
// the trader, whose quad is the only one with left above 700.
TEST_F(LocalMapTest, RenderDrawsSheetFramesAndSetsTheTooltip) {
    SSpriteSheet& sheet = g_SpriteSheets[kSheetCityIcons];
    sheet.frameCount = 30;
    sheet.frames.assign(30, SSpriteFrame{8, 8, 0, 0, 4, 4});
    sheet.width = sheet.height = 64;
    ASSERT_EQ(dev->CreateTexture(64, 64, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed,
                                 sheet.texture),
              D3D_OK);
    g_matView = MatrixIdentity();
    g_matProj = MatrixIdentity();
    dev->SetViewport({0, 0, 1024, 768, 0.0f, 1.0f});
    Person(0, 0.0f, 0.0f, false).partySlot = 0;
    Person(10, 0.5f, 0.0f, true, L"Trader");
    STrigger t;
    t.flag = 1;
    g_Triggers.active.items = {t};
    MouseAt(768, 384);
    dev->ClearRecording();
    RenderLocalMapMarkers();
    const std::vector<Quad> quads = Quads();
    ASSERT_EQ(quads.size(), 3u) << "hero, trader and trigger";
    for (const Quad& q : quads)
        EXPECT_EQ(q.texture, sheet.texture->Id());
    // The trader under the mouse is drawn darkened (mode 2) and names himself in the tooltip.
    const auto trader = std::find_if(quads.begin(), quads.end(), [](const Quad& q) { return q.left > 700; });
    ASSERT_NE(trader, quads.end());
    EXPECT_EQ(trader->color, 0xFF808080u);
    EXPECT_NE(g_TooltipText.find(L"Trader"), std::wstring::npos);
}

} // namespace
