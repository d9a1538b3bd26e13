// Text files of the data (plain, UTF-16 or scrambled), whole and as lines.
#include "FuzzSupport.h"

#include "engine/core/GMegaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.txt", data, size);
    std::wstring text;
    LoadTextFile(path, text);
    std::vector<std::wstring> lines;
    LoadTextLines(path, lines);
    return 0;
}
