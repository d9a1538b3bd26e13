// Playing templates: instances and the effect list, emission between frames and node drawing on the
// recording device.
#include "engine/effects/AnimSprite.h"
#include "engine/effects/EffectList.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/Mesh.h"

#include "engine/gfx/GfxFixture.h"

using namespace gfxtest;

namespace {

// One call seen by the attached-emitter hook: the track's text, the point passed and whether it
// was a start.
struct SEmitterCall {
    std::wstring name;
    SVec3 at;
    bool start;
};
std::vector<SEmitterCall> g_EmitterCallsSeen;

// Clears every template, instance and sprite before each test and installs a hook that records
// emitter calls. It also makes an eight-vertex mesh the effect owner, so a quad or puff placed on
// owner vertex i sits at x i.
class EffectPlayTest : public GfxTest {
protected:
    CMesh owner;

    void SetUp() override {
        GfxTest::SetUp();
        g_matWorld = g_matView = g_matProj = MatrixIdentity();
        for (CRohozka& t : g_EffectTemplates)
            t.Reset();
        g_EffectInstances.Clear();
        g_AnimSprite.Clear();
        g_EmitterCallsSeen.clear();
        g_pfnCreateAttachedEmitter = [](CRohozkaTrack& track, const SVec3& at, bool start) {
            g_EmitterCallsSeen.push_back({track.text, at, start});
        };
        // Eight vertices along x: 0, 1, .. 7.
        SMeshSource s;
        for (int i = 0; i < 8; ++i)
            s.positions.push_back({float(i), 0, 0});
        s.indices = {0, 1, 2, 3, 4, 5, 5, 6, 7};
        owner.path = L"owner.mesh";
        ASSERT_EQ(owner.Build(s), 0);
        SetEffectOwner(&owner);
    }
    void TearDown() override {
        SetEffectOwner(nullptr);
        g_pfnCreateAttachedEmitter = nullptr;
        g_EffectInstances.Clear();
        g_AnimSprite.ReleaseBuffers();
        for (CRohozka& t : g_EffectTemplates)
            t.Reset();
        owner.Destroy();
        GfxTest::TearDown();
    }

    // A template whose one child shows the owner's mesh, with a track of `type` from start to end.
    static CRohozkaTrack* Template(int index, int32_t type, float start, float end) {
        // A new child is appended each call, so calling Template twice for one index gives that
        // template two children.
        CRohozka* child = g_EffectTemplates[size_t(index)].AddChild();
        child->meshSource = MeshSourceOwner;
        CRohozkaTrack* t = child->AddTrack(type);
        t->start = start;
        t->end = end;
        return t;
    }
    // Runs n updates of dt each with one matrix and returns only the last Update's result, which
    // the tests read as completed passes.
    static int32_t Frames(CEffectInstance& e, float dt, int n, const SMatrix& m = MatrixIdentity()) {
        g_FrameTime = dt;
        int32_t loops = 0;
        for (int i = 0; i < n; ++i)
            loops = e.Update(m, true);
        return loops;
    }
};

TEST_F(EffectPlayTest, SetTemplateRestartsOnlyWhatIsNotAlreadyPlaying) {
    Template(7, TrackMove, 0, 4);
    CEffectInstance e;
    e.SetTemplate(7);
    Frames(e, 0.5f, 2);
    // The id already playing is left alone: after two 0.5 s frames the clock still reads 1.0.
    e.SetTemplate(7);
    EXPECT_FLOAT_EQ(e.time, 1.0f);
    e.playing = false;
    // Once playing is false, the same id restarts the clock at 0 and sets playing again.
    e.SetTemplate(7);
    EXPECT_FLOAT_EQ(e.time, 0.0f);
    EXPECT_TRUE(e.playing);
    // 210 is not taken, and the instance keeps template 7.
    e.SetTemplate(210);
    EXPECT_EQ(e.templateId, 7);
    // No template, no children, or nothing lasting: finished at once, the clock untouched.
    for (int32_t id : {-1, 3}) {
        CEffectInstance f;
        f.SetTemplate(id);
        EXPECT_EQ(Frames(f, 0.5f, 1), 1) << id;
        EXPECT_EQ(f.time, 0.0f);
    }
    // A child with no tracks gives duration 0, so it too finishes on the first frame.
    g_EffectTemplates[4].AddChild();
    CEffectInstance g;
    g.SetTemplate(4);
    EXPECT_EQ(Frames(g, 0.5f, 1), 1);
}

TEST_F(EffectPlayTest, ThePassCompletesAtTheDurationAndStartsAgain) {
    // The move goes from x 0 to x 10 over 0..2 s, so the 1.5 s frame puts the owner point at 1.5 /
    // 2 x 10 = 7.5.
    CRohozkaTrack* move = Template(8, TrackMove, 0, 2);
    move->period = 2;
    move->values[3] = 10;
    CRohozkaTrack* quads = g_EffectTemplates[8].children[0]->AddTrack(TrackQuads);
    quads->bytes[3] = 8; // vertex 0 only
    CEffectInstance e;
    e.SetTemplate(8);
    EXPECT_EQ(Frames(e, 1.5f, 1), 0);
    // The +1 undoes the quad's -1 corner offset, since vertex 0 is the -s corner of a half size 1
    // quad.
    EXPECT_FLOAT_EQ(g_AnimSprite.verticesB[0].x + 1.0f, 7.5f); // corner -s of the half size 1 quad
    g_AnimSprite.ResetBatches();
    // The frame that passes 2 s is evaluated at exactly 2 s, and the clock starts again at 0.
    EXPECT_EQ(Frames(e, 1.5f, 1), 1);
    EXPECT_FLOAT_EQ(g_AnimSprite.verticesB[0].x + 1.0f, 10.0f);
    EXPECT_EQ(e.time, 0.0f);
    // countB is 4 because bytes[3] = 8 places a quad on owner vertex 0 only.
    EXPECT_EQ(g_AnimSprite.countB, 4);
}

TEST_F(EffectPlayTest, TheListPlaysEachEntryOnce) {
    Template(20, TrackMove, 0, 2);
    // Speed 2 makes the 2 s template last 1 s, which is four frames of 0.25 s.
    g_EffectTemplates[20].speed = 2.0f;
    g_EffectTemplates[21].AddChild(); // no tracks: duration 0
    // Ids 0 and -3 are refused by Add. Ids 21 and 500 are accepted, but they are gone after the
    // first update.
    g_EffectInstances.Add(0, MatrixIdentity());
    g_EffectInstances.Add(-3, MatrixIdentity());
    EXPECT_EQ(g_EffectInstances.Count(), 0);
    g_EffectInstances.Add(20, MatrixTranslation(1, 2, 3));
    g_EffectInstances.Add(21, MatrixIdentity());
    g_EffectInstances.Add(500, MatrixIdentity());
    g_EffectInstances.AddStatic(20);
    ASSERT_EQ(g_EffectInstances.Count(), 4);
    // Entry 0 keeps the translation (1, 2, 3) it was added with; AddStatic's entry has identity.
    EXPECT_EQ(g_EffectInstances.MatrixAt(0)._42, 2.0f);
    EXPECT_TRUE(MatrixIsIdentity(g_EffectInstances.MatrixAt(3)));
    g_FrameTime = 0.25f;
    g_EffectInstances.UpdateAll();
    // The empty template and the one beyond the table are gone; the 2 s template at double speed stays
    // for four frames of 0.25 s.
    EXPECT_EQ(g_EffectInstances.Count(), 2);
    for (int i = 0; i < 2; ++i)
        g_EffectInstances.UpdateAll();
    EXPECT_EQ(g_EffectInstances.Count(), 2);
    g_EffectInstances.UpdateAll();
    EXPECT_EQ(g_EffectInstances.Count(), 0);
    // An index past the end of the list is taken without effect.
    g_EffectInstances.RemoveAt(5);
}

TEST_F(EffectPlayTest, TrailPuffsFallOnTheirIntervalWhateverTheFrameRate) {
    // The trail puffs every 0.5 s over 0..2 s, so at most four puffs appear: 0, 0.5, 1.0 and 1.5;
    // 2.0 is the end and never puffs.
    struct Case {
        float dt;
        int frames;
        size_t puffs;
    } cases[] = {
        {0.35f, 6, 4},  // 0, 0.5, 1.0 and 1.5; never 2.0
        {0.05f, 40, 4}, // the same at a high frame rate
        {0.5f, 4, 1},   // a time exactly at a frame's end falls in neither frame
    };
    // A trail track from 0 to 2 on template 30; values[3] below is the 0.5 s puff interval.
    CRohozkaTrack* trail = Template(30, TrackTrail, 0, 2);
    trail->values[3] = 0.5f;
    trail->bytes[3] = 8; // one vertex
    for (const Case& c : cases) {
        g_AnimSprite.Clear();
        CEffectInstance e;
        e.SetTemplate(30);
        Frames(e, c.dt, c.frames);
        // At dt 0.5 the times 0.5, 1.0 and 1.5 fall exactly on frame ends, so only the puff at 0
        // is made.
        EXPECT_EQ(g_AnimSprite.flipbooks.size(), c.puffs) << c.dt;
    }
    ASSERT_FALSE(g_AnimSprite.flipbooks.empty());
    const SSpriteFlipbook& f = *g_AnimSprite.flipbooks[0];
    // Each puff is a flipbook played once, at full alpha and half size 1.
    EXPECT_EQ(f.loopsLeft, 1);
    EXPECT_EQ(f.alpha, 255);
    EXPECT_EQ(f.halfSize, 1.0f);
}

TEST_F(EffectPlayTest, BurstsFireOnceFromChildrenOnly) {
    // The burst's window runs 1.0..1.5 s, and intA asks for 5 particles at speed 2.
    CRohozkaTrack* burst = Template(40, TrackCiarocky, 1.0f, 1.5f);
    burst->intA = 5;
    burst->values[6] = burst->values[7] = 2.0f; // speed
    burst->values[8] = 10.0f;
    burst->bytes[4] = 1;
    // A burst on the grandchild, with 3 particles in the same window; it never adds any.
    CRohozkaTrack* deep = g_EffectTemplates[40].children[0]->AddChild()->AddTrack(TrackCiarocky);
    deep->start = 1.0f;
    deep->end = 1.5f;
    deep->intA = 3;
    deep->values[6] = deep->values[7] = 1.0f;
    CEffectInstance e;
    e.SetTemplate(40);
    // Three 0.3 s frames reach 0.9 s, still before the window, so nothing fires yet.
    Frames(e, 0.3f, 3);
    EXPECT_EQ(g_AnimSprite.particles.size(), 0u);
    // The frame to 1.2 s fires all 5 particles at once; the frame to 1.5 s adds none.
    Frames(e, 0.3f, 1);
    ASSERT_EQ(g_AnimSprite.particles.size(), 5u);
    Frames(e, 0.3f, 1);
    EXPECT_EQ(g_AnimSprite.particles.size(), 5u);
    const SSpriteParticle& p = *g_AnimSprite.particles[0];
    // Speed 2 comes out entirely along +y.
    EXPECT_NEAR(Length(p.velocity), 2.0f, 1e-4f);
    EXPECT_NEAR(p.velocity.y, 2.0f, 1e-4f); // no pitch or roll: straight up
    EXPECT_TRUE(p.depthTested);
    EXPECT_TRUE(p.cameraFacing);
    // Each particle's delay is no more than the window's 0.5 s length.
    EXPECT_LE(p.delay, 0.5f);
}

TEST_F(EffectPlayTest, EmittersStartOnceAtTheirTime) {
    CRohozkaTrack* emitter = Template(50, TrackEmitter, 0, 1);
    emitter->text = L"smoke";
    Template(50, TrackMove, 0, 0)->values[3] = 4.0f; // a second child, so the first keeps its place
    CEffectInstance e;
    e.SetTemplate(50);
    // The instance sits at z 2, so the start call's point has z 2.
    Frames(e, 0.1f, 3, MatrixTranslation(0, 0, 2));
    // One call per frame: the first is the start and the next two are not.
    ASSERT_EQ(g_EmitterCallsSeen.size(), 3u);
    EXPECT_TRUE(g_EmitterCallsSeen[0].start);
    EXPECT_EQ(g_EmitterCallsSeen[0].name, L"smoke");
    EXPECT_EQ(g_EmitterCallsSeen[0].at.z, 2.0f);
    EXPECT_FALSE(g_EmitterCallsSeen[1].start);
    EXPECT_FALSE(g_EmitterCallsSeen[2].start);
}

TEST_F(EffectPlayTest, QuadsGoOnEveryNthVertexForOneFrame) {
    // A track from 0 to 0 applies at every time. bytes[3] = 3 places quads on every third owner
    // vertex, so on vertices 0, 3 and 6 of 8.
    CRohozkaTrack* quads = Template(60, TrackQuads, 0, 0);
    quads->bytes[3] = 3;
    Template(60, TrackMove, 0, 1); // gives the template its length
    CRohozkaTrack* alpha = g_EffectTemplates[60].children[0]->AddTrack(TrackAlpha);
    // The alpha track's intB 0x40 ends up as the quad colour's alpha byte.
    alpha->intB = 0x40;
    alpha->intC = 1;
    CEffectInstance e;
    e.SetTemplate(60);
    Frames(e, 0.1f, 1);
    ASSERT_EQ(g_AnimSprite.countB, 12); // vertices 0, 3 and 6
    // Vertex 4 opens the second quad, on owner vertex 3; vertex 8 opens the third, on owner vertex
    // 6.
    EXPECT_FLOAT_EQ(g_AnimSprite.verticesB[4].x + 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(g_AnimSprite.verticesB[8].x + 1.0f, 6.0f);
    EXPECT_EQ(g_AnimSprite.verticesB[0].color, 0x40FFFFFFu);
    // With bytes[4] 0 the quads go to batch A instead of batch B.
    quads->bytes[4] = 0; // the batch without depth test
    g_AnimSprite.ResetBatches();
    Frames(e, 0.1f, 1);
    EXPECT_EQ(g_AnimSprite.countA, 12);
    EXPECT_EQ(g_AnimSprite.countB, 0);
}

TEST_F(EffectPlayTest, NodesDrawTheirMeshWithTheirDepthAndBlendSettings) {
    // The first child draws with depth off and blend mode 3, and the second with depth on. The
    // third has no mesh source and draws nothing, so two draws are recorded.
    Template(70, TrackMove, 0, 2);
    CRohozka& root = g_EffectTemplates[70];
    CRohozka& first = *root.children[0];
    first.depthTest = false;
    first.renderEffect = 47;
    first.blendMode = 3;
    CRohozka* second = root.AddChild();
    second->meshSource = MeshSourceOwner;
    CRohozka* none = root.AddChild();
    none->meshSource = MeshSourceNone;
    g_Effects[47].alpha = 1;
    const int32_t keptBlend = g_Effects[47].alphaMixingType;
    CEffectInstance e;
    e.SetTemplate(70);
    // CullMode CW set before Draw is read back unchanged after it.
    dev->SetRenderState(RS::CullMode, cull::CW);
    e.Draw(MatrixTranslation(3, 0, 0));
    ASSERT_EQ(dev->Draws().size(), 2u);
    EXPECT_EQ(dev->State().Rs(RS::CullMode), cull::CW); // put back
    const DrawRecord& a = dev->Draws()[0];
    const DrawRecord& b = dev->Draws()[1];
    EXPECT_EQ(a.state.Rs(RS::ZEnable), 0u);
    EXPECT_EQ(a.state.Rs(RS::SrcBlend), blend::SrcAlpha);
    EXPECT_EQ(a.state.Rs(RS::DestBlend), blend::DestAlpha);
    EXPECT_EQ(a.state.Transform(TransformState::World).m[3][0], 3.0f);
    EXPECT_EQ(b.state.Rs(RS::ZEnable), 1u);
    // The node's blend mode does not stay written into g_Effects[47].
    EXPECT_EQ(g_Effects[47].alphaMixingType, keptBlend);
    // The colour constant carries the node's alpha and colour.
    float c86[4];
    dev->GetVertexShaderConstantF(86, c86, 1);
    EXPECT_EQ(c86[3], 1.0f);
    // A hidden root draws nothing.
    root.hidden = true;
    e.Draw(MatrixIdentity());
    EXPECT_EQ(dev->Draws().size(), 2u);
}

} // namespace
