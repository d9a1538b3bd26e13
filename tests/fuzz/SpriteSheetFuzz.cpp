// Sprite sheets (".spr" files): loaded into slot 0, which also rebuilds the frames' alpha.
#include "FuzzSupport.h"

#include "engine/effects/SpriteSheets.h"
#include "engine/gfx/LoadingScreen.h"
#include "engine/gfx/Renderer.h"
#include "platform/gfx/Sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::PutData("fuzz.spr", data, size);
    if (LoadSpriteSheet(path, kSheetEffects)) {
        const SSpriteSheet& s = g_SpriteSheets[kSheetEffects];
        if (s.frameCount != int32_t(s.frames.size()) || !s.texture) fuzz::Broken("sheet half loaded");
        // Drawing needs the sprite object, made on the shared device the first time a sheet loads.
        if (!g_pSprite) g_pSprite = std::make_unique<plat::gfx::Sprite>(*g_pDevice);
        // The first and last frames are drawn; for a sheet of 0 frames the last index is -1, below
        // the range.
        for (int32_t frame : {0, s.frameCount - 1})
            DrawSpriteFrame(frame, kSheetEffects, 10.0f, 10.0f, frame % 4, 30.0f);
        SSpriteUV uv;
        // An index five past the last frame must still give coordinates for any loaded sheet with
        // frames.
        if (s.frameCount > 0 && !GetSpriteFrameUV(kSheetEffects, s.frameCount + 5, uv))
            fuzz::Broken("no coordinates for a loaded sheet");
    }
    ReleaseSpriteSheet(kSheetEffects);
    return 0;
}
