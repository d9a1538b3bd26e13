// The effect script functions start one-shot effects in the effect list.
#include "game/story/EffectScriptFunctions.h"

#include "engine/core/Html.h"
#include "engine/effects/EffectList.h"
#include "engine/script/ScriptHost.h"
#include "game/story/ScriptFunctions.h"
#include "game/story/TriggerList.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a freshly registered script machine, an empty effect list and one trigger
// with id 102 placed at (-6, 1, -4), the place an effect sent to that trigger must take.
class EffectScriptFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        g_Html.enabled = false;
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
        g_EffectInstances.Clear();
        g_TriggerList.Clear();
        g_TriggerList.AddCircle(L"s", L"well", 102, 1, -6, 1, -4, 4, L"");
    }
    void TearDown() override {
        g_ScriptVM.Shutdown();
        g_EffectInstances.Clear();
        g_TriggerList.Clear();
        g_Html = CHtml();
    }
    // Wraps the body in a function F after the imports header, then compiles, loads and calls it;
    // a compile failure prints the machine's status text, and a call that does not return 1 fails
    // the test.
    void Run(const std::wstring& body) {
        const int32_t t = g_ScriptVM.CompileStringAndLoad(
            plat::AnsiToWide(BuildScriptImportsHeader()) + L"func F() { " + body + L" }", 16, 4096);
        ASSERT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
        ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
    }
};

TEST_F(EffectScriptFunctions, EffectsStartAtTheTriggerOrWithTheFade) {
    Run(L"RohozkaToTrigger(23, 999); RohozkaToTrigger(23, 102); RohozkaToPerson(28, 424242); "
        L"RunFadeToBlack();");
    ASSERT_EQ(g_EffectInstances.Count(), 2); // the unknown trigger and person start nothing
    EXPECT_EQ(g_EffectInstances.At(0).templateId, 23);
    // The effect started at trigger 102 carries the trigger's position in the matrix's fourth row
    // and an unscaled first axis.
    const SMatrix& at = g_EffectInstances.MatrixAt(0);
    EXPECT_EQ(at._41, -6.0f);
    EXPECT_EQ(at._42, 1.0f);
    EXPECT_EQ(at._43, -4.0f);
    EXPECT_EQ(at._11, 1.0f);
    // RunFadeToBlack starts template 63 with the identity matrix, so it is placed at no trigger or
    // person.
    EXPECT_EQ(g_EffectInstances.At(1).templateId, 63);
    EXPECT_TRUE(MatrixIsIdentity(g_EffectInstances.MatrixAt(1)));
}

} // namespace
