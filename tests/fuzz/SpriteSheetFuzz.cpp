// Sprite sheets (".spr" files): loaded into slot 0, which also rebuilds the frames' alpha.
#include "FuzzSupport.h"

#include "engine/effects/SpriteSheets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.spr", data, size);
    if (LoadSpriteSheet(path, kSheetEffects)) {
        const SSpriteSheet& s = g_SpriteSheets[kSheetEffects];
        if (s.frameCount != int32_t(s.frames.size()) || !s.texture) fuzz::Broken("sheet half loaded");
        SSpriteUV uv;
        if (s.frameCount > 0 && !GetSpriteFrameUV(kSheetEffects, s.frameCount + 5, uv))
            fuzz::Broken("no coordinates for a loaded sheet");
    }
    ReleaseSpriteSheet(kSheetEffects);
    return 0;
}
