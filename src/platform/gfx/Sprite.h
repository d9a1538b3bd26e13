// Textured rectangles in screen pixels: the interface's buttons, the loading bar, sprite-sheet frames.
//
// Each Draw takes a rectangle of a texture, scales it, turns it about a centre, moves it to a screen
// position and tints it; the corners of the source rectangle land on pixel edges, so a sprite drawn at
// scale 1 shows its texels one to one. Drawing happens at once (no batching), so the render states a
// caller sets between draws apply to the next draw. Begin saves the device state and End restores it,
// unless Begin was told to keep the caller's states.
#pragma once

#include "platform/gfx/Device.h"

#include <memory>

namespace plat::gfx {

namespace spriteflag {
// Alpha blending by source alpha; without it the caller's blend states stay as they are.
inline constexpr uint32_t AlphaBlend = 0x10;
// No saving and restoring of the device state around Begin/End.
inline constexpr uint32_t DoNotSaveState = 0x80;
} // namespace spriteflag

// Where a sprite goes, applied in this order: scale, rotation about the centre (a point of the scaled
// rectangle, relative to its top-left corner), translation.
struct SpriteTransform {
    float scaleX = 1, scaleY = 1;
    float centerX = 0, centerY = 0;
    float rotation = 0; // radians; positive turns clockwise on screen
    float x = 0, y = 0;
};

class Sprite {
public:
    explicit Sprite(Device& device) : device_(device) {}

    HRESULT Begin(uint32_t flags);
    // source null: the whole top level. color: ARGB tint (multiplies texel colour and alpha).
    HRESULT Draw(const std::shared_ptr<Texture>& texture, const Rect* source, const SpriteTransform& where,
                 uint32_t color);
    HRESULT End();
    bool InBegin() const { return begun_; }

private:
    Device& device_;
    bool begun_ = false;
    std::shared_ptr<StateBlock> saved_;
};

} // namespace plat::gfx
