// Data archives: the directory is read when the archive opens, an entry when it is asked for.
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PutData("../fuzz.file", data, size);
    GMegaFile archive;
    if (archive.Open(L"..\\fuzz.file") != 0) return 0;
    for (int32_t i = 0; i < archive.Count() && i < 64; ++i) {
        const std::wstring& name = archive.Names()[size_t(i)];
        if (archive.FindEntry(name) < 0) continue;
        uint32_t entrySize = 0;
        FreeFileBuffer(archive.LoadEntry(name, &entrySize));
    }
    return 0;
}
