// The demo data set as vael-demo writes it, read back through the engine's own loaders.
#include "engine/core/GMegaFile.h"
#include "engine/core/Script.h"
#include "engine/core/TextTable.h"
#include "engine/gfx/Effects.h"
#include "engine/gfx/GfxFixture.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/script/ScriptHost.h"
#include "game/battle/UI_AttackMenu.h"
#include "game/persons/GameTables.h"
#include "game/story/ScriptFunctions.h"
#include "game/ui/UI_FormationMenu.h"
#include "game/world/GameObj.h"
#include "game/world/PersonLookup.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "game/world/SceneSettings.h"
#include "game/world/WalkGrid.h"
#include "gamesupport/GameReset.h"
#include "platform/Fs.h"
#include "platform/Text.h"
#include "platform/image/Image.h"
#include "platform/shader/ShaderAsm.h"
#include "support/DemoRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace plat::gfx;
using testsupport::RunProgram;
using testsupport::TempDir;
namespace stdfs = std::filesystem;

std::string Demo() {
    return testsupport::ToolsDir() + "/vael-demo";
}

std::string ReadAll(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Two runs shared by every test: "loose/data" holds everything (with "loose/data.file" empty beside it),
// "split/stage" the archivable files and "split/data" the loose-only ones.
class VaelDemo : public gfxtest::GfxTest {
protected:
    static std::unique_ptr<TempDir> out;
    static int looseStatus, splitStatus;
    static std::string looseReport;

    static void SetUpTestSuite() {
        out = std::make_unique<TempDir>();
        out->Mkdir("loose/bin");
        out->Mkdir("split/bin");
        looseStatus = testsupport::RunVaelDemo({"--loose", out->Path() + "/loose"}, &looseReport);
        splitStatus = testsupport::RunVaelDemo(
            {"--loose-to", out->Path() + "/split/data", out->Path() + "/split/stage"});
    }
    static void TearDownTestSuite() { out.reset(); }

    void SetUp() override {
        GfxTest::SetUp();
        ASSERT_EQ(looseStatus, 0);
        ASSERT_EQ(splitStatus, 0);
        // Play from the loose tree: "..\data\" is the data root.
        cwd.reset();
        cwd = std::make_unique<testsupport::ScopedCwd>(out->Path() + "/loose/bin");
        g_DataArchive.Clear();
        g_PatchArchive.Clear();
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
            g_EffectCandidates[i].clear();
        }
    }
    void TearDown() override {
        g_DataArchive.Clear();
        for (int i = 0; i < kEffectCount; ++i) {
            g_Effects[i] = SEffect();
            g_Effects[i].index = i;
            g_EffectCandidates[i].clear();
        }
        GfxTest::TearDown();
    }
};

std::unique_ptr<TempDir> VaelDemo::out;
int VaelDemo::looseStatus = -1;
int VaelDemo::splitStatus = -1;
std::string VaelDemo::looseReport;

TEST_F(VaelDemo, TextTableHasTheColoursFontsAndTexts) {
    g_GameTexts[0].fill(L"");
    ASSERT_TRUE(LoadTextTable(g_DataRoot + L"all_texts.texts", false));
    const std::array<uint32_t, kTextColorCount> colours = {0xFFBCA93D, 0xFFDDDD88, 0xFFFFFF22,
                                                           0xFFFF2222, 0xFFFF2222, 0xFF22FF22,
                                                           0xFF8888FF, 0xFFFFFFFF, 0xFFAAAAAA};
    EXPECT_EQ(g_TextColors, colours);
    EXPECT_EQ(g_FontFile, L"Liberation Serif");
    EXPECT_EQ(g_FontFace, L"DejaVu Sans");
    EXPECT_EQ(GameText(490), L"New game");
    EXPECT_EQ(GameText(603), L"Fight!");
    EXPECT_EQ(GameText(607), L"Loading: "); // a path follows: the blank is kept
    EXPECT_NE(GameText(536).find(L'\n'), std::wstring::npos);
    EXPECT_EQ(GameText(5), L"[5]");
    // The start-up texts all have their own words, and none is a format yet.
    for (int n : {4,   9,   10,  11,  12,  13,  14,  15,  16,  60,  490, 492, 493, 494, 495,
                  536, 565, 566, 593, 594, 595, 596, 597, 598, 599, 600, 602, 603, 604, 607}) {
        EXPECT_FALSE(GameText(n).empty() || GameText(n).starts_with(L"[")) << n;
        EXPECT_EQ(GameText(n).find(L'%'), std::wstring::npos) << n;
    }
}

TEST_F(VaelDemo, FontSizesAreAllThere) {
    CScript gop;
    ASSERT_TRUE(Succeeded(gop.LoadFromFile(g_DataRoot + L"gui\\game.gop")));
    for (const auto& [key, size] : {std::pair{L"Font Normal", 18},
                                    {L"Font Damage", 30},
                                    {L"Font Header", 28},
                                    {L"Font ExtraSmall", 12},
                                    {L"Font Credits", 24}}) {
        ASSERT_TRUE(Succeeded(gop.FindKey(key))) << plat::WideToUtf8(key);
        EXPECT_EQ(gop.GetInt(0), size);
        EXPECT_EQ(gop.GetInt(1), 0);
    }
}

TEST_F(VaelDemo, EveryEffectLoadsFromItsFixedFunctionFile) {
    dev->SetPixelShaderVersion(0, 0);
    dev->GetDeviceCaps(g_DeviceCaps);
    ASSERT_TRUE(LoadEffects());
    for (int n = 0; n < kEffectCount; ++n) {
        // Without pixel shaders the list is kept reversed and tried from its end: the first file
        // listed, the fixed-function one, wins.
        ASSERT_GE(g_EffectCandidates[n].size(), 1u) << n;
        ASSERT_LE(g_EffectCandidates[n].size(), 3u) << n;
        EXPECT_EQ(g_Effects[n].fileName, g_EffectCandidates[n].back()) << n;
        EXPECT_EQ(g_EffectCandidates[n].back().find(L"_ps"), std::wstring::npos) << n;
        EXPECT_TRUE(TryLoadEffect(n)) << n;
        EXPECT_FALSE(g_Effects[n].useVertexShader) << n;
        EXPECT_FALSE(g_Effects[n].usePixelShader) << n;
        EXPECT_FALSE(g_Effects[n].lighting) << n;
        // Blended effects keep the usual source-alpha blend: no mixing type is given for them.
        EXPECT_EQ(g_Effects[n].alphaMixingType, g_Effects[n].alpha == 1 ? -1 : 0) << n;
    }
    // The interface takes its picture from the material's base texture, clamped.
    EXPECT_EQ(g_Effects[47].fileName, L"gui.eff");
    EXPECT_EQ(g_Effects[47].stageSource[0], StageSourceBase1);
    EXPECT_EQ(g_Effects[47].stageAddress[0], address::Clamp);
    EXPECT_EQ(g_Effects[47].alpha, 1);
    EXPECT_EQ(g_Effects[47].cullMode, cull::None);
    // Terrain layers draw their colour map; three-layer buildings use three stages.
    EXPECT_EQ(g_Effects[25].stageSource[0], StageSourceBase2);
    EXPECT_EQ(g_Effects[4].stageCount, 3);
    EXPECT_EQ(g_Effects[4].stageSource[2], 3);
    EXPECT_EQ(g_Effects[43].stageOperation, StageOpTexture);
    EXPECT_EQ(g_Effects[49].stageSource[0], StageSourceEngine);
}

TEST_F(VaelDemo, ShaderFormsLoadFirstWithPixelShadersAndFixedFilesStayTheFallback) {
    const ShaderAssembler saved = g_pfnAssembleShader;
    g_pfnAssembleShader = plat::shader::AssembleShader;
    dev->SetPixelShaderVersion(1, 4);
    dev->GetDeviceCaps(g_DeviceCaps);
    ASSERT_TRUE(LoadEffects());
    int shaderForms = 0;
    for (int n = 0; n < kEffectCount; ++n) {
        const auto& list = g_EffectCandidates[n];
        if (list.size() < 2) continue;
        ++shaderForms;
        // The shader form is listed second and, with pixel shaders, tried first.
        EXPECT_NE(list.back().find(L"_ps.eff"), std::wstring::npos) << n;
        EXPECT_EQ(g_Effects[n].fileName, list.back()) << n;
        EXPECT_TRUE(g_Effects[n].usePixelShader) << n;
        EXPECT_GE(g_Effects[n].pixelShader, 0) << n;
    }
    EXPECT_GE(shaderForms, 40); // the interface, objects, blends, the sky and both glow passes
    EXPECT_TRUE(g_Effects[50].usePixelShader);
    // Vertex-shader forms: the water effects project the reflection and refraction targets through
    // c4..c7 (their transform comes from a fragment file); the glow passes draw clip-space quads; the
    // shadow effects transform through c0..c3 with the same fragment.
    for (int n : {34, 35, 36, 37, 38, 41, 42, 49, 50, 51, 52}) {
        EXPECT_TRUE(g_Effects[n].useVertexShader) << n;
        EXPECT_GE(g_Effects[n].vertexShader, 0) << n;
    }
    EXPECT_EQ(g_Effects[34].fileName, L"water_ps.eff");
    EXPECT_EQ(g_Effects[34].stageSource[0], StageSourceReflect);
    EXPECT_EQ(g_Effects[34].stageSource[1], StageSourceRefract);
    EXPECT_EQ(g_Effects[49].stageSource[1], StageSourceEngine2);
    // A device that refuses the shader leaves the fixed-function file in place.
    dev->FailNext(Fail::CreatePixelShader, 1);
    EXPECT_TRUE(TryLoadEffect(47));
    EXPECT_EQ(g_Effects[47].fileName, L"gui.eff");
    EXPECT_FALSE(g_Effects[47].usePixelShader);
    g_pfnAssembleShader = saved;
}

TEST_F(VaelDemo, PicturesLoadThroughTheTextureCache) {
    struct Case {
        std::wstring name;
        uint32_t width, height;
    };
    for (const Case& c :
         {Case{L"Obrazovky\\_loading.jpg", 1024, 768}, Case{L"Obrazovky\\Publisher.jpg", 1024, 768},
          Case{L"Obrazovky\\Malvek.jpg", 1024, 768}, Case{L"Obrazovky\\Loading Bar.jpg", 1024, 64}}) {
        std::wstring resolved = TexturesFolder() + c.name;
        ResolveTexturePath(resolved);
        EXPECT_TRUE(plat::EndsWithNoCase(resolved, L".jpg")) << plat::WideToUtf8(resolved);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(LoadDataFile(resolved, bytes)) << plat::WideToUtf8(resolved);
        EXPECT_EQ(plat::image::DetectFileType(bytes), plat::image::FileType::Jpeg);
        plat::image::Level picture;
        ASSERT_TRUE(plat::image::ReadPngOrJpeg(bytes, picture));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        // The cache takes it (padded to powers of two where a side is not one).
        const int32_t slot = g_ManagedTextures.Load(TexturesFolder() + c.name, TextureLoadPlain);
        EXPECT_NE(g_ManagedTextures.GetTexture(slot), nullptr) << plat::WideToUtf8(c.name);
    }
    // The loading bar lives in rows 0-45; below them the picture is black.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(LoadDataFile(TexturesFolder() + L"Obrazovky\\Loading Bar.jpg", bytes));
    plat::image::Level bar;
    ASSERT_TRUE(plat::image::ReadPngOrJpeg(bytes, bar));
    EXPECT_GT(bar.Argb(512, 20) & 0xFFFFFF, 0x404040u);
    EXPECT_LT(bar.Argb(512, 60) & 0xFF, 0x10u);
}

TEST_F(VaelDemo, FixedDdsTexturesLoadPinnedAndTheCubeAsACube) {
    for (const wchar_t* name :
         {L"aniso2.dds", L"aniso4.dds", L"aniso5.dds", L"aniso6.dds", L"aniso7.dds", L"aniso8.dds",
          L"aniso9.dds", L"prechod1.dds", L"prechod2.dds", L"prechod3.dds", L"prechod4.dds", L"cyklus1.dds",
          L"cyklus2.dds", L"cyklus3.dds"}) {
        // Start-up pins these by name; the cache finds them in the shared texture folder.
        const int32_t slot = g_ManagedTextures.FindOrAdd(name);
        ASSERT_GE(slot, 0);
        g_ManagedTextures.AddRef(slot, kPinnedTextureCount);
        g_ManagedTextures.LoadPending();
        auto texture = std::dynamic_pointer_cast<Texture>(g_ManagedTextures.GetTexture(slot));
        ASSERT_NE(texture, nullptr) << plat::WideToUtf8(name);
        SurfaceDesc desc;
        ASSERT_TRUE(Succeeded(texture->GetLevelDesc(0, desc)));
        EXPECT_EQ(desc.format, Format::A8R8G8B8);
        EXPECT_GT(texture->GetLevelCount(), 1u);
    }
    const int32_t cube = g_ManagedTextures.Load(L"Enviromental.dds", TextureLoadCubeMap);
    EXPECT_NE(std::dynamic_pointer_cast<CubeTexture>(g_ManagedTextures.GetTexture(cube)), nullptr);
    const int32_t armour =
        g_ManagedTextures.Load(g_DataRoot + L"1Persons\\Ridado3\\Ridado brnenie telo.dds", TextureLoadPlain);
    EXPECT_NE(g_ManagedTextures.GetTexture(armour), nullptr);
}

// The battle's command prototypes are added to the item table without losing its other types, and the
// command menu and the formation window load their layouts and pictures.
TEST_F(VaelDemo, BattleCommandsAndBattleWindowsLoad) {
    ResetItemTypes();
    ASSERT_TRUE(LoadItemTypes(g_DataRoot + L"all_items.items"));
    EXPECT_EQ(ItemDef(486).altName, L"_Defend");
    EXPECT_EQ(ItemDef(486).name, L"Defend");
    EXPECT_EQ(ItemDef(483).actionCost, 2);
    EXPECT_EQ(ItemDef(500).altName, L"_Strike");
    // The attacks are weapon moves aimed at the other side; defence is aimed at the own side.
    EXPECT_EQ(ItemDef(500).category, 34);
    EXPECT_EQ(ItemDef(500).targetFlags, 1);
    EXPECT_EQ(ItemDef(486).targetFlags, 2);
    EXPECT_EQ(ItemDef(7).name, L"Healing potion");
    ResetItemTypes();

    ResetWindowSystem();
    ASSERT_EQ(g_AttackMenu.Load(300, 10), 0);
    EXPECT_NE(UITexture(g_AttackMenu.material), nullptr);
    EXPECT_NE(UITexture(g_AttackMenu.icons.material), nullptr);
    EXPECT_FLOAT_EQ(g_AttackMenu.releasedLook.rects[0].width, 226);
    ASSERT_EQ(g_FormationMenu.Load(329, 206), 0);
    EXPECT_NE(UITexture(g_FormationMenu.material), nullptr);
    EXPECT_FLOAT_EQ(g_FormationMenu.pictures[12].rects[0].top, 448);
    g_FormationMenu.Unregister();
    ResetWindowSystem();
}

TEST_F(VaelDemo, ScriptHeaderDeclaresTheRegisteredFunctionsAndCompiles) {
    ClearScriptImportsHeaderCache();
    const std::wstring header = GetScriptImportsHeader();
    ClearScriptImportsHeaderCache();
    EXPECT_EQ(header, plat::AnsiToWide(BuildScriptImportsHeader()));
    // Scripts are compiled as header + body; the header alone must not stand in their way.
    CScriptHost host;
    host.Init();
    EXPECT_GE(
        host.CompileStringAndLoad(
            header + L"func StartDialog(p1, p2) { SetFlagInteger(\"demo\", \"visits\", 1); }", 16, 4096),
        0)
        << plat::WideToUtf8(host.GetStatusText());
    host.Shutdown();
}

TEST_F(VaelDemo, LooseRunWritesAnEmptyArchiveAndTheFont) {
    GMegaFile archive;
    ASSERT_TRUE(Succeeded(archive.Open(plat::fs::FromNative(out->Path() + "/loose/data.file"))));
    EXPECT_EQ(archive.Count(), 0);
    const std::string font = ReadAll(out->Path() + "/loose/data/Liberation Serif.ttf");
    ASSERT_GT(font.size(), 10000u);
    EXPECT_EQ(font.substr(0, 4), std::string("\0\1\0\0", 4)); // TrueType outlines
    // Everything stays inside the folder given, and the run says what it wrote there.
    size_t files = 0;
    for (const auto& e : stdfs::recursive_directory_iterator(out->Path() + "/loose"))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_FALSE(stdfs::exists(out->Path() + "/data.file"));
    EXPECT_EQ(looseReport.rfind("vael-demo: wrote " + std::to_string(files) + " files (", 0), 0u)
        << looseReport;
    EXPECT_NE(looseReport.find(out->Path() + "/loose"), std::string::npos) << looseReport;
}

TEST_F(VaelDemo, SplitRunPacksArchivableFilesAndKeepsTheFontLoose) {
    const std::string stage = out->Path() + "/split/stage", data = out->Path() + "/split/data";
    EXPECT_TRUE(stdfs::exists(data + "/Liberation Serif.ttf"));
    EXPECT_FALSE(stdfs::exists(stage + "/Liberation Serif.ttf"));
    // Beside the font only what the game opens by path on disk is loose (sounds, music and the film);
    // everything else waits for the archive.
    for (const auto& e : stdfs::recursive_directory_iterator(data)) {
        if (!e.is_regular_file()) continue;
        const std::string relative = stdfs::relative(e.path(), data).generic_string();
        EXPECT_TRUE(relative == "Liberation Serif.ttf" || relative.rfind("Sounds/", 0) == 0 ||
                    relative == "Movies/Intro.mpg")
            << relative;
    }

    ASSERT_EQ(
        RunProgram({testsupport::ToolsDir() + "/vael-pack", "pack", stage, out->Path() + "/split/data.file"}),
        0);
    cwd.reset();
    cwd = std::make_unique<testsupport::ScopedCwd>(out->Path() + "/split/bin");
    ASSERT_TRUE(Succeeded(g_DataArchive.Open(L"..\\data.file")));
    // Read from the archive alone: the loose folder holds only the font.
    g_GameTexts[0].fill(L"");
    ASSERT_TRUE(LoadTextTable(g_DataRoot + L"all_texts.texts", false));
    EXPECT_EQ(GameText(495), L"Exit");
    dev->SetPixelShaderVersion(0, 0);
    dev->GetDeviceCaps(g_DeviceCaps);
    ASSERT_TRUE(LoadEffects());
    for (int n = 0; n < kEffectCount; ++n)
        EXPECT_FALSE(g_Effects[n].fileName.empty()) << n;
    EXPECT_TRUE(DataFileExists(g_DataRoot + L"textures\\256x256\\enviromental.dds"));
    EXPECT_TRUE(DataFileExists(g_DataRoot + L"gui\\game.gop"));
}

TEST_F(VaelDemo, BadArgumentsAndBrokenSourcesFail) {
    TempDir bad;
    EXPECT_NE(RunProgram({Demo()}), 0);
    EXPECT_NE(RunProgram({Demo(), "--loose", "--loose-to", bad.Path() + "/a", bad.Path() + "/b"}), 0);
    EXPECT_NE(RunProgram({Demo(), "--frobnicate", bad.Path() + "/b"}), 0);
    // A copy of the sources with one broken text line each time.
    std::string source;
    {
        // The test runner names the source folder; without it the sources are looked for above the
        // program, as the program itself does.
        const char* given = std::getenv("VAEL_SOURCE_DIR");
        stdfs::path dir = given ? stdfs::path(given) : stdfs::canonical(Demo()).parent_path();
        while (!dir.empty() && !stdfs::exists(dir / "demo" / "texts" / "texts.txt") && dir != dir.root_path())
            dir = dir.parent_path();
        ASSERT_TRUE(stdfs::exists(dir / "demo" / "texts" / "texts.txt"));
        source = dir.string();
    }
    const std::string good = ReadAll(stdfs::path(source) / "demo" / "texts" / "texts.txt");
    stdfs::create_directories(bad.Path() + "/src");
    stdfs::copy(stdfs::path(source) / "demo", bad.Path() + "/src/demo", stdfs::copy_options::recursive);
    for (const char* extra : {"650\tout of range\n", "12\tlisted twice\n", "x\tno number\n", "13 no tab\n",
                              "649\tbad \\q escape\n", "colours\t0xFF000000\n"}) {
        bad.Write("src/demo/texts/texts.txt", good + extra);
        EXPECT_NE(RunProgram({Demo(), "--source", bad.Path() + "/src", bad.Path() + "/out"}), 0) << extra;
    }
    bad.Write("src/demo/texts/texts.txt", good + "649\tfine\n");
    EXPECT_EQ(RunProgram({Demo(), "--source", bad.Path() + "/src", bad.Path() + "/out"}), 0);
}

} // namespace

namespace {

// The world files of the demo scenes, read by the world's own loaders.
class VaelDemoWorld : public VaelDemo {
protected:
    void TearDown() override {
        for (SSceneSlot& slot : g_SceneSlots) {
            // The slot owns its emitters; the sector lists only point at them.
            if (slot.terrain)
                for (auto& list : slot.terrain->sectorLists) {
                    std::erase_if(list->objects,
                                  [](const CGameObj* o) { return o && o->kind == kObjEmitter; });
                    for (CGameObj*& o : list->objects)
                        DestroyGameObj(o);
                }
            for (CGameObj*& o : slot.emitters)
                DestroyGameObj(o);
            slot.emitters.clear();
            slot.ReleaseSky();
            slot.terrain = std::make_unique<CTerrain>();
            slot.name.clear();
        }
        SetCurrentScene(L"");
        testsupport::ResetSceneView(); // the scene's settings placed the camera
        g_ObjModelLibrary.Unload();
        g_ManagedMeshes.Clear();
        VaelDemo::TearDown();
    }
};

TEST_F(VaelDemoWorld, SceneObjectsModelsAndSkyLoad) {
    g_ObjModelLibrary.LoadAll();
    g_ManagedMeshes.BuildList(0, false);
    g_ManagedMeshes.LoadAll();
    // house, tree, well, sky, the pond, the persons' figure and the seven item models
    EXPECT_EQ(g_ObjModelLibrary.Count(), 13);
    g_SceneSlots[0].name = L"ludia05 town";
    g_SceneSlots[1].name = L"battle01 forest";

    struct Scene {
        const wchar_t* name;
        size_t objects;
        float clearRadius; // no object stands nearer to the origin
        size_t lyingItems;
    };
    // The town's lying items: the herbs (one stack) and the recipe scroll.
    for (const Scene& scene : {Scene{L"ludia05 town", 5, 8.0f, 2}, Scene{L"battle01 forest", 4, 15.0f, 0}}) {
        SCOPED_TRACE(plat::WideToUtf8(scene.name));
        SetCurrentScene(scene.name);
        ASSERT_EQ(g_CurrentTerrain->Load(L"00.Terrain.bin"), 0);
        EXPECT_EQ(g_CurrentTerrain->d, 17);
        float h = 1.0f;
        int32_t cx = 0, cz = 0;
        ASSERT_TRUE(g_CurrentTerrain->GetHeight(1.0f, 2.0f, h, cx, cz));
        EXPECT_NEAR(h, 0.0f, 1e-4); // flat around the origin
        EXPECT_TRUE(plat::EqualsNoCase(g_CurrentTerrain->layers[0].GetTextureNameShort(1), L"Teren1L.tga"));
        LoadSceneObjects(L"00.Trees.bin");
        std::vector<CGameObj*> objects;
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            objects.insert(objects.end(), list->objects.begin(), list->objects.end());
        ASSERT_EQ(objects.size(), scene.objects);
        for (const CGameObj* o : objects) {
            EXPECT_EQ(o->lodCount, 1);
            const CMesh* mesh = o->GetLodMesh();
            ASSERT_NE(mesh, nullptr) << plat::WideToUtf8(o->name);
            ASSERT_FALSE(mesh->materials.empty());
            EXPECT_EQ(mesh->materials[0].GetTextureNameShort(0),
                      o->water ? L"pond.tga" : L"demo_objects.tga");
            const SVec3& p = o->transform.position;
            EXPECT_GT(std::sqrt(p.x * p.x + p.z * p.z), scene.clearRadius);
        }
        SSceneSlot& slot = *CurrentSceneSlot();
        EXPECT_TRUE(slot.LoadEmitters(L"00.Emitters.bin"));
        // A lying item is made from its type's ground model.
        ResetItemTypes();
        ASSERT_TRUE(LoadItemTypes(g_DataRoot + L"all_items.items"));
        slot.LoadItemObjects();
        EXPECT_EQ(slot.itemObjects.size(), scene.lyingItems);
        slot.ClearItemObjects();
        ResetItemTypes();
    }

    SetCurrentScene(L"ludia05 town");
    const std::wstring house = L"..\\data\\1ObjectsOnScene\\demo\\house";
    CObjModel model;
    ASSERT_TRUE(g_ObjModelLibrary.GetModel(&model, house + L".obj_model"));
    EXPECT_EQ(model.collisionKind, 2);
    CGameObj* h = FindSceneObjectById(1000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->name, house);
    EXPECT_FLOAT_EQ(h->transform.position.x, 12.0f);
    EXPECT_FLOAT_EQ(h->transform.position.z, -8.0f);
    EXPECT_EQ(h->GetLodMesh()->materials[0].effect, FindEffectByShortName(L"Domi_1t"));
    EXPECT_EQ(h->water, 0);
    // The pond: marked as water, animated (so the water passes find it in view), drawn with the water
    // effect, its surface at the scene's water height.
    CGameObj* pond = FindSceneObjectById(1004);
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(pond->name, L"..\\data\\1ObjectsOnScene\\voda\\pond");
    EXPECT_EQ(pond->water, 1);
    EXPECT_EQ(pond->model.animated, 1);
    EXPECT_EQ(pond->GetLodMesh()->materials[0].effect, FindEffectByShortName(L"Voda"));
    ASSERT_EQ(LoadSceneSettings(), 1);
    EXPECT_FLOAT_EQ(pond->transform.position.y, g_SceneSettings.waterHeight);
    EXPECT_TRUE(g_SceneSettings.refractionOn && g_SceneSettings.reflectionOn);
    g_SceneSettings = SSceneSettings();

    g_SceneSlots[0].LoadSky(L"sky003");
    ASSERT_NE(g_SceneSlots[0].sky, nullptr);
    const CMesh* dome = g_SceneSlots[0].sky->GetLodMesh();
    ASSERT_NE(dome, nullptr);
    EXPECT_NEAR(dome->bounds[4], 500.0f, 1.0f); // 500 high
    EXPECT_EQ(dome->materials[0].effect, FindEffectByShortName(L"Obloha"));
}

TEST_F(VaelDemoWorld, TheTownsWalkMapKeepsWalkersOffTheBorderAndTheHouse) {
    g_SceneSlots[0].name = L"ludia05 town";
    SetCurrentScene(L"ludia05 town");
    ASSERT_EQ(g_CurrentTerrain->Load(L"00.Terrain.bin"), 0); // gives the walk grid its area
    ASSERT_TRUE(LoadSceneWalkGrid(L"ludia05 town"));
    EXPECT_EQ(g_PathFinder.GetWidth(), 128);
    EXPECT_EQ(g_PathFinder.GetHeight(), 128);
    auto walkable = [](float x, float z) {
        int32_t col = 0, row = 0;
        g_PathFinder.WorldToCell(x, z, col, row);
        return g_PathFinder.IsWalkable(col, row);
    };
    EXPECT_TRUE(walkable(0.0f, 20.0f));   // where the hero starts
    EXPECT_TRUE(walkable(-6.0f, -6.0f));  // by the well
    EXPECT_FALSE(walkable(12.0f, -8.0f)); // inside the house
    EXPECT_FALSE(walkable(-63.5f, 0.0f)); // the border
    EXPECT_FALSE(walkable(0.0f, 62.5f));
    // From the hero's start to behind the house: a way round it.
    ASSERT_EQ(g_PathSearch.Start(0.0f, 20.0f, 20.0f, -14.0f, false), 1);
    for (const auto& [x, z] : g_PathSearch.Path())
        EXPECT_TRUE(walkable(x + 0.5f, z + 0.5f)) << x << "," << z;
    g_PathFinder.Free();
}

} // namespace
