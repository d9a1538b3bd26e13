// Key=value data scripts (effect lists, font definitions, layouts): loading, queries, a change and the
// save, which must read back.
#include "FuzzSupport.h"

#include "engine/core/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.txt", data, size);
    CScript script;
    if (script.Load(path) != 0) return 0;
    for (size_t i = 0; i < script.Keys().size() && i < 16; ++i) {
        if (script.FindKey(script.Keys()[i]) != 0) fuzz::Broken("a key of the script is not found");
        script.GetString(0);
        script.GetInt(1);
        script.GetFloat(2);
        float x, y, z;
        script.GetVector(0, x, y, z);
    }
    script.AddKey(L"Fuzz");
    script.SetInt(3, 7);
    if (script.Save(path) != 0) return 0;
    CScript again;
    if (again.Load(path) != 0 || again.FindKey(L"Fuzz") != 0 || again.GetInt(3) != 7)
        fuzz::Broken("a saved script does not read back");
    return 0;
}
