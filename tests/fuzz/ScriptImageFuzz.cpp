// Script images: loaded and run briefly.
#include "ScriptFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CScriptStream image = fuzz::StreamOf(data, size);
    fuzz::RunImage(image);
    return 0;
}
