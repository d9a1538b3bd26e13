// Markup: a tree that reads must validate, write, and read back to the same text.
#include "FuzzSupport.h"

#include "engine/core/Xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    CXmlElement root;
    std::wstring error;
    if (!root.LoadString(plat::AnsiToWide(fuzz::Text(data, size)), error)) return 0;
    if (!root.Validate(error)) fuzz::Broken("a tree that read does not validate");
    const std::wstring text = root.ToString();
    CXmlElement again;
    if (!again.LoadString(text, error)) fuzz::Broken("a written tree does not read back");
    if (again.ToString() != text) fuzz::Broken("a tree changed on its round trip");
    root.CountElements(L"a");
    root.FindChild(L"a", 1);
    return 0;
}
