// The script machine as a save game restores it: read through the game's script host with every game
// script function registered, run for a while (so that restored threads call into the game), saved and
// read back.
#include "FuzzSupport.h"

#include "engine/script/ScriptHost.h"
#include "game/story/ScriptFunctions.h"
#include "platform/Binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    static const bool registered = RegisterScriptHostFunctions();
    if (!registered) fuzz::Broken("the game's script functions cannot be registered");
    g_ScriptVM.UnloadAll();
    plat::BinaryReader ar(data, size);
    if (!g_ScriptVM.SerializeVm(ar)) return 0;
    for (int i = 0; i < 10; ++i)
        g_ScriptVM.Run(500);
    plat::BinaryWriter out;
    g_ScriptVM.SerializeVm(out);
    g_ScriptVM.UnloadAll();
    plat::BinaryReader back(out.Buffer());
    if (!g_ScriptVM.SerializeVm(back)) fuzz::Broken("a saved script machine does not read back");
    g_ScriptVM.UnloadAll();
    return 0;
}
