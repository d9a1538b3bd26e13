// Script source: compiled, assembled and run briefly.
#include "ScriptFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    CScriptStream source = fuzz::StreamOf(data, size), assembly, image;
    // A CScriptCompileError from either stage ends the input as refused, so only images both
    // stages accept reach the machine.
    try {
        CompileScriptMemory(&source, &assembly, 4096);
        AssembleScriptMemory(&assembly, &image);
    } catch (const CScriptCompileError&) {
        return 0;
    }
    fuzz::RunImage(image);
    return 0;
}
