// Leaf-card files (".leaves" beside tree models): read, made into cards and drawn once.
#include "FuzzSupport.h"

#include "engine/core/Mover.h"
#include "engine/effects/LeafCards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.leaves", data, size);
    CMeshTreeLeaves leaves;
    if (leaves.Create(path, 0.6f, 0.6f, L"")) {
        if (leaves.LeafCount() != int32_t(leaves.Leaves().size())) fuzz::Broken("leaf count differs");
        g_FrameTime = 0.02f;
        leaves.Draw({0, 0, 0});
    }
    return 0;
}
