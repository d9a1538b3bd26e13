/*
 * Tests the material and shader tables. Records are added and looked up by integer id, and Set
 * calls send state to the device only when the current id changes. Materials are shared by colour,
 * and setting one also sends a lit colour to vertex-shader constant c51 through a cached copy that
 * ResetShaderConstants makes stale. Shaders go through the g_pfnAssembleShader hook, which some
 * tests set to FakeAssembler. Creation reports its outcome in a caller-supplied error string, and
 * file loading leaves an .ERROR file beside a shader that failed.
 */
#include "engine/gfx/ManagedResources.h"

#include "GfxFixture.h"
#include "platform/Fs.h"
#include "platform/Text.h"

namespace {

using namespace gfxtest;

// Diffuse and ambient take the colour, specular and emissive are black, power is 1, and all four
// use the same alpha.
Material Colours(float r, float g, float b, float alpha) {
    Material m;
    m.diffuse = {r, g, b, alpha};
    m.ambient = {r, g, b, alpha};
    m.specular = {0, 0, 0, alpha};
    m.emissive = {0, 0, 0, alpha};
    m.power = 1;
    return m;
}

// Accepts any text; "bad" fails as an assembler would, with a message.
HRESULT FakeAssembler(std::string_view text, bool, std::vector<uint8_t>& code, std::string& messages) {
    // Any text containing "bad" fails with the message the error strings should carry. Any other
    // text succeeds, and its bytes become the code.
    if (text.find("bad") != std::string_view::npos) {
        messages = "(1): error X1: unknown instruction";
        return D3DXERR_INVALIDDATA;
    }
    code.assign(text.begin(), text.end());
    return D3D_OK;
}

class ManagedResourcesTest : public GfxTest {};

TEST_F(ManagedResourcesTest, ColourRecordsAreSharedByValueIgnoringAlpha) {
    // Two records exist before any test adds one, at ids 0 and 1.
    EXPECT_EQ(g_ManagedResources.MaterialCount(), 2);
    EXPECT_EQ(AddColorMaterial(0, 0, 0, 0, 0.5f), 0);
    EXPECT_EQ(AddColorMaterial(1, 1, 1, 1, 0), 1);

    const int32_t a = g_ManagedResources.AddMaterial(Colours(0.5f, 0.25f, 1, 0.3f));
    // The same colour with another alpha gives the same record.
    const int32_t b = g_ManagedResources.AddMaterial(Colours(0.5f, 0.25f, 1, 0.9f));
    const int32_t c = g_ManagedResources.AddMaterial(Colours(0.5f, 0.25f, 0.75f, 0.3f));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, 3);
    EXPECT_FLOAT_EQ(g_ManagedResources.GetMaterial(a)->diffuse.a, 0.3f); // the first one's alpha wins
    Material power = Colours(0.5f, 0.25f, 1, 0.3f);
    power.power = 2;
    // A different power makes a new record.
    EXPECT_EQ(g_ManagedResources.AddMaterial(power), 4);
}

TEST_F(ManagedResourcesTest, SetMaterialSendsTheRecordAndTheLitColourOnlyWhenTheIdChanges) {
    const int32_t a = g_ManagedResources.AddMaterial(Colours(0.5f, 0.25f, 1, 0));
    g_LightColor = {0.5f, 1, 0.25f, 1};
    g_ManagedResources.SetMaterial(a);
    EXPECT_EQ(dev->State().material, *g_ManagedResources.GetMaterial(a));
    // c51 is the diffuse times g_LightColor with alpha 1: 0.5 × 0.5, 0.25 × 1 and 1 × 0.25 each
    // give 0.25.
    EXPECT_EQ(dev->State().vsConstants[51], (std::array<float, 4>{0.25f, 0.25f, 0.25f, 1.0f}));

    const uint64_t calls = dev->RawCallCount();
    g_LightColor = {1, 1, 1, 1};
    g_ManagedResources.SetMaterial(a); // current: nothing, even though the light changed
    // -1 and an id past the end of the table send nothing.
    g_ManagedResources.SetMaterial(-1);
    g_ManagedResources.SetMaterial(99);
    EXPECT_EQ(dev->RawCallCount(), calls);

    g_ManagedResources.SetMaterial(1);
    EXPECT_EQ(dev->State().vsConstants[51], (std::array<float, 4>{1, 1, 1, 1}));
    // Another record with the same lit colour changes the material but sends no c51.
    const int32_t white2 = g_ManagedResources.AddMaterial(Colours(1, 1, 1, 0));
    ASSERT_NE(white2, 1);
    dev->ClearRecording();
    g_ManagedResources.SetMaterial(white2);
    EXPECT_EQ(dev->CountCalls(Call::SetMaterial), 1u);
    EXPECT_EQ(dev->CountCalls(Call::SetVertexShaderConstantF), 0u);
}

TEST_F(ManagedResourcesTest, TheLitColourIsSentAgainAfterTheConstantsWereZeroed) {
    g_LightColor = {1, 1, 1, 1};
    g_ManagedResources.SetMaterial(1);
    // Zeroes the device constants, so the cached c51 no longer matches them.
    ResetShaderConstants();
    EXPECT_EQ(dev->State().vsConstants[51][0], 0.0f);
    dev->ClearRecording();
    g_ManagedResources.SetMaterial(1);
    // The id is still current, so only c51 is sent again.
    EXPECT_EQ(dev->CountCalls(Call::SetMaterial), 0u);
    EXPECT_EQ(dev->State().vsConstants[51], (std::array<float, 4>{1, 1, 1, 1}));
    dev->ClearRecording();
    g_ManagedResources.SetMaterial(1);
    EXPECT_EQ(dev->RawCallCount(), 0u);

    // The frame's own writes of c51 share the copy.
    ResetShaderConstants();
    dev->ClearRecording();
    g_ManagedResources.SetLightConstant({1, 1, 1, 1});
    // The second identical write matches the copy and makes no call.
    g_ManagedResources.SetLightConstant({1, 1, 1, 1});
    EXPECT_EQ(dev->CountCalls(Call::SetVertexShaderConstantF), 1u);
}

TEST_F(ManagedResourcesTest, WithoutAnAssemblerShadersFailCleanly) {
    std::wstring error;
    // With no assembler installed, the call returns -1 with a message and makes no device call.
    EXPECT_EQ(g_ManagedResources.CreateVertexShader(L"LoadVoda", error, "vs.1.1", 6), -1);
    EXPECT_TRUE(plat::StartsWithNoCase(error, L"Can't assemble vertex shader LoadVoda\r\n"))
        << plat::WideToUtf8(error);
    error = L"before ";
    // The pixel shader message is appended to the text already in the string.
    EXPECT_EQ(g_ManagedResources.CreatePixelShader(L"LoadVoda", error, "ps.1.1", 6), -1);
    EXPECT_TRUE(plat::StartsWithNoCase(error, L"before Can't assemble pixel shader: LoadVoda"))
        << plat::WideToUtf8(error);
    EXPECT_EQ(g_ManagedResources.VertexShaderCount(), 0);
    EXPECT_EQ(dev->CountCalls(Call::CreateVertexShader), 0u);
}

TEST_F(ManagedResourcesTest, ShaderCreationResultsAndMessages) {
    g_pfnAssembleShader = FakeAssembler;
    std::wstring error;
    // Ids start at 0, and the message reports the id.
    EXPECT_EQ(g_ManagedResources.CreateVertexShader(L"LoadA", error, "vs.1.1", 6), 0);
    EXPECT_EQ(error, L"LoadA: Vertex shader created (0)");
    EXPECT_EQ(g_ManagedResources.CreateVertexShader(L"LoadB", error, "bad", 3), -1);
    EXPECT_EQ(error, L"Can't assemble vertex shader LoadB\r\n(1): error X1: unknown instruction");
    dev->FailNext(Fail::CreateVertexShader);
    // A device failure after assembly gives its own message and returns -1.
    EXPECT_EQ(g_ManagedResources.CreateVertexShader(L"LoadC", error, "vs.1.1", 6), -1);
    EXPECT_EQ(error, L"Can't create vertex shader LoadC");
    error.clear();
    // Pixel shader ids are counted apart from vertex shader ids.
    EXPECT_EQ(g_ManagedResources.CreatePixelShader(L"LoadA", error, "ps.1.4", 6), 0);
    EXPECT_EQ(error, L"LoadA: Pixel Shader Created (0)");
}

TEST_F(ManagedResourcesTest, BindingTheCurrentShaderMakesNoDeviceCall) {
    g_pfnAssembleShader = FakeAssembler;
    std::wstring error;
    const int32_t vs0 = g_ManagedResources.CreateVertexShader(L"A", error, "vs.1.1 a", 8);
    const int32_t vs1 = g_ManagedResources.CreateVertexShader(L"B", error, "vs.1.1 b", 8);
    const int32_t ps0 = g_ManagedResources.CreatePixelShader(L"A", error, "ps.1.1", 6);

    EXPECT_TRUE(g_ManagedResources.SetVertexShader(vs0));
    g_ManagedResources.SetPixelShader(ps0);
    uint64_t calls = dev->RawCallCount();
    // Binding the same ids again makes no device call.
    EXPECT_TRUE(g_ManagedResources.SetVertexShader(vs0));
    g_ManagedResources.SetPixelShader(ps0);
    EXPECT_EQ(dev->RawCallCount(), calls);

    // A vertex format forgets the shader, so the same id binds again.
    g_ManagedResources.SetFvf(fvf::XYZ | fvf::Diffuse);
    EXPECT_EQ(dev->State().vertexShader, nullptr);
    EXPECT_EQ(g_ManagedResources.CurrentVertexShader(), -1);
    calls = dev->RawCallCount();
    g_ManagedResources.SetVertexShader(vs0);
    EXPECT_GT(dev->RawCallCount(), calls);
    EXPECT_EQ(dev->State().vertexShader, g_ManagedResources.GetVertexShader(vs0));

    // A released shader: position-only format, no pixel shader, false; its id is not reused.
    g_ManagedResources.ReleaseVertexShader(vs1);
    EXPECT_FALSE(g_ManagedResources.SetVertexShader(vs1));
    EXPECT_EQ(dev->State().fvf, fvf::XYZ);
    EXPECT_EQ(dev->State().vertexShader, nullptr);
    EXPECT_EQ(dev->State().pixelShader, nullptr);
    EXPECT_EQ(g_ManagedResources.CurrentPixelShader(), -1);
    // Ids 0 and 1 are both taken, the released one included, so the next id is 2.
    EXPECT_EQ(g_ManagedResources.CreateVertexShader(L"C", error, "vs.1.1 c", 8), 2);

    g_ManagedResources.SetPixelShader(ps0);
    g_ManagedResources.ReleasePixelShader(ps0);
    // A released pixel shader binds as none.
    g_ManagedResources.SetPixelShader(ps0);
    EXPECT_EQ(dev->State().pixelShader, nullptr);
    calls = dev->RawCallCount();
    // With nothing current, binding -1 makes no call, even when repeated.
    g_ManagedResources.SetPixelShader(-1);
    g_ManagedResources.SetVertexShader(-1);
    g_ManagedResources.SetVertexShader(-1);
    EXPECT_EQ(dev->RawCallCount(), calls);
}

TEST_F(ManagedResourcesTest, ShaderFileFailureLeavesAnErrorFileThatSuccessRemoves) {
    g_pfnAssembleShader = FakeAssembler;
    // The text "bad" makes the fake assembler fail.
    dir.Write("data/shader.vsh", std::string("bad"));
    EXPECT_EQ(g_ManagedResources.LoadVertexShaderFile(L"..\\data\\shader.vsh"), -1);
    // The error file takes the shader's name with the extension ERROR and sits beside it.
    ASSERT_TRUE(dir.Exists("data/shader.ERROR"));
    const std::string bytes = dir.Read("data/shader.ERROR");
    const std::wstring text =
        plat::Utf16LeToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(plat::StartsWithNoCase(text, L"Can't assemble vertex shader ..\\data\\shader.vsh"))
        << plat::WideToUtf8(text);

    dir.Write("data/shader.vsh", std::string("vs.1.1"));
    // Loading now succeeds, and the old error file is removed.
    EXPECT_EQ(g_ManagedResources.LoadVertexShaderFile(L"..\\data\\shader.vsh"), 0);
    EXPECT_FALSE(dir.Exists("data/shader.ERROR"));

    EXPECT_EQ(g_ManagedResources.LoadVertexShaderFile(L"..\\data\\missing.vsh"), -1);
    // Reports pixel shader version 0.0 and refreshes g_DeviceCaps. With that version, the load
    // fails and no pixel shader is created.
    dev->SetPixelShaderVersion(0, 0);
    dev->GetDeviceCaps(g_DeviceCaps);
    EXPECT_EQ(g_ManagedResources.LoadPixelShaderFile(L"..\\data\\shader.vsh"), -1);
    EXPECT_EQ(g_ManagedResources.PixelShaderCount(), 0);
}

} // namespace
