/*
 * Tests the effect system on the fake device. The effe.effe list names candidate files for each
 * effect, and LoadEffects tries them in an order set by pixel-shader support. SEffect::Parse reads
 * the header keys, the Texture lines and the [-VS-]/[-PS-]/[-END-] sections. ApplyEffect then sets
 * device state for a draw. Shader text goes through the g_pfnAssembleShader hook, which some tests
 * replace with a counting fake. SetUp and TearDown reset every g_Effects record, restore its index
 * and empty its candidate list, because these tables are global and every load writes into them.
 */
#include "engine/gfx/Effects.h"

#include "GfxFixture.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Script.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace gfxtest;

// Sampler states hold the mip bias as the raw 32-bit pattern of a float. memcpy turns those bits
// back into the float without aliasing casts.
float BitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A fixed-function effect file: the header lines, then the three markers with empty sections.
std::string FixedEffect(const std::string& header) {
    // All three markers are present with empty sections, so Parse accepts the file and switches
    // both shaders off.
    return header + "\r\n[-VS-]\r\n[-PS-]\r\n[-END-]\r\n";
}

// Without these keys a missing "Specular" turns specular on and adds a warning, which would change
// the demo effects' state.
const char* const kCommon = "UseVertexShader=0\r\nUsePixelShader=0\r\nLighting=0\r\nSpecular=0\r\n"
                            "AlphaMixingType=0\r\n";

// What the fake assembler saw, and its answer.
struct SAssembled {
    bool pixel;
    std::string text;
};
// Each assembly is appended in call order, so tests can count assemblies and compare the exact
// text the loader built.
std::vector<SAssembled> g_Assembled;
bool g_FailPixelShaders = false;

// The fake fails only pixel shaders, and only while g_FailPixelShaders is set. Otherwise it
// returns 16 filler bytes so a shader object can be created.
HRESULT CountingEffectAssembler(std::string_view text, bool pixel, std::vector<uint8_t>& code, std::string& messages) {
    g_Assembled.push_back({pixel, std::string(text)});
    if (pixel && g_FailPixelShaders) {
        messages = "error X1: no pixel shaders today";
        return E_FAIL;
    }
    code.assign(16, 0xAB);
    return S_OK;
}

class EffectsTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
            g_EffectCandidates[i].clear();
        }
        g_Assembled.clear();
        g_FailPixelShaders = false;
    }
    void TearDown() override {
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
            g_EffectCandidates[i].clear();
        }
        GfxTest::TearDown();
    }
    void Effect(const std::string& name, const std::string& text) const {
        Data("Effect_Shaders/" + name, Bytes(text));
    }
    void WithoutPixelShaders() {
        // The loader reads the caps, so they are fetched again after the pixel-shader version is
        // set to 0.0. Without pixel shaders, the candidates are tried from the first listed file.
        dev->SetPixelShaderVersion(0, 0);
        dev->GetDeviceCaps(g_DeviceCaps);
    }
    // Parses a text straight into effect n.
    bool Parse(int n, const std::string& text, std::wstring* errorOut = nullptr) {
        std::wstring error;
        // Parse writes straight into g_Effects[n] under the file name "test.eff", so later calls
        // on the same index start from what earlier ones left.
        const bool ok = g_Effects[n].Parse(n, L"test.eff", plat::AnsiToWide(text), error);
        if (errorOut) *errorOut = error;
        return ok;
    }
};

// ---- the effect list -----------------------------------------------------------------------------------

TEST_F(EffectsTest, CandidatesAreTriedFromTheLastListedWithPixelShadersAndFromTheFirstWithout) {
    // The lower-case "loadvoda" still fills effect 34, so the keys match without regard to case.
    // "g.eff,,h.eff" checks that an empty field stops the list.
    Effect("effe.effe", "loadvoda=a.eff,b.eff,c.eff\r\nLoadGui=g.eff,,h.eff\r\n");
    for (const char* f : {"a.eff", "b.eff", "c.eff", "g.eff", "h.eff"})
        Effect(f, FixedEffect("TextureStages=TEXTURE"));

    ASSERT_TRUE(LoadEffects());
    EXPECT_EQ(g_EffectCandidates[34], (std::vector<std::wstring>{L"a.eff", L"b.eff", L"c.eff"}));
    // Every candidate parses, so the one tried first wins: with pixel shaders that is the last
    // listed.
    EXPECT_EQ(g_Effects[34].fileName, L"c.eff");
    EXPECT_EQ(g_Effects[34].index, 34);
    // The first empty field ends the list.
    EXPECT_EQ(g_EffectCandidates[47], std::vector<std::wstring>{L"g.eff"});
    // An effect without a line keeps its new record.
    EXPECT_TRUE(g_EffectCandidates[0].empty());
    EXPECT_EQ(g_Effects[0].fileName, L"");

    WithoutPixelShaders();
    ASSERT_TRUE(LoadEffects());
    // Without pixel shaders the stored candidate list is reversed, and a.eff is taken.
    EXPECT_EQ(g_EffectCandidates[34], (std::vector<std::wstring>{L"c.eff", L"b.eff", L"a.eff"}));
    EXPECT_EQ(g_Effects[34].fileName, L"a.eff");
}

TEST_F(EffectsTest, ABrokenOrMissingCandidateFallsBackToTheNext) {
    // With pixel shaders the order tried is missing.eff, which does not exist, then b.eff, which
    // lacks [-END-], then a.eff, which loads. For LoadGui, the second name climbs out of the
    // effect folder.
    Effect("effe.effe", "LoadVoda=a.eff,b.eff,missing.eff\r\nLoadGui=x.eff,..\\..\\outside.eff\r\n");
    Effect("a.eff", FixedEffect("TextureStages=DIFFUSE"));
    Effect("b.eff", "TextureStages=TEXTURE\r\n[-VS-]\r\n[-PS-]\r\n"); // no [-END-]
    Effect("x.eff", FixedEffect("TextureStages=MODULATE"));
    dir.Write("outside.eff", FixedEffect("TextureStages=LAND"));

    ASSERT_TRUE(LoadEffects());
    EXPECT_EQ(g_Effects[34].fileName, L"a.eff");
    EXPECT_EQ(g_Effects[34].stageOperation, StageOpDiffuse);
    // A name that leaves the effect folder is not read.
    EXPECT_EQ(g_Effects[47].fileName, L"x.eff");
    EXPECT_EQ(g_Effects[47].stageOperation, StageOpModulate);
    // Effect 0 has no candidates, so a reload attempt fails.
    EXPECT_FALSE(TryLoadEffect(0)); // nothing listed
}

TEST_F(EffectsTest, AFileSharedByEffectsIsReadOnceAndEveryEffectGetsIt) {
    g_pfnAssembleShader = CountingEffectAssembler;
    Effect("effe.effe", "LoadVoda=shared.eff\r\nLoadGui=shared.eff\r\nLoadVoda2=broken.eff\r\n");
    Effect("shared.eff",
           "UseVertexShader=1\r\nTextureStages=MODULATE\r\n[-VS-]\r\nvs.1.1\r\nLoad = part.vsh\r\n"
           "[-PS-]\r\n[-END-]\r\n");
    // broken.eff is listed only for LoadVoda2 and is opened once.
    Effect("broken.eff", "[-VS-]\r\n"); // no [-PS-]: refused each time it is tried
    Data("Effect_Shaders/02_texturovanie/part.vsh", Bytes("mov oT0, v7\r\n"));
    static std::vector<std::wstring> opened;
    opened.clear();
    // The loading-screen hook receives every path opened, which lets the test count reads per
    // file.
    g_pfnDrawLoadingScreen = [](const std::wstring& path) { opened.push_back(path); };
    const bool loaded = LoadEffects();
    g_pfnDrawLoadingScreen = nullptr;
    ASSERT_TRUE(loaded);

    auto reads = [](const wchar_t* file) {
        return std::count_if(opened.begin(), opened.end(),
                             [&](const std::wstring& p) { return plat::EndsWithNoCase(p, file); });
    };
    // Two effects list shared.eff, but it and its included part.vsh are each opened only once
    // during the list load.
    EXPECT_EQ(reads(L"shared.eff"), 1);
    EXPECT_EQ(reads(L"part.vsh"), 1);
    EXPECT_EQ(reads(L"broken.eff"), 1);
    for (int n : {34, 47}) {
        EXPECT_EQ(g_Effects[n].fileName, L"shared.eff");
        EXPECT_EQ(g_Effects[n].stageOperation, StageOpModulate);
        EXPECT_NE(g_ManagedResources.GetVertexShader(g_Effects[n].vertexShader), nullptr);
    }
    // Each effect assembles its own shader from the same text.
    ASSERT_EQ(g_Assembled.size(), 2u);
    EXPECT_EQ(g_Assembled[0].text, g_Assembled[1].text);
    EXPECT_EQ(g_Assembled[0].text, "vs.1.1\r\nmov oT0, v7\r\n");
    // After the list has loaded, a file is read again when an effect is reloaded.
    opened.clear();
    g_pfnDrawLoadingScreen = [](const std::wstring& path) { opened.push_back(path); };
    EXPECT_TRUE(TryLoadEffect(34));
    g_pfnDrawLoadingScreen = nullptr;
    // A reload after LoadEffects opens shared.eff again instead of reusing the text read during
    // the list load.
    EXPECT_EQ(reads(L"shared.eff"), 1);
}

TEST_F(EffectsTest, AMissingListEndsStartUp) {
    // Nothing is written under the data tree, so no effe.effe exists and start-up reports failure.
    EXPECT_FALSE(LoadEffects());
}

TEST_F(EffectsTest, SavedListKeepsTheListedOrderAndAddsEveryKey) {
    Effect("effe.effe", "LoadVoda=a.eff,b.eff\r\n");
    WithoutPixelShaders();
    ASSERT_TRUE(LoadEffects());
    // The list is written to effe.effe in EffectsFolder(), where the next CScript load reads it.
    ASSERT_TRUE(SaveEffectList());

    CScript saved;
    ASSERT_EQ(saved.Load(EffectsFolder() + L"effe.effe"), S_OK);
    ASSERT_EQ(saved.FindKey(L"LoadVoda"), S_OK);
    EXPECT_EQ(saved.GetString(0), L"a.eff");
    EXPECT_EQ(saved.GetString(1), L"b.eff");
    // After the listed names an empty field follows, which ends the list when it is read back.
    EXPECT_EQ(saved.GetString(2), L"");
    // LoadChrom was not in the loaded list, yet the saved file has its key with an empty first
    // field.
    EXPECT_EQ(saved.FindKey(L"LoadChrom"), S_OK);
    EXPECT_EQ(saved.GetString(0), L"");

    ASSERT_TRUE(LoadEffects());
    // The saved list loads back into the same two candidates, reversed here because pixel shaders
    // are still off.
    EXPECT_EQ(g_EffectCandidates[34], (std::vector<std::wstring>{L"b.eff", L"a.eff"}));
}

TEST_F(EffectsTest, EffectFileNameScript) {
    Effect("Effects.script", "LoadVoda=water.eff\r\n");
    // These calls use Effects.script rather than effe.effe.
    EXPECT_EQ(GetEffectFileName(34), L"water.eff");
    // Effect 35 has no line there, so its name is "base_lightmap.eff" until SetEffectFileName
    // overrides it.
    EXPECT_EQ(GetEffectFileName(35), L"base_lightmap.eff");
    SetEffectFileName(35, L"water2.eff");
    EXPECT_EQ(GetEffectFileName(35), L"water2.eff");
}

// ---- header keys ---------------------------------------------------------------------------------------

TEST_F(EffectsTest, HeaderKeysAndTheirDefaults) {
    ASSERT_TRUE(Parse(5, FixedEffect("UseVertexShader=1\r\nUsePixelShader=1\r\nLighting=TRUE\r\n"
                                     "Specular=0\r\nTextureStages=modulate2x_signed\r\nCullMode=cw\r\n"
                                     "Alpha=true\r\nAlphaMixingType=7\r\n")));
    const SEffect& e = g_Effects[5];
    EXPECT_EQ(e.index, 5);
    EXPECT_EQ(e.fileName, L"test.eff");
    // Empty shader sections switch the shaders off whatever the header says.
    EXPECT_FALSE(e.useVertexShader);
    EXPECT_FALSE(e.usePixelShader);
    EXPECT_TRUE(e.lighting);
    EXPECT_FALSE(e.specular);
    EXPECT_EQ(e.stageOperation, StageOpModulate2xSigned);
    // "cw" in lower case still maps to clockwise culling.
    EXPECT_EQ(e.cullMode, static_cast<int32_t>(cull::CW));
    EXPECT_EQ(e.alpha, 1);
    EXPECT_EQ(e.alphaMixingType, 7);

    // Words the reader does not know keep what the record held; missing keys take their defaults.
    std::wstring error;
    // Record 5 is parsed again, so values the reader rejects show whatever the first parse stored.
    ASSERT_TRUE(Parse(5,
                      FixedEffect("Lighting=maybe\r\nCullMode=sideways\r\nTextureStages=PAINT\r\n"
                                  "Alpha=2\r\n"),
                      &error));
    EXPECT_TRUE(e.lighting);
    EXPECT_EQ(e.cullMode, static_cast<int32_t>(cull::CW));
    EXPECT_EQ(e.stageOperation, StageOpModulate2xSigned);
    EXPECT_EQ(e.alpha, 1);
    EXPECT_TRUE(e.specular); // a missing "Specular" turns it on
    // A missing AlphaMixingType becomes -1.
    EXPECT_EQ(e.alphaMixingType, -1);
    // Each missing key adds a warning line to the error text, but an unreadable value for a key
    // that is present adds none.
    EXPECT_NE(error.find(L"Warning: Cant find 'Specular' directive\r\n"), std::wstring::npos);
    EXPECT_NE(error.find(L"Warning: Cant find 'UseVertexParameter' directive\r\n"), std::wstring::npos);
    EXPECT_EQ(error.find(L"'Lighting'"), std::wstring::npos);

    const struct {
        const char* value;
        int32_t cull;
    } culls[] = {{"CCW", 3}, {"both", 1}, {"None", 1}, {"dontuse", -1}};
    for (const auto& c : culls) {
        ASSERT_TRUE(Parse(5, FixedEffect(std::string("CullMode=") + c.value)));
        EXPECT_EQ(e.cullMode, c.cull) << c.value;
    }
}

TEST_F(EffectsTest, AFileWithOnlyTheMarkersIsAPlainEffectWithTheBaseTexture) {
    // Lines ending in a bare LF are accepted as well as CR LF.
    ASSERT_TRUE(Parse(3, "[-VS-]\n[-PS-]\n[-END-]\n"));
    const SEffect& e = g_Effects[3];
    // With no Texture lines there is one stage, fed from the base texture, and every later stage
    // is null.
    EXPECT_EQ(e.stageCount, 1);
    EXPECT_EQ(e.stageSource[0], StageSourceBase1);
    EXPECT_EQ(e.stageSource[1], StageSourceNull);
    EXPECT_FALSE(e.lighting);
    EXPECT_TRUE(e.specular);
    EXPECT_EQ(e.cullMode, -1);
    EXPECT_EQ(e.alpha, -1);
    EXPECT_EQ(e.vertexShader, -1);
    EXPECT_EQ(e.pixelShader, -1);
}

TEST_F(EffectsTest, EveryMarkerIsRequiredInOrder) {
    // The first three texts each lack one marker; the last has all three in reverse order.
    const char* const broken[] = {
        "Lighting=1\r\n[-PS-]\r\n[-END-]\r\n",
        "Lighting=1\r\n[-VS-]\r\n[-END-]\r\n",
        "Lighting=1\r\n[-VS-]\r\n[-PS-]\r\n",
        "Lighting=1\r\n[-END-]\r\n[-PS-]\r\n[-VS-]\r\n",
    };
    for (const char* text : broken) {
        std::wstring error;
        EXPECT_FALSE(Parse(2, text, &error)) << text;
        EXPECT_NE(error.find(L"Effect test.eff NOT CREATED.\r\n"), std::wstring::npos) << text;
    }
    std::wstring error;
    // When only [-END-] is missing, the error is exactly the headline plus the missing marker's
    // name.
    Parse(2, "[-VS-]\r\n[-PS-]\r\n", &error);
    EXPECT_EQ(error, L"Effect test.eff NOT CREATED.\r\n [-END-] not found");
}

// ---- texture stages -------------------------------------------------------------------------------------

TEST_F(EffectsTest, StageSourcesAddressingBiasAndProjection) {
    // The fields are source, addressing, mip bias and projection. An empty field or "none" in the
    // bias position gives kNoStageMipBias. Texture3 has no source and becomes null, and the
    // Texture4 line is absent.
    ASSERT_TRUE(Parse(10, FixedEffect("Texture0=@BASE\r\nTexture1=@base2,clamp,-0.5,projective\r\n"
                                      "Texture2=@base7,MirrorOnce,none\r\nTexture3=,border,,PROJECTIVE\r\n"
                                      "Texture5=@engine2,mirror,1.5,flat\r\n")));
    const SEffect& e = g_Effects[10];
    EXPECT_EQ(e.stageCount, 5);
    const struct {
        int32_t source, address;
        float bias;
        int32_t transform;
    } expected[] = {
        {StageSourceBase1, address::Wrap, kNoStageMipBias, 0},
        {StageSourceBase2, address::Clamp, -0.5f, kStageProjective},
        {StageSourceFile, address::MirrorOnce, kNoStageMipBias, 0},
        {StageSourceNull, address::Border, kNoStageMipBias, kStageProjective},
        {StageSourceNull, address::Wrap, 0.0f, 0}, // no key
        {StageSourceEngine2, address::Mirror, 1.5f, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(e.stageSource[i], expected[i].source) << i;
        EXPECT_EQ(e.stageAddress[i], expected[i].address) << i;
        EXPECT_EQ(e.stageMipBias[i], expected[i].bias) << i;
        EXPECT_EQ(e.stageTransform[i], expected[i].transform) << i;
    }
    EXPECT_EQ(e.stageSourceName[0], L"@BASE");
    EXPECT_EQ(e.stageSourceName[2], L"@base7");
    EXPECT_EQ(e.stageSourceName[4], L"");
    // "@base7" is no source word: it is a texture file, which takes a slot of the texture cache.
    EXPECT_NE(e.stageTexture[2], -1);

    // Drawn: material slot 1 at stage 1, clamped, with the stage bias on top of the fixed one.
    Data("textures/256x256/lightmap.tga", MakeTga(4, 4));
    // The lightmap goes into the texture cache, and its index is passed as material slot 1.
    const int32_t lightmap = g_ManagedTextures.Load(L"lightmap.tga", TextureLoadPlain);
    ASSERT_NE(lightmap, -1);
    const std::array<int32_t, 10> slots = {-1, lightmap, -1, -1, -1, -1, -1, -1, -1, -1};
    ApplyEffect(e, fvf::XYZ, slots);
    const DrawRecord& d = Draw();
    EXPECT_EQ(IdAt(d, 1), IdOf(g_ManagedTextures.GetTexture(lightmap)));
    EXPECT_EQ(d.state.Ss(1, SS::AddressU), address::Clamp);
    EXPECT_EQ(d.state.Ss(1, SS::AddressV), address::Clamp);
    // The fixed bias of -0.6 plus this stage's -0.5 gives -1.1.
    EXPECT_FLOAT_EQ(BitsToFloat(d.state.Ss(1, SS::MipMapLodBias)), -0.6f - 0.5f);
    // "projective" becomes a three-coordinate projected texture transform.
    EXPECT_EQ(d.state.Tss(1, TSS::TextureTransformFlags), ttff::Count3 | ttff::Projected);
}

TEST_F(EffectsTest, StageTextureFilesLoadFromTheDataTreeOnly) {
    Data("textures/256x256/stone.tga", MakeTga(4, 4));
    // secret.tga is written in the test folder, outside the data tree.
    dir.Write("secret.tga", MakeTga(4, 4));
    ASSERT_TRUE(Parse(12, FixedEffect("Texture0=stone.tga\r\nTexture1=..\\secret.tga\r\n"
                                      "Texture2=..\\data\\textures\\256x256\\Stone.tga\r\n"
                                      "Texture3=..\\data\\..\\secret.tga\r\n")));
    const SEffect& e = g_Effects[12];
    ASSERT_NE(e.stageTexture[0], -1);
    EXPECT_NE(g_ManagedTextures.GetTexture(e.stageTexture[0]), nullptr);
    EXPECT_EQ(e.stageSource[1], StageSourceFile);
    EXPECT_EQ(e.stageTexture[1], -1);
    // The file is reached through "..\data\textures\256x256" with a different case, and still
    // resolves to the same cache slot as "stone.tga".
    EXPECT_EQ(e.stageTexture[2], e.stageTexture[0]); // the same file by its path below the data root
    // Climbing into the data folder and back out of it is refused like the plain "..\secret.tga".
    EXPECT_EQ(e.stageTexture[3], -1);

    // No material slots are given, yet stage 0 still binds the effect's own file texture.
    ApplyEffect(e, fvf::XYZ, {});
    EXPECT_EQ(IdAt(Draw(), 0), IdOf(g_ManagedTextures.GetTexture(e.stageTexture[0])));
}

// ---- shaders ---------------------------------------------------------------------------------------------

TEST_F(EffectsTest, VertexShaderIncludesFragmentsFromTheThreeFolders) {
    g_pfnAssembleShader = CountingEffectAssembler;
    Data("Effect_Shaders/02_texturovanie/tex.vsh", Bytes("mov oT0, v7\r\n"));
    Data("Effect_Shaders/03_osvetlovanie/light.vsh", Bytes("mov oD0, c51\r\n"));
    Data("Effect_Shaders/03_osvetlovanie/tex.vsh", Bytes("wrong folder\r\n"));
    std::wstring error;
    // Blank lines, leading blanks and the "; version" comment are dropped. "Load = tex.vsh" and
    // "#Load\tlight.vsh" are replaced by the file text: tex.vsh comes from 02_texturovanie, not
    // the 03 copy, and light.vsh comes from 03_osvetlovanie. Anything after [-END-] is ignored.
    ASSERT_TRUE(Parse(34,
                      "UseVertexShader=1\r\nUsePixelShader=1\r\n"
                      "[-VS-]\r\n\r\n  vs.1.1 ; version\r\n\r\nLoad = tex.vsh\r\n#Load\tlight.vsh\r\n"
                      "m4x4 oPos, v0, c0\r\n"
                      "[-PS-]\r\nps.1.1\r\ntex t0\r\nmov r0, t0\r\n[-END-] anything after this\r\n",
                      &error));
    ASSERT_EQ(g_Assembled.size(), 2u);
    EXPECT_FALSE(g_Assembled[0].pixel);
    // The fragments appear in the order their include lines stood, between the version line and
    // the shader's own instructions.
    EXPECT_EQ(g_Assembled[0].text, "vs.1.1\r\nmov oT0, v7\r\nmov oD0, c51\r\nm4x4 oPos, v0, c0\r\n");
    EXPECT_TRUE(g_Assembled[1].pixel);
    EXPECT_EQ(g_Assembled[1].text, "ps.1.1\r\ntex t0\r\nmov r0, t0\r\n");

    const SEffect& e = g_Effects[34];
    EXPECT_TRUE(e.useVertexShader);
    EXPECT_TRUE(e.usePixelShader);
    EXPECT_NE(g_ManagedResources.GetVertexShader(e.vertexShader), nullptr);
    EXPECT_NE(g_ManagedResources.GetPixelShader(e.pixelShader), nullptr);
    // The shaders carry the effect's name, not the file's.
    EXPECT_NE(error.find(L"LoadVoda: Pixel Shader Created"), std::wstring::npos);

    // Drawn: the effect's shaders are bound instead of the vertex format.
    ApplyEffect(e, fvf::XYZ, {});
    const DrawRecord& d = Draw();
    EXPECT_EQ(d.vertexShaderId, g_ManagedResources.GetVertexShader(e.vertexShader)->Id());
    EXPECT_EQ(d.pixelShaderId, g_ManagedResources.GetPixelShader(e.pixelShader)->Id());
}

TEST_F(EffectsTest, AnIncludeWithoutBlankAfterLoadLosesALetter) {
    g_pfnAssembleShader = CountingEffectAssembler;
    Data("Effect_Shaders/01_transformacie/tex.vsh", Bytes("mov oT0, v7\r\n"));
    std::wstring error;
    // The name is taken one character past "Load=", so "tex.vsh" is looked up as "ex.vsh" and is
    // not found. Nothing is assembled.
    EXPECT_FALSE(
        Parse(34, "UseVertexShader=1\r\n[-VS-]\r\nvs.1.1\r\nLoad=tex.vsh\r\n[-PS-]\r\n[-END-]\r\n", &error));
    // An rfind at position 0 checks that the error text begins with this message.
    EXPECT_EQ(error.rfind(L"Vertex Shader NOT COMPLETED.\r\nFile: ex.vsh not found!", 0), 0u);
    EXPECT_TRUE(g_Assembled.empty());
    // A bare "Load" names nothing and fails the same way rather than reading past the line.
    EXPECT_FALSE(Parse(34, "UseVertexShader=1\r\n[-VS-]\r\nLoad\r\n[-PS-]\r\n[-END-]\r\n"));
}

TEST_F(EffectsTest, WithoutAnAssemblerTheFixedFunctionCandidateIsUsed) {
    // No shader assembler is installed: the shader version fails cleanly and its fallback loads.
    Effect("effe.effe", "LoadVoda=fixed.eff,shader.eff\r\n");
    Effect("fixed.eff", FixedEffect(std::string(kCommon) + "TextureStages=MODULATE\r\nTexture0=@base\r\n"
                                                           "CullMode=NONE\r\nAlpha=1\r\n"));
    Effect("shader.eff", "UseVertexShader=1\r\nUsePixelShader=1\r\nCullMode=CW\r\n"
                         "[-VS-]\r\nvs.1.1\r\nm4x4 oPos, v0, c0\r\n[-PS-]\r\nps.1.1\r\n[-END-]\r\n");
    // With pixel shaders, shader.eff is tried first. No assembler is installed here, so it fails
    // and fixed.eff is taken.
    ASSERT_TRUE(LoadEffects());
    const SEffect& e = g_Effects[34];
    EXPECT_EQ(e.fileName, L"fixed.eff");
    EXPECT_FALSE(e.useVertexShader);
    EXPECT_FALSE(e.usePixelShader);
    EXPECT_EQ(e.vertexShader, -1);
    EXPECT_EQ(e.cullMode, static_cast<int32_t>(cull::None));
    EXPECT_EQ(e.stageOperation, StageOpModulate);

    // With no shaders the effect sets the vertex format it was given, and no shader is bound.
    ApplyEffect(e, fvf::XYZ | fvf::Tex(1), {});
    const DrawRecord& d = Draw();
    EXPECT_EQ(d.vertexShaderId, 0u);
    EXPECT_EQ(d.pixelShaderId, 0u);
    EXPECT_EQ(d.state.fvf, fvf::XYZ | fvf::Tex(1));
}

TEST_F(EffectsTest, AFailedCandidatesShaderIsReleasedByTheNext) {
    g_pfnAssembleShader = CountingEffectAssembler;
    g_FailPixelShaders = true;
    Effect("effe.effe", "LoadVoda=fixed.eff,shader.eff\r\n");
    Effect("fixed.eff", FixedEffect("TextureStages=TEXTURE"));
    Effect("shader.eff", "UseVertexShader=1\r\nUsePixelShader=1\r\n"
                         "[-VS-]\r\nvs.1.1\r\n[-PS-]\r\nps.1.1\r\n[-END-]\r\n");
    // The vertex shader assembles but the pixel shader fails, so shader.eff is refused and
    // fixed.eff loads.
    ASSERT_TRUE(LoadEffects());
    ASSERT_EQ(g_Assembled.size(), 2u);
    const SEffect& e = g_Effects[34];
    EXPECT_EQ(e.fileName, L"fixed.eff");
    EXPECT_FALSE(e.useVertexShader);
    // The vertex shader of the failed candidate does not stay alive.
    ASSERT_EQ(g_ManagedResources.VertexShaderCount(), 1);
    EXPECT_EQ(g_ManagedResources.GetVertexShader(0), nullptr);
}

TEST_F(EffectsTest, AShaderTooLongForTheCacheIsRefused) {
    g_pfnAssembleShader = CountingEffectAssembler;
    std::string body;
    // The body grows until it reaches at least kMaxShaderTextBytes. Parse refuses it before the
    // assembler is called, and no pixel shader index is stored.
    while (body.size() < kMaxShaderTextBytes)
        body += "mov r0, r1\r\n";
    std::wstring error;
    EXPECT_FALSE(Parse(34, "UsePixelShader=1\r\n[-VS-]\r\n[-PS-]\r\n" + body + "[-END-]\r\n", &error));
    EXPECT_TRUE(g_Assembled.empty());
    EXPECT_EQ(g_Effects[34].pixelShader, -1);

    // One byte short of the limit (with its terminating zero) still goes through.
    std::string fits = "ps.1.1\r\n";
    // The text is padded to kMaxShaderTextBytes - 1 bytes, leaving exactly one byte for the
    // terminating zero.
    fits += std::string(kMaxShaderTextBytes - 1 - fits.size(), 'x');
    EXPECT_TRUE(Parse(34, "UsePixelShader=1\r\n[-VS-]\r\n[-PS-]\r\n" + fits + "[-END-]\r\n"));
    ASSERT_EQ(g_Assembled.size(), 1u);
    EXPECT_EQ(g_Assembled[0].text.size(), kMaxShaderTextBytes - 1);
}

// ---- the demo's effect files ------------------------------------------------------------------------------

TEST_F(EffectsTest, TheDemoEffectFilesFillEveryEffect) {
    struct SFile {
        const char* name;
        std::vector<int> effects;
        std::string keys;
    };
    auto range = [](int a, int b) {
        std::vector<int> v;
        for (int i = a; i <= b; ++i)
            v.push_back(i);
        return v;
    };
    auto join = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> v;
        for (const auto& p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const std::vector<SFile> files = {
        {"gui.eff",
         {47, 48},
         "TextureStages=MODULATE\r\nTexture0=@base,clamp\r\nCullMode=NONE\r\nAlpha=1\r\n"},
        {"diffuse.eff", {1}, "TextureStages=DIFFUSE\r\nTexture0=@null\r\nCullMode=NONE\r\nAlpha=1\r\n"},
        {"base1.eff",
         join({{0, 2},
               range(5, 9),
               {12, 15, 17, 19},
               range(21, 24),
               range(58, 62),
               range(64, 66),
               range(68, 76)}),
         "TextureStages=MODULATE\r\nTexture0=@base\r\nCullMode=CCW\r\nAlpha=0\r\n"},
        {"base2.eff",
         {3, 10, 13, 16, 18, 20},
         "TextureStages=MODULATE\r\nTexture0=@base\r\nTexture1=@lightmap\r\nCullMode=CCW\r\nAlpha=0\r\n"},
        {"base3.eff",
         {4, 11, 14},
         "TextureStages=MODULATE\r\nTexture0=@base\r\nTexture1=@lightmap\r\nTexture2=@base3\r\nCullMode="
         "CCW\r\n"
         "Alpha=0\r\n"},
        {"terrain.eff", range(25, 33),
         "TextureStages=MODULATE\r\nTexture0=@lightmap\r\nCullMode=CCW\r\nAlpha=0\r\n"},
        {"sky.eff", {43, 44}, "TextureStages=TEXTURE\r\nTexture0=@base\r\nCullMode=NONE\r\nAlpha=0\r\n"},
        {"blend.eff", join({range(34, 42), {45, 46}, range(53, 57), {63, 67}}),
         "TextureStages=MODULATE\r\nTexture0=@base\r\nCullMode=NONE\r\nAlpha=1\r\n"},
        {"shadow.eff", {51, 52}, "TextureStages=MODULATE\r\nTexture0=@base\r\nCullMode=NONE\r\nAlpha=1\r\n"},
        {"post.eff",
         {49, 50},
         "TextureStages=TEXTURE\r\nTexture0=@engine,clamp\r\nCullMode=NONE\r\nAlpha=0\r\n"},
    };
    // Each effect index is assigned to one file; the assertions stop the test on an index given
    // twice or never given.
    std::vector<std::string> listed(kEffectCount);
    for (const SFile& f : files) {
        Effect(f.name, std::string(kCommon) + f.keys + "[-VS-]\r\n[-PS-]\r\n[-END-]\r\n");
        for (int n : f.effects) {
            ASSERT_TRUE(listed[n].empty()) << n;
            listed[n] = f.name;
        }
    }
    std::string list;
    for (int n = 0; n < kEffectCount; ++n) {
        ASSERT_FALSE(listed[n].empty()) << n;
        // The list keys come from g_EffectNames, so every effect gets a line.
        list += plat::WideToUtf8(g_EffectNames[n]) + "=" + listed[n] + "\r\n";
    }
    Effect("effe.effe", list);

    ASSERT_TRUE(LoadEffects());
    for (int n = 0; n < kEffectCount; ++n)
        EXPECT_EQ(g_Effects[n].fileName, plat::Utf8ToWide(listed[n])) << n;

    const SEffect& gui = g_Effects[47];
    EXPECT_EQ(gui.stageOperation, StageOpModulate);
    EXPECT_EQ(gui.stageSource[0], StageSourceBase1);
    EXPECT_EQ(gui.stageAddress[0], address::Clamp);
    EXPECT_EQ(gui.cullMode, static_cast<int32_t>(cull::None));
    EXPECT_EQ(gui.alpha, 1);
    EXPECT_EQ(gui.alphaMixingType, 0);
    EXPECT_FALSE(gui.specular);
    // "@null" as the only source gives a null stage 0.
    EXPECT_EQ(g_Effects[1].stageSource[0], StageSourceNull);
    // Three Texture lines give three stages; the third, "@base3", reads as the third base source.
    EXPECT_EQ(g_Effects[11].stageCount, 3);
    EXPECT_EQ(g_Effects[11].stageSource[2], StageSourceBase3);
    // The terrain file's "@lightmap" stage is expected to read as StageSourceBase2.
    EXPECT_EQ(g_Effects[25].stageSource[0], StageSourceBase2);
    // "@engine" with clamp gives the engine source.
    EXPECT_EQ(g_Effects[49].stageSource[0], StageSourceEngine);
    EXPECT_EQ(g_Effects[19].cullMode, static_cast<int32_t>(cull::CCW));
    EXPECT_EQ(g_Effects[19].alpha, 0);
}

} // namespace
