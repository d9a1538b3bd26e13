// The script toolchain's targets share one machine: an image is loaded, its main function (or its first
// one) is started and the machine runs for a bounded number of ticks, then the image is unloaded.
#pragma once

#include "FuzzSupport.h"

#include "engine/script/ScriptCompiler.h"
#include "engine/script/ScriptStream.h"
#include "engine/script/ScriptVm.h"

namespace fuzz {

inline CScriptVm& Machine() {
    static CScriptVm* vm = [] {
        Setup();
        auto* m = new CScriptVm();
        m->Init();
        return m;
    }();
    return *vm;
}

inline void RunImage(CScriptStream& image) {
    CScriptVm& vm = Machine();
    int32_t slot = -1;
    image.Rewind();
    if (vm.LoadImage(&image, &slot, 16, -1) != CScriptVm::LoadOk) return;
    const SScriptThread& t = vm.Thread(slot);
    const std::string first = t.functions.empty() ? std::string() : std::string(t.functions[0].name);
    if (vm.InvokeFunction(slot, "_Main") == 1 || (!first.empty() && vm.InvokeFunction(slot, first) == 1)) {
        vm.StartThread(slot);
        for (int i = 0; i < 20; ++i)
            vm.Run(500);
    }
    vm.Unload(slot);
}

inline CScriptStream StreamOf(const uint8_t* data, size_t size) {
    CScriptStream s;
    s.Write(data, uint32_t(size));
    s.Rewind();
    return s;
}

} // namespace fuzz
