// Models in both file forms. A model that loads must save (in the archive form) and load again, as the
// model cache does with every model.
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/MeshAnim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.mesh", data, size);
    g_BoneTable.Clear();
    CMesh mesh;
    mesh.path = path;
    if (mesh.Load() != 0 || !mesh.systemMesh) return 0;
    mesh.path = g_DataRoot + L"again.mesh";
    if (mesh.SaveArchive() != 0) return 0;
    CMesh again;
    again.path = mesh.path;
    if (again.Load() != 0) fuzz::Broken("a model that loaded does not load after saving");
    if (again.boneCount != mesh.boneCount || again.vertexCount != mesh.vertexCount ||
        (mesh.boneTree == nullptr) != (again.boneTree == nullptr))
        fuzz::Broken("a model changed on its round trip");
    return 0;
}
