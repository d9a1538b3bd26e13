// Script assembly text: assembled and run briefly. The assembler refuses what the machine would.
#include "ScriptFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    CScriptStream assembly = fuzz::StreamOf(data, size), image;
    try {
        AssembleScriptMemory(&assembly, &image);
    } catch (const CScriptCompileError&) {
        return 0;
    }
    CScriptVm& vm = fuzz::Machine();
    int32_t slot = -1;
    image.Rewind();
    const int32_t loaded = vm.LoadImage(&image, &slot, 16, -1);
    if (loaded != CScriptVm::LoadOk) fuzz::Broken("the machine refuses an image the assembler wrote");
    vm.Unload(slot);
    fuzz::RunImage(image);
    return 0;
}
