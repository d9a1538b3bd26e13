// Floating damage and heal numbers: a short text above a person that swells in, rises ever faster while
// it drifts, and fades out. Texts live exactly 5 seconds of game time; a frame time of 0 freezes them.
#pragma once

#include "engine/core/Math.h"
#include "engine/gfx/FontTexture.h"
#include "platform/font/Font.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SFloatingText {
    std::unique_ptr<CFontTexture> text;
    std::wstring string; // what the texture shows
    SVec3 position;
    SVec3 velocity{0.3f, 1.0f, 0.3f};
    float age = 0.0f;
    uint32_t color = 0; // only the low 24 bits are used
    float scale = 0.01f;
    int32_t alpha = 512;
    float fadeTimer = 0.0f;

    // One step of dt seconds: swell, then rise; fade.
    void Advance(float dt);
    // The colour and size it is drawn with now.
    uint32_t DrawColor() const;
    float DrawSize() const { return scale * 0.6666667f; }
};

class CFloatingTexts {
public:
    static constexpr float kLifetime = 5.0f;
    static constexpr float kLift = 1.3f; // the text is drawn this far above its position
    static constexpr uint32_t kZeroDamageColor = 0xFF22FF22u;
    static constexpr uint32_t kSpecialDamageColor = 0xFFFFFF22u;
    static constexpr uint32_t kDamageColor = 0xFFFFFFFFu;
    static constexpr int kZeroDamageText = 52;

    // The font the texts are rendered with (the game's damage font); nothing is added while it is empty.
    const plat::font::FontPtr* font = nullptr;

    // Renders the text and adds it at the position; nothing without the font.
    void Add(const std::wstring& text, const SVec3& position, uint32_t color);
    // "+n" in the colour.
    void AddNumber(int n, const SVec3& position, uint32_t color);
    // 0: game text 52 in green; else "-n", yellow when special, white otherwise.
    void AddDamage(int n, const SVec3& position, bool special);
    // Adds a record with a text already made (may be null: nothing is drawn for it).
    void AddRecord(std::unique_ptr<CFontTexture> text, const std::wstring& string, const SVec3& position,
                   uint32_t color);
    // Advances and draws every text; texts 5 s old go.
    void Update();
    void RemoveAt(size_t i);
    void Clear() { records.clear(); }

    const std::vector<SFloatingText>& Records() const { return records; }

private:
    std::vector<SFloatingText> records;
};

extern CFloatingTexts g_FloatingTexts;
