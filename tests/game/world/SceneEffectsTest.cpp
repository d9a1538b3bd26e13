/*
 * Tests the scene-level effects: leaf cards on tree objects, weather emitters built from the
 * global weather settings, floating damage and healing numbers, and the late pass that draws the
 * trail batch. Before each test the fixture writes three box models and gives two of them leaf
 * files, loads the catalogues and installs the scene-effect hooks. TearDown takes those hooks out
 * again and resets the weather emitters, g_Weather and the damage font, so no global state carries
 * into the next test. Strips counts recorded triangle-strip DrawPrimitive calls, which is how the
 * leaf test sees cards being drawn.
 */
#include "WorldFixture.h"

#include "engine/core/Mover.h"
#include "engine/effects/FloatingTexts.h"
#include "engine/effects/LeafCards.h"
#include "engine/effects/Trail.h"
#include "game/core/GameState.h"
#include "game/world/Camera.h"
#include "game/world/SceneEffects.h"
#include "game/world/SectorObjects.h"
#include "game/world/Weather.h"

namespace {

using namespace worldtest;

class SceneEffectsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        SLeafFile leaves;
        leaves.version = 1;
        // Two leaf entries, so a tree that takes this file reports a LeafCount of 2.
        leaves.leaves = {{0, 3, 1, 0}, {1, 4, 0, 0}};
        for (const char* name : {"TreeOak", "TreeBare", "rock"})
            WriteBoxModel(std::string("demo/") + name, {-1, 0, -1}, {1, 2, 1});
        Data("1ObjectsOnScene/demo/TreeOak.leaves", EncodeLeafFile(leaves));
        // The rock gets the same leaf file, which shows that a leaf file alone does not give cards
        // to a model that is not a tree.
        Data("1ObjectsOnScene/demo/rock.leaves", EncodeLeafFile(leaves));
        LoadCatalogues();
        InstallSceneEffectHooks();
    }
    void TearDown() override {
        // Teardown runs in reverse of SetUp: hooks first, then the weather globals and font, and
        // the base fixture last.
        RemoveSceneEffectHooks();
        ReleaseWeatherEmitters();
        g_Weather = CWeather();
        g_hFontDamage.reset();
        WorldTest::TearDown();
    }
    // Only strip DrawPrimitive calls are counted, so other draws recorded during Render do not
    // change the leaf count. Each matching draw adds the bool as 0 or 1.
    static size_t Strips(const plat::gfx::RecordingDevice& d) {
        size_t n = 0;
        for (const auto& draw : d.Draws())
            n += draw.type == plat::gfx::PrimitiveType::TriangleStrip &&
                 draw.call == plat::gfx::Call::DrawPrimitive;
        return n;
    }
};

TEST_F(SceneEffectsTest, TreesWithALeafFileGetCardsDrawnInTheNormalPass) {
    CGameObj* oak = CreateGameObj(ObjName(L"demo\\TreeOak"), 5, 0, 5, 0, 0, 0, 1.0f, L"town", kObjStatic);
    CGameObj* bare = CreateGameObj(ObjName(L"demo\\TreeBare"), 0, 0, 0, 0, 0, 0, 1.0f, L"town", kObjStatic);
    CGameObj* rock = CreateGameObj(ObjName(L"demo\\rock"), 0, 0, 0, 0, 0, 0, 1.0f, L"town", kObjStatic);
    ASSERT_NE(oak, nullptr);
    ASSERT_NE(oak->leaves, nullptr);
    EXPECT_EQ(oak->leaves->LeafCount(), 2);
    EXPECT_EQ(bare->leaves, nullptr); // no file
    EXPECT_EQ(rock->leaves, nullptr); // not a tree

    // With inReflection set, the object would qualify for the reflection pass, so the pass-2 call
    // below checks that leaves are still kept out of it.
    oak->model.inReflection = 1;
    dev->ClearRecording();
    // The recording is not cleared between these calls, so the counts are cumulative. Pass 0 adds
    // nothing, pass 1 adds one strip per leaf (2), and the count staying at 2 afterwards means
    // pass 2 drew no strips.
    oak->Render(0);
    EXPECT_EQ(Strips(*dev), 0u);
    oak->Render(1);
    EXPECT_EQ(Strips(*dev), 2u);
    g_RenderPass = 2;
    oak->Render(1);
    EXPECT_EQ(Strips(*dev), 2u); // not in the water's reflection
    // g_RenderPass is global and must be restored for later tests.
    g_RenderPass = 0;
    for (CGameObj* o : {oak, bare, rock})
        DestroyGameObj(o);
}

TEST_F(SceneEffectsTest, WeatherEmittersTakeTheScenesSettingsAndFollowTheEye) {
    // As the asserts show, particlesA drives g_Snow and particlesB drives g_SnowLayer. extra
    // becomes settings.frame and drawMode becomes settings.blendMode.
    g_Weather.particlesA.enabled = true;
    g_Weather.particlesA.count = 20;
    g_Weather.particlesA.extra = 7;
    g_Weather.particlesA.drawMode = 9;
    g_Weather.particlesB.enabled = false;
    g_Camera.eye = {50, 10, -20};
    CreateWeatherEmitters();
    ASSERT_TRUE(g_Snow.Created());
    EXPECT_FALSE(g_SnowLayer.Created());
    EXPECT_EQ(g_Snow.settings.frame, 7);
    EXPECT_EQ(g_Snow.settings.blendMode, 9);
    // Particles spawn around the eye, within 20 units of its x of 50.
    for (const CSnow::SParticle& p : g_Snow.Particles())
        EXPECT_NEAR(p.position.x, 50.0f, 20.0f);

    const SVec3 before = g_Snow.Particles()[0].position;
    // A non-zero frame time is needed for the update to move anything. Map mode then leaves y
    // unchanged, and player mode makes it fall.
    g_FrameTime = 0.1f;
    g_Camera.mode = CAM_MAP; // the paused map view holds the weather
    UpdateWeatherEmitters();
    EXPECT_EQ(g_Snow.Particles()[0].position.y, before.y);
    g_Camera.mode = CAM_PLAYER;
    UpdateWeatherEmitters();
    EXPECT_LT(g_Snow.Particles()[0].position.y, before.y);
    // The frame time is global and is put back to zero.
    g_FrameTime = 0.0f;
}

TEST_F(SceneEffectsTest, DamageAndHealingRiseAboveScenePersonsOnly) {
    plat::font::FontDesc d;
    d.face = L"DejaVu Sans";
    d.height = 16;
    g_hFontDamage = plat::font::CreateFont(d);
    ASSERT_TRUE(g_hFontDamage);
    MakeScene();
    auto* p = new CPerson();
    // The person stands at (3, 0, 4). The first floating text is expected at that x and z.
    p->InitFromName(ObjName(L"demo\\rock"), 3, 0, 4, 0, 0, 0, 1.0f, kObjPerson);
    g_AllPersons.push_back(p);
    ASSERT_TRUE(AddObjectToScene(p));
    g_FloatingTexts.Clear();
    ASSERT_NE(g_pfnShowDamageNumber, nullptr);
    g_pfnShowDamageNumber(*p, 12, false);
    g_pfnShowHealNumber(*p, 5);
    // This rules object is never added to the scene, so its damage call adds no record and only
    // two records remain.
    CPersonRules offstage;
    g_pfnShowDamageNumber(offstage, 3, true);
    const auto& r = g_FloatingTexts.Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].string, L"-12");
    EXPECT_EQ(r[0].position.x, 3.0f);
    EXPECT_EQ(r[0].position.z, 4.0f);
    EXPECT_EQ(r[1].string, L"+5");
    // Healing numbers use this ARGB colour and a leading plus sign, while damage uses a minus
    // sign.
    EXPECT_EQ(r[1].color, 0xFF22FF22u);
    g_FloatingTexts.Clear();
}

TEST_F(SceneEffectsTest, TheLatePassDrawsTheTrailBatchInTheNormalPassOnly) {
    // The trail batch needs its buffer before Reset and before any trail is drawn into it.
    ASSERT_EQ(g_TrailBatch.CreateBuffer(), S_OK);
    g_TrailBatch.Reset();
    g_FrameTime = 0.01f;
    CTrail t;
    // Three point pairs give a six-vertex strip, which is 4 triangles, the primitive count
    // expected below.
    for (int i = 0; i < 3; ++i)
        t.AddPair({0, 0, float(i)}, {1, 0, float(i)}, 1.0f);
    t.Build(0);
    dev->ClearRecording();
    // With the first argument false nothing is drawn. With it true, the whole batch goes out as
    // one draw call.
    DrawLateSceneEffects(false, false);
    EXPECT_TRUE(dev->Draws().empty());
    DrawLateSceneEffects(true, false);
    ASSERT_EQ(dev->Draws().size(), 1u);
    EXPECT_EQ(dev->Draws()[0].primitiveCount, 4u);
    g_TrailBatch.Release();
    g_FrameTime = 0.0f;
}

} // namespace
