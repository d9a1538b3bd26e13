// settings.ini: reading, a change (which writes the file) and a fresh read of the written file.
#include "FuzzSupport.h"

#include "platform/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PutData("../config/settings.ini", data, size);
    const std::filesystem::path folder = fuzz::NativePath("config");
    plat::SettingsStore store(folder);
    const std::wstring key = L"Software\\Vael";
    std::wstring text;
    uint32_t number = 0;
    // Each value name the file gives under the key is queried both as text and as a number; only
    // that the queries finish is checked.
    for (const std::wstring& name : store.ValueNames(key)) {
        store.QueryString(key, name, text);
        store.QueryDword(key, name, number);
    }
    // A refused write ends the input; otherwise a second store reads the rewritten file afresh and
    // must give the value back, with its '=', '%', brackets and newline, unchanged.
    if (!store.SetString(key, L"Fuzz", L"a=b%[x]\n")) return 0;
    plat::SettingsStore again(folder);
    if (!again.QueryString(key, L"Fuzz", text) || text != L"a=b%[x]\n")
        fuzz::Broken("a value written to settings.ini does not read back");
    return 0;
}
