// Effect templates: track phases and values, which tracks apply at a time, node matrices, durations and
// the tree operations.
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The period equals the track's length, so the phase runs 0..1 once between start and end, and
// from/to fill values 0..2 and 3..5.
CRohozkaTrack* MoveTrack(CRohozka& node, float start, float end, SVec3 from, SVec3 to) {
    CRohozkaTrack* t = node.AddTrack(TrackMove);
    t->start = start;
    t->end = end;
    t->period = end - start;
    for (int i = 0; i < 3; ++i) {
        t->values[size_t(i)] = from[i];
        t->values[size_t(i + 3)] = to[i];
    }
    return t;
}

// True when every element of a and b differs by at most 1e-4.
bool NearMatrix(const SMatrix& a, const SMatrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f) return false;
    return true;
}

SMatrix NodeMatrix(const CRohozka& node, float t, SMatrix parent = MatrixIdentity()) {
    SMatrix out;
    node.GetTransform(t, parent, out);
    return out;
}

TEST(EffectTrack, PhaseFollowsTheRepeatMode) {
    struct Case {
        int mode;
        float period, t, phase;
    } cases[] = {
        {0, 1, 2.25f, 0.25f},  {1, 1, 2.25f, 0.75f},  {2, 1, 2.25f, 0.25f}, {2, 1, 3.25f, 0.75f},
        {3, 1, 2.25f, 0.75f},  {3, 1, 3.25f, 0.25f},  {9, 1, 3.25f, 0.25f}, {2, 0, 3.25f, 0.0f},
        {2, 0.5f, 3.1f, 0.2f}, {2, 0.5f, 3.6f, 0.8f}, {0, 4, 3.0f, 0.25f},
    };
    for (const Case& c : cases) {
        CRohozkaTrack t(TrackMove);
        t.start = 2;
        t.end = 4;
        t.period = c.period;
        t.repeatMode = c.mode;
        EXPECT_NEAR(t.GetPhase(c.t), c.phase, 1e-5f) << "mode " << c.mode << " t " << c.t;
    }
}

TEST(EffectTrack, ValuesInterpolateOnlyWhileActive) {
    CRohozkaTrack t(TrackMove);
    t.start = 2;
    t.end = 4;
    t.period = 2;
    t.values[0] = 0;
    t.values[3] = 8;
    // Halfway through 2..4 gives 4, between 0 and 8; before the start and at the end the value is
    // the to-value 8.
    EXPECT_FLOAT_EQ(t.EvalFloat(0, 3, 3.0f), 4.0f);
    EXPECT_FLOAT_EQ(t.EvalFloat(0, 3, 1.0f), 8.0f); // before the start: the to-value
    EXPECT_FLOAT_EQ(t.EvalFloat(0, 3, 4.0f), 8.0f);

    CRohozkaTrack color(TrackColor);
    color.start = 0;
    color.end = 2;
    color.period = 2;
    color.intA = int32_t(0xFF000000u);
    color.intB = int32_t(0x80FF0010u);
    // Per channel from + truncate(p x (to - from)): alpha 255 -> 128 at half is 255 - 63.
    EXPECT_EQ(color.EvalColor(1.0f), 0xC07F0008u);

    CRohozkaTrack alpha(TrackAlpha);
    alpha.start = 0;
    alpha.end = 1;
    alpha.intA = 0;
    alpha.intB = 255;
    alpha.intC = 0;
    bool applies = true;
    // 0 -> 255 at half is 127.5, truncated to 127; with intC 0 the applies flag comes back false.
    EXPECT_EQ(alpha.EvalAlpha(0.5f, &applies), 127);
    EXPECT_FALSE(applies);
}

TEST(EffectTrack, QuadFramesCycleFromFirstToLast) {
    CRohozkaTrack q(TrackQuads);
    q.start = 1;
    q.intA = 3;
    q.intB = 5;
    q.values[0] = 0.1f;
    // Frames run from intA 3 to intB 5, each lasting values[0] 0.1 s from start 1. 0.25 s in is
    // frame 3 + 2 = 5; 0.35 s in is 3 frames, which wraps back to 3.
    EXPECT_EQ(q.GetQuadParams(1.05f).frame, 3);
    EXPECT_EQ(q.GetQuadParams(1.25f).frame, 5);
    EXPECT_EQ(q.GetQuadParams(1.35f).frame, 3);
    q.intB = 0; // no last frame: the first frame stays
    EXPECT_EQ(q.GetQuadParams(1.35f).frame, 3);
}

TEST(EffectTemplate, SelectionTakesActiveAndConstantTracksOrTheOneThatEndedLast) {
    CRohozka node;
    CRohozkaTrack* a = MoveTrack(node, 0, 2, {}, {1, 0, 0});
    CRohozkaTrack* b = MoveTrack(node, 1, 3, {}, {0, 1, 0});
    CRohozkaTrack* c = MoveTrack(node, 0, 0, {}, {0, 0, 10});
    CRohozkaTrack* d = MoveTrack(node, 0, 10, {}, {100, 0, 0});
    d->disabled = true;
    std::vector<const CRohozkaTrack*> out;
    // At 1.5 s the list holds the 0..0 track c and the active a and b, while disabled d is
    // skipped; the call returns a.
    EXPECT_EQ(node.SelectTracks(1.5f, TrackMove, out), a);
    EXPECT_EQ(out, (std::vector<const CRohozkaTrack*>{c, a, b}));
    // At 5 s both have ended, and only b, the one ending last at 3, is kept alongside c.
    EXPECT_EQ(node.SelectTracks(5.0f, TrackMove, out), b);
    EXPECT_EQ(out, (std::vector<const CRohozkaTrack*>{c, b}));
    // Before any track starts only c is selected and nothing is returned.
    EXPECT_EQ(node.SelectTracks(-1.0f, TrackMove, out), nullptr);
    EXPECT_EQ(out, (std::vector<const CRohozkaTrack*>{c}));
    // After both ended only the last one's to-value moves the node, plus the constant one.
    EXPECT_TRUE(NearMatrix(NodeMatrix(node, 5.0f), MatrixTranslation(0, 1, 10)));
}

TEST(EffectTemplate, MatrixAppliesScaleTwiceThenTurnThenMove) {
    CRohozka node;
    CRohozkaTrack* s = node.AddTrack(TrackScale);
    s->values[3] = s->values[4] = s->values[5] = 2.0f;
    CRohozkaTrack* r = node.AddTrack(TrackRotation);
    r->values[4] = 90.0f; // yaw
    MoveTrack(node, 0, 0, {}, {1, 2, 3});
    // This is the parent translation (10, 0, 0) the traced point is moved by.
    const SVec3 p = TransformCoord(SVec3{1, 0, 0}, NodeMatrix(node, 0.0f, MatrixTranslation(10, 0, 0)));
    // (1,0,0) x 4, turned 90 degrees about y to (0,0,-4), moved by (1,2,3) and the parent's (10,0,0).
    EXPECT_NEAR(p.x, 11.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, -1.0f, 1e-4f);
}

TEST(EffectTemplate, FacingModeDropsTheParentsTurnButKeepsItsPosition) {
    g_matView = MatrixIdentity();
    CRohozka node;
    CRohozkaTrack* r = node.AddTrack(TrackRotation);
    // With intA 1 the node faces the identity view: the result is a quarter yaw plus the parent's
    // translation.
    r->intA = 1;
    SMatrix parent = MatrixRotationZ(1.0f) * MatrixTranslation(5, 6, 7);
    SMatrix out;
    node.GetTransform(0.0f, parent, out);
    EXPECT_TRUE(NearMatrix(out, MatrixRotationY(1.5707964f) * MatrixTranslation(5, 6, 7)));
    // The parent matrix passed in is itself changed: its rotation is removed and its translation
    // kept.
    EXPECT_TRUE(NearMatrix(parent, MatrixTranslation(5, 6, 7)));
}

TEST(EffectTemplate, DurationIgnoresDisabledTracksAndHiddenChildren) {
    CRohozka root;
    CRohozka* child = root.AddChild();
    MoveTrack(*child, 0.5f, 2, {}, {});
    MoveTrack(*child, 0, 6, {}, {})->disabled = true;
    CRohozka* hidden = root.AddChild();
    hidden->hidden = true;
    MoveTrack(*hidden, 0.1f, 9, {}, {});
    // Only the child's 0.5..2 track counts: the disabled 0..6 track and the hidden child's 9 s
    // track are skipped.
    EXPECT_FLOAT_EQ(root.GetDuration(), 2.0f);
    EXPECT_FLOAT_EQ(child->GetStartTime(), 0.5f);
    // A node with no tracks or children lasts 0.
    EXPECT_FLOAT_EQ(CRohozka().GetDuration(), 0.0f);
}

TEST(EffectTemplate, TracksStayOrderedByType) {
    CRohozka node;
    node.AddTrack(TrackScale);
    CRohozkaTrack* move = node.AddTrack(TrackMove);
    node.AddTrack(TrackRotation);
    // The second move is placed right after the first move, ahead of the rotation added before it.
    CRohozkaTrack* second = node.AddTrack(TrackMove);
    ASSERT_EQ(node.tracks.size(), 4u);
    EXPECT_EQ(node.FindTrack(move), 1);
    EXPECT_EQ(node.FindTrack(second), 2);
    EXPECT_EQ(node.tracks[3]->type, TrackRotation);
    // Type defaults come with the track.
    EXPECT_EQ(node.tracks[0]->values[8], 1.0f);
    // An out-of-range index and a null pointer are ignored, and all four tracks stay.
    node.RemoveTrack(7);
    node.RemoveTrackByPointer(nullptr);
    EXPECT_EQ(node.tracks.size(), 4u);
}

TEST(EffectTemplate, FillTreeListsChildrenBeforeTracksWithTheirImages) {
    CRohozka root;
    root.name = L"Root";
    CRohozka* child = root.AddChild();
    child->name = L"Leaf";
    CRohozkaTrack* inner = child->AddTrack(TrackAlpha);
    root.AddTrack(TrackPivot);
    root.AddTrack(TrackScale);
    root.AddTrack(3); // never listed
    root.AddTrack(TrackAcceleration);
    std::vector<SEffectTreeRow> tree;
    tree.push_back({-1, L"the caller's own row", 0, nullptr, nullptr});
    root.FillTree(tree, 0);
    // The caller's row, the child, its alpha track, then pivot, scale and acceleration: the type 3
    // track makes no row.
    ASSERT_EQ(tree.size(), 6u);
    EXPECT_EQ(tree[1].node, child);
    EXPECT_EQ(tree[1].parentRow, 0);
    EXPECT_EQ(tree[1].image, 1);
    EXPECT_EQ(tree[1].label, child->GetLabel());
    EXPECT_EQ(tree[2].track, inner);
    EXPECT_EQ(tree[2].parentRow, 1);
    EXPECT_EQ(tree[2].image, TrackAlpha - 1);
    const int32_t images[] = {14, 2, TrackAcceleration - 1}; // pivot, scale, acceleration
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tree[size_t(3 + i)].parentRow, 0);
        EXPECT_EQ(tree[size_t(3 + i)].image, images[i]);
        EXPECT_EQ(tree[size_t(3 + i)].label, tree[size_t(3 + i)].track->GetLabel());
    }
    // The handles lead back to the rows.
    EXPECT_EQ(child->editorHandle, 2);
    EXPECT_EQ(inner->editorHandle, 3);
    EXPECT_EQ(root.tracks.back()->editorHandle, 6);
}

TEST(EffectTemplate, CopyIsDeepAndTracksAreFoundInTheTable) {
    CRohozka& source = g_EffectTemplates[12];
    source.Reset();
    source.name = L"Spark";
    CRohozka* child = source.AddChild();
    child->meshSource = MeshSourceOwner;
    CRohozkaTrack* glow = child->AddTrack(TrackGlow);
    glow->end = 2.0f;
    glow->editorHandle = 77;

    CRohozka& copy = g_EffectTemplates[13];
    // The copy gets its own child and track objects, each child's parent points at the copy, and
    // editor handles are reset to 0.
    copy.CopyFrom(source);
    ASSERT_EQ(copy.children.size(), 1u);
    EXPECT_EQ(copy.children[0]->parent, &copy);
    EXPECT_EQ(copy.children[0]->tracks[0]->effect, 55);
    EXPECT_EQ(copy.children[0]->tracks[0]->editorHandle, 0);
    EXPECT_NE(copy.children[0]->tracks[0].get(), glow);
    // A node reports its root template's slot in g_EffectTemplates: 13 for the copy's child, 12
    // for the source's, and -1 for a node outside the table.
    EXPECT_EQ(GetTemplateIndex(copy.children[0].get()), 13);
    EXPECT_EQ(GetTemplateIndex(child), 12);
    EXPECT_EQ(FindTrackOwnerInTemplates(glow), child);
    // A template's label is its index, its duration to one decimal and its name.
    EXPECT_EQ(source.GetLabel(), L"12: [2.0]  Spark");
    EXPECT_EQ(child->GetLabel(), L"[0.0   2.0]   ((Forced Mesh))");
    EXPECT_EQ(glow->GetLabel(), L"[0.0   2.0]  Glow");
    CRohozka orphan;
    EXPECT_EQ(GetTemplateIndex(&orphan), -1);
    // Both slots are cleared again because the template table is shared by every test.
    source.Reset();
    copy.Reset();
}

} // namespace
