// Models in both file forms. A model that loads must save (in the archive form) and load again, as the
// model cache does with every model.
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/MeshAnim.h"
#include "platform/Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.mesh", data, size);
    g_BoneTable.Clear();
    CMesh mesh;
    mesh.path = path;
    if (mesh.Load() != 0 || !mesh.systemMesh) return 0;
    // The archive form written in memory (the cache's own write goes through an atomic file
    // replacement, far slower than the reading under test).
    plat::BinaryWriter out;
    if (mesh.Serialize(out) != 0) return 0;
    const std::wstring againPath = fuzz::PutData("again.mesh", out.Buffer().data(), out.Size());
    CMesh again;
    again.path = againPath;
    if (again.Load() != 0) fuzz::Broken("a model that loaded does not load after saving");
    // (Vertices may be fewer: models without bones drop unused ones when they are finished.)
    if (again.boneCount != mesh.boneCount || (mesh.boneTree == nullptr) != (again.boneTree == nullptr))
        fuzz::Broken("a model changed on its round trip");
    return 0;
}
