// The developer check of the object models, on a small data tree on disk.
#include "game/shell/ObjectCheck.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/world/ObjModel.h"
#include "platform/Binary.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/MeshFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Serializes a default CObjModel so the check finds a readable, empty model record.
std::string EmptyModelFile() {
    plat::BinaryWriter ar;
    CObjModel().Serialize(ar);
    return {ar.Buffer().begin(), ar.Buffer().end()};
}

// Builds a mesh of separate triangles, one per z level, each with its own three indices and
// attribute 0. Two triangles therefore report 2 polygons.
std::string TriangleMesh(int triangles) {
    testsupport::RawMesh raw;
    for (int t = 0; t < triangles; ++t) {
        const float z = float(t);
        raw.positions.insert(raw.positions.end(), {0, 0, z, 1, 0, z, 0, 1, z});
        const uint32_t base = uint32_t(t) * 3;
        raw.indices.insert(raw.indices.end(), {base, base + 1, base + 2});
        raw.attributes.push_back(0);
    }
    raw.normals.assign(raw.positions.size(), 0.0f);
    const auto bytes = raw.Bytes();
    return {bytes.begin(), bytes.end()};
}

TEST(ObjectCheck, ReportsEveryModelWithItsPolygonsAndTheBrokenOnes) {
    testsupport::TempDir dir;
    dir.Mkdir("bin");
    // Models whose names contain "coll" and the one named ground never show up in the list. "bad"
    // has a mesh but an unreadable record, and "oak" has no mesh.
    dir.Write("data/1ObjectsOnScene/rock.obj_model", EmptyModelFile());
    dir.Write("data/1ObjectsOnScene/rock.mesh", TriangleMesh(2));
    dir.Write("data/1ObjectsOnScene/rockcoll.obj_model", "not even a model"); // skipped by name
    dir.Write("data/1ObjectsOnScene/bad.obj_model", "xy");                    // damaged record
    dir.Write("data/1ObjectsOnScene/bad.mesh", TriangleMesh(1));
    dir.Write("data/1ObjectsOnScene/trees/oak.obj_model", EmptyModelFile()); // no mesh beside it
    dir.Write("data/1ObjectsOnScene/trees/pine.obj_model", EmptyModelFile());
    dir.Write("data/1ObjectsOnScene/trees/pine.mesh", TriangleMesh(3));
    dir.Write("data/1ObjectsOnScene/trees/ground.obj_model", "skipped");
    // Working from bin lets g_strObjectsDir reach the data tree written beside it.
    testsupport::ScopedCwd cwd(dir.Path() + "/bin");
    plat::gfx::RecordingDevice device;
    // The recording device stands in for a graphics device while models load. The list is global
    // and is cleared so that only this run is compared.
    g_pDevice = &device;
    g_Html.enabled = false;
    g_ObjectCheckList.clear();

    CheckObjectModels(g_strObjectsDir);
    const std::wstring o = g_strObjectsDir;
    // Broken models are listed as WrongObject and good ones with their polygon count, and paths
    // inside subfolders use a backslash.
    EXPECT_EQ(g_ObjectCheckList, (std::vector<std::wstring>{
                                     L"WrongObject:" + o + L"bad.obj_model",
                                     L"PocetPoligonov je: 2 " + o + L"rock.obj_model",
                                     L"WrongObject:" + o + L"trees\\oak.obj_model",
                                     L"PocetPoligonov je: 3 " + o + L"trees\\pine.obj_model",
                                 }));
    g_ObjectCheckList.clear();
    // The device pointer is reset because the recording device goes out of scope when the test
    // ends.
    g_pDevice = nullptr;
    g_Html = CHtml();
}

} // namespace
