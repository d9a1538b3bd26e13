// What a template does while an instance of it plays: drawing its nodes, and emitting sprite quads,
// trail flipbooks, particle bursts and emitters between the previous and the current template time.
#include "engine/core/Utils.h"
#include "engine/effects/AnimSprite.h"
#include "engine/effects/EffectInstance.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"

#include <cmath>

void (*g_pfnEffectConstantsTouched)() = nullptr;

namespace {
using plat::gfx::RS;

// Cached copies of vertex shader constants c86 (node colour) and c87 (shader parameters); Draw
// treats a true result from Send as a change of that constant.
SVSConstantCopy g_EffectColorConstant86{86}, g_EffectParamConstant87{87};

// Records the world matrix even without a device, then hands it to the device and uploads world x
// view x projection, transposed, into constants c0 to c3.
void EffectSetWorld(const SMatrix& world) {
    g_matWorld = world;
    if (!g_pDevice) return;
    g_pDevice->SetTransform(plat::gfx::TransformState::World, ToDeviceMatrix(world));
    const SMatrix wvp = MatrixTranspose(world * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, wvp.Data(), 4);
}

// Every n-th vertex (every vertex for 0 and 1) of the mesh, transformed by `world`.
template <class F> void ForEachEffectVertex(const CMesh& mesh, int32_t step, const SMatrix& world, F&& f) {
    const SMeshView view = mesh.GetMeshView();
    // A stride under 12 bytes cannot hold a three-float position, so such meshes yield nothing;
    // the stride is then rounded down to whole 4-byte words, e.g. 26 becomes 24.
    if (!view.vertices || view.vertexStride < 12) return;
    SMeshView aligned = view;
    aligned.vertexStride = view.vertexStride / 4 * 4;
    for (uint32_t i = 0; i < aligned.vertexCount; ++i) {
        // With step 3, vertices 0, 3, 6 and so on are used; steps 0, 1 and below use every vertex.
        if (step > 1 && i % static_cast<uint32_t>(step) != 0) continue;
        f(TransformCoord(aligned.Position(i), world));
    }
}
} // namespace

// Children are drawn first, each under this node's world matrix; a node without a parent draws no
// mesh itself, so a root contributes only its transform.
void CRohozka::Draw(const SMatrix& matrix, float t) const {
    if (hidden) return;
    SMatrix parentMatrix = matrix;
    SMatrix world;
    // GetTransform takes the parent matrix by non-const reference and may change it for facing
    // mode 1, so it gets a copy rather than the caller's matrix.
    GetTransform(t, parentMatrix, world);
    for (const auto& child : children)
        child->Draw(world, t);
    if (!parent || !g_pDevice) return;

    EffectSetWorld(world);
    CMesh* mesh = GetMesh();
    if (!mesh) return;
    // The texture goes on the first material, only for primitive meshes that are not the playing
    // object's own mesh, and is set again on every draw.
    if (!texture.empty() && meshSource == MeshSourcePrimitive && mesh != GetEffectOwner() &&
        !mesh->materials.empty())
        mesh->materials[0].SetTexture(0, L"..\\data\\textures\\Rohozky\\" + texture);

    int32_t alpha = 255;
    uint32_t color = 0xFFFFFF;
    SRohozkaGlow glow;
    if (const CRohozkaTrack* a = MainTrack(t, TrackAlpha)) alpha = a->EvalAlpha(t);
    if (const CRohozkaTrack* c = MainTrack(t, TrackColor)) color = c->EvalColor(t);
    if (const CRohozkaTrack* g = MainTrack(t, TrackGlow)) glow = g->EvalGlow(t);
    if (const CRohozkaTrack* s = MainTrack(t, TrackSceneLight)) {
        const SRohozkaSceneLight light = s->EvalSceneLight(t);
        // Colour bytes become 0..1 offsets, e.g. 0x00FF8000 gives 1.0, about 0.5 and 0.0 for red,
        // green and blue.
        if (g_pfnEffectColorOffset)
            g_pfnEffectColorOffset(static_cast<float>((light.color >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((light.color >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(light.color & 0xFF) / 255.0f);
        SetFade(light.fadeLevel, light.fadeColor);
    }

    const uint32_t argb = (color & 0xFFFFFF) | (static_cast<uint32_t>(alpha & 0xFF) << 24);
    bool touched = g_EffectParamConstant87.Send({shaderParam1, shaderParam2, 1.0f, 1.0f});
    // Using |= rather than || makes the colour send run even when the parameter send already
    // reported a change.
    touched |= g_EffectColorConstant86.Send(
        {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
         static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f});
    if (touched && g_pfnEffectConstantsTouched) g_pfnEffectConstantsTouched();

    // Depth states are switched off only when the node asks, and switched back on after both
    // passes in reverse order.
    if (!depthTest) g_pDevice->SetRenderState(RS::ZEnable, 0);
    if (!depthWrite) g_pDevice->SetRenderState(RS::ZWriteEnable, 0);

    if (drawMesh && meshSource != MeshSourceNone) {
        // Effect 0 and indices at or past kEffectCount keep the mesh's own effect. The shared
        // g_Effects entry takes the node's blend mode for this draw only and gets its old value
        // back afterwards, since other meshes use the same entry.
        const bool overridden = renderEffect > 0 && renderEffect < kEffectCount;
        int32_t keptBlend = 0;
        if (overridden) {
            SEffect& effect = g_Effects[static_cast<size_t>(renderEffect)];
            keptBlend = effect.alphaMixingType;
            effect.alphaMixingType = blendMode;
            mesh->OverrideEffect(renderEffect);
        }
        mesh->Draw(0);
        if (overridden) {
            mesh->RestoreEffect();
            g_Effects[static_cast<size_t>(renderEffect)].alphaMixingType = keptBlend;
        }
    }
    // The glow pass draws the mesh again with the glow effect and its parameters; it checks
    // meshSource but not drawMesh, so a node can show only its glow.
    if (glow.effect >= 1 && meshSource != MeshSourceNone) {
        mesh->OverrideEffect(glow.effect);
        SGlowParams params;
        params.effect = glow.effect;
        params.addressCode = glow.byteA;
        params.patternCode = glow.byteB;
        params.strength = glow.value;
        params.blendCode = glow.byteC;
        SetGlowParams(params);
        mesh->Draw(3);
        mesh->RestoreEffect();
    }

    if (!depthWrite) g_pDevice->SetRenderState(RS::ZWriteEnable, 1);
    if (!depthTest) g_pDevice->SetRenderState(RS::ZEnable, 1);
}

// Called on the root: it computes the root's world at the current time and passes it to the direct
// children, which fire trails, bursts and emitters due between previous and current; deeper
// descendants are not visited here.
void CRohozka::Update(const SMatrix& matrix, float previous, float current) const {
    if (hidden) return;
    SMatrix parentMatrix = matrix;
    SMatrix rootWorld;
    GetTransform(current, parentMatrix, rootWorld);
    EffectSetWorld(rootWorld);
    for (const auto& child : children) {
        child->EmitTrailPuffs(rootWorld, previous, current);
        child->UpdateBursts(rootWorld, previous, current);
        child->UpdateEmitters(rootWorld, previous, current);
    }
}

void CRohozka::EmitTrailPuffs(const SMatrix& rootWorld, float previous, float current) const {
    if (hidden) return;
    for (const auto& track : tracks) {
        if (track->type != TrackTrail) continue;
        const float interval = track->values[3];
        // A zero or negative interval skips the track, which also keeps the step loop below
        // finite.
        if (!(current >= track->start && previous <= track->end && interval > 0.0f)) continue;
        // Emission times are start, start + interval and so on, below min(current, end). E.g.
        // start 1, interval 0.5, previous 1.7, current 2.3: trunc(0.7 / 0.5) + 1 = 2 gives first
        // 2.0, the only time under 2.3.
        float first = track->start;
        if (previous > track->start)
            first = track->start + interval * (std::trunc((previous - track->start) / interval) + 1.0f);
        const float limit = std::min(current, track->end);
        // Counted in steps so that rounding cannot add or lose an emission.
        for (int32_t k = 0;; ++k) {
            const float e = first + interval * static_cast<float>(k);
            if (!(e < limit)) break;
            EmitTrailPuffsAt(e, rootWorld);
        }
    }
}

void CRohozka::EmitTrailPuffsAt(float t, const SMatrix& rootWorld) const {
    SMatrix parentMatrix = rootWorld;
    SMatrix world;
    // The node is placed at the emission time t, not the current time, so each puff lies where the
    // node was at that moment.
    GetTransform(t, parentMatrix, world);
    EffectSetWorld(world);
    CMesh* mesh = GetMesh();
    const CRohozkaTrack* trail = MainTrack(t, TrackTrail);
    if (!mesh || !trail) return;
    const SRohozkaTrailParams p = trail->GetTrailParams();
    ForEachEffectVertex(*mesh, p.step, world, [&](const SVec3& at) {
        // Checked per vertex: once the flipbook list is full, the remaining vertices add nothing.
        if (static_cast<int32_t>(g_AnimSprite.flipbooks.size()) >= CAnimSprite::kMaxFlipbooks) return;
        auto f = std::make_unique<SSpriteFlipbook>();
        f->position = at;
        f->halfSize = p.halfSize;
        f->sizeRate = p.sizeRate;
        f->sheet = static_cast<uint8_t>(p.sheet);
        f->firstFrame = p.firstFrame;
        f->endFrame = p.endFrame;
        f->frame = p.firstFrame;
        f->frameTimer = p.frameDuration;
        f->frameDuration = p.frameDuration;
        f->loopsLeft = p.loops;
        f->spareByte = p.spare;
        f->alpha = static_cast<uint8_t>(p.alpha & 0xFF);
        g_AnimSprite.AddFlipbook(std::move(f));
    });
}

void CRohozka::UpdateBursts(const SMatrix& rootWorld, float previous, float current) const {
    if (hidden) return;
    for (const auto& track : tracks) {
        if (track->type != TrackCiarocky || track->disabled) continue;
        // A burst fires once, in the update whose window [previous, current) holds the track
        // start, placed where the node is at that start.
        if (!(previous <= track->start && track->start < current)) continue;
        SMatrix parentMatrix = rootWorld;
        SMatrix world;
        GetTransform(track->start, parentMatrix, world);
        EmitBurst(*track, world);
    }
}

void CRohozka::EmitBurst(const CRohozkaTrack& tr, const SMatrix& matrix) const {
    // Bit 0 of byte 2 turns particles to the camera yaw in degrees less 90 (a yaw of pi/2 gives 0)
    // and marks them not camera-facing; otherwise yaw stays 0 and they face the camera.
    const bool yawFromCamera = (tr.bytes[2] & 1) != 0;
    const float cameraYawDegrees = yawFromCamera ? GetEffectView().cameraYaw * 57.29578f - 90.0f : 0.0f;
    for (int32_t i = 0; i < tr.intA; ++i) {
        const auto& r = tr.ranges;
        // Sizes are fixed when both upper ranges are 0, e.g. ranges 2, 0, 3, 0 give 2 by 3;
        // otherwise each is drawn from its pair.
        const float halfWidth = r[1] == 0.0f && r[3] == 0.0f ? r[0] : RandomFloat(r[0], r[1]);
        const float halfHeight = r[1] == 0.0f && r[3] == 0.0f ? r[2] : RandomFloat(r[2], r[3]);
        const float roll = RandomFloat(tr.values[3], tr.values[4]);
        const float pitch = RandomFloat(tr.values[0], tr.values[1]);
        const float yaw = cameraYawDegrees;
        SVec3 position{matrix._41, matrix._42, matrix._43};
        // values[2] spreads the start point over a cube of that half-size around the node's
        // position.
        if (tr.values[2] != 0.0f) {
            position.x += RandomFloat(-tr.values[2], tr.values[2]);
            position.y += RandomFloat(-tr.values[2], tr.values[2]);
            position.z += RandomFloat(-tr.values[2], tr.values[2]);
        }
        const SMatrix turn =
            MatrixRotationYawPitchRoll(yaw * 0.017453292f, pitch * 0.017453292f, roll * 0.017453292f);
        // Each particle leaves along +y turned by its yaw, pitch and roll, at a speed between
        // values[6] and values[7]; a zero velocity drops that particle, so fewer than intA may
        // appear.
        const SVec3 direction = TransformNormal(SVec3{0.0f, 1.0f, 0.0f}, turn);
        const SVec3 velocity = direction * RandomFloat(tr.values[6], tr.values[7]);
        if (velocity == SVec3{}) continue;
        auto p = std::make_unique<SSpriteParticle>();
        p->position = position;
        p->halfWidth = halfWidth;
        p->halfHeight = halfHeight;
        p->velocity = velocity;
        p->pitch = pitch;
        p->yaw = yaw;
        p->roll = roll;
        p->delay = RandomFloat(0.0f, tr.end - tr.start);
        p->travel = tr.values[8];
        p->spareFloat = tr.values[5];
        p->acceleration = 0.1f * RandomFloat(tr.values[9], tr.values[10]);
        p->cameraFacing = !yawFromCamera;
        p->frame = static_cast<int16_t>(tr.intB & 0xFFFF);
        p->sheet = tr.bytes[0];
        p->spareByte = tr.bytes[1];
        p->alpha = tr.bytes[3];
        p->depthTested = tr.bytes[4] != 0;
        g_AnimSprite.AddParticle(std::move(p));
    }
}

void CRohozka::UpdateEmitters(const SMatrix& rootWorld, float previous, float current) const {
    if (hidden) return;
    for (const auto& track : tracks) {
        if (track->type != TrackEmitter || track->disabled) continue;
        const float at = track->values[0];
        // Each enabled emitter track calls back on every update with the node's position; start is
        // true only in the update whose window holds values[0], and the position is then taken at
        // that time.
        const bool starts = previous <= at && at < current;
        SMatrix parentMatrix = rootWorld;
        SMatrix world;
        GetTransform(starts ? at : current, parentMatrix, world);
        if (g_pfnCreateAttachedEmitter)
            g_pfnCreateAttachedEmitter(*track, SVec3{world._41, world._42, world._43}, starts);
    }
}

void CRohozka::EmitQuads(const SMatrix& matrix, float t) const {
    if (hidden) return;
    SMatrix parentMatrix = matrix;
    SMatrix world;
    GetTransform(t, parentMatrix, world);
    // Unlike Update, this recurses through the whole tree; the root itself emits no quads.
    for (const auto& child : children)
        child->EmitQuads(world, t);
    if (!parent) return;
    const CRohozkaTrack* quads = MainTrack(t, TrackQuads);
    if (!quads) return;
    CMesh* mesh = GetMesh();
    if (!mesh) return;
    SRohozkaQuadParams q = quads->GetQuadParams(t);
    if (const CRohozkaTrack* a = MainTrack(t, TrackAlpha)) {
        bool applies = false;
        const int32_t alpha = a->EvalAlpha(t, &applies);
        // The Alpha track replaces the quad alpha only when it reports that it applies to quads.
        if (applies) q.alpha = alpha;
    }
    const uint32_t color = (static_cast<uint32_t>(q.alpha) << 24) | 0xFFFFFF;
    ForEachEffectVertex(*mesh, q.step, world, [&](const SVec3& at) {
        g_AnimSprite.AddQuad(at, q.sheet, q.frame, q.halfSize, q.spare, color, q.depthTested);
    });
}
