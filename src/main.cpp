// Process entry: builds nothing itself; the application object (a global) runs the whole program.
#include "game/shell/Game.h"
#include "platform/Fs.h"
#include "platform/ScriptedInput.h"
#include "platform/Text.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // The command line as one text, as the program's start-up sees it ("G" keeps the log on).
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += L' ';
        commandLine += plat::Utf8ToWide(argv[i]);
    }
    std::string error;
    if (!plat::InstallInputScriptFromEnvironment(&error)) {
        std::fprintf(stderr, "vael: VAEL_INPUT_SCRIPT: %s\n", error.c_str());
        return 2;
    }
    // The data, the saves and the log lie around the program's own folder (the input script above was
    // read from where the program was started).
    if (!plat::fs::EnterExecutableFolder(&error)) std::fprintf(stderr, "vael: %s\n", error.c_str());
    g_Game.InitInstance(commandLine);
    return g_Game.ExitStatus();
}
