// The conversations' save-game section (dialog thread, speakers, waiting persons). A refused section
// stages nothing and leaves the running conversation as it was; one that reads is made live and run for
// a few frames (a saved thread the machine does or does not hold), and must then save into a section
// that reads again.
#include "FuzzSupport.h"

#include "engine/script/ScriptHost.h"
#include "game/story/Dialogs.h"
#include "platform/Binary.h"

#include <cstdlib>

namespace {

void SetupDialogSaveFuzz() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::Setup();
    g_ScriptVM.Init();
    g_Dialogs.Init();
    std::atexit([] {
        g_Dialogs.ResetForNewGame();
        g_ScriptVM.UnloadAll();
    });
}

std::vector<uint8_t> DialogSection() {
    plat::BinaryWriter ar;
    g_Dialogs.Write(ar);
    return ar.Buffer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupDialogSaveFuzz();
    // Slot 0 holds a script, as after the machine's own section was read; the other slots are empty.
    g_ScriptVM.UnloadAll();
    g_ScriptVM.CompileStringAndLoad(L"func _Main() { return 1; }", 16, 4096);
    g_Dialogs.ResetForNewGame();
    const std::vector<uint8_t> before = DialogSection();
    plat::BinaryReader ar(data, size);
    try {
        g_Dialogs.Read(ar, 1);
    } catch (const plat::ReadError&) {
        if (g_Dialogs.hasStaged) fuzz::Broken("a refused section was staged");
        if (DialogSection() != before) fuzz::Broken("a refused section changed the conversation");
        g_Dialogs.Discard();
        return 0;
    }
    g_Dialogs.Commit();
    for (int frame = 0; frame < 3; ++frame)
        g_Dialogs.Update();
    const std::vector<uint8_t> saved = DialogSection();
    CDialogs again;
    plat::BinaryReader back(saved);
    try {
        again.Read(back, 1);
    } catch (const plat::ReadError&) {
        fuzz::Broken("a conversation that loaded does not save into a section that reads");
    }
    if (!back.AtEnd()) fuzz::Broken("a saved conversation section is not read to its end");
    g_Dialogs.ClearRequests();
    g_Dialogs.ResetForNewGame();
    return 0;
}
