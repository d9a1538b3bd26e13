// Font files of the game data: registered, made at the character height the glyph font asks for, then
// measured and drawn into a small bitmap, all in bounded time.
#include "FuzzSupport.h"

#include "platform/font/Font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PutData("fuzz.ttf", data, size);
    const std::string path = fuzz::NativePath("data/fuzz.ttf");
    if (!plat::font::AddFontFile(path)) return 0;
    plat::font::FontDesc desc;
    desc.face = L"fuzz";
    desc.height = -11;
    if (auto font = plat::font::CreateFont(desc); font && font->FilePath() == path) {
        plat::font::MeasureText(*font, L"Ag\u0165");
        plat::font::Dib dib(64, 32, 32);
        dib.DrawText(*font, 2, 2, L"Ag\u0165 W", 0xFFFFFF, 0x000000);
    }
    plat::font::RemoveFontFile(path);
    return 0;
}
