// The entry points libFuzzer calls, for every target of the program: the target is the one named by the
// file name the program was started under (each target's name is a link to the program).
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int (*g_FuzzTargetEntry)(const uint8_t*, size_t) = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* self = (argc && *argc > 0) ? (*argv)[0] : "";
    const char* slash = std::strrchr(self, '/');
    const char* name = slash ? slash + 1 : self;
    for (const fuzz::SFuzzTargetEntry& target : fuzz::kFuzzTargetEntries)
        if (std::strcmp(target.name, name) == 0) g_FuzzTargetEntry = target.entry;
    if (!g_FuzzTargetEntry) {
        std::fprintf(stderr, "vael-fuzz: no fuzz target named '%s'; start the program by a target's name:\n",
                     name);
        for (const fuzz::SFuzzTargetEntry& target : fuzz::kFuzzTargetEntries)
            std::fprintf(stderr, "  %s\n", target.name);
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return g_FuzzTargetEntry(data, size);
}
