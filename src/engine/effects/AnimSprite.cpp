/*
 * Runs the sprite-particle system behind the single g_AnimSprite. Each Update advances particles
 * and flipbooks, erases finished ones, turns the rest into camera-facing quads in two CPU batches
 * and copies them into two dynamic vertex buffers. The batches also hold quads that AddQuad
 * appended earlier. The counts only grow until ResetBatches. Draw needs CreateBuffers' index and
 * vertex buffers: it draws batch A without depth testing and batch B with it, draws both line
 * lists, then restores default render states.
 */
#include "engine/effects/AnimSprite.h"

#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Renderer.h"

#include <cstring>

CAnimSprite g_AnimSprite;

namespace {
namespace gfx = plat::gfx;
using gfx::RS;

// Matches SQuadVertex: position, one colour and one UV pair.
constexpr uint32_t kSpriteQuadFvf = gfx::fvf::XYZ | gfx::fvf::Diffuse | gfx::fvf::Tex(1);
// For 3D lines: position and colour only; DrawLines3D passes the 24-byte SQuadVertex stride, so u
// and v are stepped over.
constexpr uint32_t kSpriteLineFvf = gfx::fvf::XYZ | gfx::fvf::Diffuse;
constexpr uint32_t kSpriteScreenLineFvf = gfx::fvf::XYZRHW | gfx::fvf::Diffuse;

void AnimSpriteFrameUV(int32_t sheet, int32_t frame, float& l, float& r, float& t, float& b) {
    SSpriteUV uv;
    GetSpriteFrameUV(sheet, frame, uv);
    l = uv.left;
    r = uv.right;
    t = uv.top;
    b = uv.bottom;
}

// Corners (-w,-h), (-w,h), (w,-h), (w,h) turned by `turn`, moved to `at`; texture (L,T) (R,T) (L,B) (R,B).
void BuildSpriteQuad(SQuadVertex out[4], const SVec3& at, float w, float h, const SMatrix& turn,
                     int32_t sheet, int32_t frame, uint32_t color) {
    float l, r, t, b;
    AnimSpriteFrameUV(sheet, frame, l, r, t, b);
    // With w = 2, h = 1, no turn and at = (10, 0, 5), the corners land at (8,-1,5), (8,1,5),
    // (12,-1,5) and (12,1,5); CreateBuffers' pattern 0,1,2 / 2,1,3 splits them into two triangles.
    const SVec3 corners[4] = {{-w, -h, 0}, {-w, h, 0}, {w, -h, 0}, {w, h, 0}};
    const float us[4] = {l, r, l, r}, vs[4] = {t, t, b, b};
    for (int i = 0; i < 4; ++i) {
        const SVec3 p = TransformCoord(corners[i], turn) + at;
        out[i] = {p.x, p.y, p.z, color, us[i], vs[i]};
    }
}

bool AppendSpriteQuad(std::vector<SQuadVertex>& batch, int32_t& count, const SQuadVertex quad[4]) {
    // Counts only grow in steps of 4, so the last accepted quad still ends inside the 12000
    // vertices that Ready allocates; a refused quad leaves count unchanged.
    if (count > CAnimSprite::kBatchLimit - 1) return false; // accepts while count <= 11989
    CAnimSprite::Ready(batch);
    std::memcpy(&batch[static_cast<size_t>(count)], quad, 4 * sizeof(SQuadVertex));
    count += 4;
    return true;
}

void CopySpriteBatch(const std::shared_ptr<gfx::VertexBuffer>& buffer, const std::vector<SQuadVertex>& batch,
                     int32_t count) {
    if (!buffer || count <= 0) return;
    void* p = nullptr;
    // Only the filled part is uploaded: count 8 (two quads) is 192 bytes. A failed lock skips the
    // upload without a report.
    const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(SQuadVertex);
    if (Failed(buffer->Lock(0, bytes, &p, gfx::lock::Discard)) || !p) return;
    std::memcpy(p, batch.data(), bytes);
    buffer->Unlock();
}

// Turns depth testing and depth writes back on and turns blending and alpha testing off after
// sprites or lines; culling stays off.
void SpriteEndStates() {
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    g_pDevice->SetRenderState(RS::ZWriteEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaBlendEnable, 0);
    g_pDevice->SetRenderState(RS::AlphaTestEnable, 0);
    g_pDevice->SetRenderState(RS::CullMode, gfx::cull::None);
}
} // namespace

// ---- particles and flipbooks ------------------------------------------------------------------------------

bool SSpriteParticle::Update(float dt) {
    // With delay 0.05 and dt 0.1, delay becomes -0.05 and only the 0.05 s after the start are
    // simulated; afterwards delay stays at or below 0, so later calls use the whole dt.
    float step = dt;
    if (delay > 0.0f) {
        delay -= dt;
        // A waiting particle is never reported finished, whatever its travel.
        if (delay >= 0.0f) return false;
        step = -delay;
    }
    age += step;
    SVec3 move = velocity * step;
    // This term is not scaled by step: velocity (1,0,0), step 0.1, age 0.5 and acceleration 2 give
    // a move of 0.1 + 1.0 = 1.1 along x.
    if (acceleration != 0.0f && step > 0.0f) move += velocity * (age * acceleration);
    position += move;
    travel -= Length(move);
    // A particle whose travel is already 0 finishes on its first update after its delay.
    return travel <= 0.0f;
}

void SSpriteParticle::BuildQuad(SQuadVertex out[4], const SMatrix& billboard) const {
    // Angles are kept in degrees; 0.017453292 is pi/180.
    SMatrix turn = MatrixRotationYawPitchRoll(yaw * 0.017453292f, pitch * 0.017453292f, roll * 0.017453292f);
    if (cameraFacing) turn = billboard * turn;
    // The colour is white with alpha in the top byte (alpha 128 gives 0x80FFFFFF); Draw's modulate
    // stages multiply it into the texture.
    BuildSpriteQuad(out, position, halfWidth, halfHeight, turn, sheet, frame,
                    (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFF);
}

bool SSpriteFlipbook::Update(float dt) {
    // A shrinking flipbook ends once its half size reaches 0, before any frame step.
    if (sizeRate != 0.0f) {
        halfSize += dt * sizeRate;
        if (halfSize <= 0.0f) return true;
    }
    frameTimer -= dt;
    // A duration of 0 or less cannot move the timer back up: one frame step a call then.
    for (int guard = 0; frameTimer < 0.0f; ++guard) {
        // With duration 0.05, timer 0.01 and dt 0.12, the timer runs -0.11, -0.06, -0.01, 0.04, so
        // three frames advance in one call.
        frameTimer += frameDuration;
        ++frame;
        if (frame >= endFrame) {
            // loopsLeft is a uint8_t, so a start value of 0 wraps to 255 here and allows 256
            // passes.
            frame = firstFrame < 0 ? 0 : firstFrame;
            --loopsLeft;
            if (loopsLeft == 0) return true;
        }
        if (frameDuration <= 0.0f || guard > 10000) {
            frameTimer = 0.0f;
            break;
        }
    }
    return false;
}

void SSpriteFlipbook::BuildQuad(SQuadVertex out[4], const SMatrix& billboard) const {
    // Always camera-facing and square: halfSize is both the half width and the half height.
    BuildSpriteQuad(out, position, halfSize, halfSize, billboard, sheet, frame,
                    (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFF);
}

// ---- the system
// -------------------------------------------------------------------------------------------------

HRESULT CAnimSprite::CreateBuffers() {
    // ReleaseBuffers also empties every particle, flipbook and count, so rebuilt buffers start
    // with no live effects.
    ReleaseBuffers();
    if (!g_pDevice) return E_FAIL;
    // 16-bit indices at two bytes each: 18000 indices in 36000 bytes, for 3000 quads.
    HRESULT hr = g_pDevice->CreateIndexBuffer(kQuadIndices * 2, gfx::usage::WriteOnly, gfx::Format::Index16,
                                              gfx::Pool::Managed, indexBuffer);
    void* p = nullptr;
    if (Succeeded(hr)) hr = indexBuffer->Lock(0, kQuadIndices * 2, &p, 0);
    if (Failed(hr) || !p) {
        indexBuffer.reset();
        return g_Html.Error(L"Cannot create index buffer for the emitter particles!",
                            Failed(hr) ? hr : E_FAIL, "AnimSprite", __LINE__);
    }
    auto* indices = static_cast<uint16_t*>(p);
    static constexpr uint16_t kCorner[6] = {0, 1, 2, 2, 1, 3};
    // Quad q uses vertices 4q to 4q+3, so quad 1 gives 4,5,6,6,5,7. The last index is 11999, which
    // fits both uint16_t and the 12000-vertex buffers.
    for (int32_t q = 0; q < kQuadIndices / 6; ++q)
        for (int k = 0; k < 6; ++k)
            indices[q * 6 + k] = static_cast<uint16_t>(q * 4 + kCorner[k]);
    indexBuffer->Unlock();
    const uint32_t bytes = kBatchVertices * sizeof(SQuadVertex);
    // A failure returns at once and keeps whatever buffers were made before it.
    for (auto* buffer : {&vertexBufferB, &vertexBufferA}) {
        hr = g_pDevice->CreateVertexBuffer(bytes, gfx::usage::Dynamic | gfx::usage::WriteOnly, kSpriteQuadFvf,
                                           gfx::Pool::Default, *buffer);
        if (Failed(hr))
            return g_Html.Error(L"Cannot create vertex buffer for the emitter particles!", hr, "AnimSprite",
                                __LINE__);
    }
    return S_OK;
}

void CAnimSprite::ReleaseBuffers() {
    vertexBufferA.reset();
    vertexBufferB.reset();
    indexBuffer.reset();
    Clear();
}

void CAnimSprite::Clear() {
    particles.clear();
    flipbooks.clear();
    countA = countB = lineCount3D = screenLineCount = 0;
}

bool CAnimSprite::AddFlipbook(std::unique_ptr<SSpriteFlipbook> flipbook) {
    // A refused flipbook is deleted when this returns, because the unique_ptr was taken by value.
    if (static_cast<int32_t>(flipbooks.size()) >= kMaxFlipbooks) return false;
    flipbooks.push_back(std::move(flipbook));
    return true;
}

void CAnimSprite::AddParticle(std::unique_ptr<SSpriteParticle> particle) {
    particles.push_back(std::move(particle));
}

void CAnimSprite::Update() {
    const float dt = g_FrameTime;
    // After an erase, i stays put, so the element that shifts into slot i is updated too and the
    // order is kept.
    for (size_t i = 0; i < particles.size();) {
        if (particles[i]->Update(dt))
            particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    for (size_t i = 0; i < flipbooks.size();) {
        if (flipbooks[i]->Update(dt))
            flipbooks.erase(flipbooks.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    const SMatrix billboard = EffectBillboardMatrix();
    SQuadVertex quad[4];
    for (const auto& p : particles) {
        if (p->delay > 0.0f) continue;
        int32_t& count = p->depthTested ? countB : countA;
        // The first full batch ends the whole loop, including particles meant for the other batch.
        if (count >= kBatchLimit) break;
        p->BuildQuad(quad, billboard);
        // These quads follow any AddQuad quads already counted; the counts return to 0 only
        // through ResetBatches.
        AppendSpriteQuad(p->depthTested ? verticesB : verticesA, count, quad);
    }
    for (const auto& f : flipbooks) {
        if (countB >= kBatchLimit) break;
        f->BuildQuad(quad, billboard);
        AppendSpriteQuad(verticesB, countB, quad);
    }
    // The batches reach the vertex buffers only here, so a quad must be appended before this copy
    // to be in the data Draw reads.
    CopySpriteBatch(vertexBufferA, verticesA, countA);
    CopySpriteBatch(vertexBufferB, verticesB, countB);
}

// The unnamed fifth parameter is not read; the quad is square and turned by the current billboard.
void CAnimSprite::AddQuad(const SVec3& position, int32_t sheet, int32_t frame, float halfSize, int32_t,
                          uint32_t color, bool depthTested) {
    SQuadVertex quad[4];
    BuildSpriteQuad(quad, position, halfSize, halfSize, EffectBillboardMatrix(), sheet, frame, color);
    if (depthTested)
        AppendSpriteQuad(verticesB, countB, quad);
    else
        AppendSpriteQuad(verticesA, countA, quad);
}

void CAnimSprite::Draw() {
    if (!g_pDevice) return;
    // In render pass 2 the sprites go through the effect view's reflection matrix; otherwise they
    // are drawn as built.
    const SMatrix world = g_RenderPass == 2 ? GetEffectView().reflection : MatrixIdentity();
    g_matWorld = world;
    g_pDevice->SetTransform(gfx::TransformState::World, ToDeviceMatrix(world));
    // The matrix is transposed for the vertex shader and fills four constant registers starting at
    // 0.
    const SMatrix wvp = MatrixTranspose(world * g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, wvp.Data(), 4);

    const int32_t noSlots[kMaterialTextures] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    ApplyEffect(g_Effects[47], kSpriteQuadFvf, noSlots);
    g_ManagedTextures.SetTextureDirect(g_SpriteSheets[kSheetEffects].texture, 0);

    g_pDevice->SetRenderState(RS::AlphaBlendEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaTestEnable, 1);
    g_pDevice->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef));
    g_pDevice->SetRenderState(RS::AlphaFunc, gfx::cmp::GreaterEqual);
    g_pDevice->SetRenderState(RS::SrcBlend, gfx::blend::SrcAlpha);
    g_pDevice->SetRenderState(RS::DestBlend, gfx::blend::DestAlpha);
    // Colour and alpha are both texture times vertex colour, so each particle's alpha fades the
    // sheet image.
    g_pDevice->SetTextureStageState(0, gfx::TSS::ColorOp, gfx::top::Modulate);
    g_pDevice->SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::ta::Texture);
    g_pDevice->SetTextureStageState(0, gfx::TSS::ColorArg2, gfx::ta::Diffuse);
    g_pDevice->SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::top::Modulate);
    g_pDevice->SetTextureStageState(0, gfx::TSS::AlphaArg1, gfx::ta::Texture);
    g_pDevice->SetTextureStageState(0, gfx::TSS::AlphaArg2, gfx::ta::Diffuse);
    g_pDevice->SetRenderState(RS::CullMode, gfx::cull::None);
    g_pDevice->SetRenderState(RS::ZWriteEnable, 0);

    g_pDevice->SetIndices(indexBuffer);
    const auto drawBatch = [&](const std::shared_ptr<gfx::VertexBuffer>& buffer, int32_t count) {
        if (count <= 0 || !buffer || !indexBuffer) return;
        g_pDevice->SetStreamSource(0, buffer, 0, sizeof(SQuadVertex));
        // Each quad is 4 vertices and 2 triangles, so count vertices give count/2 triangles: 12
        // vertices make 6.
        g_pDevice->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, static_cast<uint32_t>(count),
                                        0, static_cast<uint32_t>(count / 2));
    };
    // Batch A ignores depth; depth testing returns for batch B.
    g_pDevice->SetRenderState(RS::ZEnable, 0);
    drawBatch(vertexBufferA, countA);
    g_pDevice->SetRenderState(RS::ZEnable, 1);
    drawBatch(vertexBufferB, countB);

    DrawLines3D();
    SpriteEndStates();
}

void CAnimSprite::AddLine3D(const SVec3& from, const SVec3& to, uint32_t color) {
    // The count stays even, so the last accepted line fills vertices 11988 and 11989.
    if (lineCount3D > kBatchLimit - 1) return;
    Ready(lines3D);
    lines3D[static_cast<size_t>(lineCount3D++)] = {from.x, from.y, from.z, color, 0, 0};
    lines3D[static_cast<size_t>(lineCount3D++)] = {to.x, to.y, to.z, color, 0, 0};
}

void CAnimSprite::AddScreenLine(const SVec2& from, const SVec2& to, uint32_t color, bool flush) {
    if (screenLineCount > kBatchLimit - 1) {
        if (!flush) return;
        FlushScreenLines();
        screenLineCount = 0; // emptied even without a device
    }
    Ready(screenLines);
    screenLines[static_cast<size_t>(screenLineCount++)] = {from.x, from.y, 1.0f, 1.0f, color};
    screenLines[static_cast<size_t>(screenLineCount++)] = {to.x, to.y, 1.0f, 1.0f, color};
}

void CAnimSprite::DrawLines3D() {
    if (lineCount3D > 0 && g_pDevice) {
        static CMaterial lineMaterial;
        static bool lineMaterialMade = false;
        if (!lineMaterialMade) {
            // Each material is set up once, on first use, and kept in a function static.
            lineMaterial.SetColor(1, kSpriteLineFvf, nullptr, true, true);
            lineMaterialMade = true;
        }
        lineMaterial.Apply();
        g_ManagedResources.SetPixelShader(-1);
        // 3D lines are drawn without depth testing, so they show through geometry.
        g_pDevice->SetRenderState(RS::ZEnable, 0);
        g_pDevice->DrawPrimitiveUP(gfx::PrimitiveType::LineList, static_cast<uint32_t>(lineCount3D / 2),
                                   lines3D.data(), sizeof(SQuadVertex));
        g_pDevice->SetRenderState(RS::ZEnable, 1);
    }
    // The list is emptied even when there is no device to draw it on.
    lineCount3D = 0;
    FlushScreenLines();
}

void CAnimSprite::FlushScreenLines() {
    // An empty list returns without touching render states.
    if (screenLineCount <= 0) return;
    if (g_pDevice) {
        static CMaterial screenMaterial;
        static bool screenMaterialMade = false;
        if (!screenMaterialMade) {
            screenMaterial.SetColor(1, kSpriteScreenLineFvf, nullptr, true, false);
            screenMaterialMade = true;
        }
        screenMaterial.Apply();
        g_pDevice->DrawPrimitiveUP(gfx::PrimitiveType::LineList, static_cast<uint32_t>(screenLineCount / 2),
                                   screenLines.data(), sizeof(SScreenLineVertex));
    }
    screenLineCount = 0;
    if (g_pDevice) SpriteEndStates();
}
