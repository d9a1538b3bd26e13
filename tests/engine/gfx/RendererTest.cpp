/*
 * Exercises the renderer against the recording device that the GfxTest fixture provides as `dev`.
 * The tests cover the effect name table and its serialization, the state ApplyEffect leaves at a
 * draw, projection, fade, gamma, render targets, per-frame helpers, the no-device case and the
 * cursor hook. Each test calls renderer functions, which read and write shared globals such as
 * g_ManagedTextures, g_RenderPass and g_FadeLevel. It then checks the calls, draws and DeviceState
 * that `dev` recorded. ApplyEffectTest loads its textures once per test, and Preset writes known
 * values before each effect so that untouched state can be told from written state.
 */
#include "engine/gfx/Renderer.h"

#include "GfxFixture.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <cmath>
#include <cstring>

namespace {

using namespace gfxtest;

// Sampler and stage states that hold floats, such as mip bias and bump matrix entries, are
// recorded as raw 32-bit words. memcpy turns those bits back into a float without breaking
// aliasing rules.
float BitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// ---- effect names --------------------------------------------------------------------------------------

TEST(EffectNames, TableAndShortNames) {
    // Index 77 holds LoadUndefined, which comes after the last real effect name, LoadChrom at 76.
    EXPECT_STREQ(g_EffectNames[0], L"LoadKompas");
    EXPECT_STREQ(g_EffectNames[19], L"LoadPostavy_1t");
    EXPECT_STREQ(g_EffectNames[51], L"LoadShadow");
    EXPECT_STREQ(g_EffectNames[76], L"LoadChrom");
    EXPECT_STREQ(g_EffectNames[77], L"LoadUndefined");
    // Each g_Effects entry stores its own position as its index, so the table and the name array
    // stay in step.
    for (int i = 0; i < kEffectCount; ++i)
        EXPECT_EQ(g_Effects[i].index, i);

    // ListEffectNames puts "Empty" first and then the short names, which drop the "Load" prefix.
    // So effect 34 (Voda) appears at list position 35, and 78 entries come out.
    std::vector<std::wstring> list;
    ListEffectNames(list);
    ASSERT_EQ(list.size(), 78u);
    EXPECT_EQ(list[0], L"Empty");
    EXPECT_EQ(list[35], L"Voda");
}

// SerializeEffectName works in both directions. With a writer it stores the short name of the
// index, writing "Empty" for -1. With a reader it parses the name back into the index.
TEST(EffectNames, SerializeStoresShortNamesAndLoadsIgnoringCase) {
    const struct {
        int32_t stored;
        std::wstring text;
    } stores[] = {{-1, L"Empty"}, {0, L"Kompas"}, {34, L"Voda"}, {76, L"Chrom"}};
    for (const auto& c : stores) {
        plat::BinaryWriter w;
        SerializeEffectName(w, c.stored);
        // A plain reader first checks the exact stored text. A second reader over the same buffer
        // then checks the round trip back to the index.
        plat::BinaryReader r(w.Buffer());
        EXPECT_EQ(r.String(), c.text);
        plat::BinaryReader again(w.Buffer());
        // The value starts at 99 so that a load which never writes the output fails the
        // comparison.
        int32_t loaded = 99;
        SerializeEffectName(again, loaded);
        EXPECT_EQ(loaded, c.stored);
    }
    // Loading ignores case. "Empty", "Undefined", the empty string and unknown names all give -1.
    const struct {
        std::wstring text;
        int32_t effect;
    } loads[] = {{L"kompas", 0},     {L"VODA", 34}, {L"Empty", -1},
                 {L"Undefined", -1}, {L"", -1},     {L"Nothing", -1}};
    for (const auto& c : loads) {
        plat::BinaryWriter w;
        w.String(c.text);
        plat::BinaryReader r(w.Buffer());
        int32_t loaded = 99;
        SerializeEffectName(r, loaded);
        EXPECT_EQ(loaded, c.effect) << plat::WideToUtf8(c.text);
    }
    // Every short name finds the first effect of that name in any case of its letters.
    for (int i = 0; i < kEffectCount; ++i) {
        // This finds the lowest index whose full name matches name i, ignoring case, so duplicate
        // names resolve to their first entry. The loop always ends, at i at the latest, because
        // name i matches itself.
        int first = 0;
        while (!plat::EqualsNoCase(g_EffectNames[first], g_EffectNames[i]))
            ++first;
        std::wstring upper = GetEffectShortName(i), lower = upper;
        plat::MakeUpper(upper);
        plat::MakeLower(lower);
        EXPECT_EQ(FindEffectByShortName(upper), first) << i;
        EXPECT_EQ(FindEffectByShortName(lower), first) << i;
        // The trailing space must make the lookup fail, so matching is exact apart from letter
        // case and does not trim or match prefixes.
        EXPECT_EQ(FindEffectByShortName(lower + L" "), -1) << i;
    }
}

// ---- ApplyEffect ---------------------------------------------------------------------------------------

constexpr uint32_t kMixing[10][2] = {
    {blend::SrcAlpha, blend::DestColor},   {blend::SrcColor, blend::SrcAlpha},
    {blend::SrcColor, blend::DestAlpha},   {blend::SrcAlpha, blend::DestAlpha},
    {blend::SrcColor, blend::InvSrcAlpha}, {blend::InvSrcColor, blend::SrcAlpha},
    {blend::SrcAlpha, blend::SrcColor},    {blend::InvSrcAlpha, blend::SrcColor},
    {blend::SrcAlpha, blend::InvSrcColor}, {blend::SrcAlpha, blend::InvSrcAlpha},
};

// Values the device holds before each ApplyEffect, so that "left alone" can be told from "set".
constexpr uint32_t kPresetColorOp = top::Add, kPresetArg = ta::TFactor;
// A reference of 77 differs from the 10 that an alpha effect writes, and One/Zero differ from
// every kMixing pair except by chance of order, so a write is visible.
constexpr uint32_t kPresetSrc = blend::One, kPresetDest = blend::Zero, kPresetRef = 77;

// SetUp loads the file texture into fileSlot and m0..m5 into slots[0..5]; slots[6..9] stay -1. It
// also loads the cube map, creates two engine textures and makes the render targets, so that every
// stage source kind has something to bind.
class ApplyEffectTest : public GfxTest {
protected:
    // Passed to ApplyEffect as the material's texture slots. A value of -1 marks an empty slot.
    std::array<int32_t, 10> slots{};
    int32_t fileSlot = -1;
    std::shared_ptr<Texture> engine1, engine2;

    void SetUp() override {
        GfxTest::SetUp();
        Data("t/file.tga", MakeTga(4, 4));
        for (int i = 0; i < 6; ++i)
            Data("t/m" + std::to_string(i) + ".tga", MakeTga(4, 4));
        Data("textures/256x256/env.dds", MakeDds(8, 8, true));
        // Files written under "t/" are reached through the "..\\data\\" prefix. Because this is
        // the first load, fileSlot lands in cache slot 0, which a later test relies on.
        fileSlot = g_ManagedTextures.Load(L"..\\data\\t\\file.tga", TextureLoadPlain);
        slots.fill(-1);
        for (int i = 0; i < 6; ++i)
            slots[i] =
                g_ManagedTextures.Load(L"..\\data\\t\\m" + std::to_wstring(i) + L".tga", TextureLoadPlain);
        // The cube map file sits under textures/256x256, yet it is found from the bare name
        // "env.dds". The assertions stop the test early if the load failed.
        SetEnvironmentCubeMap(L"env.dds");
        ASSERT_NE(g_EnvironmentCubeMap, -1);
        ASSERT_TRUE(g_ManagedTextures.GetTexture(g_EnvironmentCubeMap));
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, engine1), D3D_OK);
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, engine2), D3D_OK);
        SetEngineTexture(engine1);
        SetEngineTexture2(engine2);
        // Quality 0 is enough here. The call is needed because kinds 11 and 12 bind
        // g_pRefractTexture and g_pReflectTexture, which exist only after it.
        ASSERT_TRUE(CreateRenderTargets(0));
    }

    // This maps a stage source kind to the texture id expected at stage 0. For example, kind 3
    // gives the texture in slots[2]. Kind 9 and any other unlisted kind give 0, meaning no texture
    // is bound.
    uint64_t ExpectedTexture(int kind) const {
        switch (kind) {
        case 0:
            return g_ManagedTextures.GetTexture(fileSlot)->Id();
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            return g_ManagedTextures.GetTexture(slots[kind - 1])->Id();
        case 7:
            return engine1->Id();
        case 8:
            return engine2->Id();
        case 10:
            return g_ManagedTextures.GetTexture(g_EnvironmentCubeMap)->Id();
        case 11:
            return g_pRefractTexture->Id();
        case 12:
            return g_pReflectTexture->Id();
        default:
            return 0;
        }
    }

    // Stages 0..3 get an operation and arguments that ApplyEffect never writes, and blending,
    // alpha test and cull get known values. This lets each expectation tell whether ApplyEffect
    // set a state or left it alone.
    void Preset() {
        for (uint32_t s = 0; s < 4; ++s) {
            dev->SetTextureStageState(s, TSS::ColorOp, kPresetColorOp);
            dev->SetTextureStageState(s, TSS::ColorArg1, kPresetArg);
            dev->SetTextureStageState(s, TSS::ColorArg2, kPresetArg);
        }
        dev->SetRenderState(RS::CullMode, cull::CCW);
        dev->SetRenderState(RS::AlphaBlendEnable, 1);
        dev->SetRenderState(RS::SrcBlend, kPresetSrc);
        dev->SetRenderState(RS::DestBlend, kPresetDest);
        dev->SetRenderState(RS::AlphaTestEnable, 1);
        dev->SetRenderState(RS::AlphaRef, kPresetRef);
        dev->SetRenderState(RS::AlphaFunc, cmp::Always);
        // Forget the stage filter so that every binding reaches this draw's state.
        g_ManagedTextures.ResetStages();
        // Stage 0 starts empty, so a kind that binds nothing shows id 0 instead of a texture left
        // from the previous case.
        dev->SetTexture(0, nullptr);
    }
};

// The colour operation and both colour arguments expected at one texture stage.
struct StageExpect {
    uint32_t op, arg1, arg2;
};

// Colour operation and arguments of stages 0..3 after a stage operation, with the preset elsewhere.
std::array<StageExpect, 4> ExpectedStages(int op) {
    // Stages that an operation does not reach keep the preset. The disable entry changes only the
    // operation and keeps the preset arguments.
    const StageExpect preset{kPresetColorOp, kPresetArg, kPresetArg};
    std::array<StageExpect, 4> e = {preset, preset, preset, preset};
    const StageExpect disable{top::Disable, kPresetArg, kPresetArg};
    const StageExpect modulate{top::Modulate, ta::Texture, ta::Diffuse};
    const StageExpect addSigned{top::AddSigned, ta::Texture, ta::Current};
    switch (op) {
    case 0:
    case 2:
    case 6:
        // Operations 0, 2 and 6 pass the stage 0 texture straight through and end the chain at
        // stage 1.
        e[0] = {top::SelectArg1, ta::Texture, kPresetArg};
        e[1] = disable;
        break;
    case 1:
        e[0] = {top::SelectArg1, ta::Diffuse, kPresetArg};
        e[1] = disable;
        break;
    case 3:
        e[0] = modulate;
        e[1] = disable;
        break;
    case 4: // slot 1 of the material is filled
        e[0] = modulate;
        e[1] = addSigned;
        e[2] = disable;
        break;
    case 5:
        e[0] = modulate;
        e[1] = addSigned;
        e[2] = addSigned;
        e[3] = disable;
        break;
    // Operation 7 fills three stages and writes no disable, so stage 3 keeps the preset.
    case 7:
        e[0] = {top::SelectArg1, ta::Texture, kPresetArg};
        e[1] = {top::BlendTextureAlpha, ta::Current, ta::Specular};
        e[2] = {top::Modulate2x, ta::Current, ta::Diffuse};
        break;
    // Operation 8, and any operation with no case, leaves all four stages at the preset.
    default:
        break;
    }
    return e;
}

TEST_F(ApplyEffectTest, StateAtTheDrawOverSourcesOperationsAlphaCullAndPass) {
    struct AlphaCase {
        int32_t alpha, mixing;
    };
    // Alpha -1 leaves blending alone and 0 turns it off. Alpha 1 with mixing -1 or 10 falls
    // outside kMixing and uses the default factors. The loop then adds mixing 0..9, giving 14
    // alpha cases in all.
    std::vector<AlphaCase> alphas = {{-1, 0}, {0, 3}, {1, -1}, {1, 10}};
    for (int m = 0; m < 10; ++m)
        alphas.push_back({1, m});

    int checked = 0;
    for (int kind = 0; kind <= 12; ++kind)
        for (int op = 0; op <= 8; ++op)
            for (const AlphaCase& a : alphas)
                for (int32_t cullMode : {-1, 1, 2, 3})
                    for (int pass = 0; pass <= 2; ++pass) {
                        // The recording is cleared and the device preset on every pass, so each
                        // case sees only its own calls, starting from the same state.
                        dev->ClearRecording();
                        Preset();
                        SEffect e;
                        e.stageSource[0] = kind;
                        e.stageTexture[0] = fileSlot;
                        e.stageOperation = op;
                        e.alpha = a.alpha;
                        e.alphaMixingType = a.mixing;
                        e.cullMode = cullMode;
                        // Lighting follows the parity of kind and specular the parity of op, so
                        // both settings occur across the sweep without adding more nested loops.
                        e.lighting = (kind & 1) != 0;
                        e.specular = (op & 1) != 0;
                        // ApplyEffect reads this global to choose the cull mode. Pass 2 flips it.
                        g_RenderPass = pass;
                        ApplyEffect(e, fvf::XYZ | fvf::Normal | fvf::Tex(1), slots);
                        const DrawRecord& d = Draw();
                        const DeviceState& s = d.state;
                        SCOPED_TRACE(::testing::Message()
                                     << "kind " << kind << " op " << op << " alpha " << a.alpha << "/"
                                     << a.mixing << " cull " << cullMode << " pass " << pass);

                        // For kind 0 the texture comes from stageTexture[0], set to fileSlot
                        // above. The other kinds ignore that field and bind the source the kind
                        // names.
                        EXPECT_EQ(IdAt(d, 0), ExpectedTexture(kind));
                        EXPECT_EQ(s.fvf, fvf::XYZ | fvf::Normal | fvf::Tex(1));
                        EXPECT_EQ(s.Rs(RS::Lighting), e.lighting ? 1u : 0u);
                        EXPECT_EQ(s.Rs(RS::SpecularEnable), e.specular ? 1u : 0u);

                        const auto stages = ExpectedStages(op);
                        for (uint32_t st = 0; st < 4; ++st) {
                            EXPECT_EQ(s.Tss(st, TSS::ColorOp), stages[st].op) << "stage " << st;
                            EXPECT_EQ(s.Tss(st, TSS::ColorArg1), stages[st].arg1) << "stage " << st;
                            EXPECT_EQ(s.Tss(st, TSS::ColorArg2), stages[st].arg2) << "stage " << st;
                        }
                        // Stage 0 alpha always selects its first argument, which is the diffuse
                        // colour for operations 1 and 7 and the texture for all others.
                        EXPECT_EQ(s.Tss(0, TSS::AlphaOp), top::SelectArg1);
                        EXPECT_EQ(s.Tss(0, TSS::AlphaArg1), op == 1 || op == 7 ? ta::Diffuse : ta::Texture);
                        EXPECT_EQ(s.Tss(1, TSS::AlphaOp), top::Disable);

                        // With alpha -1 every preset blend and alpha-test value must survive.
                        if (a.alpha == -1) {
                            EXPECT_EQ(s.Rs(RS::AlphaBlendEnable), 1u);
                            EXPECT_EQ(s.Rs(RS::SrcBlend), kPresetSrc);
                            EXPECT_EQ(s.Rs(RS::AlphaRef), kPresetRef);
                            EXPECT_EQ(s.Rs(RS::AlphaFunc), cmp::Always);
                        } else if (a.alpha == 0) {
                            EXPECT_EQ(s.Rs(RS::AlphaBlendEnable), 0u);
                            EXPECT_EQ(s.Rs(RS::AlphaTestEnable), 0u);
                            EXPECT_EQ(s.Rs(RS::SrcBlend), kPresetSrc);
                            EXPECT_EQ(s.Rs(RS::DestBlend), kPresetDest);
                        } else {
                            // A mixing value from 0 to 9 indexes kMixing; mixing 4, for example,
                            // expects SrcColor and InvSrcAlpha. Out-of-range values expect
                            // SrcAlpha and InvSrcAlpha, with the alpha reference 10 and
                            // GreaterEqual in every case.
                            const bool table = a.mixing >= 0 && a.mixing <= 9;
                            EXPECT_EQ(s.Rs(RS::AlphaBlendEnable), 1u);
                            EXPECT_EQ(s.Rs(RS::AlphaTestEnable), 1u);
                            EXPECT_EQ(s.Rs(RS::AlphaRef), 10u);
                            EXPECT_EQ(s.Rs(RS::AlphaFunc), cmp::GreaterEqual);
                            EXPECT_EQ(s.Rs(RS::SrcBlend), table ? kMixing[a.mixing][0] : blend::SrcAlpha);
                            EXPECT_EQ(s.Rs(RS::DestBlend), table ? kMixing[a.mixing][1] : blend::InvSrcAlpha);
                        }

                        // A cull mode of -1 means CCW, and other values are used as raw cull
                        // states. On pass 2, CW and CCW swap while None stays None.
                        uint32_t cull = cullMode == -1 ? cull::CCW : static_cast<uint32_t>(cullMode);
                        if (pass == 2 && cull != cull::None) cull = cull == cull::CW ? cull::CCW : cull::CW;
                        EXPECT_EQ(s.Rs(RS::CullMode), cull);
                        ++checked;
                        // The sweep stops at the first failing case so that one fault does not
                        // flood the log with thousands of failures.
                        if (HasFailure()) return;
                    }
    // 13 kinds × 9 operations × 14 alpha cases × 4 cull modes × 3 passes gives 19656 cases,
    // proving that no iteration was skipped.
    EXPECT_EQ(checked, 13 * 9 * 14 * 4 * 3);
}

// With every material slot empty, this operation uses stage 0 alone. Stage 1 is disabled, and
// stage 2 keeps the preset.
TEST_F(ApplyEffectTest, ModulateSignedWithoutASecondTextureUsesOneStage) {
    Preset();
    SEffect e;
    e.stageOperation = StageOpModulateSigned;
    std::array<int32_t, 10> none;
    none.fill(-1);
    ApplyEffect(e, fvf::XYZ, none);
    const DeviceState& s = Draw().state;
    EXPECT_EQ(s.Tss(0, TSS::ColorOp), top::Modulate);
    EXPECT_EQ(s.Tss(1, TSS::ColorOp), top::Disable);
    EXPECT_EQ(s.Tss(2, TSS::ColorOp), kPresetColorOp);
}

// Stage 0's single address mode must reach U, V and W. The mip bias at a stage is -0.6 plus the
// stage's own bias plus g_MipBiasOffset: -0.6 - 0.5 - 1.85 = -2.95 at stage 0, and -0.6 - 1.85 =
// -2.45 at stage 1, where kNoStageMipBias adds nothing.
TEST_F(ApplyEffectTest, StagesSamplersBiasAndProjectiveBump) {
    SEffect e;
    e.stageCount = 2;
    e.stageSource[0] = StageSourceBase2;
    e.stageAddress[0] = address::Clamp;
    e.stageMipBias[0] = -0.5f;
    e.stageSource[1] = StageSourceReflect;
    e.stageAddress[1] = address::MirrorOnce;
    e.stageMipBias[1] = kNoStageMipBias;
    e.stageTransform[1] = kStageProjective;
    e.stageSource[2] = StageSourceRefract;
    e.stageTransform[2] = kStageProjective;
    g_MipBiasOffset = -1.85f;
    // The four values fill BumpEnvMat00, 01, 10 and 11 in that order. The reflect matrix goes to
    // the stage with the reflect source and the refract matrix to the refract stage.
    g_ReflectBumpMatrix = {0.1f, 0.2f, 0.3f, 0.4f};
    g_RefractBumpMatrix = {0.5f, 0.6f, 0.7f, 0.8f};
    ApplyEffect(e, fvf::XYZ, slots);
    const DrawRecord& d = Draw();
    const DeviceState& s = d.state;

    EXPECT_EQ(IdAt(d, 0), ExpectedTexture(2));
    EXPECT_EQ(IdAt(d, 1), g_pReflectTexture->Id());
    EXPECT_EQ(IdAt(d, 2), g_pRefractTexture->Id());
    EXPECT_EQ(s.Ss(0, SS::AddressU), address::Clamp);
    EXPECT_EQ(s.Ss(0, SS::AddressV), address::Clamp);
    EXPECT_EQ(s.Ss(0, SS::AddressW), address::Clamp);
    EXPECT_EQ(s.Ss(1, SS::AddressU), address::MirrorOnce);
    EXPECT_FLOAT_EQ(BitsToFloat(s.Ss(0, SS::MipMapLodBias)), -0.6f - 0.5f - 1.85f);
    EXPECT_FLOAT_EQ(BitsToFloat(s.Ss(1, SS::MipMapLodBias)), -0.6f - 1.85f);
    EXPECT_EQ(s.Tss(0, TSS::TextureTransformFlags), ttff::Disable);
    EXPECT_EQ(s.Tss(1, TSS::TextureTransformFlags), 259u);
    EXPECT_FLOAT_EQ(BitsToFloat(s.Tss(1, TSS::BumpEnvMat00)), 0.1f);
    EXPECT_FLOAT_EQ(BitsToFloat(s.Tss(1, TSS::BumpEnvMat11)), 0.4f);
    EXPECT_FLOAT_EQ(BitsToFloat(s.Tss(2, TSS::BumpEnvMat01)), 0.6f);
    EXPECT_FLOAT_EQ(BitsToFloat(s.Tss(2, TSS::BumpEnvMat10)), 0.7f);
}

TEST_F(ApplyEffectTest, StagesNoEffectFileDefinedBindNothing) {
    // The stage after the last one the file defined, and stage 0 of an effect no file loaded, would
    // otherwise pick up the texture in cache slot 0.
    ASSERT_EQ(fileSlot, 0);
    // Stage 0 is first set to the cache slot 0 texture, so only an explicit unbind by ApplyEffect
    // can yield id 0.
    dev->SetTexture(0, g_ManagedTextures.GetTexture(0));
    const SEffect unloaded;
    ApplyEffect(unloaded, fvf::XYZ, slots);
    EXPECT_EQ(IdAt(Draw(), 0), 0u);

    SEffect seven;
    seven.stageCount = 7;
    for (int i = 0; i < 7; ++i)
        seven.stageSource[i] = StageSourceBase1;
    // Seven stages occupy 0..6, so stage 7 is the first one past the effect. It is preloaded the
    // same way and must come back empty.
    dev->SetTexture(7, g_ManagedTextures.GetTexture(0));
    ApplyEffect(seven, fvf::XYZ, slots);
    const DrawRecord& d = Draw();
    // StageSourceBase1 corresponds to kind 1, the texture in slots[0].
    EXPECT_EQ(IdAt(d, 6), ExpectedTexture(1));
    EXPECT_EQ(IdAt(d, 7), 0u);
}

TEST_F(ApplyEffectTest, TextureStagesOfShaderEffectsAndShaderBinds) {
    // The hook turns shader "assembly" into a copy of the source text, so shader creation succeeds
    // without a real assembler.
    g_pfnAssembleShader = [](std::string_view text, bool, std::vector<uint8_t>& code,
                             std::string&) -> HRESULT {
        code.assign(text.begin(), text.end());
        return D3D_OK;
    };
    std::wstring err;
    SEffect e;
    e.useVertexShader = e.usePixelShader = true;
    e.vertexShader = g_ManagedResources.CreateVertexShader(L"LoadVoda", err, "vs.1.1", 6);
    e.pixelShader = g_ManagedResources.CreatePixelShader(L"LoadVoda", err, "ps.1.1", 6);
    ASSERT_NE(e.vertexShader, -1);
    ASSERT_NE(e.pixelShader, -1);
    Preset();
    ApplyEffect(e, fvf::XYZ, slots);
    const DrawRecord& d = Draw();
    const DeviceState& s = d.state;
    EXPECT_EQ(d.vertexShaderId, g_ManagedResources.GetVertexShader(e.vertexShader)->Id());
    EXPECT_EQ(d.pixelShaderId, g_ManagedResources.GetPixelShader(e.pixelShader)->Id());
    EXPECT_EQ(s.Tss(0, TSS::ColorOp), kPresetColorOp); // a pixel shader skips the fixed stage setup

    // Turning both shader flags off must unbind both shaders and apply the new vertex format.
    e.useVertexShader = e.usePixelShader = false;
    ApplyEffect(e, fvf::XYZRHW | fvf::Diffuse, slots);
    const DrawRecord& fixed = Draw();
    const DeviceState& t = fixed.state;
    EXPECT_EQ(fixed.vertexShaderId, 0u);
    EXPECT_EQ(fixed.pixelShaderId, 0u);
    EXPECT_EQ(t.fvf, fvf::XYZRHW | fvf::Diffuse);
}

// ---- projection, fade, gamma ---------------------------------------------------------------------------

TEST_F(GfxTest, ProjectionFieldOfViewFromTheDivisor) {
    g_NearPlane = 0.2f;
    g_FarPlane = 100.0f;
    // A divisor of 0 gives the same 45-degree field of view as a divisor of 4.
    const struct { float divisor, fovDegrees; } cases[] = {{0.0f, 45.0f}, {4.0f, 45.0f}, {2.0f, 90.0f}};
    for (const auto& c : cases) {
        SetProjection(c.divisor);
        // The y scale is the cotangent of half the field of view, so 90 degrees gives tan(π/4) = 1
        // and a y scale of 1. The x scale divides by a fixed 1024/768 aspect, the fixture's screen
        // size, which the fade quad's far corner also shows.
        const float yScale = 1.0f / std::tan(c.fovDegrees * kPi / 360.0f);
        EXPECT_NEAR(g_matProj._22, yScale, 1e-5f);
        EXPECT_NEAR(g_matProj._11, yScale / (1024.0f / 768.0f), 1e-5f);
        // The matrix is not only stored in g_matProj but also set on the device's projection
        // transform.
        EXPECT_EQ(dev->State().Transform(TransformState::Projection), ToDeviceMatrix(g_matProj));
    }
}

// Five calls of 0.5 are needed before the fade reports full cover. Afterwards the level sits at
// exactly 1 and no higher.
TEST_F(GfxTest, FadeStepsAreCappedAndReportCoverage) {
    int steps = 0;
    bool covered = false;
    while (!covered && steps < 10) {
        covered = FadeOutStep(0.5f, 0x102030);
        ++steps;
    }
    EXPECT_EQ(steps, 5);
    EXPECT_FLOAT_EQ(g_FadeLevel, 1.0f);

    // From 0.1, one step of 0.1 reaches 0 but reports false, and a second step reports true.
    SetFade(0.1f, 0);
    EXPECT_FALSE(FadeInStep(0.1f, 0)); // reaching exactly 0 is not yet "done"
    EXPECT_TRUE(FadeInStep(0.1f, 0));
    EXPECT_EQ(g_FadeLevel, 0.0f);
}

TEST_F(GfxTest, DrawFadeCoversTheScreenAndClearsWhenNobodyKeepsItUp) {
    // The fade colour's own alpha of 0xFF is replaced by the level: 0.5 × 255 = 127.5, which
    // truncates to 0x7F.
    SetFade(0.5f, 0xFF112233u);
    DrawFade();
    ASSERT_EQ(dev->Draws().size(), 1u);
    const DrawRecord& d = dev->Draws()[0];
    EXPECT_EQ(d.type, PrimitiveType::TriangleStrip);
    EXPECT_EQ(d.primitiveCount, 2u);
    ASSERT_EQ(d.VertexCount(), 4u);
    EXPECT_EQ(d.VertexColor(0), 0x7F112233u);
    // The last of the four strip vertices is the screen's far corner, 1024 by 768, in
    // pre-transformed coordinates.
    EXPECT_FLOAT_EQ(d.VertexFloat(3, declusage::PositionT, 0, 0), 1024.0f);
    EXPECT_FLOAT_EQ(d.VertexFloat(3, declusage::PositionT, 0, 1), 768.0f);
    EXPECT_EQ(d.state.fvf, fvf::XYZRHW | fvf::Diffuse);
    // Depth testing is off only for the fade draw. The device state after DrawFade shows it back
    // on.
    EXPECT_EQ(d.state.Rs(RS::ZEnable), zb::False);
    EXPECT_EQ(d.state.Rs(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(d.state.Rs(RS::AlphaRef), 2u);
    EXPECT_EQ(d.state.Rs(RS::CullMode), cull::None);
    EXPECT_EQ(d.textureIds[0], 0u);
    EXPECT_EQ(dev->State().Rs(RS::ZEnable), zb::True);
    EXPECT_FLOAT_EQ(g_FadeLevel, 0.5f); // touched this frame: kept

    // With a frame time of 0.1 and no SetFade since the last draw, the level drops from 0.5 to
    // 0.4.
    g_FrameTime = 0.1f;
    DrawFade(); // nobody touched it since: it clears by the frame time
    EXPECT_FLOAT_EQ(g_FadeLevel, 0.4f);

    dev->ClearRecording();
    // A very small level draws nothing at all.
    SetFade(0.003f, 0);
    DrawFade();
    EXPECT_TRUE(dev->Draws().empty());
}

TEST_F(GfxTest, BrightnessRampKeepsTheSavedRampAtTheDefault) {
    // With these caps the gamma ramp can be set, so SaveGammaRamp reads back the ramp set just
    // before.
    dev->ScriptedCaps().caps2 = caps2::FullScreenGamma | caps2::CanCalibrateGamma;
    dev->GetDeviceCaps(g_DeviceCaps);
    GammaRamp saved;
    for (int i = 0; i < 256; ++i)
        saved.red[i] = saved.green[i] = saved.blue[i] = static_cast<uint16_t>(i * 257);
    dev->SetGammaRamp(gammaflag::NoCalibration, saved);
    SaveGammaRamp();
    ASSERT_TRUE(g_CanSetGamma);
    EXPECT_EQ(g_SavedGammaRamp, saved);

    // Brightness 50 restores the saved ramp unchanged and uses the Calibrate flag.
    SetBrightness(50);
    EXPECT_EQ(dev->Calls().back().call, Call::SetGammaRamp);
    EXPECT_EQ(dev->Calls().back().a, gammaflag::Calibrate);
    GammaRamp r;
    dev->GetGammaRamp(r);
    EXPECT_EQ(r, saved);

    // Brightness 0 darkens the middle while white stays at 65535. Brightness 100 brightens the
    // middle while black stays at 0, and the ramp never decreases.
    SetBrightness(0);
    dev->GetGammaRamp(r);
    EXPECT_LT(r.green[128], saved.green[128]);
    EXPECT_EQ(r.green[255], 65535);
    SetBrightness(100);
    dev->GetGammaRamp(r);
    EXPECT_GT(r.green[128], saved.green[128]);
    EXPECT_EQ(r.green[0], 0);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(r.blue[i], r.blue[i - 1]);
}

// ---- render targets --------------------------------------------------------------------------------------

TEST_F(GfxTest, NoRenderTargetsWithoutPixelShaders) {
    // Without pixel shader support CreateRenderTargets still succeeds, but it creates no textures
    // and leaves every target null.
    dev->SetPixelShaderVersion(0, 0);
    dev->GetDeviceCaps(g_DeviceCaps);
    EXPECT_TRUE(CreateRenderTargets(1));
    EXPECT_EQ(g_pSceneTexture, nullptr);
    EXPECT_EQ(g_pShadowRT, nullptr);
    EXPECT_EQ(dev->CountCalls(Call::CreateTexture), 0u);
}

TEST_F(GfxTest, RenderTargetsBySizeAndShadowQuality) {
    // With an 800 × 600 display, the scene texture takes the full size and the glow textures a
    // quarter in each direction (200 × 150). Refract and reflect stay at 512 × 512 whatever the
    // display.
    dev->SetDisplayMode({800, 600, 60, Format::X8R8G8B8});
    const struct {
        int quality;
        uint32_t w, h;
    } cases[] = {{0, 128, 64}, {1, 256, 128}, {2, 512, 256}, {3, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CreateRenderTargets(c.quality));
        {
            const std::pair<std::shared_ptr<Texture>, std::pair<uint32_t, uint32_t>> textures[] = {
                {g_pSceneTexture, {800, 600}},
                {g_pGlowSourceTexture, {200, 150}},
                {g_pGlowTexture, {200, 150}},
                {g_pRefractTexture, {512, 512}},
                {g_pReflectTexture, {512, 512}}};
            for (const auto& [t, size] : textures) {
                ASSERT_TRUE(t);
                SurfaceDesc desc;
                t->GetLevelDesc(0, desc);
                EXPECT_EQ(desc.width, size.first);
                EXPECT_EQ(desc.height, size.second);
                EXPECT_EQ(t->GetLevelCount(), 1u);
                EXPECT_EQ(t->GetUsage(), usage::RenderTarget);
                EXPECT_EQ(t->GetPool(), Pool::Default);
                EXPECT_EQ(t->GetFormat(), Format::X8R8G8B8);
            }
            ASSERT_TRUE(g_pWaterRT && g_pSceneRT && g_pGlowRT && g_pGlowSourceRT);
            EXPECT_EQ(g_pWaterRT->width, 512u);
            EXPECT_EQ(g_pWaterRT->depthFormat, Format::D24S8);
            if (c.quality == 3) {
                EXPECT_EQ(g_pShadowRT, nullptr);
            } else {
                ASSERT_TRUE(g_pShadowRT);
                EXPECT_EQ(g_pShadowRT->width, c.w);
                EXPECT_EQ(g_pShadowRT->height, c.h);
                EXPECT_EQ(g_pShadowRT->format, Format::A8R8G8B8);
                EXPECT_EQ(g_pShadowRT->depthFormat, Format::D16);
            }
        } // the copies above would keep the targets alive
        ReleaseRenderTargets();
        // After release no default-pool resource may remain, otherwise a later device reset would
        // fail.
        EXPECT_TRUE(dev->LiveDefaultPoolResources().empty());
    }
}

TEST_F(GfxTest, RenderTargetsAreReleasedAndRecreatedAroundReset) {
    ASSERT_TRUE(CreateRenderTargets(1));
    EXPECT_FALSE(dev->LiveDefaultPoolResources().empty());
    // A reset fails while default-pool targets are alive, so the targets must be released before
    // Reset and created again after it.
    EXPECT_EQ(dev->Reset(dev->GetPresentParameters()), D3DERR_INVALIDCALL); // targets still held

    ReleaseRenderTargets();
    EXPECT_EQ(g_pReflectTexture, nullptr);
    EXPECT_EQ(g_pShadowRT, nullptr);
    EXPECT_EQ(dev->Reset(dev->GetPresentParameters()), D3D_OK);
    ASSERT_TRUE(CreateRenderTargets(1));
    EXPECT_TRUE(g_pSceneTexture && g_pShadowRT);
}

TEST_F(GfxTest, ATextureTheDeviceCannotRenderToFailsTheTargets) {
    // When one render-target texture fails, the whole call fails.
    dev->FailNext(Fail::CreateRenderTargetTexture, 1);
    EXPECT_FALSE(CreateRenderTargets(0));
    for (const ResourceRecord& r : dev->Resources())
        if (r.type == ResourceType::Texture) {
            EXPECT_EQ(r.usage, usage::RenderTarget); // no plain stand-in
        }

    // After releasing, a failing surface creation also makes the call fail.
    ReleaseRenderTargets();
    dev->FailNext(Fail::CreateSurface, 1);
    EXPECT_FALSE(CreateRenderTargets(0));
}

// ---- per frame -------------------------------------------------------------------------------------------

TEST_F(GfxTest, ResetShaderConstantsZeroesBothKindsAndTheirCopies) {
    // Registers 0..99 of both kinds are set to ones and register 100 of the vertex set as well.
    // The reset must zero only 0..99 on the device and in the shadow copies.
    const float ones[4] = {1, 1, 1, 1};
    for (uint32_t i = 0; i < 100; ++i) {
        dev->SetVertexShaderConstantF(i, ones, 1);
        dev->SetPixelShaderConstantF(i, ones, 1);
    }
    dev->SetVertexShaderConstantF(100, ones, 1);
    g_VSConstantShadow[7] = {1, 2, 3, 4};
    g_PSConstantShadow[99] = {1, 2, 3, 4};
    const uint32_t epoch = g_ShaderConstantEpoch;
    ResetShaderConstants();
    const DeviceState& s = dev->State();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(s.vsConstants[i], (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_EQ(s.psConstants[i], (std::array<float, 4>{0, 0, 0, 0}));
    }
    EXPECT_EQ(s.vsConstants[100][0], 1.0f);
    EXPECT_EQ(g_VSConstantShadow[7][0], 0.0f);
    EXPECT_EQ(g_PSConstantShadow[99][3], 0.0f);
    // Each reset increments the epoch by one.
    EXPECT_EQ(g_ShaderConstantEpoch, epoch + 1);
}

TEST_F(GfxTest, ClearDepthClearsOnlyTheDepthBuffer) {
    g_ClearColor = 0xFF00FF00u;
    // Only the depth flag is passed. The clear colour still travels with the call, and depth
    // clears to 1.0.
    ClearDepth();
    ASSERT_EQ(dev->CountCalls(Call::Clear), 1u);
    const CallRecord& c = dev->Calls().back();
    EXPECT_EQ(c.a, clear::ZBuffer);
    EXPECT_EQ(c.b, 0xFF00FF00u);
    ASSERT_EQ(c.floats.size(), 1u);
    EXPECT_EQ(c.floats[0], 1.0f);
}

// With no device every renderer call returns without touching anything, and CreateRenderTargets
// reports failure.
TEST(RendererWithoutDevice, EveryOperationDoesNothing) {
    ASSERT_EQ(g_pDevice, nullptr);
    SEffect e;
    ApplyEffect(e, fvf::XYZ, {});
    SetProjection(0);
    DrawFade();
    ResetShaderConstants();
    ClearDepth();
    EXPECT_FALSE(CreateRenderTargets(0));
}

TEST(CursorCapture, GoesThroughTheHook) {
    // The vector is static because the hook is a lambda without captures. Once the hook is null,
    // the later capture call is dropped rather than recorded.
    static std::vector<bool> calls;
    calls.clear();
    g_pfnSetCursorCaptured = [](bool captured) { calls.push_back(captured); };
    CaptureCursor();
    ReleaseCursor();
    g_pfnSetCursorCaptured = nullptr;
    CaptureCursor();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

} // namespace
