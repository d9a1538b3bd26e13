/*
 * Tests the mesh cache. BuildList scans the data folders into parallel lists of paths, reference
 * counts and loaded models. LoadAll loads what is referenced along with the shared primitives, and
 * DiscardUnused frees unreferenced models when texture memory runs short. The fixture writes one
 * serialized triangle mesh under ten names, so each path loads the same model and the tests see
 * only the listing, pinning, counting and loading decisions. Hooks such as g_pfnIsMeshLoaded and
 * g_pfnDiscardUnusedMeshes are checked as well.
 */
#include "GfxFixture.h"

#include "engine/core/Registry.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Primitives.h"
#include "platform/Text.h"

namespace {

using namespace gfxtest;

struct Progress {
    // Counters for the progress hooks. They are static so the lambdas assigned to those hooks need
    // no captures.
    static inline int steps = 0, limit = -1;
};

class ManagedMeshesTest : public GfxTest {
protected:
    std::vector<uint8_t> meshBytes;

    void SetUp() override {
        GfxTest::SetUp();
        g_BoneTable.Clear();
        g_ManagedAnims.Clear();
        g_ManagedMeshes.Clear();
        CMesh m;
        m.path = g_DataRoot + L"tmp.mesh";
        SMeshSource s;
        s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        s.indices = {0, 1, 2};
        // Build returns 0 for the three-vertex triangle.
        ASSERT_EQ(m.Build(std::move(s)), 0);
        plat::BinaryWriter w;
        m.Serialize(w);
        meshBytes = w.Buffer();
        // Ten meshes: five primitives and nested folders under 1ObjectsOnScene, an editor folder,
        // and models under 1Persons and 1Scenes.
        for (const char* name :
             {"1ObjectsOnScene/sphere.mesh", "1ObjectsOnScene/box.mesh", "1ObjectsOnScene/cylinder.mesh",
              "1ObjectsOnScene/plane.mesh", "1ObjectsOnScene/torus.mesh", "1ObjectsOnScene/stones/rock.mesh",
              "1ObjectsOnScene/stones/small/pebble.mesh", "1ObjectsOnScene/_editor/tool.mesh",
              "1Persons/hero/hero.mesh", "1Scenes/town/house.mesh"})
            Data(name, meshBytes);
        // A non-mesh file in a mesh folder.
        Data("1Scenes/town/readme.txt", {'x'});
    }
    void TearDown() override {
        g_ManagedMeshes.Clear();
        g_ManagedAnims.Clear();
        g_BoneTable.Clear();
        GfxTest::TearDown();
    }
    int32_t Index(const std::wstring& belowRoot) const {
        return g_ManagedMeshes.FindIndex(g_DataRoot + belowRoot);
    }
    int16_t Count(const std::wstring& belowRoot) const {
        // counts is indexed by list position, so only listed paths may be passed here; an unknown
        // path gives index -1.
        return g_ManagedMeshes.counts[static_cast<size_t>(Index(belowRoot))];
    }
};

TEST_F(ManagedMeshesTest, ListsFoldersDepthFirstAndPinsObjectModels) {
    // Arguments (0, false) mean no editor selection and no quick load. Models under
    // 1ObjectsOnScene are pinned, except those in _editor.
    g_ManagedMeshes.BuildList(0, false);
    const std::wstring r = g_DataRoot;
    EXPECT_EQ(g_ManagedMeshes.folders,
              // Folders in listing order, which ignores case: "_editor" after "stones" ('_' follows 'S').
              (std::vector<std::wstring>{r + L"1ObjectsOnScene\\", r + L"1ObjectsOnScene\\stones\\small\\",
                                         r + L"1ObjectsOnScene\\stones\\", r + L"1ObjectsOnScene\\_editor\\",
                                         r + L"1Persons\\hero\\", r + L"1Scenes\\town\\"}));
    EXPECT_EQ(g_ManagedMeshes.files.size(), 10u);
    // A pinned model starts at kPinnedMeshCount rather than 0, so it counts as referenced without
    // any AddRef.
    EXPECT_EQ(Count(L"1ObjectsOnScene\\box.mesh"), kPinnedMeshCount);
    EXPECT_EQ(Count(L"1ObjectsOnScene\\stones\\small\\pebble.mesh"), kPinnedMeshCount);
    // Models in the editor folder and under other roots start unreferenced.
    EXPECT_EQ(Count(L"1ObjectsOnScene\\_editor\\tool.mesh"), 0);
    EXPECT_EQ(Count(L"1Persons\\hero\\hero.mesh"), 0);
    const int32_t rock = Index(L"1ObjectsOnScene\\stones\\rock.mesh");
    EXPECT_EQ(g_ManagedMeshes.GetMeshPath(rock), r + L"1ObjectsOnScene\\stones\\rock.mesh");
    EXPECT_EQ(g_ManagedMeshes.GetMeshName(rock), L"rock.mesh");
    // -1 gives empty strings.
    EXPECT_EQ(g_ManagedMeshes.GetMeshPath(-1), L"");
    EXPECT_EQ(g_ManagedMeshes.GetMeshName(-1), L"");
    // Folder and name in another case find the same model; unknown paths find nothing.
    EXPECT_EQ(g_ManagedMeshes.FindIndex(r + L"1OBJECTSONSCENE\\Stones\\ROCK.mesh"), rock);
    EXPECT_EQ(g_ManagedMeshes.FindIndex(r + L"1ObjectsOnScene\\stones\\none.mesh"), -1);
    EXPECT_EQ(g_ManagedMeshes.GetMesh(r + L"nowhere\\rock.mesh"), nullptr);
}

TEST_F(ManagedMeshesTest, TheChosenEditorFolderIsPinnedOnlyWithTheSelection) {
    // The registry names the editor folder in another case, and it still matches.
    RegistrySetString(L"EditorLoadSada", L"_EDITOR");
    g_ManagedMeshes.BuildList(0, false);
    EXPECT_EQ(Count(L"1ObjectsOnScene\\_editor\\tool.mesh"), 0);
    // The folder is pinned only when the selection argument is 1.
    g_ManagedMeshes.BuildList(1, false);
    EXPECT_EQ(Count(L"1ObjectsOnScene\\_editor\\tool.mesh"), kPinnedMeshCount);
    RegistrySetString(L"EditorLoadSada", L"");
}

TEST_F(ManagedMeshesTest, QuickLoadPinsNothingAndLoadsOnlyPrimitives) {
    // Quick load: the second argument is true.
    g_ManagedMeshes.BuildList(0, true);
    for (int16_t c : g_ManagedMeshes.counts)
        EXPECT_EQ(c, 0);
    g_ManagedMeshes.LoadAll();
    for (CMesh* m : g_ManagedMeshes.models)
        EXPECT_EQ(m, nullptr);
    for (CMesh* p : {g_ManagedMeshes.sphere, g_ManagedMeshes.box, g_ManagedMeshes.plane,
                     g_ManagedMeshes.cylinder, g_ManagedMeshes.torus}) {
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->drawMesh, nullptr) << plat::WideToUtf8(p->path);
    }
    // The path ends in the listed cylinder file, compared without regard to case.
    EXPECT_TRUE(plat::EndsWithNoCase(g_ManagedMeshes.cylinder->path, L"1ObjectsOnScene\\cylinder.mesh"));
    // The primitive drawing finds the shared sphere and cylinder through its hook.
    ASSERT_NE(g_pfnSharedPrimitiveMesh, nullptr);
    EXPECT_EQ(g_pfnSharedPrimitiveMesh(kSharedSphere), g_ManagedMeshes.sphere->drawMesh.get());
    EXPECT_EQ(g_pfnSharedPrimitiveMesh(kSharedCylinder), g_ManagedMeshes.cylinder->drawMesh.get());
}

TEST_F(ManagedMeshesTest, CachedModelsDrawAtScreenPoints) {
    g_ManagedMeshes.BuildList(0, true);
    const int32_t house = Index(L"1Scenes\\town\\house.mesh");
    // The house is listed but not referenced, so it stays unloaded until AddRef and LoadAll.
    EXPECT_FALSE(g_pfnIsMeshLoaded(house));
    g_ManagedMeshes.AddRef(house);
    g_ManagedMeshes.LoadAll();
    EXPECT_TRUE(g_pfnIsMeshLoaded(house));
    EXPECT_FALSE(g_pfnIsMeshLoaded(-1));
    dev->ClearRecording();
    // Drawing the loaded house produces exactly one draw.
    DrawMeshAtScreenPoint(house, 512, 384, 0.5f, 1, 0, 0, 0, 0, false, false);
    EXPECT_EQ(dev->Draws().size(), 1u);
}

TEST_F(ManagedMeshesTest, CountsWrapAndNeverGoNegative) {
    g_ManagedMeshes.BuildList(0, true);
    const int32_t hero = Index(L"1Persons\\hero\\hero.mesh");
    // A release at zero leaves the count at zero.
    g_ManagedMeshes.Release(hero);
    EXPECT_EQ(g_ManagedMeshes.counts[size_t(hero)], 0);
    // The int16 count is at its maximum, so the next AddRef wraps to -32768 rather than stopping
    // there.
    g_ManagedMeshes.counts[size_t(hero)] = 32767;
    EXPECT_EQ(g_ManagedMeshes.AddRef(hero), hero);
    EXPECT_EQ(g_ManagedMeshes.counts[size_t(hero)], -32768);
    // AddRef returns -1 unchanged, and Release ignores -1.
    EXPECT_EQ(g_ManagedMeshes.AddRef(-1), -1);
    g_ManagedMeshes.Release(-1);
    g_ManagedMeshes.ResetCounts();
    EXPECT_EQ(g_ManagedMeshes.counts[size_t(hero)], 0);
}

TEST_F(ManagedMeshesTest, ReferencedModelsLoadAndStayUntilMemoryRunsShort) {
    g_ManagedMeshes.BuildList(0, true);
    const int32_t hero = Index(L"1Persons\\hero\\hero.mesh");
    const int32_t house = Index(L"1Scenes\\town\\house.mesh");
    g_ManagedMeshes.AddRef(hero);
    g_ManagedMeshes.AddRef(house);
    Progress::steps = 0;
    g_pfnStepLoadingProgress = [] { ++Progress::steps; };
    g_pfnSetLoadingLimit = [](int32_t l) { Progress::limit = l; };
    g_ManagedMeshes.LoadAll();
    g_pfnStepLoadingProgress = nullptr;
    g_pfnSetLoadingLimit = nullptr;
    // One step for each of the two referenced models, and a limit equal to that number.
    EXPECT_EQ(Progress::steps, 2);
    EXPECT_EQ(Progress::limit, 2);
    CMesh* heroModel = g_ManagedMeshes.models[size_t(hero)];
    ASSERT_NE(heroModel, nullptr);
    // The lookup ignores case in both the folders and the name.
    EXPECT_EQ(g_ManagedMeshes.GetMesh(g_DataRoot + L"1persons\\HERO\\hero.mesh"), heroModel);
    EXPECT_NE(heroModel->drawMesh, nullptr);

    // Released and referenced again before a discard: the same model, not reloaded.
    g_ManagedMeshes.Release(hero);
    // 64 MiB free is enough that nothing is discarded.
    dev->SetAvailableTextureMem(64u << 20);
    g_ManagedMeshes.DiscardUnused(kDiscardLimit);
    // The model is referenced again before any discard freed it, so LoadAll keeps the same object.
    g_ManagedMeshes.AddRef(hero);
    g_ManagedMeshes.LoadAll();
    EXPECT_EQ(g_ManagedMeshes.models[size_t(hero)], heroModel);

    // Through the texture cache's hook, with the device out of memory, unreferenced models are freed.
    g_ManagedMeshes.Release(hero);
    ASSERT_NE(g_pfnDiscardUnusedMeshes, nullptr);
    // Ten bytes free forces the discard. The house, still referenced, survives it.
    dev->SetAvailableTextureMem(10);
    g_pfnDiscardUnusedMeshes(kDiscardLimit);
    EXPECT_EQ(g_ManagedMeshes.models[size_t(hero)], nullptr);
    EXPECT_NE(g_ManagedMeshes.models[size_t(house)], nullptr);
}

TEST_F(ManagedMeshesTest, RefreshFollowsTheCount) {
    g_ManagedMeshes.BuildList(0, true);
    const int32_t house = Index(L"1Scenes\\town\\house.mesh");
    // Refresh loads a model only while its count is above zero and drops it when the count falls
    // back to zero.
    g_ManagedMeshes.Refresh(house);
    EXPECT_EQ(g_ManagedMeshes.models[size_t(house)], nullptr);
    g_ManagedMeshes.AddRef(house);
    g_ManagedMeshes.Refresh(house);
    ASSERT_NE(g_ManagedMeshes.models[size_t(house)], nullptr);
    g_ManagedMeshes.Release(house);
    g_ManagedMeshes.Refresh(house);
    EXPECT_EQ(g_ManagedMeshes.models[size_t(house)], nullptr);
    // -1 is ignored.
    g_ManagedMeshes.Refresh(-1);
}

TEST_F(ManagedMeshesTest, ConvertWritesEveryLoadableModelInTheArchiveForm) {
    Data("1Scenes/town/broken.mesh", {1, 2, 3});
    g_ManagedMeshes.BuildList(0, true);
    int calls = 0;
    // Static so the lambda can reach the counter without capturing it.
    static int* s_calls = nullptr;
    s_calls = &calls;
    g_ManagedMeshes.ConvertAll([](const std::wstring&) { ++*s_calls; });
    // 11 calls: the ten meshes plus broken.mesh. readme.txt is not counted.
    EXPECT_EQ(calls, 11);
    // The written file of the test mesh has the same size as the bytes written in SetUp.
    EXPECT_EQ(dir.Read("data/1Scenes/town/house.mesh").size(), meshBytes.size());
    EXPECT_EQ(dir.Read("data/1Scenes/town/broken.mesh"), std::string("\x01\x02\x03", 3)); // not overwritten
}

} // namespace
