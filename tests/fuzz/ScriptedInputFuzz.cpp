// The scripted-input file that replaces the keyboard, mouse and focus.
#include "FuzzSupport.h"

#include "platform/ScriptedInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    plat::ScriptedInput input(0.02);
    std::string error;
    if (!input.Parse(fuzz::Text(data, size), &error) && error.rfind("line ", 0) != 0)
        fuzz::Broken("a refused input script does not name its line");
    return 0;
}
