#include "WorldFixture.h"

#include "engine/effects/EffectTemplate.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/Particle.h"
#include "game/core/Globals.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/ScenePasses.h"
#include "game/world/SectorObjects.h"

#include <cmath>

namespace {

using namespace worldtest;

// A row whose key f (frame first + f) sits at (f * dx, f * dy, 0) with the extra value `value`.
SParticleTrack EmitterRow(int32_t first, int32_t keys, float dx, float dy = 0.0f, int32_t value = 0) {
    SParticleTrack t;
    t.firstFrame = first;
    t.endFrame = first + keys;
    for (int32_t f = 0; f < keys; ++f) {
        t.keys.push_back({float(f) * dx, float(f) * dy, 0.0f});
        t.values.push_back(value);
    }
    return t;
}

class ParticleEmitterTest : public WorldTest {
protected:
    std::vector<CParticleEmitter*> owned;

    void SetUp() override {
        WorldTest::SetUp();
        dir.Mkdir("data/particles");
        g_matView = MatrixIdentity();
        g_ReflectionMatrix = MatrixIdentity();
        g_Html.recentErrors.clear();
        // Sheet 0: frames i at x = 16 i in a 64 x 32 texture.
        SSpriteSheet& sheet = g_SpriteSheets[0];
        sheet.width = 64;
        sheet.height = 32;
        sheet.frames.clear();
        for (int32_t i = 0; i < 4; ++i)
            sheet.frames.push_back({16, 32, 16 * i, 0, 0, 0});
        sheet.frameCount = 4;
    }
    void TearDown() override {
        for (CParticleEmitter* e : owned) {
            CGameObj* slot = e;
            DestroyGameObj(slot);
        }
        FreeParticleLibrary();
        ReleaseSpriteSheet(0);
        RemoveEmitterHooks();
        g_ReflectionMatrix = MatrixIdentity();
        WorldTest::TearDown();
    }
    static CParticleDef* AddDef(const std::wstring& name, std::vector<SParticleTrack> tracks) {
        for (CParticleDef*& slot : g_ParticleDefs) {
            if (slot) continue;
            slot = new CParticleDef;
            slot->name = name;
            slot->trackCount = int32_t(tracks.size());
            slot->tracks = std::move(tracks);
            return slot;
        }
        return nullptr;
    }
    void WriteParams(const std::string& name, const SEmitterParams& p) const {
        Data("particles/" + name + ".t", EncodeEmitterParams(p));
    }
    // An emitter read from "<name>.t", kept by the fixture.
    CParticleEmitter* Make(const std::wstring& name, const SVec3& at = SVec3()) {
        CParticleEmitter* e = CreateEmitter(name, at.x, at.y, at.z, 0, 0, 0, 1.0f, L"town");
        if (e) owned.push_back(e);
        return e;
    }
    // A still emitter: no spreads, so every particle is where its keys say.
    static SEmitterParams Still(int32_t mode, const std::wstring& defName) {
        SEmitterParams p;
        p.mode = mode;
        p.defName = defName;
        p.widthBase = p.heightBase = 0.5f;
        p.sizeFromKeys = 0;
        return p;
    }
    static bool Update(CParticleEmitter& e, float t) {
        g_FrameTime = t;
        return e.Update();
    }
    // The middle of quad i of the last update.
    static SVec3 QuadCentre(const CParticleEmitter& e, size_t i) {
        SVec3 c;
        for (size_t k = 0; k < 4; ++k) {
            const SSpriteQuadVertex& v = e.Vertices()[i * 4 + k];
            c = c + SVec3{v.x, v.y, v.z} * 0.25f;
        }
        return c;
    }
    static void ExpectNear(const SVec3& a, const SVec3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
};

TEST_F(ParticleEmitterTest, ParameterFilesReadTheirVersionsAndRefuseDamage) {
    AddDef(L"fountain", {EmitterRow(0, 4, 1.0f)});
    AddDef(L"smoke", {EmitterRow(0, 4, 1.0f)});
    SEmitterParams p;
    p.mode = 1;
    p.birthRate = 3.0f;
    p.stepRate = 2.0f;
    p.speedSpread = 0.5f;
    p.sizeFromKeys = 0;
    p.sizeFactor = 1.5f;
    p.widthBase = 0.25f;
    p.heightBase = 0.75f;
    p.widthSpread = 0.1f;
    p.heightSpread = 0.2f;
    p.scaleX = 2.0f;
    p.uniformScale = 3.0f;
    p.localSpace = 0;
    p.followCamera = 1;
    p.variantWeights[1] = 4;
    p.cycleStep = 2;
    p.loopStartStep = 1;
    p.cycleLength = 9;
    p.spawnBox = {1, 2, 3};
    p.defName = L"smoke";
    p.yaw = 0.5f;
    p.blendMode = 6;
    p.sheet = 2;
    p.frameMode = 2;
    p.firstFrame = 1;
    p.lastFrame = 3;
    p.frameRate = 4.0f;
    p.fadeStep = 60;
    p.fadeLength = 4;
    const std::vector<uint8_t> bytes = EncodeEmitterParams(p);
    EXPECT_EQ(EncodeEmitterParams(ParseEmitterParams(bytes)), bytes);

    WriteParams("smoke", p);
    CParticleEmitter* e = Make(L"smoke", {4, 0, 4});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kObjEmitter);
    EXPECT_EQ(e->name, L"emitter");
    EXPECT_EQ(e->emitterName, L"smoke");
    EXPECT_EQ(e->params.defName, L"smoke");
    EXPECT_EQ(e->params.blendMode, 6);
    EXPECT_FLOAT_EQ(e->transform.yaw, 0.5f); // the stored rotation turns the emitter
    EXPECT_FLOAT_EQ(e->transform.position.x, 4.0f);
    EXPECT_EQ(e->params.cycleStep, 0); // the definition starts a new cycle
    EXPECT_TRUE(e->HasBuffers());

    // A version-3 file: the fields of later versions take their defaults; a mode other than 0 or 1
    // keeps the mode the emitter had.
    plat::BinaryWriter w;
    std::vector<uint8_t> v9 = EncodeEmitterParams(Still(0, L"smoke"));
    w.I32(3);
    w.U8(7);
    w.F32(5.0f); // birth rate
    w.F32(1.0f);
    w.F32(0.0f);
    w.U8(1);
    w.F32(1.0f);
    w.F32(0.5f);
    w.F32(0.5f);
    for (int i = 0; i < 4; ++i)
        w.F32(1.0f);
    for (int i = 0; i < 4; ++i)
        w.I32(i == 0 ? 1 : 0);
    w.String(L"smoke");
    for (int i = 0; i < 6; ++i)
        w.F32(0.0f);
    for (int i = 0; i < 3; ++i)
        w.String(L"dropped");
    w.I32(3); // blend mode
    w.I32(0);
    w.I32(0);
    w.I32(0);
    w.F32(0.0f);
    SEmitterParams old;
    old.mode = 1;
    old.widthSpread = old.heightSpread = 9.0f;
    old.localSpace = 0;
    old.followCamera = 1;
    old.sheet = 5;
    plat::BinaryReader r(w.Buffer());
    old.Read(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(old.mode, 1);
    EXPECT_FLOAT_EQ(old.birthRate, 5.0f);
    EXPECT_FLOAT_EQ(old.widthSpread, 0.0f);
    EXPECT_EQ(old.localSpace, 1);
    EXPECT_EQ(old.followCamera, 0);
    EXPECT_EQ(old.sheet, 0);
    EXPECT_EQ(old.blendMode, 3);

    // Damaged or unsafe files leave every default; the name "New Emitter" needs no file.
    Data("particles/cut.t", std::vector<uint8_t>(v9.begin(), v9.end() - 3));
    CParticleEmitter* cut = Make(L"cut");
    EXPECT_EQ(cut->params.defName, L"");
    EXPECT_FALSE(cut->HasBuffers());
    EXPECT_TRUE(Update(*cut, 0.1f)); // no definition: it leaves the scene
    ASSERT_FALSE(g_Html.recentErrors.empty());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Damaged emitter parameters"), std::wstring::npos);
    CParticleEmitter* outside = Make(L"..\\..\\bin\\smoke");
    EXPECT_EQ(outside->params.defName, L"");
    CParticleEmitter* missing = Make(L"nothing here");
    EXPECT_EQ(missing->params.mode, 0);
    CParticleEmitter* fresh = Make(kNewEmitterName);
    EXPECT_EQ(fresh->params.mode, 1);
    EXPECT_FLOAT_EQ(fresh->params.birthRate, 10.0f);
    EXPECT_EQ(fresh->def, FindParticleDef(L"fountain"));
}

TEST_F(ParticleEmitterTest, CapacityFollowsTheModeAndTheDefinition) {
    AddDef(L"long", {EmitterRow(0, 20, 1.0f), EmitterRow(0, 3, 1.0f)});
    AddDef(L"short", {EmitterRow(0, 5, 1.0f)});
    struct {
        int32_t mode;
        float birthRate;
        const wchar_t* def;
        int32_t capacity;
    } const cases[] = {
        {1, 10.0f, L"long", 650},  // 1000, capped
        {1, 10.0f, L"short", 250}, // 10 x 1 x 5 x 5
        {1, 0.3f, L"short", 7},    // 7.5, rounded down
        {0, 10.0f, L"long", 2},    // one slot per row
    };
    for (const auto& c : cases) {
        SEmitterParams p = Still(c.mode, c.def);
        p.birthRate = c.birthRate;
        WriteParams("cap", p);
        CParticleEmitter* e = Make(L"cap");
        EXPECT_EQ(e->capacity, c.capacity) << c.def << " mode " << c.mode;
        EXPECT_EQ(e->Vertices().size(), size_t(c.capacity) * 4);
        EXPECT_EQ(e->Vertices()[0].color, 0x55FFFFFFu);
    }
    CParticleEmitter* e = owned.back();
    EXPECT_EQ(e->SetParticleDef(L"unknown"), E_FAIL);
    EXPECT_FALSE(e->HasBuffers());
    EXPECT_TRUE(Update(*e, 0.1f));

    // The device refusing a buffer is reported with its message.
    dev->FailNext(plat::gfx::Fail::CreateIndexBuffer);
    EXPECT_TRUE(Failed(e->SetParticleDef(L"short")));
    EXPECT_FALSE(e->HasBuffers());
    EXPECT_NE(g_Html.recentErrors.back().find(L"Cannot create index buffer for the emitter particles!"),
              std::wstring::npos);
}

TEST_F(ParticleEmitterTest, ParticlesFollowTheirRowsKeysScaledAndTurned) {
    AddDef(L"rise", {EmitterRow(0, 5, 1.0f, 2.0f), EmitterRow(2, 3, 0.0f, 1.0f)});
    SEmitterParams p = Still(0, L"rise");
    p.scaleX = 3.0f;
    p.uniformScale = 2.0f;
    p.cycleLength = 100;
    WriteParams("rise", p);
    CParticleEmitter* e = Make(L"rise", {10, 0, 0});

    // Key k is reached at key time k + 1: between the keys the position moves on linearly.
    struct {
        float at;       // key time after the update
        SVec3 row0;     // key position of row 0 before scaling
        bool row1Drawn; // row 1 starts at frame 2
    } const steps[] = {
        {0.5f, {0, 0, 0}, false},
        {1.5f, {0.5f, 1, 0}, false},
        {2.25f, {1.25f, 2.5f, 0}, true},
        {4.75f, {3.75f, 7.5f, 0}, true},
    };
    float time = 0.0f;
    for (const auto& s : steps) {
        ASSERT_FALSE(Update(*e, s.at - time));
        time = s.at;
        const SVec3 expected{10 + s.row0.x * 6, s.row0.y * 2, 0};
        ExpectNear(QuadCentre(*e, 0), expected);
        EXPECT_EQ(e->vertexCount, s.row1Drawn ? 8 : 4) << "key time " << s.at;
    }
    EXPECT_EQ(e->particles.size(), 2u); // cycles keep every row's slot

    // Turned a quarter about y, x runs along -z; the quad keeps facing the camera.
    e->SetRotation(0, 1.5707964f, 0);
    e->particles[0].keyTime = 1.0f;
    ASSERT_FALSE(Update(*e, 0.5f)); // key time 1.5: half way to key 1
    ExpectNear(QuadCentre(*e, 0), {10, 2 * 1.0f, -3.0f});
    const SSpriteQuadVertex& corner = e->Vertices()[0];
    EXPECT_NEAR(corner.z, -3.0f, 1e-4f);

    // With local space off a particle stays where it was born when the emitter moves.
    p.localSpace = 0;
    WriteParams("left", p);
    CParticleEmitter* left = Make(L"left", {10, 0, 0});
    ASSERT_FALSE(Update(*left, 0.5f));
    left->SetPosition(-20, 0, 0);
    ASSERT_FALSE(Update(*left, 0.25f));
    ExpectNear(QuadCentre(*left, 0), {10, 0, 0});
}

TEST_F(ParticleEmitterTest, StreamBirthsFollowTheRateUpToTheCapacity) {
    AddDef(L"drip", {EmitterRow(0, 3, 1.0f)});
    SEmitterParams p = Still(1, L"drip");
    p.birthRate = 10.0f;
    p.stepRate = 0.01f; // capacity 10 x 0.01 x 3 x 5 = 1
    WriteParams("slow", p);
    CParticleEmitter* full = Make(L"slow");
    ASSERT_EQ(full->capacity, 1);
    Update(*full, 0.35f);
    EXPECT_EQ(full->particles.size(), 1u);
    EXPECT_NEAR(full->birthAccumulator, 0.5f, 1e-5f); // used up without births

    p.stepRate = 1.0f;
    WriteParams("drip", p);
    CParticleEmitter* e = Make(L"drip");
    ASSERT_EQ(e->capacity, 150);
    // 2.5 -> two births (0.5 left), 3.0 -> two (1.0 is not above 1), 3.5 -> three.
    const size_t expected[] = {2, 4, 7};
    for (size_t count : expected) {
        ASSERT_FALSE(Update(*e, 0.25f));
        EXPECT_EQ(e->particles.size(), count);
    }
    EXPECT_EQ(e->vertexCount, 28);
    // Three keys per row: a particle whose key time passes 3 is over and leaves the array.
    for (int i = 0; i < 12; ++i)
        Update(*e, 0.25f);
    for (const SEmitterParticle& q : e->particles)
        EXPECT_LT(q.keyTime, 3.0f);
    EXPECT_EQ(e->vertexCount, int32_t(e->particles.size()) * 4);
}

TEST_F(ParticleEmitterTest, CyclesRestartAndOneShotsFinish) {
    AddDef(L"burst", {EmitterRow(0, 4, 1.0f), EmitterRow(0, 4, -1.0f)});
    SEmitterParams p = Still(0, L"burst");
    p.cycleLength = 3;
    p.loopStartStep = 1;
    WriteParams("burst", p);

    CParticleEmitter* once = Make(L"burst");
    once->oneShot = 1;
    int updates = 0;
    while (!Update(*once, 0.4f) && updates < 20)
        ++updates;
    // The third whole step completes when the accumulated time passes 3.2 (steps need more than 1).
    EXPECT_EQ(updates, 7);

    CParticleEmitter* loop = Make(L"burst");
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(Update(*loop, 0.4f));
    // Restarted at step 1 with every row born again.
    EXPECT_EQ(loop->CycleStep(), 1);
    ASSERT_EQ(loop->particles.size(), 2u);
    EXPECT_NEAR(loop->particles[0].keyTime, 0.4f, 1e-5f);
}

TEST_F(ParticleEmitterTest, FadingAndAnimatedFrames) {
    AddDef(L"long", {EmitterRow(0, 12, 0.0f)});
    SEmitterParams p = Still(0, L"long");
    p.cycleLength = 10;
    p.fadeLength = 4;
    p.fadeStep = 60;
    WriteParams("fade", p);
    CParticleEmitter* e = Make(L"fade");
    Update(*e, 0.0f); // the first cycle's births
    e->birthAccumulator = 0.5f;
    const std::pair<float, uint32_t> fades[] = {
        {8.0f, 135}, {9.0f, 75}, {10.0f, 15}, {5.0f, 255}, {11.0f, 0}};
    for (const auto& [key, b] : fades) {
        e->particles[0].keyTime = key;
        Update(*e, 0.0f);
        EXPECT_EQ(e->Vertices()[0].color, b << 24 | b << 16 | b << 8 | b) << "key " << key;
    }

    // Frame mode 2 from frame 2 to 5: 2, 3, 4, 2 (the last frame is never shown); the sheet has only
    // frames 0..3, so frame 4 draws frame 3.
    p = Still(0, L"long");
    p.frameMode = 2;
    p.firstFrame = 2;
    p.lastFrame = 5;
    p.frameRate = 1.0f;
    p.cycleLength = 100;
    WriteParams("anim", p);
    CParticleEmitter* a = Make(L"anim");
    Update(*a, 0.01f); // births; later updates do not start a cycle again
    a->particles[0].frame = 2;
    const int32_t frames[] = {3, 4, 2, 3};
    const float left[] = {48.0f / 64, 48.0f / 64, 32.0f / 64, 48.0f / 64};
    for (size_t i = 0; i < 4; ++i) {
        Update(*a, 1.05f);
        EXPECT_EQ(a->particles[0].frame, frames[i]);
        EXPECT_FLOAT_EQ(a->Vertices()[2].u, left[i]); // corner (w, -h) takes u min
    }

    // A frame outside the range (from a damaged record) goes back to the first one; a rate that asks for
    // countless steps in one frame is worked out at once.
    a->particles[0].frame = 1000000;
    Update(*a, 1.05f);
    EXPECT_EQ(a->particles[0].frame, 2);
    a->params.frameRate = 1.0e12f;
    a->particles[0].frameTime = 0.0f;
    Update(*a, 0.1f);
    EXPECT_GE(a->particles[0].frame, 2);
    EXPECT_LT(a->particles[0].frame, 5);

    // Frame mode 0: every particle shows the first frame.
    p.frameMode = 0;
    p.firstFrame = 1;
    WriteParams("fixed", p);
    CParticleEmitter* f = Make(L"fixed");
    Update(*f, 0.1f);
    const std::vector<SSpriteQuadVertex>& v = f->Vertices();
    EXPECT_FLOAT_EQ(v[0].u, 32.0f / 64); // (-w, -h): u max, v max
    EXPECT_FLOAT_EQ(v[0].v, 1.0f);
    EXPECT_FLOAT_EQ(v[3].u, 16.0f / 64); // (w, h): u min, v min
    EXPECT_FLOAT_EQ(v[3].v, 0.0f);
}

TEST_F(ParticleEmitterTest, DrawsItsQuadsInTheBlendedPassOnly) {
    AddDef(L"pair", {EmitterRow(0, 4, 1.0f), EmitterRow(0, 4, -1.0f)});
    SEmitterParams p = Still(0, L"pair");
    p.cycleLength = 10;
    p.blendMode = 6;
    WriteParams("pair", p);
    CParticleEmitter* e = Make(L"pair");
    EXPECT_EQ(e->Render(1), 0);
    EXPECT_TRUE(dev->Draws().empty()); // nothing written yet
    Update(*e, 0.5f);
    dev->ClearRecording();
    e->Render(0);
    EXPECT_TRUE(dev->Draws().empty());

    using plat::gfx::RS;
    namespace blend = plat::gfx::blend;
    e->Render(1);
    ASSERT_EQ(dev->Draws().size(), 1u);
    const plat::gfx::DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.call, plat::gfx::Call::DrawIndexedPrimitive);
    EXPECT_EQ(d.primitiveCount, 4u);
    EXPECT_EQ(d.numVertices, 8u);
    EXPECT_EQ(d.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(d.state.Rs(RS::DestBlend), blend::SrcColor);
    EXPECT_EQ(d.state.Rs(RS::ZWriteEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::AlphaTestEnable), 1u);
    EXPECT_EQ(d.state.Rs(RS::AlphaRef), uint32_t(g_AlphaRef + 8));
    EXPECT_EQ(d.state.Rs(RS::FogEnable), 0u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), plat::gfx::cull::CCW);
    ASSERT_EQ(d.VertexCount(), 8u);
    // The buffer holds the particles' quads: the first one's corners lie around key 0 at the origin.
    EXPECT_FLOAT_EQ(d.VertexFloat(0, plat::gfx::declusage::Position, 0, 0), -0.5f);
    EXPECT_EQ(d.VertexColor(0), 0xFFFFFFFFu);
    EXPECT_EQ(dev->State().Rs(RS::ZWriteEnable), 1u);
    EXPECT_EQ(dev->State().Rs(RS::AlphaBlendEnable), 0u);
    EXPECT_EQ(dev->State().Rs(RS::DestBlend), blend::InvSrcAlpha);

    // The reflection pass mirrors the quads and turns the culling round.
    g_RenderPass = 2;
    g_ReflectionMatrix = MatrixScaling(1, -1, 1);
    dev->ClearRecording();
    e->Render(1);
    ASSERT_EQ(dev->Draws().size(), 1u);
    EXPECT_EQ(dev->Draws()[0].state.Rs(RS::CullMode), plat::gfx::cull::CW);
    EXPECT_FLOAT_EQ(g_matWorld._22, -1.0f);
}

TEST_F(ParticleEmitterTest, RecordsRoundTripAndOldRecordsPlaceParticlesAtTheEmitter) {
    AddDef(L"pair", {EmitterRow(0, 4, 1.0f), EmitterRow(0, 4, -1.0f)});
    SEmitterParams p = Still(1, L"pair");
    p.birthRate = 4.0f;
    p.spawnBox = {1, 1, 1};
    p.localSpace = 0;
    WriteParams("pair", p);
    CParticleEmitter* e = Make(L"pair", {3, 1, 2});
    for (int i = 0; i < 4; ++i)
        Update(*e, 0.3f);
    ASSERT_FALSE(e->particles.empty());
    plat::BinaryWriter w;
    e->Serialize(w);
    EXPECT_EQ(w.Size() % 4, e->particles.size() * kEmitterParticleBytes % 4);

    CParticleEmitter* back = Make(L"");
    plat::BinaryReader r(w.Buffer());
    back->Serialize(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back->paramFile, L"pair");
    EXPECT_EQ(back->def, e->def);
    EXPECT_TRUE(back->HasBuffers());
    plat::BinaryWriter again;
    back->Serialize(again);
    EXPECT_EQ(again.Buffer(), w.Buffer());

    // A version-5 record stores no origins: every particle starts at the emitter.
    plat::BinaryWriter old;
    old.I32(5);
    old.String(L"pair");
    old.String(L"old");
    p.Write(old);
    old.F32(0);
    old.F32(0);
    old.F32(0);
    old.I32(2);
    SEmitterParticle q;
    q.keyTime = 1.0f;
    q.origin = {99, 99, 99};
    q.Write(old, false);
    q.Write(old, false);
    CParticleEmitter* moved = Make(L"", {7, 0, -7});
    plat::BinaryReader ro(old.Buffer());
    moved->Serialize(ro);
    ASSERT_EQ(moved->particles.size(), 2u);
    ExpectNear(moved->particles[1].origin, {7, 0, -7});

    // A short record is refused and changes nothing.
    std::vector<uint8_t> cut = w.Buffer();
    cut.resize(cut.size() - 5);
    CParticleEmitter* refused = Make(L"");
    plat::BinaryReader rc(cut);
    EXPECT_THROW(refused->Serialize(rc), plat::ReadError);
    EXPECT_TRUE(refused->particles.empty());
    EXPECT_EQ(refused->def, nullptr);
}

TEST_F(ParticleEmitterTest, SceneEmitterFileRoundTripsAndDamagedFilesAddNothing) {
    AddDef(L"pair", {EmitterRow(0, 4, 1.0f), EmitterRow(0, 4, -1.0f)});
    AddDef(L"fountain", {EmitterRow(0, 8, 0.0f, 1.0f)});
    WriteParams("pair", Still(0, L"pair"));
    MakeScene();
    dir.Mkdir("data/1Scenes/town");
    SSceneSlot& slot = g_SceneSlots[0];
    CParticleEmitter* a = CreateEmitter(L"pair", 5, 0, 5, 0, 1.0f, 0, 2.0f, L"town");
    CParticleEmitter* b = CreateEmitter(kNewEmitterName, -5, 0, 5, 0, 0, 0, 1.0f, L"town");
    ASSERT_TRUE(AddObjectToScene(a));
    ASSERT_TRUE(AddObjectToScene(b));
    g_FrameTime = 0.5f;
    UpdateSceneObjects();
    ASSERT_TRUE(slot.SaveEmitters(L"00.Emitters.bin"));
    const std::string saved = dir.Read("data/1Scenes/town/00.Emitters.bin");

    // What a device reset does: the emitters go and come back from the file.
    slot.ClearEmitters();
    EXPECT_TRUE(slot.emitters.empty());
    ASSERT_TRUE(slot.LoadEmitters(L"00.Emitters.bin"));
    ASSERT_EQ(slot.emitters.size(), 2u);
    auto* first = dynamic_cast<CParticleEmitter*>(slot.emitters[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->paramFile, L"pair");
    EXPECT_FLOAT_EQ(first->transform.position.x, 5.0f);
    EXPECT_FLOAT_EQ(first->size, 2.0f);
    EXPECT_EQ(first->sceneName, L"town");
    ASSERT_TRUE(slot.SaveEmitters(L"00.Emitters.bin"));
    EXPECT_EQ(dir.Read("data/1Scenes/town/00.Emitters.bin"), saved);
    size_t inSectors = 0;
    for (CSectorObjects* l : g_CurrentTerrain->sortedLists)
        for (CGameObj* o : l->objects)
            inSectors += o->kind == kObjEmitter;
    EXPECT_EQ(inSectors, 2u);

    // The second record cut short: neither emitter is made.
    std::vector<uint8_t> cut(saved.begin(), saved.end());
    cut.resize(cut.size() - 10);
    Data("1Scenes/town/00.Emitters.bin", cut);
    EXPECT_FALSE(slot.LoadEmitters(L"00.Emitters.bin"));
    EXPECT_TRUE(slot.emitters.empty());
    for (CSectorObjects* l : g_CurrentTerrain->sortedLists)
        for (CGameObj* o : l->objects)
            EXPECT_NE(o->kind, kObjEmitter);
}

// Counts its destruction, to see who ends an emitter.
class CCountedEmitter : public CParticleEmitter {
public:
    static inline int destroyed = 0;
    ~CCountedEmitter() override { ++destroyed; }
};

TEST_F(ParticleEmitterTest, EffectTracksStartOneShotEmittersAndEndTheirObjects) {
    AddDef(L"pair", {EmitterRow(0, 4, 1.0f), EmitterRow(0, 4, -1.0f)});
    SEmitterParams p = Still(0, L"pair");
    p.cycleLength = 2;
    WriteParams("spark", p);
    MakeScene();
    InstallEmitterHooks();
    SSceneSlot& slot = g_SceneSlots[0];

    CRohozkaTrack track(TrackEmitter);
    track.text = L"spark.t";
    g_pfnCreateAttachedEmitter(track, {4, 1, 4}, false);
    track.disabled = true;
    g_pfnCreateAttachedEmitter(track, {4, 1, 4}, true);
    track.disabled = false;
    track.text.clear();
    g_pfnCreateAttachedEmitter(track, {4, 1, 4}, true);
    EXPECT_TRUE(slot.emitters.empty());
    track.text = L"spark.t";
    g_pfnCreateAttachedEmitter(track, {4, 1, 4}, true);
    ASSERT_EQ(slot.emitters.size(), 1u);
    auto* started = dynamic_cast<CParticleEmitter*>(slot.emitters[0]);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->emitterName, L"spark");
    EXPECT_EQ(started->oneShot, 1);
    ExpectNear(started->transform.position, {4, 1, 4});
    // One cycle of two steps, then it leaves the scene.
    g_FrameTime = 0.6f;
    for (int i = 0; i < 3; ++i)
        UpdateSceneObjects();
    EXPECT_EQ(slot.emitters.size(), 1u);
    UpdateSceneObjects();
    EXPECT_TRUE(slot.emitters.empty());

    // An emitter held by its owner moves with it and ends with it.
    CCountedEmitter::destroyed = 0;
    auto* held = new CCountedEmitter();
    held->Create(L"spark", 0, 0, 0, 0, 0, 0, 1.0f);
    {
        CRohozkaTrack owner(TrackEmitter);
        owner.attachedObject = held;
        g_FrameTime = 0.1f;
        held->Update();
        const SVec3 before = QuadCentre(*held, 0);
        held->SetPosition(10, 0, 0);
        held->Update();
        ExpectNear(QuadCentre(*held, 0), before + SVec3{10, 0, 0});
    }
    EXPECT_EQ(CCountedEmitter::destroyed, 1);
}

} // namespace
