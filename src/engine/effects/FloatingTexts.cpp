/*
 * Keeps the floating damage and heal texts in one vector. Add renders a string into a font texture
 * and appends a record. Update runs once per frame and, for each record, advances it by the frame
 * time, draws it, and erases it once it is 5 seconds old.
 */
#include "engine/effects/FloatingTexts.h"

#include "engine/core/Mover.h"
#include "engine/core/TextTable.h"

#include <algorithm>
#include <cstdio>

CFloatingTexts g_FloatingTexts;

// Scale grows 4 per second from 0.01, so the text stays in place for about a quarter second; then
// velocity grows 20% of itself per second. Alpha starts at 512 and drops 240 per second, so with
// the 255 clamp it stays opaque for about 1.07 s and reaches 0 near 2.13 s.
void SFloatingText::Advance(float dt) {
    scale += 4.0f * dt;
    if (scale > 1.0f) {
        scale = 1.0f;
        velocity = velocity + velocity * (dt * 0.2f);
        position = position + velocity * dt;
    }
    fadeTimer += 240.0f * dt;
    while (fadeTimer > 1.0f) {
        fadeTimer -= 1.0f;
        alpha = std::max(alpha - 1, 0);
    }
}

uint32_t SFloatingText::DrawColor() const {
    return (static_cast<uint32_t>(std::min(alpha, 255)) << 24) | (color & 0xFFFFFFu);
}

void CFloatingTexts::AddRecord(std::unique_ptr<CFontTexture> text, const std::wstring& string,
                               const SVec3& position, uint32_t color) {
    // The list grows by an eighth, at least 4 and at most 1024 records at a time.
    if (records.size() == records.capacity())
        records.reserve(records.size() + std::clamp<size_t>(records.size() / 8, 4, 1024));
    SFloatingText r;
    r.text = std::move(text);
    r.string = string;
    r.position = position;
    r.color = color;
    records.push_back(std::move(r));
}

void CFloatingTexts::Add(const std::wstring& text, const SVec3& position, uint32_t color) {
    // A null font pointer or an empty font adds nothing.
    if (!font || !*font) return;
    auto texture = std::make_unique<CFontTexture>();
    texture->CreateTextureFor3DText(text, font->get(), 0xFFFF, 0xF000);
    AddRecord(std::move(texture), text, position, color);
}

void CFloatingTexts::AddNumber(int n, const SVec3& position, uint32_t color) {
    wchar_t buffer[32];
    std::swprintf(buffer, std::size(buffer), L"+%d", n);
    Add(buffer, position, color);
}

void CFloatingTexts::AddDamage(int n, const SVec3& position, bool special) {
    if (n == 0) {
        Add(GameText(kZeroDamageText), position, kZeroDamageColor);
        return;
    }
    wchar_t buffer[32];
    std::swprintf(buffer, std::size(buffer), L"-%d", n);
    Add(buffer, position, special ? kSpecialDamageColor : kDamageColor);
}

void CFloatingTexts::RemoveAt(size_t i) {
    if (i < records.size()) records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
}

void CFloatingTexts::Update() {
    const float dt = g_FrameTime;
    // i advances only when nothing was erased, because erasing shifts the next record into slot i;
    // a record is still drawn on the frame it expires.
    for (size_t i = 0; i < records.size();) {
        SFloatingText& r = records[i];
        r.Advance(dt);
        if (r.text)
            r.text->Draw3D(r.position.x, r.position.y + kLift, r.position.z, r.DrawColor(), r.DrawSize());
        r.age += dt;
        if (r.age >= kLifetime) {
            RemoveAt(i);
            continue;
        }
        ++i;
    }
}
