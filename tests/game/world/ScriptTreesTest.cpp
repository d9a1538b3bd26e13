// Trees placed by a script: the object joins the current scene from the data tree, a name that leaves
// the data tree or names no model makes nothing, and the script always gets the last person's handle.
#include "WorldFixture.h"

#include "engine/script/ScriptHost.h"
#include "game/story/ScriptFunctions.h"
#include "platform/Text.h"

namespace {

using namespace worldtest;

// The script VM is shut down before the host functions are registered, so they go into a fresh VM.
// It is shut down again before the base teardown.
class ScriptTreesTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        WriteBoxModel("demo/oak", {-1, 0, -1}, {1, 5, 1});
        LoadCatalogues();
        MakeScene();
        g_ScriptVM.Shutdown();
        ASSERT_TRUE(RegisterScriptHostFunctions());
    }
    void TearDown() override {
        g_ScriptVM.Shutdown();
        WorldTest::TearDown();
    }
    // An object may sit in more than one sector list, so repeats are skipped and each object
    // counts once.
    static std::vector<CGameObj*> SceneObjects() {
        std::vector<CGameObj*> out;
        for (CSectorObjects* l : g_CurrentTerrain->sortedLists)
            for (CGameObj* o : l->objects)
                if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
        return out;
    }
};

TEST_F(ScriptTreesTest, CreateGameTreePlacesTheModelFromTheDataTreeOnly) {
    const int32_t t = g_ScriptVM.CompileStringAndLoad(
        plat::AnsiToWide(BuildScriptImportsHeader()) +
            L"func F(m) { return CreateGameTree(m, 10.0, 0.0, -6.0, 0.0, 1.5, 0.0, 2.0); }",
        16, 4096);
    ASSERT_GE(t, 0) << plat::WideToUtf8(g_ScriptVM.GetStatusText());
    // CreateGameTree returns g_LastCreatedPerson whether or not it places anything, so 77 marks
    // that value coming back. It is reset to 0 at the end.
    g_LastCreatedPerson = 77;
    struct Case {
        const wchar_t* model;
        size_t objects;
    };
    // A path climbing out with "..", a model that was never written ("fir") and a leading slash
    // each leave the scene empty. Only the relative path under 1ObjectsOnScene adds the object.
    for (const Case& c :
         {Case{L"..\\..\\data\\1ObjectsOnScene\\demo\\oak", 0}, Case{L"1ObjectsOnScene\\demo\\fir", 0},
          Case{L"/1ObjectsOnScene/demo/oak", 0}, Case{L"1ObjectsOnScene\\demo\\oak", 1}}) {
        g_ScriptVM.PushStringParam(t, c.model);
        ASSERT_EQ(g_ScriptVM.CallFunction(t, L"F"), 1);
        EXPECT_EQ(g_ScriptVM.GetReturnInt(t), 77) << plat::WideToUtf8(c.model);
        EXPECT_EQ(SceneObjects().size(), c.objects) << plat::WideToUtf8(c.model);
    }
    const auto objects = SceneObjects();
    ASSERT_EQ(objects.size(), 1u);
    const CGameObj* tree = objects[0];
    EXPECT_EQ(tree->kind, kObjStatic);
    // The stored name drops the 1ObjectsOnScene prefix and keeps the rest of the path.
    EXPECT_EQ(tree->name, ObjName(L"demo\\oak"));
    EXPECT_EQ(tree->sceneName, g_CurrentSceneName);
    EXPECT_FLOAT_EQ(tree->transform.position.x, 10.0f);
    EXPECT_FLOAT_EQ(tree->transform.position.z, -6.0f);
    EXPECT_FLOAT_EQ(tree->size, 2.0f);
    g_LastCreatedPerson = 0;
}

} // namespace
