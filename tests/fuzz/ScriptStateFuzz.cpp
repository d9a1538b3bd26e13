// Saved script-machine states: read over a fresh machine, run briefly, and saved again, which must read
// back.
#include "ScriptFuzz.h"

#include "platform/Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    static CScriptVm* vm = [] {
        auto* m = new CScriptVm();
        m->Init();
        return m;
    }();
    vm->UnloadAll();
    plat::BinaryReader ar(data, size);
    if (!vm->Serialize(ar)) return 0;
    for (int i = 0; i < 10; ++i)
        vm->Run(500);
    plat::BinaryWriter out;
    vm->Serialize(out);
    static CScriptVm* again = [] {
        auto* m = new CScriptVm();
        m->Init();
        return m;
    }();
    plat::BinaryReader back(out.Buffer());
    if (!again->Serialize(back)) fuzz::Broken("a saved machine state does not read back");
    again->UnloadAll();
    vm->UnloadAll();
    return 0;
}
