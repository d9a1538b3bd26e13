// Effect loading on the OpenGL device with the real assembler: a shader candidate the device refuses
// (one instruction over its version's limit, or too many constants read by one instruction) fails with
// the loader's error and the effect takes its next candidate; a candidate within the limits is taken.
#include "engine/core/Html.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "platform/Text.h"
#include "platform/gl/GlTestSupport.h"
#include "platform/shader/ShaderAsm.h"
#include "support/TempDir.h"

#include <string>
#include <utility>

namespace {

using namespace gltest;

// A pixel-shader effect file around a shader text.
std::string LimitsPixelEffect(const std::string& shader) {
    return "TextureStages=MODULATE\r\nTexture0=@base\r\nUseVertexShader=0\r\nUsePixelShader=1\r\n"
           "Lighting=0\r\nSpecular=0\r\nAlpha=0\r\n[-VS-]\r\n[-PS-]\r\n" +
           shader + "[-END-]\r\n";
}

// ps.1.1 with `count` arithmetic instructions after one texture load.
std::string LimitsArithmetic(int count) {
    std::string s = "ps.1.1\r\ntex t0\r\nmov r0, t0\r\n";
    for (int i = 1; i < count; ++i)
        s += "add r0, r0, v0\r\n";
    return s;
}

class EffectLimitsGlTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        g_Html.enabled = false;
        dir.Mkdir("bin");
        cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path() + "/bin");
        g_pDevice = dev;
        dev->GetDeviceCaps(g_DeviceCaps);
        g_ManagedResources.Reset();
        g_ManagedTextures.Clear();
        savedAssembler = g_pfnAssembleShader;
        g_pfnAssembleShader = plat::shader::AssembleShader;
    }
    void TearDown() override {
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i].ReleaseShaders();
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
            g_EffectCandidates[i].clear();
        }
        g_ManagedTextures.Clear();
        g_ManagedResources.Reset();
        g_pfnAssembleShader = savedAssembler;
        g_pDevice = nullptr;
        g_Html = CHtml();
        cwd.reset();
        GlDeviceTest::TearDown();
    }
    void EffectFile(const std::string& name, const std::string& text) const {
        dir.Write("data/Effect_Shaders/" + name, text);
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    ShaderAssembler savedAssembler = nullptr;
};

TEST_F(EffectLimitsGlTest, ARefusedShaderFallsBackToTheNextCandidate) {
    // With pixel shaders the last listed file is tried first.
    EffectFile("effe.effe", "LoadVoda=fixed.eff,over.eff\r\nLoadGui=fixed.eff,ports.eff\r\n"
                            "LoadGlow=fixed.eff,fits.eff\r\n");
    EffectFile("fixed.eff",
               "TextureStages=TEXTURE\r\nTexture0=@base\r\nUseVertexShader=0\r\nUsePixelShader=0\r\n"
               "[-VS-]\r\n[-PS-]\r\n[-END-]\r\n");
    EffectFile("over.eff", LimitsPixelEffect(LimitsArithmetic(9)));
    EffectFile("ports.eff", LimitsPixelEffect("ps.1.1\r\nmad r0, c0, c1, c2\r\n"));
    EffectFile("fits.eff", LimitsPixelEffect(LimitsArithmetic(8)));
    ASSERT_TRUE(LoadEffects());

    struct Case {
        int32_t effect;
        const wchar_t* file;
        bool pixelShader;
    };
    const Case cases[] = {{34, L"fixed.eff", false}, {47, L"fixed.eff", false}, {53, L"fits.eff", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(g_Effects[c.effect].fileName, c.file) << c.effect;
        EXPECT_EQ(g_Effects[c.effect].usePixelShader, c.pixelShader) << c.effect;
        EXPECT_EQ(g_Effects[c.effect].pixelShader >= 0, c.pixelShader) << c.effect;
    }

    // The refusal is the loader's error for a shader the device would not create.
    const std::pair<const wchar_t*, std::string> refused[] = {
        {L"over.eff", LimitsPixelEffect(LimitsArithmetic(9))},
        {L"ports.eff", LimitsPixelEffect("ps.1.1\r\nmad r0, c0, c1, c2\r\n")}};
    for (const auto& [file, text] : refused) {
        SEffect e;
        std::wstring error;
        EXPECT_FALSE(e.Parse(34, file, plat::Utf8ToWide(text), error)) << plat::WideToUtf8(file);
        EXPECT_NE(error.find(L"Can't create pixel shader"), std::wstring::npos) << plat::WideToUtf8(error);
        e.ReleaseShaders();
    }
}

} // namespace
