// Animation sequences; a sequence that loads is asked for a bone of every frame.
#include "FuzzSupport.h"

#include "engine/gfx/MeshAnim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.anim", data, size);
    g_BoneTable.Clear();
    CMeshAnim anim;
    if (anim.Load(path) != 0) return 0;
    SMatrix m;
    for (int32_t f = 0; f < anim.frameCount && f < 64; ++f)
        for (int32_t b = 0; b < anim.boneCount && b < 8; ++b)
            anim.GetBoneMatrix(m, f, b);
    return 0;
}
