// A game folder with a data tree, the engine drawing on a recording device, and writers for the model
// and mesh files the world reads; the world's globals are emptied around every test.
#pragma once

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "game/core/BattleStatus.h"
#include "game/persons/GameTables.h"
#include "game/persons/Person.h"
#include "game/world/Camera.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/ObjModel.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "gamesupport/GameReset.h"
#include "platform/gfx/RecordingDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace worldtest {

// A closed box mesh from min to max.
inline std::vector<uint8_t> BoxMeshBytes(const SVec3& lo, const SVec3& hi) {
    SMeshSource s;
    for (int i = 0; i < 8; ++i)
        s.positions.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    CMesh m;
    m.path = g_DataRoot + L"tmp.mesh";
    EXPECT_EQ(m.Build(std::move(s)), 0);
    plat::BinaryWriter w;
    m.Serialize(w);
    return w.Buffer();
}

inline std::vector<uint8_t> ModelBytes(const CObjModel& m) {
    plat::BinaryWriter w;
    m.Serialize(w);
    return w.Buffer();
}

// A model record with one LOD mesh.
inline CObjModel OneLodModel(const std::wstring& mesh, float distance) {
    CObjModel m;
    m.lodMeshNames[0] = mesh;
    m.lodDistances[0] = distance;
    return m;
}

// Every scene, object, person, missile and one-shot effect gone, the battle new, and the view and the game
// state as at start-up (ResetSceneView): what a world test starts from and leaves behind.
void DestroyWorld();

// Tests change the camera, the map view and the scene's settings freely (a map view widens the drawn
// sectors, a scene's settings set the far plane, a battle turns the sequence camera), so every world
// test starts here, and so does any other test that moves the camera.
using testsupport::ResetGameState;
using testsupport::ResetSceneView;

class WorldTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedCwd> cwd;
    std::unique_ptr<plat::gfx::RecordingDevice> dev;

    void SetUp() override;
    void TearDown() override;

    void Data(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        dir.Write("data/" + relative, bytes);
    }
    // "1ObjectsOnScene/<name>.obj_model" with its box mesh "<name>.mesh" beside it.
    void WriteBoxModel(const std::string& name, const SVec3& lo, const SVec3& hi,
                       CObjModel model = CObjModel()) {
        const std::string file = name.substr(name.find_last_of('/') + 1);
        Data("1ObjectsOnScene/" + name + ".mesh", BoxMeshBytes(lo, hi));
        if (std::all_of(model.lodMeshNames.begin(), model.lodMeshNames.end(),
                        [](const std::wstring& n) { return n.empty(); })) {
            model.lodMeshNames[0] = std::wstring(file.begin(), file.end());
            model.lodDistances[0] = 1000.0f;
        }
        Data("1ObjectsOnScene/" + name + ".obj_model", ModelBytes(model));
    }
    // Lists and loads the meshes and model records written so far.
    void LoadCatalogues() {
        g_ManagedMeshes.BuildList(0, false);
        g_ManagedMeshes.LoadAll();
        g_ObjModelLibrary.LoadAll();
    }
    // A current scene "town" on a flat terrain of n x n sectors of 9 vertices, `size` units wide.
    CTerrain& MakeScene(float size = 64.0f, int32_t n = 2);
    // A camera at `eye` looking at `target` with a 90 degree view.
    void LookFrom(const SVec3& eye, const SVec3& target);
    static std::wstring ObjName(const std::wstring& name) { return L"..\\data\\1ObjectsOnScene\\" + name; }
};

} // namespace worldtest
